#include "catalogue/DownloadFolder.h"

#include "catalogue/WorkingFolder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// juce::InterProcessLock is not used: it takes fcntl() record locks, which
// belong to the whole process (a second catalogue in the same process would be
// granted the first one's lock and remove its folder), in a fixed place of its
// own. flock() locks belong to one open file and behave alike on Linux and
// macOS; juce::File cannot create a file exclusively or refuse a link, hence
// the POSIX calls.

namespace
{
    const char* const folderPrefix = "download-";
    const char* const lockSuffix = ".lock";
    constexpr int maxNameAttempts = 16;

    juce::String lastError()
    {
        return juce::String (std::strerror (errno));
    }

    int openLockFile (const juce::File& lockFile, int extraFlags)
    {
        return ::open (lockFile.getFullPathName().toRawUTF8(),
                       O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | extraFlags,
                       S_IRUSR | S_IWUSR);
    }

    /** True when the name still leads to the file that is open: a lock taken on
        a file that another cleaner has meanwhile removed protects nothing. */
    bool stillNamed (int descriptor, const juce::File& lockFile)
    {
        struct stat open {}, named {};
        return ::fstat (descriptor, &open) == 0
            && ::lstat (lockFile.getFullPathName().toRawUTF8(), &named) == 0
            && open.st_dev == named.st_dev && open.st_ino == named.st_ino;
    }

    bool takeLock (int descriptor, const juce::File& lockFile)
    {
        return ::flock (descriptor, LOCK_EX | LOCK_NB) == 0 && stillNamed (descriptor, lockFile);
    }

    void removeEntry (const juce::File& entry)
    {
        // Removes a link itself, never what it points at.
        entry.deleteRecursively (false);
    }

    void removeIfStale (const juce::File& privateFolder, const juce::String& name)
    {
        const auto entry = privateFolder.getChildFile (name);
        const auto lockFile = privateFolder.getChildFile (name + lockSuffix);
        const int descriptor = openLockFile (lockFile, 0);

        if (descriptor < 0)
        {
            // A live download's lock is always a plain file: a link or a
            // folder in its place belongs to nobody.
            if (errno == ELOOP || errno == EISDIR)
            {
                removeEntry (entry);
                removeEntry (lockFile);
            }

            return;
        }

        if (takeLock (descriptor, lockFile))
        {
            // The lock file goes last, while still held: until then nobody
            // else can take it for a folder of that name.
            removeEntry (entry);
            ::unlink (lockFile.getFullPathName().toRawUTF8());
        }

        ::close (descriptor);
    }
}

std::unique_ptr<DownloadFolder> DownloadFolder::create (const juce::File& privateFolder, juce::String& error)
{
    for (int attempt = 0; attempt < maxNameAttempts; ++attempt)
    {
        const auto name = folderPrefix + juce::Uuid().toString();
        const auto folder = privateFolder.getChildFile (name);
        const auto lockFile = privateFolder.getChildFile (name + lockSuffix);

        // The lock first, and exclusively: from the moment the folder exists
        // it is held, so no cleaner can take the new folder for a stale one.
        const int descriptor = openLockFile (lockFile, O_EXCL);

        if (descriptor < 0)
        {
            if (errno == EEXIST)
                continue;

            error = "Cannot create " + lockFile.getFullPathName() + ": " + lastError();
            return nullptr;
        }

        // The umask applies to open() too; other runs of the program must be
        // able to open the lock to test it.
        ::fchmod (descriptor, S_IRUSR | S_IWUSR);

        // A cleaner that came between the two calls holds it, or has already
        // removed it: leave the name to it and take another.
        if (! takeLock (descriptor, lockFile))
        {
            ::close (descriptor);
            continue;
        }

        const auto path = folder.getFullPathName();

        // mkdir() fails on anything already there, a link included; the mode
        // is set outright afterwards because the umask applies to mkdir().
        if (::mkdir (path.toRawUTF8(), S_IRWXU) != 0 || ::chmod (path.toRawUTF8(), S_IRWXU) != 0)
        {
            const int failure = errno;
            const auto reason = juce::String (std::strerror (failure));
            const bool taken = (failure == EEXIST);
            ::unlink (lockFile.getFullPathName().toRawUTF8());
            ::close (descriptor);

            if (taken)
                continue;

            error = "Cannot create " + path + ": " + reason;
            return nullptr;
        }

        return std::unique_ptr<DownloadFolder> (new DownloadFolder (folder, lockFile, descriptor));
    }

    error = "Cannot find a free name for a download folder in " + privateFolder.getFullPathName();
    return nullptr;
}

void DownloadFolder::removeStale (const juce::File& privateFolder)
{
    std::set<juce::String> seen;

    for (const auto& entry : privateFolder.findChildFiles (juce::File::findFilesAndDirectories, false, "*",
                                                           juce::File::FollowSymlinks::no))
    {
        // A folder and its lock file are judged together, by the lock.
        auto name = entry.getFileName();

        if (name.endsWith (lockSuffix) && name.length() > (int) std::strlen (lockSuffix))
            name = name.dropLastCharacters ((int) std::strlen (lockSuffix));

        if (seen.insert (name).second)
            removeIfStale (privateFolder, name);
    }
}

DownloadFolder::DownloadFolder (juce::File folderToUse, juce::File lockFileToUse, int descriptor)
    : folder (std::move (folderToUse)), lockFile (std::move (lockFileToUse)), lockDescriptor (descriptor)
{
}

DownloadFolder::~DownloadFolder()
{
    removeEntry (folder);
    ::unlink (lockFile.getFullPathName().toRawUTF8());
    ::close (lockDescriptor);
}

juce::Result DownloadFolder::verify() const
{
    const auto parent = WorkingFolder::isPrivate (folder.getParentDirectory());
    return parent.failed() ? parent : WorkingFolder::isPrivate (folder);
}

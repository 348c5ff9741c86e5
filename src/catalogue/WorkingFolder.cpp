#include "catalogue/WorkingFolder.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// juce::File::createDirectory() makes folders with the umask's permissions and
// follows links, and juce::File reports neither owner nor mode: the checks
// here need the POSIX calls themselves (also present on macOS).

namespace
{
    juce::String lastError()
    {
        return juce::String (std::strerror (errno));
    }

    /** What makes the entry at `path` unfit to be our folder, whatever its
        permissions: a link, anything but a folder, another owner. */
    juce::Result checkIsOwnFolder (const juce::String& path, const struct stat& info)
    {
        if (S_ISLNK (info.st_mode))
            return juce::Result::fail (path + " is a symbolic link");

        if (! S_ISDIR (info.st_mode))
            return juce::Result::fail (path + " is not a folder");

        if (info.st_uid != ::geteuid())
            return juce::Result::fail (path + " belongs to another user");

        return juce::Result::ok();
    }
}

juce::Result WorkingFolder::makePrivate (const juce::File& folder)
{
    const auto path = folder.getFullPathName();

    if (path.isEmpty())
        return juce::Result::fail ("The working folder has no path");

    struct stat info {};

    if (::lstat (path.toRawUTF8(), &info) != 0)
    {
        if (errno != ENOENT)
            return juce::Result::fail ("Cannot examine " + path + ": " + lastError());

        if (! folder.getParentDirectory().isDirectory())
            return juce::Result::fail ("Cannot create " + path + ": the temporary-files location does not exist");

        // EEXIST: someone made it between the two calls; the checks below decide.
        if (::mkdir (path.toRawUTF8(), S_IRWXU) != 0 && errno != EEXIST)
            return juce::Result::fail ("Cannot create " + path + ": " + lastError());

        if (::lstat (path.toRawUTF8(), &info) != 0)
            return juce::Result::fail ("Cannot examine " + path + ": " + lastError());
    }

    if (const auto own = checkIsOwnFolder (path, info); own.failed())
        return own;

    // An own folder left open by an older build: close it before anything in
    // it is trusted (what others may have put there is removed as stale).
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0 && ::chmod (path.toRawUTF8(), S_IRWXU) != 0)
        return juce::Result::fail ("Cannot restrict the permissions of " + path + ": " + lastError());

    return juce::Result::ok();
}

juce::Result WorkingFolder::isPrivate (const juce::File& folder)
{
    const auto path = folder.getFullPathName();
    struct stat info {};

    if (path.isEmpty() || ::lstat (path.toRawUTF8(), &info) != 0)
        return juce::Result::fail ("Cannot examine " + path + ": " + lastError());

    if (const auto own = checkIsOwnFolder (path, info); own.failed())
        return own;

    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return juce::Result::fail (path + " is open to other users");

    return juce::Result::ok();
}

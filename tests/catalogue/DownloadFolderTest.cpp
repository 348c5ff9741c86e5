/*
 * Tests DownloadFolder, which makes a uniquely named, owner-only folder with a sibling
 * "<name>.lock" entry inside the private per-user folder, and removes both when it is destroyed.
 * removeStale clears leftovers from that parent but leaves any folder whose lock a running process
 * still holds, and verify fails once the folder or its parent stops being private. The
 * cross-process test starts this test program again in a child process that runs the disabled
 * helper test. It passes the job folder and the parent path through one environment variable. The
 * child reports its folder's path through a file, and the parent waits for that file before
 * testing removeStale against the child's live lock.
 */
#include "catalogue/DownloadFolder.h"
#include "catalogue/WorkingFolder.h"
#include "support/TempFolder.h"
#include "support/TestChildProcess.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

namespace
{
    /** The private per-user folder, made as the catalogue makes it. */
    struct PrivateFolder
    {
        // A failed makePrivate is only recorded, so the fixture still exists and the test fails
        // later at its own checks.
        PrivateFolder() { EXPECT_TRUE (WorkingFolder::makePrivate (get()).wasOk()); }

        juce::File get() const { return tmp.get().getChildFile ("kvfirmware"); }

        // Lists one level only and does not follow links, so a link counts as one entry. The
        // case-sensitive sort puts "<name>" before "<name>.lock", which is the order the expected
        // arrays use.
        juce::StringArray entries() const
        {
            juce::StringArray names;
            for (auto& f : get().findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
                names.add (f.getFileName());
            names.sort (false);
            return names;
        }

        // get() lies inside this temporary folder, so everything below it goes when the fixture
        // does.
        TempFolder tmp;
    };

    // Returns null after recording the creator's error text; callers assert on the result so the
    // test stops there.
    std::unique_ptr<DownloadFolder> create (const juce::File& parent)
    {
        juce::String error;
        auto folder = DownloadFolder::create (parent, error);
        EXPECT_NE (folder, nullptr) << error;
        return folder;
    }

    // Fails if anything already exists at the link's path.
    bool makeLink (const juce::File& target, const juce::File& link)
    {
        return ::symlink (target.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()) == 0;
    }

    /** Sets the process's umask for the fixture's lifetime. */
    struct ScopedUmask
    {
        // umask returns the previous mask, which the destructor puts back so other tests see the
        // usual mask.
        explicit ScopedUmask (mode_t mask) : previous (::umask (mask)) {}
        ~ScopedUmask() { ::umask (previous); }
        mode_t previous;
    };

    // Its value is two lines: the child's job folder, then the private parent folder.
    const char* const jobVariable = "ORVIK_TEST_JOB";
}

TEST (DownloadFolder, IsANewOwnerOnlyFolderOfAUniqueNameRemovedWithEverythingInIt)
{
    PrivateFolder parent;
    TempFolder outside;
    const auto keep = outside.write ("keep.txt", "keep");

    std::unique_ptr<DownloadFolder> first, second;
    {
        // Even a umask that would take the owner's own rights leaves it usable.
        ScopedUmask mask (0777);
        first = create (parent.get());
        second = create (parent.get());
    }
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    EXPECT_NE (first->getFolder(), second->getFolder());

    for (auto* d : { first.get(), second.get() })
    {
        const auto folder = d->getFolder();
        EXPECT_EQ (folder.getParentDirectory(), parent.get());

        struct stat info {};
        ASSERT_EQ (::lstat (folder.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_TRUE (S_ISDIR (info.st_mode));
        // Exactly 0700 even under the 0777 mask, so the rights are set explicitly rather than left
        // to the mask.
        EXPECT_EQ (info.st_mode & 0777, 0700u);
        EXPECT_EQ (info.st_uid, ::geteuid());
        EXPECT_TRUE (d->verify().wasOk()) << d->verify().getErrorMessage();
    }

    const auto folder = first->getFolder();
    ASSERT_TRUE (folder.getChildFile ("fw.zip").replaceWithText ("archive"));
    ASSERT_TRUE (folder.getChildFile ("sub/deeper/a.syx").create());
    // One link to a file and one to a folder outside, so that removal has to delete links without
    // following them.
    ASSERT_TRUE (makeLink (keep, folder.getChildFile ("link.syx")));
    ASSERT_TRUE (makeLink (outside.get(), folder.getChildFile ("link-folder")));

    first.reset();

    EXPECT_FALSE (folder.exists());
    // Only the second pair is left: destroying the first removed its lock entry as well as its
    // folder.
    EXPECT_EQ (parent.entries(), juce::StringArray (second->getFolder().getFileName(),
                                                     second->getFolder().getFileName() + ".lock"));
    EXPECT_EQ (keep.loadFileAsString(), "keep") << "links are removed, not followed";

    second.reset();
    EXPECT_TRUE (parent.entries().isEmpty());
}

TEST (DownloadFolder, StaleEntriesAreRemovedAndAFolderInUseIsLeftAlone)
{
    PrivateFolder parent;
    TempFolder outside;
    const auto keep = outside.write ("keep.txt", "keep");

    auto live = create (parent.get());
    ASSERT_NE (live, nullptr);
    const auto liveFile = live->getFolder().getChildFile ("a.syx");
    ASSERT_TRUE (liveFile.replaceWithText ("firmware"));

    // What crashed runs and an older build leave behind.
    const auto p = parent.get();
    ASSERT_TRUE (p.getChildFile ("download-crashed/a.syx").create());
    ASSERT_TRUE (p.getChildFile ("download-crashed.lock").create());
    ASSERT_TRUE (p.getChildFile ("download-without-lock/b.syx").create());
    ASSERT_TRUE (p.getChildFile ("download-lock-only.lock").create());
    ASSERT_TRUE (p.getChildFile ("fw.zip").replaceWithText ("old layout"));
    ASSERT_TRUE (makeLink (outside.get(), p.getChildFile ("download-link")));
    ASSERT_TRUE (makeLink (keep, p.getChildFile ("download-linked-lock.lock")));
    ASSERT_TRUE (p.getChildFile ("download-folder-lock.lock/x").create());

    // Every leftover should go: the crashed folder and its lock, a folder without a lock, a lone
    // lock, the old-layout file, both links, and a lock that is a folder. Only the live pair
    // should stay.
    DownloadFolder::removeStale (p);

    EXPECT_EQ (parent.entries(), juce::StringArray (live->getFolder().getFileName(),
                                                     live->getFolder().getFileName() + ".lock"));
    EXPECT_EQ (liveFile.loadFileAsString(), "firmware");
    EXPECT_EQ (keep.loadFileAsString(), "keep");
    // Still only keep.txt, so the folder link was removed without following it into the outside
    // folder.
    EXPECT_EQ (outside.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    // Once it has ended, nothing is left to clean.
    live.reset();
    DownloadFolder::removeStale (p);
    EXPECT_TRUE (parent.entries().isEmpty());
}

TEST (DownloadFolder, VerifyFailsWhenEitherFolderIsNoLongerPrivate)
{
    struct Case
    {
        const char* what;
        std::function<bool (const juce::File& parent, const juce::File& folder)> spoil;
    };

    // Only "as made" should pass verify; the check below picks it out by this name.
    const Case cases[] = {
        { "as made", [] (auto&, auto&) { return true; } },
        { "private folder opened", [] (auto& parent, auto&) { return ::chmod (parent.getFullPathName().toRawUTF8(), 0755) == 0; } },
        { "own folder opened", [] (auto&, auto& folder) { return ::chmod (folder.getFullPathName().toRawUTF8(), 0750) == 0; } },
        { "own folder replaced by a link", [] (auto&, auto& folder)
          {
              // The original path still leads to the same directory, but now through a link, which
              // verify must reject.
              const auto moved = folder.getSiblingFile ("moved");
              return folder.moveFileTo (moved) && makeLink (moved, folder);
          } },
        { "private folder replaced by a link", [] (auto& parent, auto&)
          {
              const auto moved = parent.getSiblingFile ("moved");
              return parent.moveFileTo (moved) && makeLink (moved, parent);
          } },
        { "own folder removed", [] (auto&, auto& folder) { return folder.deleteRecursively(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PrivateFolder parent;
        auto d = create (parent.get());
        ASSERT_NE (d, nullptr);
        ASSERT_TRUE (c.spoil (parent.get(), d->getFolder()));
        EXPECT_EQ (d->verify().wasOk(), std::string (c.what) == "as made") << d->verify().getErrorMessage();
    }
}

TEST (DownloadFolder, AFolderInUseByAnotherProcessIsLeftUntilThatProcessDies)
{
    PrivateFolder parent;
    TempFolder job;
    const auto report = job.get().getChildFile ("folder.txt");

    // The child process runs only the named helper test, with the job variable set for it.
    TestChildProcess child ("DownloadFolderHelper.DISABLED_HoldsAFolderUntilKilled",
                            { { jobVariable, job.get().getFullPathName() + "\n" + parent.get().getFullPathName() } });

    // Polls for up to 2000 × 10 ms = 20 s, and stops early if the child exits first.
    for (int i = 0; i < 2000 && ! report.existsAsFile() && child.isRunning(); ++i)
        juce::Thread::sleep (10);

    ASSERT_TRUE (report.existsAsFile()) << child.getOutput();
    const juce::File held (report.loadFileAsString());
    ASSERT_TRUE (held.isDirectory());

    DownloadFolder::removeStale (parent.get());
    EXPECT_TRUE (held.getChildFile ("a.syx").existsAsFile()) << "the live process's folder was removed";

    // A crash: no destructor runs, the folder stays, and the lock is freed
    // by the system.
    child.kill();
    EXPECT_TRUE (held.isDirectory());

    // The killed child's lock is free now, so this pass removes its folder and lock.
    DownloadFolder::removeStale (parent.get());
    EXPECT_FALSE (held.exists());
    EXPECT_TRUE (parent.entries().isEmpty());
}

// Runs only in the child process started above.
TEST (DownloadFolderHelper, DISABLED_HoldsAFolderUntilKilled)
{
    const auto* job = std::getenv (jobVariable);

    // The DISABLED_ prefix keeps this out of normal runs; this skip covers runs that enable
    // disabled tests.
    if (job == nullptr)
        GTEST_SKIP() << "only run by another test, in a process of its own";

    const auto lines = juce::StringArray::fromLines (juce::String::fromUTF8 (job));
    const juce::File jobFolder (lines[0]), parent (lines[1]);

    auto held = create (parent);
    ASSERT_NE (held, nullptr);
    ASSERT_TRUE (held->getFolder().getChildFile ("a.syx").replaceWithText ("firmware"));

    // Written whole, then named, so that the parent never reads half a path.
    const auto partial = jobFolder.getChildFile ("folder.partial");
    ASSERT_TRUE (partial.replaceWithText (held->getFolder().getFullPathName()));
    ASSERT_TRUE (partial.moveFileTo (jobFolder.getChildFile ("folder.txt")));

    // Holds the folder and its lock until the parent kills it, well before the minute is up.
    juce::Thread::sleep (60000);
    FAIL() << "was not killed";
}

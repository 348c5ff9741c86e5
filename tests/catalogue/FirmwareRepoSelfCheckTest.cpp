#include "support/SelfCheckRun.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

namespace
{
    juce::File selfCheckFolder()
    {
        return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                   .getParentDirectory().getParentDirectory().getChildFile ("Resources");
    }

    /** The self-check's folder is one per build: tests that use it run one at
        a time even when CTest runs them in parallel processes. */
    struct FolderLock
    {
        FolderLock()  { lock.enter(); }
        ~FolderLock() { lock.exit(); }
        juce::InterProcessLock lock { "orvik-self-check-resources" };
    };

    const char* const selfCheckFiles[] = { "solvane.json", "kestrin8.json", "aurelin.json", "invalid_aurelin.json" };
}

TEST (FirmwareRepoSelfCheck, IsRegisteredOnceWithAnEmptyCategory)
{
    int found = 0;
    for (auto* test : juce::UnitTest::getAllTests())
        if (test->getName() == "FirmwareRepoTests")
        {
            ++found;
            EXPECT_TRUE (test->getCategory().isEmpty());
        }

    EXPECT_EQ (found, 1);
}

TEST (FirmwareRepoSelfCheck, PassesAllOfItsChecksAndLeavesNoFileBehind)
{
    auto* test = findSelfCheck ("FirmwareRepoTests");
    ASSERT_NE (test, nullptr);
    FolderLock exclusive;

    // A file left by an interrupted run is replaced, not read as it was.
    const auto folder = selfCheckFolder();
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile ("solvane.json").replaceWithText (R"({ "versions": [] })"));

    SelfCheckResults results;

    // Twice: a second run rewrites and deletes the same files.
    for (int run = 0; run < 2; ++run)
    {
        results = runSelfCheck (*test);

        EXPECT_EQ (results.testNames.size(), 8);
        EXPECT_EQ (results.passes, 101);
        EXPECT_EQ (results.failures, 0) << results.messages.joinIntoString ("\n");

        for (auto* name : selfCheckFiles)
            EXPECT_FALSE (folder.getChildFile (name).exists()) << name;
    }

    ASSERT_EQ (results.testNames.size(), 8);
    const char* const names[] = { "Setup FirmwareRepo Tests", "Test Valid Data", "Test Valid Data / loadMetadata()",
                                  "Test Valid Data /  getDevices()", "Test Valid Data /  getDevice()",
                                  "Test Valid Data /  getVersion()", "Test Loading Invalid Index JSON",
                                  "Test Loading Invalid Device JSON" };
    const int passesPerTest[] = { 6, 1, 1, 74, 4, 7, 3, 5 };

    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (results.testNames[i], names[i]);
        EXPECT_EQ (results.passesPerTest[(size_t) i], passesPerTest[i]) << names[i];
    }
}

TEST (FirmwareRepoSelfCheck, UnwritableFolderStopsEarlyWithTheVersionCountFailure)
{
    auto* test = findSelfCheck ("FirmwareRepoTests");
    ASSERT_NE (test, nullptr);
    FolderLock exclusive;

    // A plain file where the folder should be: nothing can be created in it.
    const auto folder = selfCheckFolder();
    folder.deleteRecursively();
    ASSERT_TRUE (folder.replaceWithText ("not a folder"));

    const auto results = runSelfCheck (*test);
    folder.deleteFile();

    // Six failed creations, then "Aurelin" (first in sorted order) has no releases.
    EXPECT_EQ (results.failures, 7) << results.messages.joinIntoString ("\n");
    EXPECT_EQ (results.testNames.size(), 4) << "tests 5 to 8 do not run";
    EXPECT_TRUE (results.messages.joinIntoString ("\n").contains ("Incorrect # of versions for Aurelin"));
    EXPECT_EQ (results.passes, 1 + 1 + 1 + 3 + 3);
}

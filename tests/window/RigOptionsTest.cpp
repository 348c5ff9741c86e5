// The test rig refuses a command line it cannot follow at once, with one
// line that names what is wrong, and exit code 2: a misspelt model or a
// missing recording folder would otherwise run a session that tests
// nothing, or record nowhere.

#include "window/XvfbDisplay.h"

#include <gtest/gtest.h>

#ifndef ORVIK_TEST_RIG_PATH
 #error "ORVIK_TEST_RIG_PATH must name the rig's executable"
#endif

TEST (RigOptions, ABadCommandLineEndsAtOnceNamingTheFault)
{
    struct Case { juce::StringArray args; const char* named; bool listsModels; };
    const Case cases[] {
        { { "--received", "DIR", "--instrument", "Bogus" },         "\"Bogus\"",                  true },
        { { "--received", "DIR", "--instrument", "dunmere=Port" },  "\"dunmere\"",                true },
        { { "--received", "DIR", "--frobnicate" },                  "\"--frobnicate\"",           false },
        { { "--received", "DIR", "--hold-port" },                   "--hold-port needs a value",  false },
        { { "--instrument", "Dunmere" },                            "--received DIR is required", false },
    };

    XvfbDisplay display;
    ASSERT_TRUE (display.isRunning()) << "no X server (is Xvfb installed?)";
    const auto folder = juce::File::createTempFile ("rig-options");

    for (auto& c : cases)
    {
        auto args = c.args;
        if (args.contains ("DIR"))
            args.set (args.indexOf ("DIR"), folder.getFullPathName());
        SCOPED_TRACE (args.joinIntoString (" "));

        juce::ChildProcess rig;
        args.insert (0, ORVIK_TEST_RIG_PATH);
        ASSERT_TRUE (rig.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));

        const auto output = rig.readAllProcessOutput();
        ASSERT_TRUE (rig.waitForProcessToFinish (30000));
        EXPECT_EQ (rig.getExitCode(), 2u);

        // A debug build of JUCE prints its banner before the rig starts.
        juce::StringArray lines;

        for (auto& l : juce::StringArray::fromLines (output.trim()))
            if (! l.startsWith ("JUCE v"))
                lines.add (l);

        EXPECT_EQ (lines.size(), 1) << output;
        EXPECT_TRUE (output.contains (c.named)) << output;

        if (c.listsModels)
        {
            EXPECT_TRUE (output.contains ("Aurelin, Dunmere, Kestrin-8, Solvane")) << output;
        }
    }

    EXPECT_FALSE (folder.exists()) << "a refused rig recorded something";
}

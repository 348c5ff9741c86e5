// Runs every registered self-check once, outside the app, and prints one line
// per check: "<name><TAB><passes><TAB><failures>". The app's process tests
// compare the app's own summary with these figures, so that a self-check that
// the app failed to register, or a wrong sum, shows up as a mismatch instead
// of a figure copied into the test.
//
//   orvik_selfcheck_count unattended    with the connector's loop-back sends
//   orvik_selfcheck_count threaded      without them, as in the app's background pass
//
// The catalogue's self-check writes its data into "Resources" beside this
// program's folder; the build gives this program a folder of its own, so the
// engine tests' copy of that folder is not shared.

#include "support/SelfCheckRun.h"

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <iostream>
#include <string>

int main (int argc, char** argv)
{
    const std::string mode = argc == 2 ? argv[1] : "";

    if (mode != "unattended" && mode != "threaded")
    {
        std::cerr << "usage: orvik_selfcheck_count unattended|threaded\n";
        return 2;
    }

    // The self-checks tell the modes apart by the build server's variable (or
    // the app's "--test-only", which a plain program does not have).
    if (mode == "unattended")
        setenv ("VRX_TEST", "gitlab", 1);
    else
        unsetenv ("VRX_TEST");

    const juce::ScopedJuceInitialiser_GUI juce;
    int failures = 0;

    for (auto* test : juce::UnitTest::getAllTests())
    {
        const auto results = runSelfCheck (*test);
        std::cout << test->getName() << "\t" << results.passes << "\t" << results.failures << std::endl;

        for (auto& message : results.messages)
            std::cerr << test->getName() << ": " << message << "\n";

        failures += results.failures;
    }

    return failures == 0 ? 0 : 1;
}

#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The registered self-check of that name (a juce::UnitTest), or null. */
inline juce::UnitTest* findSelfCheck (const juce::String& name)
{
    for (auto* test : juce::UnitTest::getAllTests())
        if (test->getName() == name)
            return test;

    return nullptr;
}

/** What one run of a self-check recorded, test by test and in total. */
struct SelfCheckResults
{
    juce::StringArray testNames;
    std::vector<int> passesPerTest;
    juce::StringArray messages;     //< "<test name>: <message>" for every failure
    int passes = 0;
    int failures = 0;
};

/** Runs one self-check through JUCE's runner, as the program does. */
inline SelfCheckResults runSelfCheck (juce::UnitTest& test)
{
    juce::UnitTestRunner runner;
    runner.setAssertOnFailure (false);
    runner.runTests ({ &test });

    SelfCheckResults results;

    for (int i = 0; i < runner.getNumResults(); ++i)
    {
        const auto* r = runner.getResult (i);
        results.testNames.add (r->subcategoryName);
        results.passesPerTest.push_back (r->passes);
        results.passes += r->passes;
        results.failures += r->failures;

        for (auto& m : r->messages)
            results.messages.add (r->subcategoryName + ": " + m);
    }

    return results;
}

/*
 * Tells whether the process runs under the test setup named by an environment variable.
 */
#include "engine/Environment.h"

#include <juce_core/juce_core.h>

bool Environment::isCI()
{
    // An unset variable yields the empty default, so it reads as false.
    return juce::SystemStats::getEnvironmentVariable ("VRX_TEST", {}) == "gitlab";
}

#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

/** A snapshot of a running update, for the screens. */
struct UpdateProgress
{
    juce::String instrument;
    bool busy = false;
    juce::String stage;            //< "", "download", "install", "sleep" or "done"
    int32_t downloadDone = 0;
    int32_t downloadTotal = 1;
    int32_t handlerDone = 0;
    int32_t handlerTotal = 1;
    int32_t sendDone = 0;
    int32_t sendTotal = 1;
    juce::String message;          //< the user-facing error text, "" when none
};

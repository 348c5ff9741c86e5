#pragma once

#include "catalogue/FirmwareVersion.h"

#include <juce_core/juce_core.h>

#include <vector>

/** One instrument model of the catalogue. */
struct FirmwareDevice
{
    juce::String name;                          //< lookup key, exact match
    std::vector<juce::String> connStrings;      //< MIDI port names or fragments that identify the model
    juce::String url;                           //< address of the model's version list
    juce::String minVersion;                    //< stored as read; nothing depends on it
    juce::String maxVersion;                    //< stored as read; nothing depends on it
    std::vector<FirmwareVersion> versions;      //< releases, in file order
};

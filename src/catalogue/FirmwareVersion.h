#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** One firmware release of a model, as its version list describes it. */
struct FirmwareVersion
{
    juce::String version;                //< compared by exact equality only
    juce::String url;                    //< address of the release's archive
    juce::String md5;                    //< expected digest, lower-case hexadecimal
    std::vector<juce::String> files;     //< members of the archive, in sending order
    juce::String description;            //< release notes shown to the user
};

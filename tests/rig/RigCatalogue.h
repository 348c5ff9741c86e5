#pragma once

#include "support/TestCatalogue.h"

#include <juce_core/juce_core.h>

#include <vector>

/** The releases the test rig offers and the window tests check against:
    for each of the four models, releases whose files are made here from
    fixed seeds, so that the rig and a test in another process agree on
    every byte without passing files between them. */
class RigCatalogue
{
public:
    RigCatalogue() = delete;

    struct Release
    {
        juce::String model;
        juce::String version;
        juce::StringArray files;                   //< names, in sending order
        std::vector<juce::MemoryBlock> contents;   //< one per name
        bool wrongDigest = false;                  //< the list names a digest the archive does not have
    };

    static juce::StringArray models();

    /** The port name under which the model's instrument is recognised. */
    static juce::String firstConnectionString (const juce::String& model);

    /** Newest first: "2.1.0", "2.0.3", and "1.9.9-bad", whose digest is wrong. */
    static std::vector<Release> releases (const juce::String& model);
    static Release release (const juce::String& model, const juce::String& version);

    /** Publishes every model's releases on the catalogue. */
    static void publishAll (TestCatalogue&);

    /** "solvane", "kestrin8", ...: the model's name for file names. */
    static juce::String stem (const juce::String& model);
};

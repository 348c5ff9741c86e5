#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The catalogue the test rig serves and the window tests check against:
    all four models, each with releases whose files are made here from fixed
    seeds, so the rig and a test in another process agree on every byte
    without passing files between them. */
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
        juce::String description;
        bool wrongDigest = false;                  //< the list names a digest the archive does not have
    };

    /** The models, with their connection strings, as the rig's index names them. */
    static juce::StringArray models();
    static juce::String firstConnectionString (const juce::String& model);

    static std::vector<Release> releases (const juce::String& model);
    static Release release (const juce::String& model, const juce::String& version);

    /** The index with version lists at baseUrl + "/<stem>.json". */
    static juce::String indexJson (const juce::String& baseUrl);

    /** A model's version list, archives at baseUrl + "/<stem>-<version>.zip". */
    static juce::String versionListJson (const juce::String& model, const juce::String& baseUrl);

    /** The archive of a release (a zip holding its files). */
    static juce::MemoryBlock archive (const Release&);

    /** "solvane", "kestrin8", ...: the model's name for file names. */
    static juce::String stem (const juce::String& model);
};

#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** Release archives made in a test: a zip of named entries, and the digest a
    version list gives for a body. */
class TestArchive
{
public:
    TestArchive() = delete;

    /** One file of an archive; a name ending in "/" makes a folder entry. */
    struct Entry
    {
        Entry (juce::String entryName, juce::MemoryBlock entryBytes);
        Entry (juce::String entryName, const std::vector<juce::uint8>& entryBytes);

        juce::String name;
        juce::MemoryBlock bytes;
    };

    /** A zip archive of the entries, in the given order, compressed at the
        highest level (as a real release is), dated now. */
    static juce::MemoryBlock zip (const std::vector<Entry>& entries);

    /** The MD5 digest of the bytes as 32 lower-case hexadecimal digits: what a
        version list's "md5" must say for the body to be accepted. */
    static juce::String md5Of (const juce::MemoryBlock& bytes);

    /** Bytes that neither compress nor repeat, the same for the same seed. */
    static juce::MemoryBlock noise (size_t size, int seed);
};

/*
 * Static helpers for release archives built in memory: zip feeds each entry to a ZipFile::Builder
 * and writes it to a memory stream, md5Of gives the hex digest of a block, and noise fills a block
 * from a seeded random generator.
 */
#include "support/TestArchive.h"

#include <juce_cryptography/juce_cryptography.h>

TestArchive::Entry::Entry (juce::String entryName, juce::MemoryBlock entryBytes)
    : name (std::move (entryName)), bytes (std::move (entryBytes))
{
}

TestArchive::Entry::Entry (juce::String entryName, const std::vector<juce::uint8>& entryBytes)
    : name (std::move (entryName)), bytes (entryBytes.data(), entryBytes.size())
{
}

juce::MemoryBlock TestArchive::zip (const std::vector<Entry>& entries)
{
    juce::ZipFile::Builder builder;

    // The entries outlive the builder: its streams need not copy them.
    for (const auto& entry : entries)
        builder.addEntry (new juce::MemoryInputStream (entry.bytes, false), 9, entry.name, juce::Time::getCurrentTime());

    juce::MemoryOutputStream out;
    // No progress reporting is wanted, hence nullptr.
    builder.writeToStream (out, nullptr);
    return out.getMemoryBlock();
}

juce::String TestArchive::md5Of (const juce::MemoryBlock& bytes)
{
    return juce::MD5 (bytes).toHexString();
}

juce::MemoryBlock TestArchive::noise (size_t size, int seed)
{
    // The same seed gives the same sequence, so two calls with size 100 and seed 7 return
    // identical blocks.
    juce::Random random (seed);
    juce::MemoryBlock block (size);

    // nextInt (256) yields 0 to 255, so every byte value can occur.
    for (size_t i = 0; i < size; ++i)
        block[i] = (char) random.nextInt (256);

    return block;
}

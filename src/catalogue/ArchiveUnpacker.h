#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** Unpacks a downloaded ".zip" release into the working folder, refusing
    what could reach outside it or fill the disk. */
class ArchiveUnpacker
{
public:
    ArchiveUnpacker() = delete;

    /** Unpacks every entry of the archive into the folder, overwriting files
        of the same name. Fails, before anything is written, when the file is
        not a zip archive or holds no entry, when an entry is a symbolic link or
        names a place outside the folder, or when the entries announce more
        than maxUnpackedBytes in all; fails while writing when an entry
        unpacks to more than that bound or to another size than it announces. */
    static juce::Result unpack (const juce::File& archive, const juce::File& folder, juce::int64 maxUnpackedBytes);

    /** The place inside the folder that a name from a release names (an
        entry of its archive, or a file its record lists), '\\' counting as
        a separator; nothing when the name is absolute, has a ".." part or
        otherwise reaches outside the folder. The one rule for both, so that
        every file that unpacks is found again where it was put. */
    static std::optional<juce::File> placeInside (const juce::File& folder, const juce::String& name);
};

#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** What the four firmware handlers share outside their state: the sleep
    their waits go through, their diagnostic lines, and the one safe way to
    find and read a firmware file of an unpacked release. */
class HandlerSupport
{
public:
    HandlerSupport() = delete;

    using SleepFunction = void (*) (int milliseconds);

    /** The handlers' waits sleep through here: juce::Thread::sleep unless a
        test has put another function in its place. */
    static void sleep (int milliseconds);

    /** Replaces the sleep (nullptr restores the real one); returns the previous. */
    static SleepFunction setSleepFunction (SleepFunction function);

    /** Writes one diagnostic line to standard output, flushed at once. */
    static void writeLine (const juce::String& line);

    /** The file of this name directly inside the folder, when it is present:
        it exists, is no directory and is no symbolic link. The names come
        from the network with the release record, so a name that could point
        anywhere but into the folder (absolute, with a separator or "..") is
        refused with an "ERROR: " line, as is a link: either could make the
        handler send some other file of the user's to the instrument. */
    static std::optional<juce::File> findFirmwareFile (const juce::File& folder, const juce::String& name);

    /** The whole content of a file that findFirmwareFile returned. A read that
        fails, or finds something other than a plain file, gives a short or
        empty block: the instrument then receives that, as it always has. */
    static juce::MemoryBlock readFirmwareFile (const juce::File& file);
};

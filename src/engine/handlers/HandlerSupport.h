#pragma once

#include <juce_core/juce_core.h>

/** What the four firmware handlers share outside their state: the sleep
    their waits go through, their diagnostic lines, and the one safe way to
    find and read a firmware file of an unpacked release. */
class HandlerSupport
{
public:
    HandlerSupport() = delete;

    using SleepFunction = void (*) (int milliseconds);

    /** The handlers' waits sleep through here: the whole time, whatever
        signal comes meanwhile, unless a test has put another function in
        its place. */
    static void sleep (int milliseconds);

    /** Replaces the sleep (nullptr restores the real one); returns the previous. */
    static SleepFunction setSleepFunction (SleepFunction function);

    /** Writes one diagnostic line to standard output, flushed at once. */
    static void writeLine (const juce::String& line);

    /** Where a file that a release lists stands in its unpacked folder. */
    struct FirmwareFile
    {
        enum class State
        {
            present,   //< a plain file inside the folder, reached through no link
            absent,    //< not there, or not a plain file: the archive lacks it
            refused    //< a name that could lead out of the folder: a hostile or broken catalogue
        };

        State state = State::absent;
        juce::File file;        //< present: the file to read
        juce::String refusal;   //< refused: the "ERROR: " line that says why
    };

    /** Looks for a listed file inside the folder. The names come from the
        network with the release record, so one that could point anywhere
        but into the folder (absolute, with a ".." part), and a link on the
        way to the file or the file itself being one, are refused: either
        could make the handler send some other file of the user's to the
        instrument. A name with subfolders is taken by the rule the archive
        was unpacked by, '\\' counting as a separator. */
    static FirmwareFile findFirmwareFile (const juce::File& folder, const juce::String& name);

    /** The whole content of a file that findFirmwareFile found. A read that
        fails, or finds something other than a plain file, gives a short or
        empty block: the instrument then receives that, as it always has. */
    static juce::MemoryBlock readFirmwareFile (const juce::File& file);
};

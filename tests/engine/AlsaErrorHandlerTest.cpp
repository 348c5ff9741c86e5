// ALSA's library reports its errors through our handler: a machine without a
// MIDI sequencer is said once, never once a port scan.

#include "engine/midi/AlsaErrorHandler.h"
#include "engine/midi/MidiSystem.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <cerrno>

namespace
{
    struct Output
    {
        juce::StringArray out, err;
    };

    template <typename Action>
    Output capture (Action&& action)
    {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        action();
        Output o;
        o.err = juce::StringArray::fromLines (juce::String (::testing::internal::GetCapturedStderr()).trimEnd());
        o.out = juce::StringArray::fromLines (juce::String (::testing::internal::GetCapturedStdout()).trimEnd());
        o.err.removeEmptyStrings();
        o.out.removeEmptyStrings();
        return o;
    }
}

// On a machine like this one, where /dev/snd/seq does not exist, every scan
// asks the library for a sequencer and fails.
TEST (AlsaErrorHandler, AMissingSequencerIsSaidOnceOverManyScans)
{
    if (juce::File ("/dev/snd/seq").exists())
        GTEST_SKIP() << "this machine has a MIDI sequencer";

    const auto o = capture ([]
    {
        for (int scan = 0; scan < 5; ++scan)
            MidiSystem::getAvailableOutputs();
    });

    EXPECT_EQ (o.err, juce::StringArray()) << "the library printed on its own";
    EXPECT_EQ (o.out, juce::StringArray ("WARNING: this system offers no MIDI sequencer (/dev/snd/seq is missing), "
                                         "so no MIDI port of the system can be used"));
}

// Through the library's own entry point, so on any machine.
TEST (AlsaErrorHandler, EachMessageOfTheLibraryIsSaidOnceOnStandardOutput)
{
    AlsaErrorHandler::install();

    const auto o = capture ([]
    {
        for (int round = 0; round < 3; ++round)
        {
            snd_lib_error ("seq_hw.c", 466, "snd_seq_hw_open", EACCES, "open %s failed", "/dev/snd/seq");
            snd_lib_error ("pcm.c", 2666, "snd_pcm_open_noupdate", 0, "Unknown PCM %s", "nothing");
            snd_lib_error ("conf.c", 5180, "snd_config_expand", ENOENT, "Evaluate error: %s", "x");
        }
    });

    EXPECT_EQ (o.err, juce::StringArray());
    EXPECT_EQ (o.out, juce::StringArray ("WARNING: the system's MIDI sequencer cannot be opened (Permission denied), "
                                         "so no MIDI port of the system can be used",
                                         "WARNING: ALSA: snd_pcm_open_noupdate: Unknown PCM nothing",
                                         "WARNING: ALSA: snd_config_expand: Evaluate error: x: No such file or directory"));
}

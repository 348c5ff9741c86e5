#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The rig's instruments as ports of the stand-in for the kernel's sequencer
    device (the rig then runs with that library preloaded), so that the app
    reaches them through alsa-lib as it reaches a real instrument: each is an
    instrument port of a client of its own, as a USB instrument is, taking
    bytes as fast as they come. What left each port's cable is read as MIDI
    by an instrument emulator and recorded like the in-process instruments'.

    Its ports have a raw MIDI device: should the app's opener come to prefer
    that device, the rig must give ports without a usable one, so that the
    tests through it keep testing the sequencer path. */
class RigSequencerInstruments
{
public:
    /** Adds a port named portName (client "Orvik <model>") for the model. */
    void plugIn (const juce::String& model, const juce::String& portName);

    /** Unplugs every port once that many sequencer events have reached it (0: never). */
    void unplugAfterEvents (juce::uint64 events);

    /** Writes what each instrument received to folder/<model stem>/ (see
        RigRecording), and gives the line the rig prints with the count of
        the sequencer device's opens so far. */
    juce::String record (const juce::File& folder) const;

    bool isEmpty() const noexcept  { return ports.empty(); }

private:
    struct Port
    {
        juce::String model;
        int handle = -1;
    };

    std::vector<Port> ports;
};

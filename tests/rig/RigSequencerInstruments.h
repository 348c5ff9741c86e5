#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

/** The rig's instruments as ports of the stand-in for the kernel's sequencer
    device (the rig then runs with that library preloaded), so that the app
    reaches them through alsa-lib as it reaches a real instrument: each is an
    instrument port of a client of its own, as a USB instrument is, taking
    bytes as fast as they come. What left each port's cable is read as MIDI
    by an instrument emulator and recorded like the in-process instruments'.

    Its ports have a raw MIDI device, which the app writes when it can open
    it. For a test of the other route, another program (a client of the
    rig's own) can hold every port subscribed: the kernel's bridge then holds
    the device, and the app can only send through the sequencer. */
class RigSequencerInstruments
{
public:
    RigSequencerInstruments();
    ~RigSequencerInstruments();

    /** Adds a port named portName (client "Orvik <model>") for the model,
        whose cable carries bytesPerSecond (0: as fast as they come). */
    void plugIn (const juce::String& model, const juce::String& portName, unsigned int bytesPerSecond = 0);

    /** Unplugs every port once that many sequencer events have reached it (0: never). */
    void unplugAfterEvents (juce::uint64 events);

    /** Another program holds every port plugged in so far subscribed, for
        the rig's life. False when it could not subscribe to one. */
    bool holdSubscribedElsewhere();

    /** Stops a port's cable once that many bytes have left it: nothing more
        leaves, and its buffer stays full. */
    void stopCablesAfterBytes (juce::uint64 bytes);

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
        int client = -1, port = -1;   // its sequencer address
    };

    std::vector<Port> ports;

    struct OtherProgram;
    std::unique_ptr<OtherProgram> otherProgram;

    std::thread cableStopper;
    std::atomic<bool> ending { false };

    JUCE_DECLARE_NON_COPYABLE (RigSequencerInstruments)
};

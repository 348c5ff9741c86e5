#pragma once

#include "engine/midi/AlsaSequencer.h"
#include "engine/midi/MidiOutputPort.h"

#if JUCE_LINUX
 #include <memory>
 #include <vector>

/** An output to a port of the ALSA sequencer, through a port of the app's
    one client subscribed to it.

    The threat is firmware reported as sent that never arrived. The sequencer
    carries events, not bytes: an encoder fed a System Exclusive message in
    pieces (a start without its end, bare data, an end) makes no event of
    most of them, and a driver's port passes nothing on. So the bytes are
    turned into events here, in a way that loses none:
    - a complete channel or system message (a control change, a song
      position, a real-time byte) goes as the event alsa-lib's encoder makes
      of it, for programs that read events;
    - every other run of bytes (a whole or partial System Exclusive message,
      bare data, a lone F7, a message cut short) goes as one System Exclusive
      event carrying exactly those bytes, which a driver's port writes to
      the wire unchanged.
    The wire then carries the stream byte for byte, in order.

    Events go straight to the subscribers, not through a queue. A write waits
    for room at most as long as it is given (poll on the client's
    descriptors). After every event the subscription is checked: it goes
    with the destination's port when the instrument is unplugged, and from
    then on every write fails, never a silent success. */
class AlsaSequencerOutput : public MidiOutputPort
{
public:
    /** Opens an output to the port; null (with one "ERROR: " line giving
        alsa-lib's reason) when it does not exist, takes no writes, or
        cannot be subscribed to. */
    static std::unique_ptr<MidiOutputPort> open (const std::shared_ptr<AlsaSequencer>& client,
                                                 const AlsaSequencer::PortFacts& destination);

    ~AlsaSequencerOutput() override;

    juce::MidiDeviceInfo getDeviceInfo() const override  { return info; }
    HandOver write (const juce::MidiMessage& message, int from, int maxWaitMs) override;
    int pendingBytes() override;

    /** A stretch of a message's bytes that goes as one event. */
    struct Run
    {
        int start = 0;
        int size = 0;
        bool encoded = false;   //< a complete message, through the encoder; otherwise the bytes as they are
    };

    /** How the bytes are cut into events: complete channel and system
        messages on their own, encoded; the bytes between them as they are. */
    static std::vector<Run> runsOf (const juce::uint8* bytes, int size);

private:
    AlsaSequencerOutput (std::shared_ptr<AlsaSequencer> client, const AlsaSequencer::PortFacts& destination,
                         int ownPort, snd_midi_event_t* encoder);

    /** Hands one event over, waiting for room until the deadline; false when
        it was not taken (no room in time, or failed). */
    bool send (snd_seq_event_t& event, juce::uint32 deadline);

    void failWith (const juce::String& why);

    const std::shared_ptr<AlsaSequencer> client;
    const AlsaSequencer::PortAddress destination;
    const juce::MidiDeviceInfo info;
    const int ownPort;
    snd_midi_event_t* const encoder;
    const std::vector<pollfd> writeDescriptors;
    bool failed = false;

    JUCE_DECLARE_NON_COPYABLE (AlsaSequencerOutput)
};
#endif

#pragma once

#include "engine/midi/MidiOutputPort.h"

#if JUCE_LINUX
 #include <alsa/asoundlib.h>

 #include <memory>
 #include <vector>

/** An output straight to a sound card's raw MIDI device ("hw:C,D,S"): the
    device behind a driver's sequencer port.

    The threat is bytes lost for want of room. The kernel's bridge from a
    sequencer port to its MIDI device copies each event into the device's
    output buffer (4096 bytes) and, when it does not fit, drops it with no
    more than a line in the kernel's log; the write that carried it still
    succeeds. A 5-pin DIN cable carries 3125 bytes a second, less than the
    pace of a firmware send, so the buffer fills within seconds and the rest
    of the firmware is lost. The raw device instead takes only what fits:
    opened non-blocking, a write takes part of the bytes or none while the
    buffer is full, and the writer waits (polls) for room. It also tells
    what the buffer still holds, so that a send can end once its bytes have
    left the computer.

    Unplugging the card makes every later write and status fail: the output
    fails then, never taking bytes it cannot deliver. */
class RawMidiOutput : public MidiOutputPort
{
public:
    /** Opens the device for output, non-blocking. Gives the output, or null
        and alsa-lib's negative error code in *error (-EBUSY while the
        device is held: by another program, or by the sequencer's bridge
        for a subscription some program holds on its port). */
    static std::unique_ptr<RawMidiOutput> open (int card, int device, int subdevice,
                                                const juce::MidiDeviceInfo& info, int* error);

    /** The name alsa-lib opens the device by: "hw:C,D,S". */
    static juce::String deviceName (int card, int device, int subdevice);

    /** Lets the bytes still in the buffer leave while they keep leaving (a
        cable that has stopped would otherwise hold the close for the
        kernel's ten seconds), then closes. */
    ~RawMidiOutput() override;

    juce::MidiDeviceInfo getDeviceInfo() const override  { return info; }
    HandOver write (const juce::MidiMessage& message, int from, int maxWaitMs) override;
    int pendingBytes() override;

private:
    RawMidiOutput (snd_rawmidi_t* handle, const juce::MidiDeviceInfo& info, size_t bufferSize);

    void failWith (const juce::String& why, int error);

    snd_rawmidi_t* const handle;
    const juce::MidiDeviceInfo info;
    const size_t bufferSize;
    std::vector<pollfd> descriptors;
    bool failed = false;

    JUCE_DECLARE_NON_COPYABLE (RawMidiOutput)
};
#endif

#pragma once

#include <cstddef>
#include <cstdint>

/** Turns sequencer events other than System Exclusive into MIDI bytes, with
    running status, as the kernel's sequencer-to-MIDI bridge does: one
    decoder per port, reset after each System Exclusive event and after a
    message that did not fit.

    alsa-lib's decoder follows the kernel's closely and is used instead of a
    copy; it lives in a file of its own because alsa-lib's event structures
    share their names with the kernel's. Not thread-safe. */
class MidiWireDecoder
{
public:
    MidiWireDecoder();
    ~MidiWireDecoder();

    MidiWireDecoder (const MidiWireDecoder&) = delete;
    MidiWireDecoder& operator= (const MidiWireDecoder&) = delete;

    /** event points to a 28-byte sequencer event. Returns the byte count,
        or a negative value for an event that has no MIDI form. */
    long decode (const void* event, uint8_t* out, size_t maxBytes);

    void reset();

private:
    void* parser = nullptr;
};

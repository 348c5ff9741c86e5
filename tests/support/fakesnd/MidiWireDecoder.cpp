/*
 * Wraps alsa-lib's MIDI event decoder. The constructor creates one parser, which decode and reset
 * then use, and every method checks for a parser that failed to be created.
 */
#include "MidiWireDecoder.h"

#include <alsa/asoundlib.h>

namespace
{
    // The kernel's bridge decodes into a buffer of this size.
    constexpr size_t decoderBufferSize = 32;
}

MidiWireDecoder::MidiWireDecoder()
{
    snd_midi_event_t* created = nullptr;

    // A failed creation leaves parser null.
    if (snd_midi_event_new (decoderBufferSize, &created) == 0)
        parser = created;
}

MidiWireDecoder::~MidiWireDecoder()
{
    if (parser != nullptr)
        snd_midi_event_free (static_cast<snd_midi_event_t*> (parser));
}

long MidiWireDecoder::decode (const void* event, uint8_t* out, size_t maxBytes)
{
    // Without a parser, every event reports no MIDI form.
    if (parser == nullptr)
        return -1;

    return snd_midi_event_decode (static_cast<snd_midi_event_t*> (parser), out, (long) maxBytes,
                                  static_cast<const snd_seq_event_t*> (event));
}

void MidiWireDecoder::reset()
{
    if (parser != nullptr)
        snd_midi_event_reset_decode (static_cast<snd_midi_event_t*> (parser));
}

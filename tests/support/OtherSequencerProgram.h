#pragma once

#include <alsa/asoundlib.h>

/** Another program's sequencer client, as a desktop's MIDI bridge is: one
    port of its own, which it subscribes to instruments' ports and holds
    subscribed for as long as it lives. Over the stand-in for the kernel's
    sequencer device, the kernel's bridge then holds each such port's raw
    MIDI device open, so that the app can only send through the sequencer. */
class OtherSequencerProgram
{
public:
    OtherSequencerProgram()
    {
        if (snd_seq_open (&seq, "default", SND_SEQ_OPEN_OUTPUT, SND_SEQ_NONBLOCK) < 0)
        {
            seq = nullptr;
            return;
        }

        snd_seq_set_client_name (seq, "Desktop MIDI Bridge");
        own = snd_seq_create_simple_port (seq, "out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                          SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    }

    ~OtherSequencerProgram()
    {
        if (seq != nullptr)
            snd_seq_close (seq);
    }

    OtherSequencerProgram (const OtherSequencerProgram&) = delete;
    OtherSequencerProgram& operator= (const OtherSequencerProgram&) = delete;

    /** Whether the subscription to that sequencer address was made. */
    bool subscribeTo (int client, int port)
    {
        return seq != nullptr && own >= 0 && snd_seq_connect_to (seq, own, client, port) == 0;
    }

private:
    snd_seq_t* seq = nullptr;
    int own = -1;
};

#pragma once

#include <alsa/asoundlib.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

/** A sequencer client of the test's own, opened through alsa-lib as a real
    program opens one, with one port that can send to and receive from
    others. Closed on destruction. */
class SeqClient
{
public:
    explicit SeqClient (const char* name, bool nonBlocking = true)
    {
        EXPECT_EQ (0, snd_seq_open (&seq, "default", SND_SEQ_OPEN_DUPLEX, nonBlocking ? SND_SEQ_NONBLOCK : 0));

        if (seq == nullptr)
            return;

        snd_seq_set_client_name (seq, name);
        port = snd_seq_create_simple_port (seq, "out",
                                           SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ
                                               | SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                           SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        EXPECT_GE (port, 0);
    }

    ~SeqClient()
    {
        if (seq != nullptr)
            snd_seq_close (seq);
    }

    SeqClient (const SeqClient&) = delete;
    SeqClient& operator= (const SeqClient&) = delete;

    snd_seq_t* get() const { return seq; }
    int id() const { return snd_seq_client_id (seq); }

    /** Sends a direct event from the port, to one address or (client < 0)
        to the port's subscribers; returns what alsa-lib returns. */
    int send (snd_seq_event_t event, int client = -1, int destPort = 0) const
    {
        snd_seq_ev_set_source (&event, (unsigned char) port);
        snd_seq_ev_set_direct (&event);

        if (client < 0)
            snd_seq_ev_set_subs (&event);
        else
            snd_seq_ev_set_dest (&event, (unsigned char) client, (unsigned char) destPort);

        return snd_seq_event_output_direct (seq, &event);
    }

    int sendSysEx (const std::vector<unsigned char>& bytes, int client = -1) const
    {
        snd_seq_event_t event;
        snd_seq_ev_clear (&event);
        event.type = SND_SEQ_EVENT_SYSEX;
        event.flags = SND_SEQ_EVENT_LENGTH_VARIABLE;
        event.data.ext.len = (unsigned int) bytes.size();
        event.data.ext.ptr = const_cast<unsigned char*> (bytes.data());
        return send (event, client);
    }

    int port = -1;

private:
    snd_seq_t* seq = nullptr;
};

inline std::vector<unsigned char> sysEx (size_t dataBytes, unsigned char seed = 0)
{
    std::vector<unsigned char> bytes { 0xF0 };

    for (size_t i = 0; i < dataBytes; ++i)
        bytes.push_back ((unsigned char) ((seed + i) & 0x7F));

    bytes.push_back (0xF7);
    return bytes;
}

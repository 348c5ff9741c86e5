// On a machine with a real MIDI sequencer (/dev/snd/seq): a program of the
// test's own subscribes as a reader, and a Dunmere release sent to it by the
// connector must arrive byte for byte. Where there is no sequencer the test
// says it was skipped, and why; it never passes without having sent.
// Run also over the stand-in for the kernel's device, which shows that the
// test itself reads what it should.

#include "engine/DeviceConnector.h"
#include "rig/RigCatalogue.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace
{
    /** A sequencer client with one port that takes writes, collecting the
        System Exclusive bytes of the events that reach it, on a thread. */
    class ReadingClient
    {
    public:
        ~ReadingClient()
        {
            stop = true;

            if (reader.joinable())
                reader.join();

            if (handle != nullptr)
                snd_seq_close (handle);
        }

        /** 0, or alsa-lib's error code. */
        int open()
        {
            if (const auto error = snd_seq_open (&handle, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK); error < 0)
                return error;

            snd_seq_set_client_name (handle, "Firmware Reader");
            port = snd_seq_create_simple_port (handle, "Firmware Reader In",
                                               SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                               SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);

            if (port < 0)
                return port;

            reader = std::thread ([this] { read(); });
            return 0;
        }

        juce::String identifier() const
        {
            return juce::String (snd_seq_client_id (handle)) + "-" + juce::String (port);
        }

        std::vector<juce::uint8> bytes()
        {
            const std::lock_guard<std::mutex> g (lock);
            return received;
        }

        int others()
        {
            const std::lock_guard<std::mutex> g (lock);
            return otherEvents;
        }

    private:
        void read()
        {
            pollfd fd {};
            snd_seq_poll_descriptors (handle, &fd, 1, POLLIN);

            while (! stop)
            {
                ::poll (&fd, 1, 50);
                snd_seq_event_t* event = nullptr;

                while (snd_seq_event_input (handle, &event) >= 0 && event != nullptr)
                {
                    const std::lock_guard<std::mutex> g (lock);

                    if (event->type == SND_SEQ_EVENT_SYSEX)
                    {
                        const auto* d = static_cast<const juce::uint8*> (event->data.ext.ptr);
                        received.insert (received.end(), d, d + event->data.ext.len);
                    }
                    else if (event->type != SND_SEQ_EVENT_PORT_SUBSCRIBED && event->type != SND_SEQ_EVENT_PORT_UNSUBSCRIBED)
                    {
                        ++otherEvents;
                    }
                }
            }
        }

        snd_seq_t* handle = nullptr;
        int port = -1;
        std::atomic<bool> stop { false };
        std::thread reader;
        std::mutex lock;
        std::vector<juce::uint8> received;
        int otherEvents = 0;
    };
}

TEST (RealSequencer, DunmereReleaseReachesAReadingClientByteForByte)
{
    ReadingClient client;

    if (const auto error = client.open(); error < 0)
        GTEST_SKIP() << "no MIDI sequencer to test on: " << snd_strerror (error);

    DeviceConnector connector;
    auto block = RigCatalogue::release ("Dunmere", "2.1.0").contents[0];
    const juce::MemoryBlock file (block);

    ASSERT_TRUE (connector.sendSysExData (juce::MidiDeviceInfo ("Firmware Reader In", client.identifier()), &block, 0));

    std::vector<juce::uint8> expected { 0xf0 };
    const auto* d = static_cast<const juce::uint8*> (file.getData());
    expected.insert (expected.end(), d, d + file.getSize());
    expected.push_back (0xf7);

    // The send has returned a second after its last piece went.
    EXPECT_EQ (client.bytes(), expected);
    EXPECT_EQ (client.others(), 0);
}

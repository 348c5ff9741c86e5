// The stand-in's sequencer, through alsa-lib's public calls: what a program
// sees of the clients and ports, what reaches an instrument's cable, and the
// errors the kernel gives.

#include "FakeSoundDevice.h"
#include "SeqClient.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <thread>
#include <string>
#include <vector>

namespace
{
    // One row per port, with the fields of the client it belongs to copied in.
    struct Listed
    {
        std::string clientName, portName;
        int type = 0, card = 0;
        unsigned int capability = 0;
    };

    /** Every port as a program lists it: the clients one after the other,
        each client's ports. Keyed "client:port". */
    std::map<std::string, Listed> listPorts (snd_seq_t* seq, int* clientCount = nullptr)
    {
        std::map<std::string, Listed> ports;
        snd_seq_client_info_t* client = nullptr;
        snd_seq_port_info_t* port = nullptr;
        snd_seq_client_info_alloca (&client);
        snd_seq_port_info_alloca (&port);
        // A client number of -1 makes the first query return the lowest client; the port number
        // below starts the same way.
        snd_seq_client_info_set_client (client, -1);
        int clients = 0;

        while (snd_seq_query_next_client (seq, client) == 0)
        {
            // Counted whether or not the client has ports, so the total can be compared with the
            // system's own client count.
            ++clients;
            snd_seq_port_info_set_client (port, snd_seq_client_info_get_client (client));
            snd_seq_port_info_set_port (port, -1);

            while (snd_seq_query_next_port (seq, port) == 0)
            {
                Listed listed;
                listed.clientName = snd_seq_client_info_get_name (client);
                listed.portName = snd_seq_port_info_get_name (port);
                listed.type = snd_seq_client_info_get_type (client);
                listed.card = snd_seq_client_info_get_card (client);
                listed.capability = snd_seq_port_info_get_capability (port);
                // Client and port numbers are unique together, so no row overwrites another.
                ports[std::to_string (snd_seq_client_info_get_client (client)) + ":"
                      + std::to_string (snd_seq_port_info_get_port (port))] = listed;
            }
        }

        if (clientCount != nullptr)
            *clientCount = clients;

        return ports;
    }

    snd_seq_event_t controlChange (int channel, int controller, int value)
    {
        snd_seq_event_t event;
        // Clears the whole event first, so flags, queue and addresses start empty; the source and
        // destination are filled in later by SeqClient::send.
        snd_seq_ev_clear (&event);
        event.type = SND_SEQ_EVENT_CONTROLLER;
        event.data.control.channel = (unsigned char) channel;
        event.data.control.param = (unsigned int) controller;
        event.data.control.value = value;
        return event;
    }

    snd_seq_event_t noteOn (int channel, int key, int velocity)
    {
        snd_seq_event_t event;
        snd_seq_ev_clear (&event);
        event.type = SND_SEQ_EVENT_NOTEON;
        event.data.note.channel = (unsigned char) channel;
        event.data.note.note = (unsigned char) key;
        event.data.note.velocity = (unsigned char) velocity;
        return event;
    }

    int connectTo (const SeqClient& client, const OrvikFakeSndPortAddress& address)
    {
        // Subscribes the client's port to write to the address; for an instrument's port this
        // makes the bridge open the raw output.
        return snd_seq_connect_to (client.get(), client.port, address.client, address.port);
    }
}

TEST (FakeSndSequencer, ListsTheSystemClientTheInstrumentsAndItsOwnClient)
{
    FakeSoundDevice fake;
    auto dunmere = fake.addPort ("Orvik Dunmere", "Orvik Dunmere MIDI 1", 3125);
    // An empty client name is given to test the default: the client is then named after its port,
    // as the check below shows.
    auto solvane = fake.addPort ("", "Orvik Solvane MIDI 1", 0);
    EXPECT_STREQ ("16:0", dunmere.address);
    EXPECT_STREQ ("20:0", solvane.address);

    SeqClient app ("Orvik Firmware Updater");
    int clientCount = 0;
    auto ports = listPorts (app.get(), &clientCount);

    snd_seq_system_info_t* system = nullptr;
    snd_seq_system_info_alloca (&system);
    ASSERT_EQ (0, snd_seq_system_info (app.get(), system));
    EXPECT_EQ (clientCount, snd_seq_system_info_get_cur_clients (system));
    // The system client, the two instruments and the program's own client.
    EXPECT_EQ (4, clientCount);

    EXPECT_EQ ("System", ports["0:0"].clientName);
    EXPECT_EQ ("Timer", ports["0:0"].portName);
    EXPECT_EQ ("Announce", ports["0:1"].portName);
    // Nobody may subscribe to write to the announce port; only reading from it is offered.
    EXPECT_EQ (0u, ports["0:1"].capability & SND_SEQ_PORT_CAP_SUBS_WRITE);

    auto& instrument = ports["16:0"];
    EXPECT_EQ ("Orvik Dunmere", instrument.clientName);
    EXPECT_EQ ("Orvik Dunmere MIDI 1", instrument.portName);
    EXPECT_EQ (SND_SEQ_KERNEL_CLIENT, instrument.type);
    EXPECT_EQ (dunmere.card, instrument.card);
    const auto bridge = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_READ
                      | SND_SEQ_PORT_CAP_SUBS_WRITE | SND_SEQ_PORT_CAP_DUPLEX;
    // Masked, so the port may have capabilities beyond the ones the bridge needs.
    EXPECT_EQ (bridge, instrument.capability & bridge);
    EXPECT_EQ ("Orvik Solvane", ports["20:0"].clientName);   // named after the port by default

    auto own = std::to_string (app.id()) + ":" + std::to_string (app.port);
    // User clients are numbered from 128 upward, above the kernel clients.
    EXPECT_GE (app.id(), 128);
    EXPECT_EQ ("Orvik Firmware Updater", ports[own].clientName);
    EXPECT_EQ (SND_SEQ_USER_CLIENT, ports[own].type);

    // The first number counts the opens of the sequencer so far, the second those still open: here
    // the one client this test holds.
    EXPECT_EQ (1, fake.getSeqOpens().first);
    EXPECT_EQ (1, fake.getSeqOpens().second);
}

TEST (FakeSndSequencer, EventsBecomeTheBridgesWireBytes)
{
    struct Case
    {
        const char* what;
        std::vector<snd_seq_event_t> events;
        std::vector<unsigned char> sysExFirst;   // sent before the events, when not empty
        std::vector<unsigned char> expected;
    };

    // 100 data bytes plus the start and end bytes make 102, which the kernel passes on in 32-byte
    // pieces: 32, 32, 32 and 6.
    auto longSysEx = sysEx (100, 5);   // more than one of the kernel's 32-byte pieces
    std::vector<unsigned char> longThenNote (longSysEx);
    longThenNote.insert (longThenNote.end(), { 0x90, 0x3C, 0x64 });

    const std::vector<Case> cases {
        { "control change", { controlChange (2, 7, 100) }, {}, { 0xB2, 0x07, 0x64 } },
        { "note on, then another with running status", { noteOn (0, 60, 100), noteOn (0, 62, 90) }, {},
          { 0x90, 0x3C, 0x64, 0x3E, 0x5A } },
        { "note on, another channel: status again", { noteOn (0, 60, 100), noteOn (1, 60, 100) }, {},
          { 0x90, 0x3C, 0x64, 0x91, 0x3C, 0x64 } },
        { "System Exclusive unchanged; the note after it has its status", { noteOn (0, 60, 100) }, longSysEx,
          longThenNote },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FakeSoundDevice fake;
        auto usb = fake.addPort ("Orvik Kestrin-8", "Orvik Kestrin-8 MIDI 1", 0);
        SeqClient app ("sender");
        ASSERT_EQ (0, connectTo (app, usb));

        if (! c.sysExFirst.empty())
        {
            // Braced because ASSERT_GT expands to more than one statement.
            ASSERT_GT (app.sendSysEx (c.sysExFirst), 0);
        }

        for (auto& event : c.events)
            ASSERT_GT (app.send (event), 0);

        EXPECT_EQ (c.expected, fake.getSentBytes (usb.handle));
        fake.removePort (usb.handle);
    }
}

TEST (FakeSndSequencer, DirectEventsFailAsTheKernelFailsThem)
{
    FakeSoundDevice fake;
    auto port = fake.addPort ("Orvik Dunmere", "Orvik Dunmere MIDI 1", 0);
    SeqClient app ("sender");
    auto message = sysEx (4);

    // The bridge opens the raw MIDI output only while someone is subscribed to write to it.
    EXPECT_EQ (-ENODEV, app.sendSysEx (message, port.client));
    EXPECT_EQ (0u, fake.getCounts (port.handle).bytesReceived);

    ASSERT_EQ (0, connectTo (app, port));
    EXPECT_GT (app.sendSysEx (message, port.client), 0);
    // The first bytes on this cable, so the cable holds exactly the message.
    EXPECT_EQ (message, fake.getSentBytes (port.handle));

    // 99 is a client number nobody holds.
    EXPECT_EQ (-ENOENT, app.sendSysEx (message, 99));

    fake.removePort (port.handle);
    EXPECT_EQ (-ENOENT, app.sendSysEx (message, port.client));
    // To the subscribers: the subscription went with the port, so there is nobody to fail.
    EXPECT_GE (app.sendSysEx (message), 0);
}

TEST (FakeSndSequencer, SubscribingFailsWhileAnotherProgramHoldsTheRawDevice)
{
    FakeSoundDevice fake;
    auto port = fake.addPort ("Orvik Dunmere", "Orvik Dunmere MIDI 1", 3125);
    fake.setRawBusy (port.handle, true);
    SeqClient app ("sender");

    // The raw device is held by another program, so the bridge cannot open it and the subscription
    // is refused.
    EXPECT_EQ (-EAGAIN, connectTo (app, port));

    fake.setRawBusy (port.handle, false);
    EXPECT_EQ (0, connectTo (app, port));
    EXPECT_EQ (1, fake.getCounts (port.handle).subscribers);
}

TEST (FakeSndSequencer, TheAnnouncePortTellsOfPortsThatComeAndGo)
{
    FakeSoundDevice fake;
    SeqClient listener ("listener");
    ASSERT_EQ (0, snd_seq_connect_from (listener.get(), listener.port, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE));

    auto port = fake.addPort ("Orvik Aurelin", "Orvik Aurelin MIDI 1", 0);
    fake.removePort (port.handle);

    std::vector<std::pair<int, int>> seen;   // type, client
    snd_seq_event_t* event = nullptr;

    // The listener is non-blocking by default, so the loop ends when input returns -EAGAIN on an
    // empty queue.
    while (snd_seq_event_input (listener.get(), &event) >= 0 && event != nullptr)
        if (event->type != SND_SEQ_EVENT_PORT_SUBSCRIBED)   // the listener's own subscription
            seen.emplace_back (event->type, event->data.addr.client);

    // Adding a port starts a client and then its port; removing it ends them in the opposite
    // order.
    const std::vector<std::pair<int, int>> expected {
        { SND_SEQ_EVENT_CLIENT_START, port.client }, { SND_SEQ_EVENT_PORT_START, port.client },
        { SND_SEQ_EVENT_PORT_EXIT, port.client }, { SND_SEQ_EVENT_CLIENT_EXIT, port.client },
    };
    EXPECT_EQ (expected, seen);
}

TEST (FakeSndSequencer, AReadingClientReceivesSystemExclusiveWhole)
{
    FakeSoundDevice fake;
    SeqClient sender ("sender");
    // Blocking, so each input call waits for the event instead of returning -EAGAIN.
    SeqClient receiver ("receiver", false);
    ASSERT_EQ (0, snd_seq_connect_to (sender.get(), sender.port, receiver.id(), receiver.port));

    // Lengths around the kernel's padding of the data to whole 28-byte events.
    for (size_t length : { 1u, 26u, 27u, 28u, 100u, 300u })
    {
        SCOPED_TRACE (length);
        // The message is length + 1 bytes: for 27 that is 26 data bytes plus start and end,
        // exactly 28; 26 and 28 give 27 and 29 bytes, either side of the boundary.
        auto message = sysEx (length - 1 > 0 ? length - 1 : 0);
        ASSERT_GT (sender.sendSysEx (message), 0);
        // A second event after the SysEx shows that the padding is not handed to the receiver as
        // an event of its own.
        ASSERT_GT (sender.send (controlChange (0, 1, 2)), 0);

        snd_seq_event_t* event = nullptr;
        ASSERT_GE (snd_seq_event_input (receiver.get(), &event), 0);
        ASSERT_EQ (SND_SEQ_EVENT_SYSEX, event->type);
        std::vector<unsigned char> received (static_cast<unsigned char*> (event->data.ext.ptr),
                                             static_cast<unsigned char*> (event->data.ext.ptr) + event->data.ext.len);
        EXPECT_EQ (message, received);

        ASSERT_GE (snd_seq_event_input (receiver.get(), &event), 0);
        EXPECT_EQ (SND_SEQ_EVENT_CONTROLLER, event->type);
        EXPECT_EQ (2, event->data.control.value);
    }
}

TEST (FakeSndSequencer, ScansSendsAndAnUnplugOnThreadsOfTheirOwn)
{
    FakeSoundDevice fake;
    auto target = fake.addPort ("Orvik Solvane", "Orvik Solvane MIDI 1", 0);
    auto other = fake.addPort ("Orvik Aurelin", "Orvik Aurelin MIDI 1", 0);
    constexpr int events = 300;
    int sent = 0;

    std::thread sender ([&]
    {
        SeqClient app ("sender");

        if (connectTo (app, target) != 0)
            return;

        for (int i = 0; i < events; ++i)
            sent += app.send (controlChange (0, 38, i & 0x7F)) > 0 ? 1 : 0;
    });

    std::thread scanner ([&]
    {
        // Each pass opens a client, lists every port and closes it again, while the main thread
        // removes a port.
        for (int i = 0; i < 20; ++i)
        {
            SeqClient scan ("scanner");
            listPorts (scan.get());
        }
    });

    fake.removePort (other.handle);
    sender.join();
    scanner.join();

    EXPECT_EQ (events, sent);
    // The first event has its status; the rest share it (running status).
    EXPECT_EQ ((size_t) (3 + 2 * (events - 1)), fake.getSent (target.handle).size());
    // Each client of the three threads has been closed again.
    EXPECT_EQ (0, fake.getSeqOpens().second);
}

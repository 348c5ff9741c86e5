/*
 * Tests for virtual MIDI ports: a MidiRecorder creates a named port that MidiSystem lists among
 * its outputs and opens by identifier. Bytes written through the returned MidiOutputPort reach the
 * recorder as whole MIDI messages. The tests cover listing order, lookup by identifier, SysEx
 * joined across writes, several short messages split out of one write, delivery on another thread,
 * a stopped port dropping input, and sends failing once the port is destroyed. The helpers collect
 * the current output names, send a hex string as one message, and turn int lists into byte vectors
 * for comparison.
 */
#include "engine/midi/MidiSystem.h"

#include "engine/MidiTestSupport.h"
#include "support/MidiRecorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
    // Returns the names in the order MidiSystem reports them, so a test can compare the whole
    // list, including outputs the system already had.
    juce::StringArray outputNames()
    {
        juce::StringArray names;

        for (auto& d : MidiSystem::getAvailableOutputs())
            names.add (d.name);

        return names;
    }

    void sendHex (MidiOutputPort& out, const juce::String& hex)
    {
        const auto b = hexBlock (hex);
        // A false result from writeWhole is recorded as a test failure but does not stop the test.
        EXPECT_TRUE (out.writeWhole (juce::MidiMessage (b.getData(), (int) b.getSize()), 1000));
    }

    std::vector<juce::uint8> bytes (std::initializer_list<int> list)
    {
        std::vector<juce::uint8> v;

        for (auto i : list)
            v.push_back ((juce::uint8) i);

        return v;
    }
}

TEST (VirtualMidiPort, ListedInCreationOrderUntilDestroyed)
{
    const auto before = outputNames();   // the system's outputs, if any

    auto a = std::make_unique<MidiRecorder> ("Orvik Solvane MIDI 1");
    auto b = std::make_unique<MidiRecorder> ("Second");
    auto c = std::make_unique<MidiRecorder> ("Third");

    // The expected list is the earlier outputs with the three new ports added after them, in the
    // order they were created.
    auto expected = before;
    expected.addArray ({ "Orvik Solvane MIDI 1", "Second", "Third" });
    EXPECT_EQ (outputNames(), expected);

    // Destroying the middle recorder must remove only its own name and leave the other two in
    // place.
    b.reset();
    expected.removeString ("Second");
    EXPECT_EQ (outputNames(), expected);

    EXPECT_NE (a->getDeviceInfo().identifier, c->getDeviceInfo().identifier);
}

TEST (VirtualMidiPort, IdentifierOpensAsOutput)
{
    MidiRecorder recorder ("Target");
    auto out = MidiSystem::openOutput (recorder.getDeviceInfo().identifier);

    ASSERT_NE (out, nullptr);
    EXPECT_EQ (out->getDeviceInfo(), recorder.getDeviceInfo());

    const auto before = juce::Time::getMillisecondCounterHiRes();
    sendHex (*out, "90 63 07");
    ASSERT_TRUE (recorder.waitForMessages (1, 10000));

    const auto m = recorder.getMessages().front();
    EXPECT_EQ (m.bytes, bytes ({ 0x90, 0x63, 0x07 }));
    // The arrival time must lie between just before the send and now, with one millisecond of
    // slack on each side.
    EXPECT_GE (m.arrivalMs, before - 1.0);
    EXPECT_LE (m.arrivalMs, juce::Time::getMillisecondCounterHiRes() + 1.0);
}

TEST (VirtualMidiPort, UnknownIdentifiersDoNotOpen)
{
    EXPECT_EQ (MidiSystem::openOutput (""), nullptr);
    // An identifier in the virtual-port form whose port was never created must still return null.
    EXPECT_EQ (MidiSystem::openOutput ("orvik-virtual:999999"), nullptr);
    EXPECT_EQ (MidiSystem::openOutput ("no such port"), nullptr);
}

TEST (VirtualMidiPort, SysExIsReassembledAcrossPackets)
{
    MidiRecorder recorder;
    auto out = MidiSystem::openOutput (recorder.getDeviceInfo().identifier);
    ASSERT_NE (out, nullptr);

    sendHex (*out, "F0 41 42");
    sendHex (*out, "43 44");
    sendHex (*out, "45 F7");
    sendHex (*out, "B0 07 64");

    // The four writes must give two messages: the three SysEx writes joined into one seven-byte
    // message, then the control change.
    ASSERT_TRUE (recorder.waitForMessages (2, 10000));
    const auto messages = recorder.getMessages();

    EXPECT_EQ (messages[0].bytes, bytes ({ 0xF0, 0x41, 0x42, 0x43, 0x44, 0x45, 0xF7 }));
    EXPECT_EQ (messages[1].bytes, bytes ({ 0xB0, 0x07, 0x64 }));
    EXPECT_EQ (recorder.getNumPartialSysex(), 2);
}

TEST (VirtualMidiPort, ShortMessagesInOnePacketAreSplit)
{
    MidiRecorder recorder;
    auto out = MidiSystem::openOutput (recorder.getDeviceInfo().identifier);
    ASSERT_NE (out, nullptr);

    sendHex (*out, "90 63 07 90 64 08 F8");   // two note-ons and a clock tick

    // One seven-byte write yields three messages of 3, 3 and 1 bytes; the clock byte F8 stands
    // alone.
    ASSERT_TRUE (recorder.waitForMessages (3, 10000));
    const auto messages = recorder.getMessages();
    EXPECT_EQ (messages[0].bytes, bytes ({ 0x90, 0x63, 0x07 }));
    EXPECT_EQ (messages[1].bytes, bytes ({ 0x90, 0x64, 0x08 }));
    EXPECT_EQ (messages[2].bytes, bytes ({ 0xF8 }));
}

TEST (VirtualMidiPort, DeliversOnAThreadOfItsOwn)
{
    std::atomic<bool> onOtherThread { false };
    juce::WaitableEvent delivered;

    struct Callback : juce::MidiInputCallback
    {
        std::atomic<bool>& flag;
        juce::WaitableEvent& done;
        // The id is captured when the callback is built on the test thread, so the handler can
        // compare against it.
        const std::thread::id caller = std::this_thread::get_id();

        Callback (std::atomic<bool>& f, juce::WaitableEvent& d) : flag (f), done (d) {}

        void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage&) override
        {
            // The flag is set only if the call comes from another thread and no juce::MidiInput is
            // passed as the source.
            flag = std::this_thread::get_id() != caller && source == nullptr;
            done.signal();
        }
    } callback (onOtherThread, delivered);

    auto port = MidiSystem::createVirtualPort ("Threaded", &callback);
    port->start();
    auto out = MidiSystem::openOutput (port->getIdentifier());
    sendHex (*out, "90 63 07");

    ASSERT_TRUE (delivered.wait (2000));
    EXPECT_TRUE (onOtherThread);
}

TEST (VirtualMidiPort, StoppedPortDropsWhatArrives)
{
    MidiRecorder recorder;
    auto out = MidiSystem::openOutput (recorder.getDeviceInfo().identifier);

    // The note-on sent while the port is stopped is dropped, not held until start, so only the
    // note-off may arrive.
    recorder.getPort().stop();
    sendHex (*out, "90 63 07");
    recorder.getPort().start();
    sendHex (*out, "80 63 00");

    ASSERT_TRUE (recorder.waitForMessages (1, 10000));
    // The 50 ms pause gives a late delivery of the dropped note-on time to appear before the count
    // is checked.
    juce::Thread::sleep (50);
    const auto messages = recorder.getMessages();
    ASSERT_EQ (messages.size(), 1u);
    EXPECT_EQ (messages[0].bytes, bytes ({ 0x80, 0x63, 0x00 }));
}

TEST (VirtualMidiPort, SendingToAVanishedPortFails)
{
    auto recorder = std::make_unique<MidiRecorder>();
    const auto id = recorder->getDeviceInfo().identifier;
    auto out = MidiSystem::openOutput (id);
    ASSERT_NE (out, nullptr);

    recorder.reset();

    // An unplugged instrument takes nothing: the hand-over says so.
    const auto b = hexBlock ("90 63 07");
    const auto r = out->write (juce::MidiMessage (b.getData(), (int) b.getSize()), 0, 0);
    // Once the recorder is destroyed, the write must report failure and that no bytes were taken.
    EXPECT_TRUE (r.failed);
    EXPECT_EQ (r.taken, 0);
    EXPECT_EQ (MidiSystem::openOutput (id), nullptr);
    EXPECT_FALSE (outputNames().contains ("Recorder"));
}

TEST (VirtualMidiPort, PortMayVanishWhileSendsAreUnderWay)
{
    auto recorder = std::make_unique<MidiRecorder>();
    auto out = MidiSystem::openOutput (recorder->getDeviceInfo().identifier);
    ASSERT_NE (out, nullptr);

    // Sends go on until one fails: the port's going is seen, and nothing crashes.
    std::atomic<bool> failed { false };
    std::thread sender ([&]
    {
        const auto b = hexBlock ("90 63 07");

        // The thread keeps writing and yielding until a write fails, so join returns only after
        // the destroyed port is noticed.
        while (! out->write (juce::MidiMessage (b.getData(), (int) b.getSize()), 0, 0).failed)
            juce::Thread::yield();

        failed = true;
    });

    // Waiting for ten messages ensures the port is destroyed while sends are still going on.
    ASSERT_TRUE (recorder->waitForMessages (10, 10000));
    recorder.reset();   // unplugged mid-stream
    sender.join();
    EXPECT_TRUE (failed);
}

#pragma once

// What the tests over the stand-in for the kernel's sequencer device share.
//
// Their instrument ports are kernel clients with a raw MIDI device, as a
// USB instrument's are, and the app writes that device when it can open it.
// These tests are of the sequencer route: an output is opened on the
// sequencer directly, and a whole update's port is held subscribed by
// another program, so that the kernel's bridge holds the device and the
// app can only send through the sequencer.

#include "engine/midi/AlsaSequencer.h"
#include "engine/midi/AlsaSequencerOutput.h"
#include "support/InstrumentEmulator.h"
#include "support/OtherSequencerProgram.h"
#include "FakeSoundDevice.h"

#include <alsa/asoundlib.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace SequencerTestSupport
{
    using Bytes = std::vector<juce::uint8>;

    inline juce::String identifierOf (const OrvikFakeSndPortAddress& a)
    {
        return juce::String (a.client) + "-" + juce::String (a.port);
    }

    /** An output of the app's sequencer client to the port (null when the
        port cannot be described or subscribed to). */
    inline std::unique_ptr<MidiOutputPort> openOnTheSequencer (const OrvikFakeSndPortAddress& a)
    {
        auto client = AlsaSequencer::get();
        AlsaSequencer::PortFacts facts;

        if (client == nullptr || client->describePort ({ a.client, a.port }, facts) < 0)
            return {};

        return AlsaSequencerOutput::open (client, facts);
    }

    /** Waits until at least `count` bytes have left the port's cable (ten
        seconds at most, for a loaded machine); what has left by then. */
    inline Bytes waitForWire (const FakeSoundDevice& fake, int handle, size_t count, int timeoutMs = 10000)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (fake.getCounts (handle).bytesSent < count && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (2);

        return fake.getSentBytes (handle);
    }

    /** Feeds what left the port's cable, a byte at a time with the time it
        left, to an instrument that reads it as MIDI does (seven-bit System
        Exclusive, or the Solvane's control changes). */
    inline void feedWire (const FakeSoundDevice& fake, int handle, InstrumentEmulator& instrument)
    {
        for (const auto& sent : fake.getSent (handle))
            instrument.receive ({ { sent.byte }, sent.timeMs });
    }

    inline Bytes framed (const juce::MemoryBlock& block)
    {
        const auto* d = static_cast<const juce::uint8*> (block.getData());
        Bytes b (block.getSize() + 2);
        b.front() = 0xf0;
        std::copy (d, d + block.getSize(), b.begin() + 1);
        b.back() = 0xf7;
        return b;
    }

    inline Bytes bytesOf (const juce::MemoryBlock& block)
    {
        const auto* d = static_cast<const juce::uint8*> (block.getData());
        return { d, d + block.getSize() };
    }
}

#pragma once

// What the tests over the stand-in for the kernel's sequencer device share.
//
// Their instrument ports are kernel clients with a raw MIDI device, as a
// USB instrument's are. Outputs here are opened on the sequencer: should
// the opener come to prefer a port's raw MIDI device, these tests must be
// given ports without a usable one, so that they keep testing this path.

#include "support/InstrumentEmulator.h"
#include "FakeSoundDevice.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <string>
#include <vector>

namespace SequencerTestSupport
{
    using Bytes = std::vector<juce::uint8>;

    inline juce::String identifierOf (const OrvikFakeSndPortAddress& a)
    {
        return juce::String (a.client) + "-" + juce::String (a.port);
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

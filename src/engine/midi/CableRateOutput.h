#pragma once

#include "engine/midi/MidiOutputPort.h"

#include <memory>

/** An output whose far end may drop what arrives faster than its cable
    carries, and cannot tell: it states the cable's rate, so that a sender
    keeps its pace at or below it. Passes everything else to the output it
    wraps. */
class CableRateOutput : public MidiOutputPort
{
public:
    /** A 5-pin DIN cable: 31250 bit/s at 10 bits a byte (start, 8 data, stop). */
    static constexpr int dinBytesPerSecond = 31250 / 10;

    CableRateOutput (std::unique_ptr<MidiOutputPort> output, int bytesPerSecond)
        : inner (std::move (output)), rate (bytesPerSecond) {}

    juce::MidiDeviceInfo getDeviceInfo() const override  { return inner->getDeviceInfo(); }

    HandOver write (const juce::MidiMessage& message, int from, int maxWaitMs) override
    {
        return inner->write (message, from, maxWaitMs);
    }

    int pendingBytes() override              { return inner->pendingBytes(); }
    int cableBytesPerSecond() const override  { return rate; }

private:
    const std::unique_ptr<MidiOutputPort> inner;
    const int rate;
};

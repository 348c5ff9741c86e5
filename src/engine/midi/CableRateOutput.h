#pragma once

#include "engine/midi/MidiOutputPort.h"

#include <memory>

/** An output whose far end may drop what arrives faster than its cable
    carries, and cannot tell: it states the cable's rate, so that a sender
    keeps its pace at or below it.

    Nor can the far end tell what it still holds, yet a send must not end
    (and an instrument's restart wait begin) while the end of a file is
    still in a driver's buffer. So what it holds is worked out from what
    was handed over and when, at the cable's rate: a byte counts as held
    until the cable could have carried it and everything before it. The
    cable carries no faster than its rate, so the figure errs towards
    holding too much, never too little. Passes everything else to the
    output it wraps.

    Used from one thread at a time, as the sender uses its output. */
class CableRateOutput : public MidiOutputPort
{
public:
    /** A 5-pin DIN cable: 31250 bit/s at 10 bits a byte (start, 8 data, stop). */
    static constexpr int dinBytesPerSecond = 31250 / 10;

    CableRateOutput (std::unique_ptr<MidiOutputPort> output, int bytesPerSecond);

    juce::MidiDeviceInfo getDeviceInfo() const override  { return inner->getDeviceInfo(); }
    HandOver write (const juce::MidiMessage& message, int from, int maxWaitMs) override;

    /** What the wrapped output says it holds, or what the cable cannot yet
        have carried of what was handed over, whichever is more; -1 once the
        wrapped output has failed. */
    int pendingBytes() override;

    int cableBytesPerSecond() const override  { return rate; }

private:
    /** Lets the cable carry what it could have since the last look. */
    void carryUpToNow();

    const std::unique_ptr<MidiOutputPort> inner;
    const int rate;

    double onTheCable = 0.0;     // bytes handed over that the cable may not have carried yet
    double lookedAtMs = 0.0;
};

#include "engine/midi/CableRateOutput.h"

#include <cmath>

CableRateOutput::CableRateOutput (std::unique_ptr<MidiOutputPort> output, int bytesPerSecond)
    : inner (std::move (output)), rate (juce::jmax (1, bytesPerSecond))
{
}

MidiOutputPort::HandOver CableRateOutput::write (const juce::MidiMessage& message, int from, int maxWaitMs)
{
    const auto r = inner->write (message, from, maxWaitMs);

    // Counted once the bytes have been handed over, so that the cable is
    // never thought to have started on them sooner than it could.
    carryUpToNow();
    onTheCable += juce::jmax (0, r.taken - from);
    return r;
}

int CableRateOutput::pendingBytes()
{
    const auto held = inner->pendingBytes();

    if (held < 0)
        return held;

    carryUpToNow();
    return juce::jmax (held, (int) std::ceil (onTheCable));
}

void CableRateOutput::carryUpToNow()
{
    const auto now = juce::Time::getMillisecondCounterHiRes();

    if (onTheCable > 0.0)
        onTheCable = juce::jmax (0.0, onTheCable - (now - lookedAtMs) * rate / 1000.0);

    lookedAtMs = now;
}

#include "engine/midi/CableRateOutput.h"

#include <cmath>

namespace
{
    /** How old a report on the buffer may be before it is read again: a
        control change goes every millisecond at a DIN cable's pace, and
        reading the report for each would cost more than sending it. */
    constexpr double reportMaxAgeMs = 10.0;

    /** How often a hand-over that waits for room looks again. */
    constexpr int roomPollMs = 5;

    double now()  { return juce::Time::getMillisecondCounterHiRes(); }
}

CableRateOutput::CableRateOutput (std::unique_ptr<MidiOutputPort> output, int bytesPerSecond, BufferReport bufferReport)
    : inner (std::move (output)), rate (juce::jmax (1, bytesPerSecond)), report (std::move (bufferReport))
{
}

MidiOutputPort::HandOver CableRateOutput::write (const juce::MidiMessage& message, int from, int maxWaitMs)
{
    const auto needed = message.getRawDataSize() - from;
    const auto deadline = now() + juce::jmax (0, maxWaitMs);

    // A message larger than the whole buffer goes once the buffer is empty:
    // the bridge may still take it in pieces as they fit.
    for (auto b = buffer (reportMaxAgeMs); b.has_value() && b->room < juce::jmin (needed, b->size);)
    {
        if (now() >= deadline)
            return { from, false };

        juce::Thread::sleep (roomPollMs);
        b = buffer (0.0);
    }

    const auto r = inner->write (message, from, maxWaitMs);
    const auto taken = juce::jmax (0, r.taken - from);

    // Counted once the bytes have been handed over, so that the cable is
    // never thought to have started on them sooner than it could.
    carryUpToNow();
    onTheCable += taken;

    if (lastReport.has_value())
        lastReport->room = juce::jmax (0, lastReport->room - taken);

    return r;
}

int CableRateOutput::pendingBytes()
{
    const auto held = inner->pendingBytes();

    if (held < 0)
        return held;

    carryUpToNow();

    if (const auto b = buffer (reportMaxAgeMs))
        return juce::jmax (held, b->held());

    return juce::jmax (held, (int) std::ceil (onTheCable));
}

bool CableRateOutput::seesTheBuffer()
{
    return buffer (0.0).has_value();
}

std::optional<DriverBufferReport::Buffer> CableRateOutput::buffer (double maxAgeMs)
{
    if (report == nullptr)
        return std::nullopt;

    const auto t = now();

    if (! everReported || t - reportedAtMs >= maxAgeMs)
    {
        lastReport = report();
        reportedAtMs = t;
        everReported = true;
    }

    return lastReport;
}

void CableRateOutput::carryUpToNow()
{
    const auto t = now();

    if (onTheCable > 0.0)
        onTheCable = juce::jmax (0.0, onTheCable - (t - lookedAtMs) * rate / 1000.0);

    lookedAtMs = t;
}

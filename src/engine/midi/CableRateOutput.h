#pragma once

#include "engine/midi/DriverBufferReport.h"
#include "engine/midi/MidiOutputPort.h"

#include <functional>
#include <memory>
#include <optional>

/** An output whose far end may drop what arrives faster than its cable
    carries, and cannot tell: a driver's port written through the sequencer,
    whose bridge drops what does not fit in the device's buffer while the
    write succeeds. It states the cable's rate, so that a sender keeps its
    pace at or below it.

    Where the kernel's report on the device's buffer can be read (see
    DriverBufferReport), it is the output's eyes: a hand-over waits until
    the buffer has room for it, so nothing is dropped even when the cable
    stops or another program's bytes share the buffer, and what the buffer
    holds is what the output says it holds, so a send ends once its bytes
    have left and a cable that has stopped shows as an output that takes
    nothing. Where it cannot, what the buffer holds is worked out from what
    was handed over and when: a byte counts as held until the cable could
    have carried it and all before it (never too little, as long as the
    cable runs; a cable that stops then goes unseen). Passes everything else
    to the output it wraps.

    Used from one thread at a time, as the sender uses its output. */
class CableRateOutput : public MidiOutputPort
{
public:
    /** A 5-pin DIN cable: 31250 bit/s at 10 bits a byte (start, 8 data, stop). */
    static constexpr int dinBytesPerSecond = 31250 / 10;

    /** The far end's buffer as the kernel reports it now, or nothing. */
    using BufferReport = std::function<std::optional<DriverBufferReport::Buffer>()>;

    CableRateOutput (std::unique_ptr<MidiOutputPort> output, int bytesPerSecond, BufferReport report = {});

    juce::MidiDeviceInfo getDeviceInfo() const override  { return inner->getDeviceInfo(); }

    /** Hands the rest of the message over once the far end's buffer has
        room for it (when the report tells), waiting up to about maxWaitMs. */
    HandOver write (const juce::MidiMessage& message, int from, int maxWaitMs) override;

    /** What the wrapped output says it holds, or what the far end's buffer
        holds (from the report, else from the cable's rate), whichever is
        more; -1 once the wrapped output has failed. */
    int pendingBytes() override;

    int cableBytesPerSecond() const override  { return rate; }

    /** Whether the report on the far end's buffer can be read now. */
    bool seesTheBuffer();

private:
    /** The report, at most maxAgeMs old (what this output has handed over
        since is taken off its room). */
    std::optional<DriverBufferReport::Buffer> buffer (double maxAgeMs);

    /** Lets the cable carry what it could have since the last look. */
    void carryUpToNow();

    const std::unique_ptr<MidiOutputPort> inner;
    const int rate;
    const BufferReport report;

    std::optional<DriverBufferReport::Buffer> lastReport;
    double reportedAtMs = 0.0;
    bool everReported = false;

    double onTheCable = 0.0;     // bytes handed over that the cable may not have carried yet
    double lookedAtMs = 0.0;
};

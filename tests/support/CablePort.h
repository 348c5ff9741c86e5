#pragma once

#include "engine/midi/MidiOutputPort.h"

#include <memory>
#include <vector>

/** A MIDI output at the end of a slow cable, in process: what it takes goes
    into a buffer of a given size that drains at a given rate in real time.
    Its contract, chosen per instance:
    - holding: takes only what fits, waiting up to the writer's bound for
      room (as a raw MIDI device does), and tells what it still holds;
    - dropping: takes everything, drops a message whose bytes do not fit
      and counts it as an overrun (as the kernel's sequencer bridge does),
      holding nothing it can tell about, and states the cable's rate.
    The cable can be made to stop after a given number of bytes have left,
    and a hand-over can be made to never return until released. Records
    every byte that left with the time it left. Shared with the test through
    a State, so the test can look on after the sender has let go of the
    port. Thread-safe. */
class CablePort : public MidiOutputPort
{
public:
    enum class Mode { holding, dropping };

    struct State;

    struct Left
    {
        juce::uint8 byte;
        double atMs;   // juce::Time::getMillisecondCounterHiRes()
    };

    struct Settings
    {
        Mode mode = Mode::holding;
        int bufferBytes = 4096;
        double bytesPerSecond = 3125.0;
        int64_t stopAfterBytes = -1;   // the cable stops once this many have left (-1: never)
        bool neverReturn = false;      // the first hand-over blocks until release()
    };

    /** The port and the state it shares with the test. */
    static std::pair<std::unique_ptr<CablePort>, std::shared_ptr<State>> make (Settings settings);

    ~CablePort() override;

    juce::MidiDeviceInfo getDeviceInfo() const override;
    HandOver write (const juce::MidiMessage& message, int from, int maxWaitMs) override;
    int pendingBytes() override;
    int cableBytesPerSecond() const override;

    struct State
    {
        explicit State (Settings s) : settings (s) {}

        /** Bytes that have left, in order, with their times. */
        std::vector<Left> left() const;

        /** Bytes that have left so far, counted now. */
        int64_t leftCount() const;

        /** Bytes taken and then dropped for lack of room; messages dropped. */
        int64_t droppedBytes() const;
        int overruns() const;

        /** Ends a hand-over that never returns. */
        void release();

        /** Whether the port has been destroyed; waits up to timeoutMs for it. */
        bool waitForPortGone (int timeoutMs);

        /** Whether a hand-over is stuck in a never-returning write. */
        bool waitForStuckWrite (int timeoutMs);

    private:
        friend class CablePort;

        /** Moves what the cable has carried since the last look; holds lock. */
        void drain();

        const Settings settings;
        mutable juce::CriticalSection lock;
        std::vector<juce::uint8> queue;
        size_t queueHead = 0;
        double drainedUpToMs = -1.0;
        std::vector<Left> gone;
        int64_t dropped = 0;
        int droppedMessages = 0;
        juce::WaitableEvent released { true };
        juce::WaitableEvent stuck { true };
        juce::WaitableEvent portGone { true };
    };

private:
    explicit CablePort (std::shared_ptr<State> state);

    std::shared_ptr<State> state;
};

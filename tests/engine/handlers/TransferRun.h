#pragma once

#include "engine/handlers/HandlerTestSupport.h"

#include <atomic>
#include <mutex>
#include <thread>

/** What one handleFiles run on a download thread of its own left behind. */
struct TransferOutcome
{
    std::vector<StageProgress> records;   // each change of the published record, from before the start
    std::vector<juce::String> lines;      // standard output, but for the lines below
    std::vector<juce::String> stalls;     // the sender's lines about being held up
    double seconds = 0.0;
};

namespace TransferRunDetail
{
    /** The handler's waits are where it publishes its stage-2 records, one
        per pass: each is taken as the wait's next pass begins, so that none
        is missed however long the watching thread is kept from running. */
    inline std::function<void()> beforeSleep;
    inline HandlerSupport::SleepFunction sleepAfterRecording = nullptr;

    inline void recordThenSleep (int milliseconds)
    {
        beforeSleep();
        sleepAfterRecording (milliseconds);
    }
}

/** Runs the transfer on a thread of its own, the way the download thread
    does, while this thread watches the handler's progress every 2 ms and
    each of its waits records it too (whatever sleep a test has put in
    place still does the sleeping). A line in which the sender says it was
    held up comes with any machine busy enough; those are kept apart, so
    that a test can ask for exactly the other lines. */
inline TransferOutcome runTransfer (FirmwareHandler& handler, const juce::File& folder, FirmwareVersion version)
{
    TransferOutcome out;
    std::atomic<bool> done { false };
    std::mutex lock;

    // The record is read under the lock, so that the two threads that take
    // it add in the order they read.
    const auto record = [&]
    {
        const std::lock_guard<std::mutex> g (lock);
        const auto p = handler.getProgress();

        if (out.records.empty() || out.records.back() != p)
            out.records.push_back (p);
    };

    TransferRunDetail::beforeSleep = record;
    TransferRunDetail::sleepAfterRecording = HandlerSupport::setSleepFunction (&TransferRunDetail::recordThenSleep);

    record();
    const auto start = juce::Time::getMillisecondCounterHiRes();

    const auto lines = capturedLines ([&]
    {
        std::thread download ([&] { handler.handleFiles (folder, version); done = true; });

        while (! done)
        {
            record();
            juce::Thread::sleep (2);
        }

        download.join();
    });

    HandlerSupport::setSleepFunction (TransferRunDetail::sleepAfterRecording);
    TransferRunDetail::beforeSleep = nullptr;

    record();
    out.seconds = (juce::Time::getMillisecondCounterHiRes() - start) * 0.001;

    for (auto& line : lines)
        (line.startsWith ("WARNING: MIDI send stalled for ") ? out.stalls : out.lines).push_back (line);

    return out;
}

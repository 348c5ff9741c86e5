#pragma once

#include "engine/handlers/HandlerTestSupport.h"

#include <atomic>
#include <thread>

/** What one handleFiles run on a download thread of its own left behind. */
struct TransferOutcome
{
    std::vector<StageProgress> records;   // each change of the published record, from before the start
    std::vector<juce::String> lines;      // standard output
    double seconds = 0.0;
};

/** Runs the transfer on a thread of its own, the way the download thread
    does, while this thread watches the handler's progress every 2 ms. */
inline TransferOutcome runTransfer (FirmwareHandler& handler, const juce::File& folder, FirmwareVersion version)
{
    TransferOutcome out;
    std::atomic<bool> done { false };

    const auto record = [&]
    {
        const auto p = handler.getProgress();

        if (out.records.empty() || out.records.back() != p)
            out.records.push_back (p);
    };

    record();
    const auto start = juce::Time::getMillisecondCounterHiRes();

    out.lines = capturedLines ([&]
    {
        std::thread download ([&] { handler.handleFiles (folder, version); done = true; });

        while (! done)
        {
            record();
            juce::Thread::sleep (2);
        }

        download.join();
    });

    record();
    out.seconds = (juce::Time::getMillisecondCounterHiRes() - start) * 0.001;
    return out;
}

#pragma once

#include "engine/DeviceConnector.h"
#include "engine/handlers/FirmwareHandler.h"
#include "engine/handlers/HandlerSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

inline std::ostream& operator<< (std::ostream& os, const StageProgress& p)
{
    return os << "{" << (p.active ? "true" : "false") << "," << p.stage << "," << p.done << ","
              << p.total << "," << p.error << "}";
}

/** A MIDI system with no outputs: every send fails at once, the way it does
    when the instrument is not connected. */
class NoOutputs : public DeviceInterface
{
public:
    juce::Array<juce::MidiDeviceInfo> getAvailableDevices() override { return {}; }
    std::unique_ptr<MidiOutputPort> openDevice (const juce::String&) override { return nullptr; }
};

/** Takes the place of the handlers' sleep for one test: sleeps nothing,
    records each requested length, and records the handler's progress as it
    stands when each sleep begins. onSleep runs inside the given sleep (by
    index from 0), e.g. to cancel in the middle of a wait. */
class FakeSleep
{
public:
    explicit FakeSleep (FirmwareHandler* handlerToWatch = nullptr) : handler (handlerToWatch)
    {
        current = this;
        previous = HandlerSupport::setSleepFunction (&sleepFor);
    }

    ~FakeSleep()
    {
        HandlerSupport::setSleepFunction (previous);
        current = nullptr;
    }

    std::vector<int> sleeps;                 // milliseconds, one per call
    std::vector<StageProgress> seen;         // the handler's record at each call
    std::function<void (size_t)> onSleep;

    int totalMs() const
    {
        int sum = 0;

        for (auto ms : sleeps)
            sum += ms;

        return sum;
    }

private:
    static void sleepFor (int ms)
    {
        auto* self = current;
        const auto index = self->sleeps.size();
        self->sleeps.push_back (ms);

        if (self->handler != nullptr)
            self->seen.push_back (self->handler->getProgress());

        if (self->onSleep)
            self->onSleep (index);
    }

    static inline FakeSleep* current = nullptr;

    FirmwareHandler* handler;
    HandlerSupport::SleepFunction previous = nullptr;
};

/** A model record with the given name and connection strings. */
inline FirmwareDevice makeDevice (const juce::String& name, std::vector<juce::String> connStrings)
{
    FirmwareDevice d;
    d.name = name;
    d.connStrings = std::move (connStrings);
    return d;
}

inline FirmwareVersion makeVersion (std::vector<juce::String> files)
{
    FirmwareVersion v;
    v.version = "1.0";
    v.files = std::move (files);
    return v;
}

/** The records a transfer is expected to leave: a wait of n passes. */
inline std::vector<StageProgress> waitRecords (int passes)
{
    std::vector<StageProgress> records;

    for (int i = 0; i < passes; ++i)
        records.push_back ({ true, 2, i, passes - 1, 0 });

    return records;
}

inline const StageProgress idleRecord     { false, 0, 0, 1, 0 };
inline const StageProgress finishedRecord { true, 3, 0, 1, 0 };

inline StageProgress errorRecord (int error)
{
    return { false, 0, 0, 1, error };
}

/** The lines a piece of code writes to standard output. */
inline std::vector<juce::String> capturedLines (const std::function<void()>& code)
{
    ::testing::internal::CaptureStdout();
    code();
    const auto text = ::testing::internal::GetCapturedStdout();

    juce::StringArray lines;
    lines.addLines (juce::String (text));
    lines.removeEmptyStrings();
    return { lines.begin(), lines.end() };
}

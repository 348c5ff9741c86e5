#pragma once

#include "engine/ProgressListener.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>

#include <ostream>
#include <vector>

inline std::ostream& operator<< (std::ostream& os, const SenderProgress& p)
{
    return os << "{" << (p.active ? "true" : "false") << "," << p.sent << "," << p.total << "," << p.error << "}";
}

/** Records every progress report with the time it came, from any thread. */
class RecordingListener : public ProgressListener
{
public:
    struct Report
    {
        SenderProgress progress;
        double atMs;
    };

    void setProgress (SenderProgress p) override
    {
        const juce::ScopedLock sl (lock);
        reports.push_back ({ p, juce::Time::getMillisecondCounterHiRes() });

        if (onReport)
            onReport (p);
    }

    std::vector<Report> getReports() const
    {
        const juce::ScopedLock sl (lock);
        return reports;
    }

    std::vector<SenderProgress> getValues() const
    {
        std::vector<SenderProgress> values;

        for (auto& r : getReports())
            values.push_back (r.progress);

        return values;
    }

    /** Called on the reporting thread; set before the send. */
    std::function<void (SenderProgress)> onReport;

private:
    juce::CriticalSection lock;
    std::vector<Report> reports;
};

/** The sizes and sender time stamps of the messages handed to a port. */
struct SentMessages
{
    void add (const juce::MidiMessage& m)
    {
        const juce::ScopedLock sl (lock);
        sizes.push_back (m.getRawDataSize());
        stamps.push_back (m.getTimeStamp());
    }

    std::vector<int> getSizes() const    { const juce::ScopedLock sl (lock); return sizes; }
    std::vector<double> getStamps() const { const juce::ScopedLock sl (lock); return stamps; }

private:
    juce::CriticalSection lock;
    std::vector<int> sizes;
    std::vector<double> stamps;
};

inline std::vector<juce::uint8> bytesOf (const juce::MemoryBlock& block)
{
    auto* d = static_cast<const juce::uint8*> (block.getData());
    return { d, d + block.getSize() };
}

/** A block of bytes in a table of test cases. gtest keeps the cases'
    values until after JUCE's leak counters have gone at exit, so a
    juce::MemoryBlock kept there would be reported as leaked by every run
    and every listing of a debug build, hiding a real leak among them. */
struct CaseBlock
{
    CaseBlock (const juce::MemoryBlock& block) : bytes (bytesOf (block)) {}

    juce::MemoryBlock toBlock() const { return { bytes.data(), bytes.size() }; }

    std::vector<juce::uint8> bytes;
};

inline juce::MemoryBlock hexBlock (const juce::String& hex)
{
    juce::MemoryBlock b;
    b.loadFromHexString (hex);
    return b;
}

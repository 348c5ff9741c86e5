// Sends a 100,000-byte System Exclusive block and a stream of 10,000
// three-byte control changes through the device connector to an in-process
// virtual port, and prints how closely the sender keeps its schedule and what
// the pacing costs in CPU time. One figure a line.

#include "engine/DeviceConnector.h"
#include "engine/JUCEInterface.h"
#include "engine/midi/MidiSystem.h"

#include <juce_events/juce_events.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
    double processCpuMs()
    {
        rusage usage {};
        getrusage (RUSAGE_SELF, &usage);
        auto ms = [] (const timeval& t) { return (double) t.tv_sec * 1000.0 + (double) t.tv_usec / 1000.0; };
        return ms (usage.ru_utime) + ms (usage.ru_stime);
    }

    /** What reaches the port: the sender's time stamp and the arrival time of
        each message handed over, the CPU time at the first and the latest
        message, and the messages delivered to the receiving side. */
    class Recorder : public juce::MidiInputCallback
    {
    public:
        void handed (const juce::MidiMessage& m)
        {
            const auto now = juce::Time::getMillisecondCounterHiRes();
            const auto cpu = processCpuMs();

            const juce::ScopedLock sl (lock);

            if (stamps.empty())
            {
                firstMs = now;
                cpuAtFirst = cpu;
            }

            lastMs = now;
            cpuAtLast = cpu;
            stamps.push_back (m.getTimeStamp());
            arrivals.push_back (now);
        }

        void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override
        {
            const juce::ScopedLock sl (lock);
            ++delivered;
        }

        void reset()
        {
            const juce::ScopedLock sl (lock);
            stamps.clear();
            arrivals.clear();
            delivered = 0;
        }

        juce::CriticalSection lock;
        std::vector<double> stamps, arrivals;
        double firstMs = 0, lastMs = 0, cpuAtFirst = 0, cpuAtLast = 0;
        int delivered = 0;
    };

    double percentile (std::vector<double> v, double p)
    {
        if (v.empty())
            return 0.0;

        std::sort (v.begin(), v.end());
        const auto index = (size_t) std::min ((double) v.size() - 1, std::max (0.0, p * (double) v.size() - 1));
        return v[index];
    }

    template <typename Send>
    void run (const char* label, Recorder& recorder, int planned, double spacingMs, Send&& send)
    {
        recorder.reset();

        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto ok = send();
        const auto wallMs = juce::Time::getMillisecondCounterHiRes() - start;

        juce::Thread::sleep (200);   // let the port's thread deliver the rest

        const juce::ScopedLock sl (recorder.lock);
        std::vector<double> lateness;

        for (size_t i = 0; i < recorder.stamps.size(); ++i)
            lateness.push_back (recorder.arrivals[i] - recorder.stamps[i]);

        const auto scheduleMs = 1000.0 + (planned - 1) * spacingMs + 1000.0;
        const auto transferS = (recorder.lastMs - recorder.firstMs) / 1000.0;
        const auto sent = (int) recorder.stamps.size();

        std::printf ("%s.send_result %s\n", label, ok ? "true" : "false");
        std::printf ("%s.messages_planned %d\n", label, planned);
        std::printf ("%s.messages_sent %d\n", label, sent);
        std::printf ("%s.messages_skipped %d\n", label, planned - sent);
        std::printf ("%s.messages_delivered %d\n", label, recorder.delivered);
        std::printf ("%s.lateness_p50_ms %.3f\n", label, percentile (lateness, 0.50));
        std::printf ("%s.lateness_p99_ms %.3f\n", label, percentile (lateness, 0.99));
        std::printf ("%s.lateness_max_ms %.3f\n", label, lateness.empty() ? 0.0 : *std::max_element (lateness.begin(), lateness.end()));
        std::printf ("%s.wall_ms %.1f\n", label, wallMs);
        std::printf ("%s.schedule_ms %.1f\n", label, scheduleMs);
        std::printf ("%s.wall_minus_schedule_ms %.1f\n", label, wallMs - scheduleMs);
        std::printf ("%s.transfer_s %.3f\n", label, transferS);
        std::printf ("%s.cpu_ms_per_transfer_s %.1f\n", label,
                     transferS > 0 ? (recorder.cpuAtLast - recorder.cpuAtFirst) / transferS : 0.0);
        std::fflush (stdout);
    }
}

int main()
{
    const juce::ScopedJuceInitialiser_GUI juce;

    Recorder recorder;
    auto port = MidiSystem::createVirtualPort ("Bench Recorder", &recorder);
    port->setSendObserver ([&] (const juce::MidiMessage& m) { recorder.handed (m); });
    port->start();

    DeviceConnector connector (std::make_unique<JUCEInterface>());
    connector.pimpl->scanPorts();
    const auto device = connector.getDevice ("Bench Recorder");

    // 99,998 data bytes: with F0 and F7 the block is 100,000 bytes.
    juce::MemoryBlock sysex (99998);
    for (size_t i = 0; i < sysex.getSize(); ++i)
        sysex[(int) i] = (char) (i % 0x7f);

    run ("sysex", recorder, 391, 1000.0 / 15, [&] { return connector.sendSysExData (device, &sysex, 0); });

    // Each control change carries its index, so the stream is not uniform.
    juce::MemoryBlock cc (30000);
    auto* d = static_cast<juce::uint8*> (cc.getData());
    for (int i = 0; i < 10000; ++i)
    {
        d[3 * i] = 0xb0;
        d[3 * i + 1] = (juce::uint8) ((i >> 7) & 0x7f);
        d[3 * i + 2] = (juce::uint8) (i & 0x7f);
    }

    run ("cc", recorder, 10000, 1000.0 / 1302, [&] { return connector.sendMidiCCData (device, &cc, 3, 31250.0f); });

    port.reset();
    return 0;
}

// How closely the MIDI sender keeps its schedule and what the pacing costs,
// with the wait it used to have (juce::Time::waitForMillisecondCounter for
// each message, and the caller polling the sender thread every 2 ms) and the
// one it has now (a sleep to an absolute deadline on the monotonic clock, and
// the caller asleep on an event), side by side in one run: on an idle
// machine, and with every core kept busy by load threads that the benchmark
// starts and stops itself. Sends a stream of three-byte control changes and a System Exclusive
// block through the device connector to an in-process virtual port.
//
// Lateness is the time a message is handed to the port minus the whole
// millisecond the sender aims at for it (its time stamp, rounded). Sender
// CPU is the "Sysex Sender" thread's own CPU time, process CPU that of the
// whole process (the load runs in a process of its own), both from the first
// message handed over to the last, per second of that time.

#include "engine/DeviceConnector.h"
#include "engine/JUCEInterface.h"
#include "engine/SenderClock.h"
#include "engine/midi/MidiSystem.h"

#include <juce_events/juce_events.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <type_traits>
#include <vector>

namespace
{
    double cpuMs (clockid_t clock)
    {
        timespec t {};
        clock_gettime (clock, &t);
        return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
    }

    //==========================================================================
    /** The busy loops: run in a process of their own (this program started
        again with --load), so that the process CPU figures below are this
        process's alone. They end with that process, which the benchmark
        kills, and on their own after a minute whatever happens. */
    int runLoad (int threads)
    {
        std::vector<std::thread> workers;

        for (int i = 0; i < threads; ++i)
            workers.emplace_back ([]
            {
                const auto end = juce::Time::getMillisecondCounter() + 60000;
                volatile juce::uint64 x = 1;

                while (juce::Time::getMillisecondCounter() < end)
                    for (int k = 0; k < 10000; ++k)
                        x = x * 6364136223846793005ull + 1442695040888963407ull;
            });

        for (auto& w : workers)
            w.join();

        return 0;
    }

    /** One busy loop per core at normal priority, for as long as it lives. */
    class Load
    {
    public:
        explicit Load (unsigned threads)
        {
            const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
            process.start (juce::StringArray { self.getFullPathName(), "--load", juce::String (threads) }, 0);
            juce::Thread::sleep (200);   // let them all get going
        }

        ~Load()
        {
            process.kill();
            process.waitForProcessToFinish (5000);
        }

    private:
        juce::ChildProcess process;
    };

    //==========================================================================
    /** The wait the sender had before: waitForMillisecondCounter, which
        yields in a loop for the last 2 ms before each message. */
    class YieldingClock : public SenderClock
    {
    public:
        juce::uint32 getMillisecondCounter() override  { return juce::Time::getMillisecondCounter(); }
        void sleepUntil (juce::uint32 target) override { juce::Time::waitForMillisecondCounter (target); }
    };

    /** What the caller's wait for the sender thread used to cost:
        juce::Thread::waitForThreadToExit looks at the thread every 2 ms. */
    class PollingCaller
    {
    public:
        PollingCaller() : poller ([this] { while (! done) juce::Thread::sleep (2); }) {}
        ~PollingCaller() { done = true; poller.join(); }

    private:
        std::atomic<bool> done { false };
        std::thread poller;
    };

    //==========================================================================
    /** What reaches the port, recorded on the sender thread as each message is
        handed over, into space reserved beforehand. */
    class Recorder
    {
    public:
        void prepare (int planned)
        {
            count = 0;
            expected = planned;
            lateness.assign ((size_t) planned, 0.0);
            bytes.clear();
            bytes.reserve ((size_t) planned * 256);
        }

        void handed (const juce::MidiMessage& m)
        {
            const auto index = count++;

            if (index >= expected)
                return;

            const auto now = juce::Time::getMillisecondCounterHiRes();

            if (index == 0 || index == expected - 1)
            {
                auto& at = index == 0 ? first : last;
                at.ms = now;
                at.senderCpu = cpuMs (CLOCK_THREAD_CPUTIME_ID);
                at.processCpu = cpuMs (CLOCK_PROCESS_CPUTIME_ID);
            }

            // The time stamps are on the 32-bit counter, which wraps.
            auto late = now - std::nearbyint (m.getTimeStamp());
            late -= std::nearbyint (late / 4294967296.0) * 4294967296.0;
            lateness[(size_t) index] = late;

            bytes.insert (bytes.end(), m.getRawData(), m.getRawData() + m.getRawDataSize());
        }

        struct Moment
        {
            double ms = 0, senderCpu = 0, processCpu = 0;
        };

        std::atomic<int> count { 0 };
        int expected = 0;
        Moment first, last;
        std::vector<double> lateness;
        std::vector<juce::uint8> bytes;
    };

    double percentile (std::vector<double> v, double p)
    {
        if (v.empty())
            return 0.0;

        std::sort (v.begin(), v.end());
        const auto index = (size_t) std::min ((double) v.size() - 1, std::max (0.0, std::ceil (p * (double) v.size()) - 1));
        return v[index];
    }

    //==========================================================================
    struct Figures
    {
        bool result = false, exact = false;
        int skipped = 0;
        double senderCpu = 0, processCpu = 0, p50 = 0, p99 = 0, p999 = 0, max = 0, wallMinusSchedule = 0;
    };

    struct Stream
    {
        const char* name;
        juce::MemoryBlock block;   // as it goes on the wire (System Exclusive already framed)
        int planned;
        double spacingMs;
        std::function<bool (juce::MemoryBlock&)> send;
    };

    Figures measure (const Stream& stream, bool oldWait, Recorder& recorder)
    {
        YieldingClock yielding;
        auto* previous = SenderClock::setCurrent (oldWait ? &yielding : nullptr);
        recorder.prepare (stream.planned);

        auto block = stream.block;
        Figures f;
        const auto start = juce::Time::getMillisecondCounterHiRes();

        {
            std::unique_ptr<PollingCaller> caller (oldWait ? new PollingCaller() : nullptr);
            f.result = stream.send (block);
        }

        const auto wallMs = juce::Time::getMillisecondCounterHiRes() - start;
        SenderClock::setCurrent (previous);

        const auto handed = std::min (recorder.count.load(), stream.planned);
        const auto transferS = (recorder.last.ms - recorder.first.ms) / 1000.0;
        const auto lateness = std::vector<double> (recorder.lateness.begin(), recorder.lateness.begin() + handed);

        f.exact = recorder.bytes.size() == stream.block.getSize()
               && std::memcmp (recorder.bytes.data(), stream.block.getData(), recorder.bytes.size()) == 0;
        f.skipped = stream.planned - handed;
        // Only a send that got to its last message has a whole transfer to divide by.
        const auto whole = handed == stream.planned && transferS > 0;
        f.senderCpu = whole ? (recorder.last.senderCpu - recorder.first.senderCpu) / transferS : std::nan ("");
        f.processCpu = whole ? (recorder.last.processCpu - recorder.first.processCpu) / transferS : std::nan ("");
        f.p50 = percentile (lateness, 0.50);
        f.p99 = percentile (lateness, 0.99);
        f.p999 = percentile (lateness, 0.999);
        f.max = lateness.empty() ? 0.0 : *std::max_element (lateness.begin(), lateness.end());
        f.wallMinusSchedule = wallMs - (1000.0 + (stream.planned - 1) * stream.spacingMs + 1000.0);
        return f;
    }

    void printTable (const Stream& s, const Figures (&f)[4], const char* cpuTargets, const char* p99Target)
    {
        std::printf ("\n%s: %d messages, %.3f ms apart (%.1f s)\n", s.name, s.planned, s.spacingMs,
                     (s.planned - 1) * s.spacingMs / 1000.0);
        std::printf ("%-28s %10s %10s %12s %12s   %s\n", "", "old idle", "new idle", "old loaded", "new loaded", "target");

        auto row = [&] (const char* what, auto get, const char* format, const char* target)
        {
            std::printf ("%-28s", what);

            for (auto& x : f)
            {
                char cell[32];
                std::snprintf (cell, sizeof (cell), format, get (x));

                if constexpr (std::is_floating_point_v<decltype (get (x))>)
                    if (std::isnan (get (x)))
                        std::snprintf (cell, sizeof (cell), "-");
                std::printf (" %*s", &x == &f[2] || &x == &f[3] ? 12 : 10, cell);
            }

            std::printf ("   %s\n", target);
        };

        row ("sender thread CPU ms/s", [] (const Figures& x) { return x.senderCpu; }, "%.1f", cpuTargets);
        row ("process CPU ms/s", [] (const Figures& x) { return x.processCpu; }, "%.1f", "");
        row ("lateness p50 ms", [] (const Figures& x) { return x.p50; }, "%.3f", "<= 0.2");
        row ("lateness p99 ms", [] (const Figures& x) { return x.p99; }, "%.3f", p99Target);
        row ("lateness p99.9 ms", [] (const Figures& x) { return x.p999; }, "%.3f", "");
        row ("lateness max ms", [] (const Figures& x) { return x.max; }, "%.3f", "");
        row ("skipped", [] (const Figures& x) { return x.skipped; }, "%d", "0");
        row ("wall - schedule ms", [] (const Figures& x) { return x.wallMinusSchedule; }, "%.1f", "within 10");
        row ("delivered bit-exact", [] (const Figures& x) { return x.exact ? "yes" : "NO"; }, "%s", "yes");
        row ("send() result", [] (const Figures& x) { return x.result ? "true" : "false"; }, "%s", "true");
    }

    juce::String loadAverage()
    {
        return juce::File ("/proc/loadavg").loadFileAsString().trim();
    }
}

int main (int argc, char** argv)
{
    if (argc == 3 && std::strcmp (argv[1], "--load") == 0)
        return runLoad (std::atoi (argv[2]));

    const juce::ScopedJuceInitialiser_GUI juce;

    // The port's own delivery is left stopped: what is measured is the
    // sender's hand-over, not the parsing on the receiving side.
    Recorder recorder;
    auto port = MidiSystem::createVirtualPort ("Bench Recorder", nullptr);
    port->setSendObserver ([&] (const juce::MidiMessage& m) { recorder.handed (m); });

    DeviceConnector connector (std::make_unique<JUCEInterface>());
    connector.pimpl->scanPorts();
    const auto device = connector.getDevice ("Bench Recorder");

    // 15,000 bytes with F0 and F7: 59 pieces of 256 bytes (the last of 152).
    juce::MemoryBlock sysex (15000);
    for (size_t i = 0; i < sysex.getSize(); ++i)
        sysex[(int) i] = (char) (i % 0x7f);
    sysex[0] = (char) 0xf0;
    sysex[(int) sysex.getSize() - 1] = (char) 0xf7;

    // 5000 control changes, each carrying its index.
    juce::MemoryBlock cc (15000);
    auto* d = static_cast<juce::uint8*> (cc.getData());
    for (int i = 0; i < 5000; ++i)
    {
        d[3 * i] = 0xb0;
        d[3 * i + 1] = (juce::uint8) ((i >> 7) & 0x7f);
        d[3 * i + 2] = (juce::uint8) (i & 0x7f);
    }

    const Stream streams[] {
        { "control changes (3 bytes, 31250 bit/s)", cc, 5000, 1000.0 / 1302,
          [&] (juce::MemoryBlock& b) { return connector.sendMidiCCData (device, &b, 3, 31250.0f); } },
        { "System Exclusive (256-byte pieces, 31250 bit/s)", sysex, 59, 1000.0 / 15,
          [&] (juce::MemoryBlock& b) { return connector.sendSysExData (device, &b, 0); } },
    };

    const auto cores = std::max (1u, std::thread::hardware_concurrency());
    std::printf ("cores: %u; load average before: %s\n", cores, loadAverage().toRawUTF8());
    std::fflush (stdout);

    Figures figures[2][4];   // per stream: old idle, new idle, old loaded, new loaded

    for (int s = 0; s < 2; ++s)
    {
        figures[s][0] = measure (streams[s], true, recorder);
        figures[s][1] = measure (streams[s], false, recorder);
    }

    {
        const Load load (cores);

        for (int s = 0; s < 2; ++s)
        {
            figures[s][2] = measure (streams[s], true, recorder);
            figures[s][3] = measure (streams[s], false, recorder);
        }
    }

    std::printf ("load: %u busy loops at normal priority (in a child process) during the loaded runs\n", cores);
    printTable (streams[0], figures[0], "<= 50 (process <= 80)", "<= 1 idle, <= 3 loaded");
    printTable (streams[1], figures[1], "process <= 5", "<= 1 idle, <= 3 loaded");
    std::printf ("\nload average after: %s\n", loadAverage().toRawUTF8());

    port->setSendObserver ({});
    port.reset();
    return 0;
}

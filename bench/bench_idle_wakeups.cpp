// How often the message thread wakes while the app's window stands idle on
// its start screen, with the X11 queue watch looking into Xlib's queue and
// without it. Every wake-up costs a laptop a little power, so the watch
// should add next to nothing to what the window needs anyway.
//
// The window is the app's own: its main component, with the catalogue
// loaded as the app loads it, in a window on the desktop, run by an
// application object with JUCE's own message loop. Rounds without the
// watch, with it, and with it looking every 20 ms as it used to, take
// turns after a settling pause. A wake-up is one
// voluntary context switch of the message thread (it blocked and was woken
// again), read from /proc/self/task/<tid>/status at the start and end of
// each round; the benchmark's own round timer adds one a round.
//
// Needs a display: xvfb-run -a -s "-screen 0 1280x800x24" bench/bench_idle_wakeups [seconds a round] [rounds]

#include "app/MainComponent.h"
#include "platform/X11QueueWatch.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

namespace
{
    struct Switches
    {
        long long voluntary = 0, involuntary = 0;
    };

    Switches readSwitches (long tid)
    {
        Switches s;
        std::ifstream status ("/proc/self/task/" + std::to_string (tid) + "/status");

        for (std::string line; std::getline (status, line);)
        {
            if (line.rfind ("voluntary_ctxt_switches:", 0) == 0)
                s.voluntary = std::atoll (line.c_str() + line.find (':') + 1);
            else if (line.rfind ("nonvoluntary_ctxt_switches:", 0) == 0)
                s.involuntary = std::atoll (line.c_str() + line.find (':') + 1);
        }

        return s;
    }

    class Window : public juce::DocumentWindow
    {
    public:
        Window()
            : juce::DocumentWindow ("idle wake-ups",
                                    juce::Desktop::getInstance().getDefaultLookAndFeel()
                                        .findColour (juce::ResizableWindow::backgroundColourId),
                                    juce::DocumentWindow::allButtons, false)
        {
            setUsingNativeTitleBar (true);
            setContentOwned (new MainComponent(), true);
            centreWithSize (getWidth(), getHeight());
            addToDesktop();
            setVisible (true);
        }

        void closeButtonPressed() override {}
    };

    /** Looks into Xlib's queue as the watch did before, every 20 ms, on top
        of the watch's own looks. */
    class FormerInterval : private juce::Timer
    {
    public:
        explicit FormerInterval (X11QueueWatch& w) : watch (w) { startTimer (20); }
        ~FormerInterval() override { stopTimer(); }

    private:
        void timerCallback() override { watch.check(); }
        X11QueueWatch& watch;
    };

    /** Runs the rounds on the message thread, one timer callback at each
        round's end, and ends the application after the last. */
    class Rounds : private juce::Timer
    {
    public:
        Rounds (Window& w, int secondsARound, int roundsEach)
            : window (w), seconds (secondsARound), rounds (roundsEach)
        {
            tid = (long) ::syscall (SYS_gettid);
            startTimer (settleMs);
        }

    private:
        enum Mode { withoutWatch, withWatch, withFormerInterval, numModes };
        static constexpr int settleMs = 3000;

        struct Figure
        {
            double voluntary = 0, involuntary = 0;
        };

        void timerCallback() override
        {
            const auto now = readSwitches (tid);
            const auto t = juce::Time::getMillisecondCounterHiRes();

            if (next > 0)
            {
                const auto elapsed = (t - startedAt) / 1000.0;
                figures[(next - 1) % numModes].push_back ({ (double) (now.voluntary - atStart.voluntary) / elapsed,
                                                            (double) (now.involuntary - atStart.involuntary) / elapsed });
            }

            if (next == rounds * numModes)
            {
                stopTimer();
                former.reset();
                watch.reset();
                report();
                juce::JUCEApplication::quit();
                return;
            }

            const auto mode = (Mode) (next++ % numModes);
            former.reset();
            watch.reset();

            if (mode != withoutWatch)
                watch = std::make_unique<X11QueueWatch> (window);

            if (mode == withFormerInterval)
                former = std::make_unique<FormerInterval> (*watch);

            atStart = readSwitches (tid);
            startedAt = juce::Time::getMillisecondCounterHiRes();
            startTimer (seconds * 1000);
        }

        void report() const
        {
            std::printf ("Message thread of the idle start screen: wake-ups a second (voluntary context\n"
                         "switches; involuntary ones in brackets), %d rounds of %d s for each, in turn\n\n",
                         rounds, seconds);
            std::printf ("%-6s %24s %24s %24s\n", "round", "without the watch",
                         ("watch, every " + std::to_string (X11QueueWatch::intervalMs) + " ms").c_str(),
                         "watch + a look every 20 ms");

            Figure sums[numModes];

            for (size_t i = 0; i < figures[0].size(); ++i)
            {
                std::printf ("%-6zu", i + 1);

                for (int m = 0; m < numModes; ++m)
                {
                    std::printf (" %16.1f (%5.1f)", figures[m][i].voluntary, figures[m][i].involuntary);
                    sums[m].voluntary += figures[m][i].voluntary;
                    sums[m].involuntary += figures[m][i].involuntary;
                }

                std::printf ("\n");
            }

            std::printf ("%-6s", "mean");

            for (int m = 0; m < numModes; ++m)
                std::printf (" %16.1f (%5.1f)", sums[m].voluntary / (double) figures[m].size(),
                             sums[m].involuntary / (double) figures[m].size());

            std::printf ("\n");
        }

        Window& window;
        const int seconds, rounds;
        long tid = 0;

        std::unique_ptr<X11QueueWatch> watch;
        std::unique_ptr<FormerInterval> former;
        int next = 0;
        Switches atStart;
        double startedAt = 0;
        std::vector<Figure> figures[numModes];
    };
}

class IdleWakeups : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override    { return "bench_idle_wakeups"; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override          { return true; }

    void initialise (const juce::String&) override
    {
        const auto args = getCommandLineParameterArray();
        const auto seconds = args.size() > 0 ? std::max (1, args[0].getIntValue()) : 5;
        const auto rounds = args.size() > 1 ? std::max (1, args[1].getIntValue()) : 3;

        window = std::make_unique<Window>();
        run = std::make_unique<Rounds> (*window, seconds, rounds);
    }

    void shutdown() override
    {
        run.reset();
        window.reset();
    }

private:
    std::unique_ptr<Window> window;
    std::unique_ptr<Rounds> run;
};

START_JUCE_APPLICATION (IdleWakeups)

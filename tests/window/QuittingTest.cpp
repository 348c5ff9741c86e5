// Quitting through the real window of the test rig, by every way a user or
// a session has: the close button, a signal, the display going away. Each
// case holds the phase it is about open (an archive whose body stops
// halfway, an instrument port that blocks a hand-over), acts, and checks
// the outcome before letting the phase go: nothing here depends on timing.

#include "window/RigWindow.h"

#include <csignal>

using namespace RigWindow;

namespace
{
    const juce::String quitNotice ("The updater will close once the update has finished.");

    class Quitting : public RigWindow::Fixture
    {
    protected:
        /** A detected Dunmere, its good release, confirmed: the update starts. */
        void startDunmereUpdate (const juce::StringArray& options = {})
        {
            ASSERT_NO_FATAL_FAILURE (start ({ "Dunmere" }, options));
            ASSERT_NO_FATAL_FAILURE (pickDetectedInstrument ("Dunmere"));
            ASSERT_NO_FATAL_FAILURE (pickVersionAndConfirm (goodRelease));
            ASSERT_NO_FATAL_FAILURE (clickTo (confirmAndUpdate, "ProgressPanel"));
        }

        bool waitForRigLine (const juce::String& line, int timeoutMs = screenTimeoutMs, size_t from = 0)
        {
            return rig->waitForLine ([&] (const juce::String& l) { return l == line; }, timeoutMs, from).isNotEmpty();
        }

        bool waitForRestartWait()
        {
            return waitForRigLine ("label ProgressPanel/progress Waiting for Dunmere to reboot");
        }

        /** Asks the rig to quit: through the window's close button, or with a signal. */
        void askToQuit (int signal)
        {
            if (signal == 0)
            {
                display.requestClose (window);
                return;
            }

            ASSERT_TRUE (rig->sendSignal (signal));
        }

        /** What a session manager that keeps insisting sends: pairs of
            SIGTERM and SIGHUP, each pair after its share of spreadMs. */
        void sendBurst (int pairs, int spreadMs = 0)
        {
            for (int i = 0; i < pairs; ++i)
            {
                juce::Thread::sleep (spreadMs / pairs);
                ASSERT_TRUE (rig->sendSignal (SIGTERM));
                ASSERT_TRUE (rig->sendSignal (SIGHUP));
            }
        }

        /** The first transfer was cut by a cancel inside a System Exclusive
            message: it must end with F7, or the instrument joins whatever
            comes next onto it. */
        void expectTheCutMessageEnded()
        {
            const auto got = rig->received ("Dunmere");
            ASSERT_TRUE (got.present) << "the rig wrote no recording";
            ASSERT_FALSE (got.transfers.empty());
            const auto bytes = bytesOf (got.transfers.front().bytes);
            ASSERT_FALSE (bytes.empty());
            EXPECT_EQ (bytes.back(), 0xf7) << "the cut message was never ended";
        }

        /** Whether the window shows the progress bar at its left end (the
            track, or the fill over it), looked at until it does or a while
            has passed: a repaint follows its request, not at once. */
        bool showsTheProgressBar()
        {
            for (int attempt = 0; attempt < 100; ++attempt)
            {
                const auto image = display.screenshot (window);

                if (image.isValid())
                {
                    const auto argb = image.getPixelAt (60, 340).getARGB();

                    if (argb == 0xff111111u || argb == 0xffdc8f1eu)
                        return true;
                }

                juce::Thread::sleep (100);
            }

            return false;
        }

        void expectNothingReceived()
        {
            const auto got = rig->received ("Dunmere");
            ASSERT_TRUE (got.present) << "the rig wrote no recording";
            EXPECT_TRUE (got.transfers.empty()) << "something reached the instrument";
        }
    };
}

//==============================================================================
// Before the first byte goes to the instrument, a quit stops the download
// and quits at once: the archive stays held by the test until the end, so a
// quit that waited for the download would never come.
struct BeforeWritingCase
{
    const char* name;
    bool cancelFirst;
};

static void PrintTo (const BeforeWritingCase& c, std::ostream* os) { *os << c.name; }

class QuitBeforeWriting : public Quitting,
                          public ::testing::WithParamInterface<BeforeWritingCase> {};

TEST_P (QuitBeforeWriting, QuitsAtOnceWhileTheArchiveIsHeldAndNothingIsWritten)
{
    ASSERT_NO_FATAL_FAILURE (startDunmereUpdate ({ "--hold-archive" }));
    ASSERT_TRUE (waitForRigLine ("rig: archive held")) << rigOutput();

    if (GetParam().cancelFirst)
    {
        ASSERT_NO_FATAL_FAILURE (clickTo (progressCancel, "ConfirmPanel"));
    }

    display.requestClose (window);
    EXPECT_EQ (rig->waitForExit (60000), 0) << rigOutput();
    expectNothingReceived();
}

INSTANTIATE_TEST_SUITE_P (Cases, QuitBeforeWriting, ::testing::Values (
    BeforeWritingCase { "CloseDuringTheDownload", false },
    BeforeWritingCase { "CancelDuringTheDownloadThenClose", true }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
// While the instrument is being written, the quit waits: the window says so
// and keeps drawing the progress, and once the release has gone whole the
// application quits with exit code 0.
struct WhileWritingCase
{
    const char* name;
    int signal;   // 0: the close button; -1: a burst of SIGTERM and SIGHUP
};

static void PrintTo (const WhileWritingCase& c, std::ostream* os) { *os << c.name; }

class QuitWhileWriting : public Quitting,
                         public ::testing::WithParamInterface<WhileWritingCase> {};

TEST_P (QuitWhileWriting, WaitsForTheWholeReleaseSayingSoThenQuits)
{
    ASSERT_NO_FATAL_FAILURE (startDunmereUpdate());
    ASSERT_TRUE (waitForRestartWait()) << rigOutput();

    const auto askedAt = rig->getNumLines();

    // A burst lands inside the instrument's restart wait: the wait stays whole.
    if (GetParam().signal < 0)
        ASSERT_NO_FATAL_FAILURE (sendBurst (30));
    else
        ASSERT_NO_FATAL_FAILURE (askToQuit (GetParam().signal));

    EXPECT_TRUE (waitForRigLine ("label ProgressPanel/quit notice " + quitNotice, screenTimeoutMs, askedAt)) << rigOutput();
    EXPECT_TRUE (waitForRigLine ("label ProgressPanel/progress Installing: 0%", 60000, askedAt)) << rigOutput();
    EXPECT_NE (display.waitForWindow (title, 0), 0ul) << "the window went away mid-transfer";

    EXPECT_EQ (rig->waitForExit (120000), 0) << rigOutput();
    expectSysExRelease (rig->received ("Dunmere"), RigCatalogue::release ("Dunmere", "2.1.0"), 0, 20000);
}

INSTANTIATE_TEST_SUITE_P (Cases, QuitWhileWriting, ::testing::Values (
    WhileWritingCase { "CloseButton", 0 },
    WhileWritingCase { "Terminated", SIGTERM },
    WhileWritingCase { "BurstOfSignalsInTheRestartWait", -1 }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
// A quit that waited for an update that then fails: the error screen stays
// and the application goes on running; after a signal the session is
// ending, and it quits with exit code 1. The port blocks a hand-over until
// the sender has given up on it.
struct FailingCase
{
    const char* name;
    int signal;
    int exitCode;   // -1: keeps running
};

static void PrintTo (const FailingCase& c, std::ostream* os) { *os << c.name; }

class QuitThenTheUpdateFails : public Quitting,
                               public ::testing::WithParamInterface<FailingCase> {};

TEST_P (QuitThenTheUpdateFails, NeverHidesTheFailure)
{
    const auto& c = GetParam();
    ASSERT_NO_FATAL_FAILURE (startDunmereUpdate ({ "--hold-port", "3" }));
    ASSERT_TRUE (waitForRigLine ("rig: port held at message 3")) << rigOutput();

    const auto askedAt = rig->getNumLines();
    ASSERT_NO_FATAL_FAILURE (askToQuit (c.signal));
    ASSERT_TRUE (waitForRigLine ("label ProgressPanel/quit notice " + quitNotice, screenTimeoutMs, askedAt)) << rigOutput();

    // The sender gives up on the blocked port: the error shows, while the
    // transfer itself is still held.
    ASSERT_TRUE (rig->waitForScreen ("ErrorPanel", 60000, askedAt)) << rigOutput();
    EXPECT_TRUE (rig->isRunning());
    rig->release ("release-port");

    if (c.exitCode >= 0)
    {
        EXPECT_EQ (rig->waitForExit (60000), c.exitCode) << rigOutput();
        return;
    }

    ASSERT_TRUE (waitForRigLine ("WARNING: the update failed; not quitting, so that its error stays on the screen",
                                 60000, askedAt)) << rigOutput();
    EXPECT_TRUE (rig->isRunning());
    EXPECT_EQ (rig->lastWithPrefix ("screen "), "ErrorPanel");

    // The dropped quit leaves the window usable: a new close quits at once.
    display.requestClose (window);
    EXPECT_EQ (rig->waitForExit (60000), 0) << rigOutput();
}

INSTANTIATE_TEST_SUITE_P (Cases, QuitThenTheUpdateFails, ::testing::Values (
    FailingCase { "CloseButtonStaysOnTheErrorScreen", 0, -1 },
    FailingCase { "TerminatedEndsWithExitCodeOne", SIGTERM, 1 }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
// Cancel, then "Confirm and Update" at once, while the cancelled transfer
// is still held inside a hand-over: the progress screen comes up and keeps
// drawing before the earlier update has ended; the new one starts once it
// has, and reaches the instrument whole.
TEST_F (Quitting, ConfirmRightAfterCancelShowsTheProgressScreenWhileTheEarlierUpdateEnds)
{
    ASSERT_NO_FATAL_FAILURE (startDunmereUpdate ({ "--hold-port", "3" }));
    ASSERT_TRUE (waitForRigLine ("rig: port held at message 3")) << rigOutput();

    ASSERT_NO_FATAL_FAILURE (clickTo (progressCancel, "ConfirmPanel"));
    const auto confirmedAt = rig->getNumLines();
    ASSERT_NO_FATAL_FAILURE (clickTo (confirmAndUpdate, "ProgressPanel"));

    // The screen's 100 ms poll runs, and the window shows the progress
    // screen's bar, all while the earlier transfer is still held.
    EXPECT_TRUE (waitForRigLine ("label ProgressPanel/progress Downloading: 0%", screenTimeoutMs, confirmedAt)) << rigOutput();
    EXPECT_TRUE (showsTheProgressBar()) << "the window never drew the progress screen";

    rig->release ("release-port");
    ASSERT_NO_FATAL_FAILURE (finishOnQuitPanel ("Dunmere", "2.1.0", 120000, confirmedAt));

    // The cancelled first file, cut after its third piece and ended; then
    // the new update, whole.
    const auto got = rig->received ("Dunmere");
    const auto release = RigCatalogue::release ("Dunmere", "2.1.0");
    ASSERT_GE (got.transfers.size(), (size_t) release.files.size() + 1);
    expectSysExRelease (got, release, got.transfers.size() - (size_t) release.files.size(), 20000);
}

//==============================================================================
// The display goes away (the X server ends) while the instrument is being
// written: nothing can be drawn any more, but the write finishes before the
// process ends, with exit code 1.
TEST_F (Quitting, TheDisplayGoingAwayMidWriteLetsTheWriteFinish)
{
    ASSERT_NO_FATAL_FAILURE (startDunmereUpdate());
    ASSERT_TRUE (waitForRestartWait()) << rigOutput();

    display.killServer();
    EXPECT_EQ (rig->waitForExit (120000), 1) << rigOutput();
    EXPECT_TRUE (rig->getLines().contains ("rig: recorded")) << rigOutput();
    expectSysExRelease (rig->received ("Dunmere"), RigCatalogue::release ("Dunmere", "2.1.0"), 0, 20000);
}

//==============================================================================
// Cancelled inside a held hand-over, then closed: the quit comes at once, and
// the shutdown waits for the cancelled transfer to end its cut message.
// Signals that come meanwhile must neither end the process nor change its
// exit code.
struct ShutdownCase
{
    const char* name;
    int pairs;   // pairs of SIGTERM and SIGHUP sent during the shutdown
};

static void PrintTo (const ShutdownCase& c, std::ostream* os) { *os << c.name; }

class SignalsDuringShutdown : public Quitting,
                              public ::testing::WithParamInterface<ShutdownCase> {};

TEST_P (SignalsDuringShutdown, TheCancelledTransferStillEndsItsMessage)
{
    ASSERT_NO_FATAL_FAILURE (startDunmereUpdate ({ "--hold-port", "3" }));
    ASSERT_TRUE (waitForRigLine ("rig: port held at message 3")) << rigOutput();
    ASSERT_NO_FATAL_FAILURE (clickTo (progressCancel, "ConfirmPanel"));

    display.requestClose (window);
    ASSERT_TRUE (waitForRigLine ("rig: shutting down")) << rigOutput();

    // The line comes just before the application's own shutdown, which
    // first stops taking the signals and then waits for the cancelled
    // transfer (held in the port until the test lets it go). Spread out,
    // the signals land in that wait rather than in the moment before it.
    ASSERT_NO_FATAL_FAILURE (sendBurst (GetParam().pairs, 1500));

    // Room for a signal's default action to have ended the process.
    juce::Thread::sleep (500);
    EXPECT_TRUE (rig->isRunning()) << "a signal ended the process during the shutdown";

    rig->release ("release-port");
    EXPECT_EQ (rig->waitForExit (60000), 0) << rigOutput();
    expectTheCutMessageEnded();
}

INSTANTIATE_TEST_SUITE_P (Cases, SignalsDuringShutdown, ::testing::Values (
    ShutdownCase { "OneOfEach", 1 },
    ShutdownCase { "Burst", 30 }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
// The display goes away while a cancelled transfer is still ending: the
// process waits for it to end its cut message before it ends.
TEST_F (Quitting, TheDisplayGoingAwayWhileACancelledTransferEndsWaitsForIt)
{
    ASSERT_NO_FATAL_FAILURE (startDunmereUpdate ({ "--hold-port", "3" }));
    ASSERT_TRUE (waitForRigLine ("rig: port held at message 3")) << rigOutput();
    ASSERT_NO_FATAL_FAILURE (clickTo (progressCancel, "ConfirmPanel"));

    display.killServer();
    ASSERT_TRUE (waitForRigLine ("ERROR: the connection to the display was lost", 60000)) << rigOutput();
    EXPECT_TRUE (rig->isRunning());

    rig->release ("release-port");
    EXPECT_EQ (rig->waitForExit (60000), 1) << rigOutput();
    EXPECT_TRUE (rig->getLines().contains ("rig: recorded")) << rigOutput();
    expectTheCutMessageEnded();
}

//==============================================================================
// A second close while a quit waits asks whether to quit anyway; its
// default keeps the update going, which then ends whole and quits.
TEST_F (Quitting, ASecondCloseAsksAndItsDefaultKeepsUpdating)
{
    ASSERT_NO_FATAL_FAILURE (startDunmereUpdate ({ "--hold-port", "3" }));
    ASSERT_TRUE (waitForRigLine ("rig: port held at message 3")) << rigOutput();

    display.requestClose (window);
    ASSERT_TRUE (waitForRigLine ("label ProgressPanel/quit notice " + quitNotice)) << rigOutput();

    display.requestClose (window);
    const auto dialog = display.waitForWindow ("Quit anyway?", screenTimeoutMs);
    ASSERT_NE (dialog, 0ul) << rigOutput();

    display.pressKey (dialog, "Return");
    juce::Thread::sleep (500);
    EXPECT_TRUE (rig->isRunning()) << rigOutput();

    rig->release ("release-port");
    EXPECT_EQ (rig->waitForExit (120000), 0) << rigOutput();

    const auto got = rig->received ("Dunmere");
    const auto release = RigCatalogue::release ("Dunmere", "2.1.0");
    expectSysExRelease (got, release, 0, 20000);
}

//==============================================================================
// A port that never returns from a hand-over: the update fails once the
// send has timed out, and the quit that waited follows the rules (after a
// signal: exit code 1), the port still held. The sender waits a bounded
// time for its stuck thread and then leaves it to end by itself.
TEST_F (Quitting, APortThatNeverReturnsFailsTheUpdateAndThePendingQuitFollowsTheRules)
{
    ASSERT_NO_FATAL_FAILURE (startDunmereUpdate ({ "--hold-port", "3" }));
    ASSERT_TRUE (waitForRigLine ("rig: port held at message 3")) << rigOutput();

    const auto askedAt = rig->getNumLines();
    ASSERT_TRUE (rig->sendSignal (SIGTERM));
    ASSERT_TRUE (waitForRigLine ("label ProgressPanel/quit notice " + quitNotice, screenTimeoutMs, askedAt)) << rigOutput();
    EXPECT_TRUE (rig->waitForScreen ("ErrorPanel", 60000, askedAt)) << rigOutput();
    EXPECT_EQ (rig->waitForExit (60000), 1) << rigOutput();
}

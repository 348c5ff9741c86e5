// The test rig: the real application with a catalogue of all four models
// served on 127.0.0.1 and instrument emulators in place of a MIDI system.
// Never installed; the window tests start it in another process.
//
//   "Orvik Firmware Updater Test Rig" --received DIR     (required)
//        [--instrument MODEL[=PORT NAME]]...   (default: every model, on its
//                                               first connection string)
//        [--hold-archive]      every archive's body stops halfway until the
//                              file DIR/release-archive appears
//        [--hold-port N]       the hand-over of the N-th message (from 1) to
//                              an instrument's port blocks until the file
//                              DIR/release-port appears
//        [--sequencer-instruments]  the instruments are ports of the stand-in
//                              for the kernel's sequencer device, which must
//                              be preloaded (see RigSequencerInstruments.h);
//                              at exit the rig also prints
//                              "rig: sequencer opens N open now M"
//        [--unplug-after-events N]  with them: each port goes once N
//                              sequencer events have reached it
//        [--cable-rate N]      with them: each port's cable carries N bytes a
//                              second (3125 for a DIN cable; default: as
//                              fast as they come)
//        [--subscribed-elsewhere]  with them: another program holds each port
//                              subscribed, so the kernel's bridge holds its
//                              raw MIDI device and the app can only send
//                              through the sequencer
//        [--stop-cable-after-bytes N]  with them: each port's cable stops
//                              once N bytes have left it
//
// An option it does not know, a model it does not know (names are exact:
// Aurelin, Dunmere, Kestrin-8, Solvane) or a missing --received ends it at
// once with one line on standard error and exit code 2 (once a display is
// there: without one, that is what it says). The app's own --enable-tests
// and --test-only are passed on.
//
// A test holds a phase open this way, acts, and checks the outcome before
// letting it go; the rig says "rig: archive held" and "rig: port held at
// message N" once the hold has taken.
//
// On standard output, "rig: pid <N>" first (for a test that signals it),
// "rig: quit asked" for every quit request, "rig: shutting down" once the
// message loop has stopped, and one line for every change
// of the visible screen and of every widget on it:
//   screen <component name>
//   label <screen>/<label component name> <text, line feeds as \n>
//   list <screen>/<list component name> rows <N> selected <row, -1 for none>
//   button <screen>/<button text> <x> <y> <w> <h> shown|hidden enabled|disabled
//   mouse up <screen> <x> <y> <name of the component clicked>
//   focus <screen>/<focused button's text, or the focused control's
//         component name; "none" when no control of the screen has it>
// A mouse-up line comes once the click has been handled, after every line
// that the click caused, so a test knows whether its click took.
// At exit (also when the display goes away), what each emulator received
// goes to DIR/<model>/ (see RigRecording.h), then the line "rig: recorded".

#include "rig/RigCatalogue.h"
#include "rig/RigRecording.h"
#include "rig/RigSequencerInstruments.h"
#include "support/InstrumentEmulator.h"
#include "support/TestCatalogue.h"

#include "app/FirmwareUpdater.h"
#include "app/MainComponent.h"
#include "app/QuitSignals.h"

#include <atomic>
#include <unistd.h>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

namespace
{
    /** One whole line at a time, whichever thread says it: the test reads
        the lines of several threads. */
    void say (const juce::String& line)
    {
        static std::mutex lock;
        const std::lock_guard<std::mutex> g (lock);
        std::cout << (line + "\n") << std::flush;
    }

    /** Reports what the window shows, for a test reading this process's
        output: every screen as it is shown (a screen may be left again
        before any poll would see it), and the labels on the visible one. */
    class ScreenReporter : public juce::Timer,
                           private juce::ComponentListener,
                           private juce::MouseListener
    {
    public:
        explicit ScreenReporter (FirmwareUpdater& a) : app (a)
        {
            for (auto* screen : app.mainWindow->getMainComponent().getChildren())
            {
                screen->addComponentListener (this);

                if (screen->isVisible())
                    shown (*screen);
            }

            juce::Desktop::getInstance().addGlobalMouseListener (this);
            startTimer (50);
        }

        ~ScreenReporter() override
        {
            juce::Desktop::getInstance().removeGlobalMouseListener (this);

            if (app.mainWindow != nullptr)
                for (auto* screen : app.mainWindow->getMainComponent().getChildren())
                    screen->removeComponentListener (this);
        }

        void timerCallback() override
        {
            if (current != nullptr && current->isVisible())
                reportLabels (*current);
        }

    private:
        // The desktop's listeners hear of a mouse-up after the component
        // clicked has handled it (a button has run its click), so whatever
        // the click changed is reported first.
        void mouseUp (const juce::MouseEvent& e) override
        {
            if (app.mainWindow == nullptr)
                return;

            if (current != nullptr && current->isVisible())
                reportLabels (*current);

            const auto at = app.mainWindow->getMainComponent().getLocalPoint (nullptr, e.getScreenPosition());
            say ("mouse up " + (current != nullptr ? current->getName() : juce::String ("-")) + " "
                 + juce::String (at.x) + " " + juce::String (at.y) + " "
                 + (e.eventComponent != nullptr ? e.eventComponent->getName() : juce::String ("-")));
        }

        void componentVisibilityChanged (juce::Component& screen) override
        {
            if (screen.isVisible())
                shown (screen);
        }

        void shown (juce::Component& screen)
        {
            current = &screen;
            labels.clear();
            lists.clear();
            buttons.clear();
            say ("screen " + screen.getName());
            reportLabels (screen);
        }

        void reportLabels (juce::Component& screen)
        {
            for (auto* child : screen.getChildren())
            {
                if (auto* label = dynamic_cast<juce::Label*> (child))
                {
                    const auto text = label->isVisible() ? label->getText().replace ("\n", "\\n") : juce::String ("<hidden>");

                    // Keyed by the label itself: some screens give two labels one name.
                    auto& last = labels[label];

                    if (text != last)
                    {
                        last = text;
                        say ("label " + screen.getName() + "/" + label->getName() + " " + text);
                    }
                }
                else if (auto* button = dynamic_cast<juce::Button*> (child))
                {
                    // Buttons are shown and enabled as a screen's state
                    // changes: a test clicks one only once it can take it.
                    const auto b = button->getBounds();
                    const auto text = juce::String (b.getX()) + " " + juce::String (b.getY()) + " "
                                    + juce::String (b.getWidth()) + " " + juce::String (b.getHeight())
                                    + (button->isVisible() ? " shown" : " hidden")
                                    + (button->isEnabled() ? " enabled" : " disabled");
                    auto& last = buttons[button];

                    if (text != last)
                    {
                        last = text;
                        say ("button " + screen.getName() + "/" + button->getButtonText() + " " + text);
                    }
                }
                else if (auto* list = dynamic_cast<juce::ListBox*> (child))
                {
                    // Lists fill in the background (a scan, a download): a
                    // test clicks a row only once it is there, and knows
                    // whether the click took.
                    const auto rows = list->getModel() != nullptr ? list->getModel()->getNumRows() : 0;
                    const auto text = "rows " + juce::String (rows) + " selected " + juce::String (list->getSelectedRow());
                    auto& last = lists[list];

                    if (text != last)
                    {
                        last = text;
                        say ("list " + screen.getName() + "/" + list->getName() + " " + text);
                    }
                }
            }
        }

        FirmwareUpdater& app;
        juce::Component* current = nullptr;
        std::map<const juce::Label*, juce::String> labels;
        std::map<const juce::ListBox*, juce::String> lists;
        std::map<const juce::Button*, juce::String> buttons;
    };

    /** Reports the keyboard focus: "focus <screen>/<control>" whenever the
        focused control changes. Looked at on every focus change and, since
        a screen change alone moves no focus, on a timer too. */
    class FocusReporter : private juce::FocusChangeListener,
                          private juce::Timer
    {
    public:
        explicit FocusReporter (FirmwareUpdater& a) : app (a)
        {
            juce::Desktop::getInstance().addFocusChangeListener (this);
            report();
            startTimer (20);
        }

        ~FocusReporter() override
        {
            juce::Desktop::getInstance().removeFocusChangeListener (this);
        }

    private:
        void globalFocusChanged (juce::Component*) override { report(); }
        void timerCallback() override                      { report(); }

        void report()
        {
            if (app.mainWindow == nullptr)
                return;

            juce::Component* screen = nullptr;

            for (auto* child : app.mainWindow->getMainComponent().getChildren())
                if (child->isVisible())
                    screen = child;

            if (screen == nullptr)
                return;

            auto* focused = juce::Component::getCurrentlyFocusedComponent();
            juce::String control ("none");

            if (focused != nullptr && focused != screen && screen->isParentOf (focused))
            {
                if (auto* button = dynamic_cast<juce::Button*> (focused))
                    control = button->getButtonText();
                else
                    control = focused->getName();
            }

            const auto line = "focus " + screen->getName() + "/" + control;

            if (line != last)
            {
                last = line;
                say (line);
            }
        }

        FirmwareUpdater& app;
        juce::String last;
    };

    /** Checks the command line; an empty text when it is sound, else the one
        line that says what is wrong with it. */
    juce::String findOptionProblem (const juce::StringArray& args)
    {
        const auto models = RigCatalogue::models();
        bool received = false;

        for (int i = 0; i < args.size(); ++i)
        {
            static const juce::StringArray flags { "--hold-archive", "--sequencer-instruments", "--subscribed-elsewhere" };
            static const juce::StringArray valued { "--received", "--instrument", "--hold-port", "--unplug-after-events",
                                                    "--cable-rate", "--stop-cable-after-bytes" };

            const auto& option = args[i];
            const auto takesValue = valued.contains (option);

            // The app's own options are the app's business.
            if (option == "--enable-tests" || option == "--test-only")
                continue;

            if (! takesValue && ! flags.contains (option))
                return "rig: unknown option \"" + option + "\" (known: --received DIR, --instrument MODEL[=PORT], "
                       "--hold-archive, --hold-port N, --sequencer-instruments, --unplug-after-events N, "
                       "--cable-rate N, --subscribed-elsewhere, --stop-cable-after-bytes N)";

            if (takesValue && i + 1 >= args.size())
                return "rig: " + option + " needs a value";

            if (option == "--received")
                received = true;

            if (option == "--instrument")
            {
                const auto model = args[i + 1].upToFirstOccurrenceOf ("=", false, false);

                if (! models.contains (model))
                    return "rig: --instrument " + args[i + 1] + ": no model \"" + model + "\" (known: "
                           + models.joinIntoString (", ") + ")";
            }

            if (takesValue)
                ++i;
        }

        if (! received)
            return "rig: --received DIR is required (where the emulators' recordings go)";

        return {};
    }
}

class RigApplication : public FirmwareUpdater
{
public:
    void initialise (const juce::String& commandLine) override
    {
        // Without a display, that is the one thing said (as by the app).
        if (! checkDesktopOrQuit())
            return;

        const auto args = getCommandLineParameterArray();

        if (const auto problem = findOptionProblem (args); problem.isNotEmpty())
        {
            std::cerr << problem << std::endl;
            setApplicationReturnValue (2);
            quit();
            return;
        }

        started = true;
        std::map<juce::String, juce::String> instruments;

        for (int i = 0; i < args.size(); ++i)
        {
            if (args[i] == "--received" && i + 1 < args.size())
                receivedFolder = juce::File (args[++i]);
            else if (args[i] == "--hold-archive")
                archiveHold = std::make_shared<LocalHttpServer::BodyHold>();
            else if (args[i] == "--hold-port" && i + 1 < args.size())
                holdPortAt = (size_t) args[++i].getIntValue();
            else if (args[i] == "--sequencer-instruments")
                onSequencer = true;
            else if (args[i] == "--unplug-after-events" && i + 1 < args.size())
                unplugAfterEvents = (juce::uint64) args[++i].getLargeIntValue();
            else if (args[i] == "--cable-rate" && i + 1 < args.size())
                cableRate = (unsigned int) args[++i].getIntValue();
            else if (args[i] == "--subscribed-elsewhere")
                subscribedElsewhere = true;
            else if (args[i] == "--stop-cable-after-bytes" && i + 1 < args.size())
                stopCableAfterBytes = (juce::uint64) args[++i].getLargeIntValue();
            else if (args[i] == "--instrument" && i + 1 < args.size())
            {
                const auto spec = args[++i];
                const auto model = spec.upToFirstOccurrenceOf ("=", false, false);
                const auto port = spec.contains ("=") ? spec.fromFirstOccurrenceOf ("=", false, false)
                                                      : RigCatalogue::firstConnectionString (model);
                instruments[model] = port;
            }
        }

        if (instruments.empty())
            for (auto& model : RigCatalogue::models())
                instruments[model] = RigCatalogue::firstConnectionString (model);

        say ("rig: pid " + juce::String ((int) ::getpid()));
        serveCatalogue();

        if (onSequencer)
            plugInSequencerInstruments (instruments);

        for (auto& [model, port] : instruments)
        {
            if (onSequencer)
                break;

            const auto protocol = model == "Solvane" ? InstrumentEmulator::Protocol::controlChange
                                                     : InstrumentEmulator::Protocol::systemExclusive;
            emulators.push_back ({ model, std::make_unique<InstrumentEmulator> (port, protocol) });
            say ("rig: " + model + " on port \"" + port + "\"");

            if (holdPortAt > 0)
            {
                emulators.back().second->onPiece = [this] (size_t n)
                {
                    if (n != holdPortAt)
                        return;

                    say ("rig: port held at message " + juce::String ((int) n));
                    waitForRelease ("release-port");
                };
            }
        }

        if (archiveHold != nullptr)
        {
            releaser = std::thread ([this]
            {
                if (archiveHold->waitUntilHeld (600000))
                    say ("rig: archive held");

                waitForRelease ("release-archive");
                archiveHold->release();
            });
        }

        setLastActBeforeAbruptExit ([this] { record(); });
        FirmwareUpdater::initialise (commandLine);
        reporter = std::make_unique<ScreenReporter> (*this);
        focusReporter = std::make_unique<FocusReporter> (*this);
    }

    void shutdown() override
    {
        focusReporter.reset();
        reporter.reset();

        // Refused at the start: nothing was set up, nothing is recorded, and
        // the refusal is the one line said.
        if (! started)
            return FirmwareUpdater::shutdown();

        say ("rig: shutting down");

        // The window goes first: it waits for a running update to finish.
        FirmwareUpdater::shutdown();
        record();

        ending = true;

        if (releaser.joinable())
        {
            archiveHold->release();
            releaser.join();
        }

        emulators.clear();
        catalogue.reset();
    }

    void systemRequestedQuit() override
    {
        say ("rig: quit asked");
        FirmwareUpdater::systemRequestedQuit();
    }

private:
    void record()
    {
        if (receivedFolder != juce::File())
            for (auto& [model, emulator] : emulators)
                RigRecording::write (*emulator, receivedFolder.getChildFile (RigCatalogue::stem (model)));

        if (! sequencerInstruments.isEmpty())
            say (sequencerInstruments.record (receivedFolder));

        say ("rig: recorded");
    }

    void plugInSequencerInstruments (const std::map<juce::String, juce::String>& instruments)
    {
        for (auto& [model, port] : instruments)
        {
            sequencerInstruments.plugIn (model, port, cableRate);
            say ("rig: " + model + " on sequencer port \"" + port + "\"");
        }

        if (unplugAfterEvents > 0)
            sequencerInstruments.unplugAfterEvents (unplugAfterEvents);

        if (subscribedElsewhere)
            say (sequencerInstruments.holdSubscribedElsewhere() ? "rig: ports subscribed by another program"
                                                                : "rig: another program could not subscribe to every port");

        if (stopCableAfterBytes > 0)
            sequencerInstruments.stopCablesAfterBytes (stopCableAfterBytes);
    }

    /** Waits (ten minutes at most) for the test to create the file in the
        received folder, or for the rig to end. */
    void waitForRelease (const juce::String& name)
    {
        const auto file = receivedFolder.getChildFile (name);

        for (int i = 0; i < 30000 && ! ending && ! file.exists(); ++i)
            juce::Thread::sleep (20);
    }

    void serveCatalogue()
    {
        // The coordinator reads the index on every reset; the catalogue
        // keeps every index text it gave out alive until it goes.
        catalogue = std::make_unique<TestCatalogue>();
        catalogue->holdArchives (archiveHold);
        RigCatalogue::publishAll (*catalogue);
        catalogue->install();
        say ("rig: catalogue at " + catalogue->getServer().url (""));
    }

    juce::File receivedFolder;
    std::shared_ptr<LocalHttpServer::BodyHold> archiveHold;
    size_t holdPortAt = 0;
    std::atomic<bool> ending { false };
    std::thread releaser;
    std::unique_ptr<TestCatalogue> catalogue;
    std::vector<std::pair<juce::String, std::unique_ptr<InstrumentEmulator>>> emulators;
    bool onSequencer = false;
    juce::uint64 unplugAfterEvents = 0;
    unsigned int cableRate = 0;
    bool subscribedElsewhere = false;
    juce::uint64 stopCableAfterBytes = 0;
    RigSequencerInstruments sequencerInstruments;
    std::unique_ptr<ScreenReporter> reporter;
    std::unique_ptr<FocusReporter> focusReporter;
    bool started = false;
};

START_APPLICATION_WITH_QUIT_SIGNALS_BLOCKED (RigApplication)

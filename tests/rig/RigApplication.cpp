// The test rig: the real application with a catalogue of all four models
// served on 127.0.0.1 and instrument emulators in place of a MIDI system.
// Never installed; the window tests start it in another process.
//
//   "Orvik Firmware Updater Test Rig" --received DIR
//        [--instrument MODEL[=PORT NAME]]...   (default: every model, on its
//                                               first connection string)
//
// On standard output, one line for every change of the visible screen and
// of every label on it:
//   screen <component name>
//   label <screen>/<label component name> <text, line feeds as \n>
//   list <screen>/<list component name> rows <N> selected <row, -1 for none>
// At exit, what each emulator received goes to DIR/<model>/ (see
// RigRecording.h), then the line "rig: recorded".

#include "rig/RigCatalogue.h"
#include "rig/RigRecording.h"
#include "support/InstrumentEmulator.h"
#include "support/TestCatalogue.h"

#include "ui/FirmwareUpdater.h"
#include "ui/MainComponent.h"

#include <iostream>
#include <map>

namespace
{
    void say (const juce::String& line)
    {
        std::cout << line << std::endl;
    }

    /** Reports what the window shows, for a test reading this process's
        output: every screen as it is shown (a screen may be left again
        before any poll would see it), and the labels on the visible one. */
    class ScreenReporter : public juce::Timer,
                           private juce::ComponentListener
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

            startTimer (50);
        }

        ~ScreenReporter() override
        {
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
    };
}

class RigApplication : public FirmwareUpdater
{
public:
    void initialise (const juce::String& commandLine) override
    {
        if (! checkDesktopOrQuit())
            return;

        const auto args = getCommandLineParameterArray();
        std::map<juce::String, juce::String> instruments;

        for (int i = 0; i < args.size(); ++i)
        {
            if (args[i] == "--received" && i + 1 < args.size())
                receivedFolder = juce::File (args[++i]);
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

        serveCatalogue();

        for (auto& [model, port] : instruments)
        {
            const auto protocol = model == "Solvane" ? InstrumentEmulator::Protocol::controlChange
                                                     : InstrumentEmulator::Protocol::systemExclusive;
            emulators.push_back ({ model, std::make_unique<InstrumentEmulator> (port, protocol) });
            say ("rig: " + model + " on port \"" + port + "\"");
        }

        FirmwareUpdater::initialise (commandLine);
        reporter = std::make_unique<ScreenReporter> (*this);
    }

    void shutdown() override
    {
        reporter.reset();

        // The window goes first: it waits for a running update to finish.
        FirmwareUpdater::shutdown();

        if (receivedFolder != juce::File())
            for (auto& [model, emulator] : emulators)
                RigRecording::write (*emulator, receivedFolder.getChildFile (RigCatalogue::stem (model)));

        emulators.clear();
        catalogue.reset();
        say ("rig: recorded");
    }

private:
    void serveCatalogue()
    {
        // The coordinator reads the index on every reset; the catalogue
        // keeps every index text it gave out alive until it goes.
        catalogue = std::make_unique<TestCatalogue>();
        RigCatalogue::publishAll (*catalogue);
        catalogue->install();
        say ("rig: catalogue at " + catalogue->getServer().url (""));
    }

    juce::File receivedFolder;
    std::unique_ptr<TestCatalogue> catalogue;
    std::vector<std::pair<juce::String, std::unique_ptr<InstrumentEmulator>>> emulators;
    std::unique_ptr<ScreenReporter> reporter;
};

START_JUCE_APPLICATION (RigApplication)

#pragma once

#include "catalogue/FirmwareRepo.h"
#include "engine/DisplaySleepAssertion.h"
#include "engine/FirmwareManager.h"
#include "engine/handlers/FirmwareHandler.h"
#include "support/TempFolder.h"
#include "ui/ViewController.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

/** Helpers for the screens' in-process tests: a catalogue of our own, an
    engine whose progress records the test sets, a navigation that records
    what the screens ask of it, and access to a screen's children by their
    component names. */
namespace ScreenTest
{
    /** A two-model catalogue on local files, installed as the built-in index
        for the fixture's lifetime, so that no test reaches the network. */
    class Catalogue
    {
    public:
        Catalogue()
        {
            auto solvane = folder.write ("solvane.json", R"({ "versions": [
                { "version": "1.2.3", "description": "Notes.", "url": "file:///nowhere/s.zip", "md5": "x", "files": ["a.syx"] } ] })");
            auto dunmere = folder.write ("dunmere.json", R"({ "versions": [ { "version": "2.0", "description": "D." } ] })");

            index = (R"({ "devices": [
                { "name": "Solvane", "conn_strings": ["Orvik Solvane"], "url": ")" + juce::URL (solvane).toString (false) + R"(" },
                { "name": "Dunmere", "conn_strings": ["Orvik Dunmere"], "url": ")" + juce::URL (dunmere).toString (false) + R"(" } ] })")
                        .toStdString();

            saved = INDEX_FILE;
            INDEX_FILE = index.c_str();
        }

        ~Catalogue() { INDEX_FILE = saved; }

    private:
        TempFolder folder;
        std::string index;
        const char* saved = nullptr;
    };

    /** A handler whose published progress the test writes. */
    class FakeHandler : public FirmwareHandler
    {
    public:
        void handleFiles (juce::File, FirmwareVersion) override {}
        StageProgress getProgress() override { return progress; }
        void prepare (FirmwareDevice, juce::String) override {}

        StageProgress progress;
    };

    class FakeAssertion : public DisplaySleepAssertion
    {
    public:
        int32_t create() override { return 0; }
        int32_t release() override { return 0; }
    };

    /** Selects a Solvane update and puts a fake handler in the engine; the
        test then sets the three progress records the report is made of. */
    class Engine
    {
    public:
        explicit Engine (FirmwareManager& m) : manager (m)
        {
            handler = new FakeHandler();
            manager.pimpl->solvaneHandler.reset (handler);
            manager.pimpl->displaySleep = std::make_unique<FakeAssertion>();
            manager.pimpl->selectedInstrument = "Solvane";
            manager.pimpl->selectedVersion = "1.2.3";
            manager.pimpl->selectedMidiDevice = "Orvik Solvane";
        }

        void download (int32_t done, int32_t total, int32_t error = 0)
        {
            manager.pimpl->repo->pimpl->state.store ({ error == 0, 1, done, total, error });
        }

        void send (SenderProgress s) { manager.pimpl->connector->pimpl->progress.store (s); }
        void handlerStage (StageProgress s) { handler->progress = s; }

        void idle()
        {
            manager.pimpl->repo->pimpl->state.store (StageProgress {});
            send ({});
            handlerStage ({});
        }

        FirmwareManager& manager;
        FakeHandler* handler = nullptr;
    };

    /** The navigation, recorded. */
    class Navigation : public ViewController
    {
    public:
        void showView (juce::String name) override { calls.push_back ("show " + name); if (onCall) onCall(); }
        void goBack (int count) override { calls.push_back ("back " + juce::String (count)); if (onCall) onCall(); }

        std::vector<juce::String> calls;
        std::function<void()> onCall;
    };

    template <typename Child = juce::Component>
    Child& child (const juce::Component& screen, const juce::String& name)
    {
        for (auto* c : screen.getChildren())
            if (c->getName() == name)
                if (auto* typed = dynamic_cast<Child*> (c))
                    return *typed;

        throw std::runtime_error (("no child " + name).toStdString());
    }

    inline juce::String text (const juce::Component& screen, const juce::String& name)
    {
        return child<juce::Label> (screen, name).getText();
    }

    inline juce::Image snapshot (juce::Component& screen)
    {
        return screen.createComponentSnapshot (screen.getLocalBounds(), true, 1.0f);
    }
}

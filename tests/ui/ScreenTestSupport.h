#pragma once

#include "engine/FirmwareManager.h"
#include "engine/handlers/FirmwareHandler.h"
#include "engine/midi/VirtualMidiPort.h"
#include "support/TestCatalogue.h"
#include "app/MainComponent.h"
#include "ui/View.h"
#include "ui/ViewController.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

/** The fixture of the screens' in-process tests: the catalogue they run
    over, a whole window over it with virtual MIDI ports, an engine whose
    progress the test sets, a navigation that records what a screen asks of
    it, and ways to press, find and render what a screen shows.

    Compiled into the screens' tests only: the support library is also linked
    by the engine's tests, which know nothing of the screens. Use it on the
    message thread (the test's). */
namespace ScreenTest
{
    /** Every model with three releases: "1.0" (firstNotes), "1.1" with no
        description, "2.0" (thirdNotes); none can be downloaded. */
    constexpr const char* firstNotes = "The first release.";
    constexpr const char* thirdNotes = "Faster start-up.\nFixes the display.";

    /** The screens' catalogue, installed as the built-in index for its
        lifetime so that no test reaches the network: the Solvane, the
        Dunmere, the Kestrin-8 and the Aurelin, in that order, under the port
        names of TestCatalogue::portNamesOf. With unreadable lists the models
        are listed but their releases cannot be read, as when the catalogue
        host is down. */
    class Catalogue : public TestCatalogue
    {
    public:
        enum class Releases { three, unreadable };

        explicit Catalogue (Releases = Releases::three);
    };

    //==============================================================================
    /** The whole window's content, a MainComponent, over the Catalogue, with
        in-process virtual MIDI ports that the test plugs in and out.

        - Ports plugged in before the MainComponent is built are there for its
          first scan. The connector scans on its own only every second; scan()
          makes it scan now.
        - A reset loads the catalogue again; loads() counts those loads.
        - The MainComponent goes first when the rig goes, then the ports and
          the catalogue. */
    class Rig
    {
    public:
        explicit Rig (const std::vector<juce::String>& portNames = {});
        ~Rig();

        MainComponent& main() { return *mainComponent; }
        FirmwareManager& manager() { return *mainComponent->firmwareManager; }
        FirmwareManager::Pimpl& state() { return *mainComponent->firmwareManager->pimpl; }

        /** Creates a virtual output of that name (listed after those already there). */
        void plug (const juce::String& name);
        void unplug (const juce::String& name);

        /** The current connector scans the outputs now. */
        void scan();

        /** Scans now and waits for the start screen to drop its spinner. */
        bool becomeReady();

        /** The current connector scans only when scan() is called (a reset
            builds a new connector, which scans on its own again). */
        void holdScans();

        /** How many times the catalogue has been loaded (its first model's list fetched). */
        int loads();

        /** The first visible screen in child order, or null. */
        juce::Component* visibleScreen() const;
        juce::String visibleScreenName() const;
        int visibleScreenCount() const;

    private:
        struct IgnoreInput : juce::MidiInputCallback
        {
            void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override {}
        };

        Catalogue catalogue;
        IgnoreInput ignoreInput;
        std::map<juce::String, std::unique_ptr<VirtualMidiPort>> ports;
        std::unique_ptr<MainComponent> mainComponent;

        JUCE_DECLARE_NON_COPYABLE (Rig)
    };

    //==============================================================================
    /** A handler whose published progress the test writes. */
    class FakeHandler : public FirmwareHandler
    {
    public:
        void handleFiles (juce::File, FirmwareVersion) override {}
        StageProgress getProgress() override { return progress; }
        void prepare (FirmwareDevice, juce::String) override {}

        StageProgress progress;
    };

    /** Selects a Solvane update (of a release the catalogue does not list)
        and puts a fake handler and display request in the engine; the test
        then sets the three progress records the report is made of. */
    class Engine
    {
    public:
        explicit Engine (FirmwareManager&);

        void download (int32_t done, int32_t total, int32_t error = 0);
        void send (SenderProgress);
        void handlerStage (StageProgress);

        /** Every record back to "nothing running". */
        void idle();

        FirmwareManager& manager;
        FakeHandler* handler = nullptr;
    };

    /** The navigation, recorded as "show <name>" and "back <count>". */
    class Navigation : public ViewController
    {
    public:
        void showView (juce::String name) override;
        void goBack (int count) override;

        std::vector<juce::String> calls;

        /** Runs after each call is recorded. */
        std::function<void()> onCall;
    };

    //==============================================================================
    /** Presses the button as a user would (the click arrives as a message)
        and delivers messages until the condition holds. */
    bool click (juce::Button&, const std::function<bool()>& until, int timeoutMs = 3000);

    /** Presses the button and delivers what it posts, for a click that is
        expected to change nothing. */
    void click (juce::Button&);

    /** The child of that component name and type, or null. */
    template <typename Type = juce::Component>
    Type* find (const juce::Component& parent, const juce::String& name)
    {
        for (auto* c : parent.getChildren())
            if (c->getName() == name)
                if (auto* typed = dynamic_cast<Type*> (c))
                    return typed;

        return nullptr;
    }

    /** The child of that component name and type; throws when there is none. */
    template <typename Type = juce::Component>
    Type& child (const juce::Component& parent, const juce::String& name)
    {
        if (auto* found = find<Type> (parent, name))
            return *found;

        throw std::runtime_error (("no child " + name).toStdString());
    }

    /** The text of the label of that component name. */
    juce::String text (const juce::Component& screen, const juce::String& name);

    /** The component as it paints, at one pixel per point. */
    juce::Image snapshot (juce::Component&);

    juce::uint32 pixel (const juce::Image&, int x, int y);

    /** The number of rows the list box itself holds (as of its last update). */
    int listedRows (juce::ListBox&);

    /** How many times the component asks to be repainted while the action runs. */
    int repaintsDuring (juce::Component&, const std::function<void()>& action);

    /** Points this process at an X server of its own (an Xvfb ended with
        the process), with the window manager's atoms made, for tests that
        need the keyboard focus: on a server shared with other tests run at
        the same time, their windows take the focus (JUCE then drops the
        focused control) and their windows vanish under a query of this
        process (an X error, which ends a test program). Call it before
        anything connects to the display. False when JUCE had already
        connected to another display, or no server could be started. */
    bool useDisplayOfItsOwn();

    /** Whether the coordinator polls the screen. */
    bool isRegistered (FirmwareManager&, View*);
}

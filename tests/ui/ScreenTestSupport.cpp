/*
 * Implements the helpers the screen tests share: a Catalogue that publishes or lists releases for
 * four models, a Rig that owns virtual MIDI ports and a MainComponent, an Engine that writes fake
 * stage progress straight into a FirmwareManager's internals, and a Navigation that records each
 * view call as text. Free functions click buttons and pump messages, read labels, take snapshots
 * and sample pixels, count list rows and count repaint requests. Engine writes into the manager's
 * pimpl, so tests build it before they poll a screen.
 */
#include "ScreenTestSupport.h"

#include "catalogue/FirmwareRepo.h"
#include "engine/midi/MidiSystem.h"
#include "support/FakeDisplaySleepAssertion.h"
#include "support/MessagePump.h"
#include "ui/screens/ConnectedDeviceViewComponent.h"

#include <algorithm>

namespace ScreenTest
{
    namespace
    {
        TestCatalogue::Release release (const char* version, const char* description, const char* url)
        {
            // Listed as they are: nothing is served for them, and the digest is never checked.
            TestCatalogue::Release r (version, {}, {}, { "a.syx" }, "x");
            // Only the notes and download link differ between the listed releases.
            r.description = description;
            r.url = url;
            return r;
        }
    }

    Catalogue::Catalogue (Releases releases)
    {
        for (auto* model : { "Solvane", "Dunmere", "Kestrin-8", "Aurelin" })
        {
            if (releases == Releases::three)
                publish (model, { release ("1.0", firstNotes, "file:///nowhere/a.zip"),
                                  release ("1.1", "", "file:///nowhere/b.zip"),
                                  release ("2.0", thirdNotes, "file:///nowhere/c.zip") });
            else
                listAt (model, "file:///nowhere/" + juce::String (model) + ".json");
        }

        install();
    }

    //==============================================================================
    Rig::Rig (const std::vector<juce::String>& portNames)
    {
        // The ports exist before the MainComponent is built.
        for (auto& name : portNames)
            plug (name);

        mainComponent = std::make_unique<MainComponent>();
    }

    Rig::~Rig()
    {
        // The component is destroyed before the ports it may use are dropped.
        mainComponent.reset();
        ports.clear();
    }

    void Rig::plug (const juce::String& name)
    {
        // Plugging a name that is already present replaces its port in the map.
        ports[name] = MidiSystem::createVirtualPort (name, &ignoreInput);
    }

    void Rig::unplug (const juce::String& name)
    {
        ports.erase (name);
    }

    void Rig::scan()
    {
        // Runs a port scan now instead of waiting for the connector's timer.
        state().connector->pimpl->scanPorts();
    }

    bool Rig::becomeReady()
    {
        scan();
        auto& start = *mainComponent->connectedDeviceView;
        // Ready means the start screen's spinner has hidden, waited for at most ten seconds.
        return MessagePump::runUntil ([&] { return ! start.spinner->isVisible(); }, 10000);
    }

    void Rig::holdScans()
    {
        // Stops the connector's timer, so that only explicit scan() calls look for ports.
        state().connector->pimpl->stopTimer();
    }

    int Rig::loads()
    {
        // Counts how many requests the catalogue's server received for the Solvane listing path.
        const auto requests = catalogue.getServer().getRequests();
        return (int) std::count (requests.begin(), requests.end(), catalogue.listPath ("Solvane"));
    }

    juce::Component* Rig::visibleScreen() const
    {
        // Returns the first visible child; visibleScreenCount shows whether more than one is
        // showing.
        for (auto* screen : mainComponent->getChildren())
            if (screen->isVisible())
                return screen;

        return nullptr;
    }

    juce::String Rig::visibleScreenName() const
    {
        auto* screen = visibleScreen();
        return screen != nullptr ? screen->getName() : juce::String ("<none>");
    }

    int Rig::visibleScreenCount() const
    {
        const auto& screens = mainComponent->getChildren();
        return (int) std::count_if (screens.begin(), screens.end(), [] (auto* s) { return s->isVisible(); });
    }

    //==============================================================================
    Engine::Engine (FirmwareManager& m)
        : manager (m)
    {
        // The manager takes ownership of the fake handler; Engine keeps the raw pointer to set its
        // progress later, and it stays valid while the manager holds it.
        handler = new FakeHandler();
        manager.pimpl->solvaneHandler.reset (handler);
        manager.pimpl->displaySleep = std::make_unique<FakeDisplaySleepAssertion>();
        manager.pimpl->selectedInstrument = "Solvane";
        manager.pimpl->selectedVersion = "1.2.3";
        manager.pimpl->selectedMidiDevice = "Orvik Solvane";
    }

    void Engine::download (int32_t done, int32_t total, int32_t error)
    {
        // The first field written is true only when error is zero.
        manager.pimpl->repo->pimpl->state.store ({ error == 0, 1, done, total, error });
    }

    void Engine::send (SenderProgress s)
    {
        manager.pimpl->connector->pimpl->progress.store (s);
    }

    void Engine::handlerStage (StageProgress s)
    {
        handler->progress = s;
    }

    void Engine::idle()
    {
        // Clears all three sources of progress: the repo state, the sender progress and the
        // handler stage.
        manager.pimpl->repo->pimpl->state.store (StageProgress {});
        send ({});
        handlerStage ({});
    }

    //==============================================================================
    void Navigation::showView (juce::String name)
    {
        // Calls are kept as text such as "show ProgressPanel" or "back 1", so tests can compare
        // whole sequences.
        calls.push_back ("show " + name);

        // onCall runs after the call is recorded, so it already sees it in the list.
        if (onCall)
            onCall();
    }

    void Navigation::goBack (int count)
    {
        calls.push_back ("back " + juce::String (count));

        if (onCall)
            onCall();
    }

    //==============================================================================
    bool click (juce::Button& button, const std::function<bool()>& until, int timeoutMs)
    {
        button.triggerClick();
        return MessagePump::runUntil (until, timeoutMs);
    }

    void click (juce::Button& button)
    {
        button.triggerClick();
        // With no condition to wait on, this pumps messages for a fixed 50 ms.
        MessagePump::runFor (50);
    }

    juce::String text (const juce::Component& screen, const juce::String& name)
    {
        return child<juce::Label> (screen, name).getText();
    }

    juce::Image snapshot (juce::Component& component)
    {
        return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    }

    juce::uint32 pixel (const juce::Image& image, int x, int y)
    {
        return image.getPixelAt (x, y).getARGB();
    }

    int listedRows (juce::ListBox& list)
    {
        // The row count is the content height divided by the row height, rounded down.
        return list.getViewport()->getViewedComponent()->getHeight() / list.getRowHeight();
    }

    int repaintsDuring (juce::Component& component, const std::function<void()>& action)
    {
        // Every repaint request reaches the component's cached image, which
        // the component owns while it is installed.
        struct Recorder : juce::CachedComponentImage
        {
            void paint (juce::Graphics&) override {}
            bool invalidateAll() override { ++invalidations; return true; }
            bool invalidate (const juce::Rectangle<int>&) override { ++invalidations; return true; }
            void releaseResources() override {}

            int invalidations = 0;
        };

        auto* recorder = new Recorder();
        component.setCachedComponentImage (recorder);
        // The count is reset after installing, in case installing the recorder itself requests a
        // repaint.
        recorder->invalidations = 0;

        action();

        // The count is read before uninstalling, because replacing the cached image disposes of
        // the recorder.
        const auto invalidations = recorder->invalidations;
        component.setCachedComponentImage (nullptr);
        return invalidations;
    }

    bool isRegistered (FirmwareManager& manager, View* view)
    {
        auto& views = manager.pimpl->views;
        // True only when the view appears in the manager's views list.
        return std::find (views.begin(), views.end(), view) != views.end();
    }
}

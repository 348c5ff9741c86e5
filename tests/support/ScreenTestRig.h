#pragma once

#include "catalogue/FirmwareRepo.h"
#include "engine/FirmwareManager.h"
#include "engine/midi/MidiSystem.h"
#include "support/LocalHttpServer.h"
#include "support/MessagePump.h"
#include "ui/MainComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

/** The whole window's content, a MainComponent, over a catalogue of the
    test's own served on the loopback, with in-process virtual MIDI ports that
    the test plugs in and out.

    - The catalogue lists the four models with one release each, under the
      port names of models() (the built-in index's for the Solvane and the
      Dunmere). INDEX_FILE points at it for the rig's lifetime, so a reset
      loads it again; loads() counts those loads.
    - Ports plugged in before the MainComponent is built are there for its
      first scan. The connector scans on its own only every second; scan()
      makes it scan now.
    - Use it on the message thread (the test's). The MainComponent goes
      first when the rig goes, then the ports and the catalogue.

    Header-only: the support library is also linked by the engine's tests,
    which know nothing of the screens. */
class ScreenTestRig
{
public:
    struct Model
    {
        juce::String name;
        std::vector<juce::String> connStrings;
    };

    /** The catalogue's models, in index order. */
    static std::vector<Model> models()
    {
        return { { "Solvane",   { "Orvik Solvane Orvik Music, Inc.", "Orvik Solvane" } },
                 { "Dunmere",   { "Orvik Dunmere Orvik Music, Inc.", "Orvik Dunmere Updater", "Orvik Dunmere" } },
                 { "Kestrin-8", { "Orvik Kestrin-8 Orvik Music, Inc.", "Orvik Kestrin-8" } },
                 { "Aurelin",   { "Orvik Aurelin Orvik Music, Inc.", "Orvik Aurelin" } } };
    }

    explicit ScreenTestRig (const std::vector<juce::String>& portNames = {})
    {
        juce::Array<juce::var> devices;

        for (auto& model : models())
        {
            const auto path = listPath (model.name);
            server.serve (path, R"({ "versions": [ { "version": "1.0", "description": "First.",
                                     "url": "http://127.0.0.1:1/none.zip", "md5": "x", "files": ["a.syx"] } ] })");

            juce::Array<juce::var> conn;

            for (auto& c : model.connStrings)
                conn.add (c);

            auto* device = new juce::DynamicObject();
            device->setProperty ("name", model.name);
            device->setProperty ("conn_strings", conn);
            device->setProperty ("url", server.url (path));
            devices.add (juce::var (device));
        }

        auto* root = new juce::DynamicObject();
        root->setProperty ("devices", devices);
        index = juce::JSON::toString (juce::var (root)).toStdString();

        savedIndex = INDEX_FILE;
        INDEX_FILE = index.c_str();

        for (auto& name : portNames)
            plug (name);

        mainComponent = std::make_unique<MainComponent>();
    }

    ~ScreenTestRig()
    {
        mainComponent.reset();
        ports.clear();
        INDEX_FILE = savedIndex;
    }

    MainComponent& main() { return *mainComponent; }
    FirmwareManager& manager() { return *mainComponent->firmwareManager; }
    FirmwareManager::Pimpl& state() { return *mainComponent->firmwareManager->pimpl; }

    /** Creates a virtual output of that name (listed after those already there). */
    void plug (const juce::String& name)
    {
        ports[name] = MidiSystem::createVirtualPort (name, &ignoreInput);
    }

    void unplug (const juce::String& name) { ports.erase (name); }

    /** The current connector scans the outputs now. */
    void scan() { state().connector->pimpl->scanPorts(); }

    /** The current connector scans only when scan() is called (a reset
        builds a new connector, which scans on its own again). */
    void holdScans() { state().connector->pimpl->stopTimer(); }

    /** How many times the catalogue has been loaded (its first model's list fetched). */
    int loads() const
    {
        const auto requests = server.getRequests();
        const auto path = listPath (models().front().name);
        return (int) std::count (requests.begin(), requests.end(), path);
    }

    /** The first visible screen in child order, or null. */
    juce::Component* visibleScreen() const
    {
        for (auto* child : mainComponent->getChildren())
            if (child->isVisible())
                return child;

        return nullptr;
    }

    juce::String visibleScreenName() const
    {
        auto* screen = visibleScreen();
        return screen != nullptr ? screen->getName() : juce::String ("<none>");
    }

    int visibleScreenCount() const
    {
        const auto& children = mainComponent->getChildren();
        return (int) std::count_if (children.begin(), children.end(), [] (auto* c) { return c->isVisible(); });
    }

    /** Presses the button as a user would (the click arrives as a message)
        and delivers messages until the condition holds. */
    static bool click (juce::Button& button, const std::function<bool()>& until, int timeoutMs = 3000)
    {
        button.triggerClick();
        return MessagePump::runUntil (until, timeoutMs);
    }

    /** The child of that component name, or null. */
    template <typename Type = juce::Component>
    static Type* find (juce::Component& parent, const juce::String& name)
    {
        for (auto* child : parent.getChildren())
            if (child->getName() == name)
                return dynamic_cast<Type*> (child);

        return nullptr;
    }

    /** The component as it paints, at one pixel per point. */
    static juce::Image render (juce::Component& component)
    {
        return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    }

    static juce::uint32 pixel (const juce::Image& image, int x, int y)
    {
        return image.getPixelAt (x, y).getARGB();
    }

private:
    static juce::String listPath (const juce::String& model)
    {
        return "/" + model.toLowerCase().removeCharacters ("-") + ".json";
    }

    struct IgnoreInput : juce::MidiInputCallback
    {
        void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override {}
    };

    LocalHttpServer server;
    std::string index;
    const char* savedIndex = nullptr;
    IgnoreInput ignoreInput;
    std::map<juce::String, std::unique_ptr<VirtualMidiPort>> ports;
    std::unique_ptr<MainComponent> mainComponent;

    JUCE_DECLARE_NON_COPYABLE (ScreenTestRig)
};

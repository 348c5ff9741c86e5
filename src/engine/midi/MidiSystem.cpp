#include "engine/midi/MidiSystem.h"

#include "engine/midi/AlsaErrorHandler.h"
#include "engine/midi/JuceMidiOutputPort.h"
#include "engine/midi/VirtualMidiEndpoint.h"
#include "engine/midi/VirtualMidiOutput.h"

#include <vector>

namespace
{
    /** The virtual ports of the process, in creation order. Held weakly: a
        port's owner decides its lifetime, and a closed or destroyed port is
        simply no longer found. */
    struct VirtualPortRegistry
    {
        juce::CriticalSection lock;
        std::vector<std::weak_ptr<VirtualMidiEndpoint>> endpoints;
        juce::int64 nextNumber = 1;

        static VirtualPortRegistry& get()
        {
            static VirtualPortRegistry instance;
            return instance;
        }

        // Caller holds lock.
        std::vector<std::shared_ptr<VirtualMidiEndpoint>> liveEndpoints()
        {
            std::vector<std::shared_ptr<VirtualMidiEndpoint>> live;

            for (auto it = endpoints.begin(); it != endpoints.end();)
            {
                auto ep = it->lock();

                if (ep == nullptr || ! ep->isOpen())
                {
                    it = endpoints.erase (it);
                    continue;
                }

                live.push_back (std::move (ep));
                ++it;
            }

            return live;
        }
    };

    // Virtual identifiers carry a prefix that no MIDI system's identifier
    // has, so that they are never sent to the system to open.
    const juce::String virtualPrefix ("orvik-virtual:");
}

juce::Array<juce::MidiDeviceInfo> MidiSystem::getAvailableOutputs()
{
    AlsaErrorHandler::install();
    auto outputs = juce::MidiOutput::getAvailableDevices();

    auto& registry = VirtualPortRegistry::get();
    const juce::ScopedLock sl (registry.lock);

    for (auto& ep : registry.liveEndpoints())
        outputs.add (ep->getDeviceInfo());

    return outputs;
}

std::unique_ptr<MidiOutputPort> MidiSystem::openOutput (const juce::String& identifier)
{
    if (identifier.isEmpty())
        return {};

    if (identifier.startsWith (virtualPrefix))
    {
        auto& registry = VirtualPortRegistry::get();
        const juce::ScopedLock sl (registry.lock);

        for (auto& ep : registry.liveEndpoints())
            if (ep->getDeviceInfo().identifier == identifier)
                return std::make_unique<VirtualMidiOutput> (ep);

        return {};
    }

    AlsaErrorHandler::install();

    if (auto output = juce::MidiOutput::openDevice (identifier))
        return std::make_unique<JuceMidiOutputPort> (std::move (output));

    return {};
}

std::unique_ptr<VirtualMidiPort> MidiSystem::createVirtualPort (const juce::String& name,
                                                                juce::MidiInputCallback* callback)
{
    auto& registry = VirtualPortRegistry::get();
    const juce::ScopedLock sl (registry.lock);

    auto endpoint = std::make_shared<VirtualMidiEndpoint> (name, virtualPrefix + juce::String (registry.nextNumber++),
                                                           callback);
    registry.endpoints.push_back (endpoint);

    return std::unique_ptr<VirtualMidiPort> (new VirtualMidiPort (std::move (endpoint)));
}

#include "engine/midi/MidiSystem.h"

#include "engine/midi/AlsaErrorHandler.h"
#include "engine/midi/AlsaSequencer.h"
#include "engine/midi/AlsaSequencerOutput.h"
#include "engine/midi/CableRateOutput.h"
#include "engine/midi/DriverBufferReport.h"
#include "engine/midi/JuceMidiOutputPort.h"
#include "engine/midi/RawMidiOutput.h"
#include "engine/midi/VirtualMidiEndpoint.h"
#include "engine/midi/VirtualMidiOutput.h"

#include <iostream>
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

juce::Array<juce::MidiDeviceInfo> MidiSystem::getSystemOutputs()
{
   #if JUCE_LINUX
    // Through the app's one sequencer client: JUCE would open and close a
    // client of its own at every scan, which every other MIDI program on the
    // desktop is told about.
    if (auto client = AlsaSequencer::get())
        return client->listOutputs();

    return {};
   #else
    return juce::MidiOutput::getAvailableDevices();
   #endif
}

std::unique_ptr<MidiOutputPort> MidiSystem::openSystemOutput (const juce::String& identifier)
{
   #if JUCE_LINUX
    // JUCE's output turns System Exclusive sent in pieces into empty events;
    // ours passes every byte (see AlsaSequencerOutput).
    const auto address = AlsaSequencer::parseIdentifier (identifier);

    if (! address.has_value())
        return {};

    // A missing sequencer has been said once already, by the error handler.
    auto client = AlsaSequencer::get();

    if (client == nullptr)
        return {};

    AlsaSequencer::PortFacts facts;

    if (const auto error = client->describePort (*address, facts); error < 0)
    {
        std::cout << ("ERROR: cannot open the MIDI port " + identifier + ": " + snd_strerror (error)) << std::endl;
        return {};
    }

    if (facts.kernelClient && facts.card >= 0)
        return openDriverOutput (client, facts, identifier);

    return AlsaSequencerOutput::open (client, facts);
   #else
    if (auto output = juce::MidiOutput::openDevice (identifier))
        return std::make_unique<JuceMidiOutputPort> (std::move (output));

    return {};
   #endif
}

#if JUCE_LINUX
std::unique_ptr<MidiOutputPort> MidiSystem::openDriverOutput (const std::shared_ptr<AlsaSequencer>& client,
                                                              const AlsaSequencer::PortFacts& facts,
                                                              const juce::String& identifier)
{
    // A driver's sequencer port drops what its MIDI device's buffer cannot
    // take (see RawMidiOutput), so the device itself is written when it can
    // be opened. The kernel numbers a card's ports device * 32 + subdevice.
    const auto device = facts.address.port / 32, subdevice = facts.address.port % 32;
    int error = 0;

    if (auto raw = RawMidiOutput::open (facts.card, device, subdevice, { facts.name, identifier }, &error))
        return raw;

    // Held by someone (most often the bridge itself, open for a program that
    // holds the port subscribed), or no such device: through the sequencer,
    // at a pace no slower a cable than a DIN one can carry.
    std::cout << ("NOTE: the MIDI device " + RawMidiOutput::deviceName (facts.card, device, subdevice) + " of \""
                  + facts.name + "\" cannot be opened (" + snd_strerror (error)
                  + "); sending through the sequencer at " + juce::String (CableRateOutput::dinBytesPerSecond)
                  + " bytes a second, the most a 5-pin DIN cable carries")
              << std::endl;

    auto output = AlsaSequencerOutput::open (client, facts);

    if (output == nullptr)
        return {};

    // The bridge's buffer is watched through the kernel's report on the
    // device, open now that the output is subscribed to the port.
    auto paced = std::make_unique<CableRateOutput> (std::move (output), CableRateOutput::dinBytesPerSecond,
                                                    [card = facts.card, device, subdevice]
                                                    {
                                                        return DriverBufferReport::read (card, device, subdevice);
                                                    });

    if (! paced->seesTheBuffer())
        std::cout << ("WARNING: what the MIDI device " + RawMidiOutput::deviceName (facts.card, device, subdevice)
                      + " still holds cannot be read (" + DriverBufferReport::path (facts.card, device)
                      + "): should its cable stop, the kernel would drop the rest unnoticed")
                  << std::endl;

    return paced;
}
#endif

void MidiSystem::shutdown()
{
   #if JUCE_LINUX
    AlsaSequencer::shutdown();
   #endif
}

juce::Array<juce::MidiDeviceInfo> MidiSystem::getAvailableOutputs()
{
    AlsaErrorHandler::install();
    auto outputs = getSystemOutputs();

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
    return openSystemOutput (identifier);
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

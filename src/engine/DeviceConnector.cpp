/*
 * Implements DeviceConnector over its Pimpl, which holds the device interface, the outputs of the
 * last scan, the send progress and the cancel flag. Scans come from the Pimpl's one-second timer,
 * started only by the default constructor, or from explicit scanPorts() calls; readers copy the
 * list out under the same critical section. Sends are forwarded to the Pimpl, which wraps each
 * transfer in a MidiSender. The Pimpl is built through ManagedCancelListener::create, so a
 * broadcast cancel reaches setCancel only while it is fully constructed.
 */
#include "engine/DeviceConnector.h"

#include "engine/Environment.h"
#include "engine/JUCEInterface.h"
#include "engine/MidiSender.h"
#include "engine/midi/MidiSystem.h"

#include <iostream>

//==============================================================================
DeviceConnector::Pimpl::Pimpl (std::unique_ptr<DeviceInterface> source)
    : iface (std::move (source))
{
}

DeviceConnector::Pimpl::~Pimpl()
{
    // Stopped first so that no scan starts on the message thread while the object is being torn
    // down.
    stopTimer();
}

void DeviceConnector::Pimpl::setProgress (SenderProgress p)
{
    progress.store (p);
}

void DeviceConnector::Pimpl::timerCallback()
{
    scanPorts();
}

void DeviceConnector::Pimpl::setCancel (bool shouldCancel)
{
    // Stays as set until the next broadcast; while true, each send returns true without calling
    // send().
    cancel = shouldCancel;
}

void DeviceConnector::Pimpl::scanPorts()
{
    // The MIDI system is asked without the lock, so that a slow answer never
    // holds up a reader on the download thread.
    const auto available = iface->getAvailableDevices();
    std::vector<juce::MidiDeviceInfo> fresh (available.begin(), available.end());

    {
        const juce::ScopedLock sl (lock);
        // Swapping under the lock lets readers see either the old list or the new one, never a
        // part-filled one.
        devices.swap (fresh);
    }

    // Set only after the list is in place, so true means devices holds at least one complete scan.
    scanned = true;
}

std::vector<juce::String> DeviceConnector::Pimpl::getConnectedDevices() const
{
    const juce::ScopedLock sl (lock);

    std::vector<juce::String> names;
    names.reserve (devices.size());

    for (const auto& d : devices)
        names.push_back (d.name);

    return names;
}

bool DeviceConnector::Pimpl::sendSysExData (juce::MidiDeviceInfo device, juce::MemoryBlock* data, int)
{
    if (data == nullptr)
        return false;

    // Framing works in the caller's block: an empty block becomes F0 F7, and a block that already
    // starts with F0 and ends with F7 is left as it is.
    if (data->isEmpty() || (*data)[0] != (char) 0xf0)
    {
        const juce::uint8 start = 0xf0;
        data->insert (&start, 1, 0);
    }

    if ((*data)[(int) data->getSize() - 1] != (char) 0xf7)
    {
        const juce::uint8 end = 0xf7;
        data->append (&end, 1);
    }

    MidiSender sender (device, data, 256, 31250.0f, this);

    if (cancel)
        return true;

    return sender.send();
}

bool DeviceConnector::Pimpl::sendMidiCCData (juce::MidiDeviceInfo device, juce::MemoryBlock* data,
                                             int chunkSize, float bitRate)
{
    MidiSender sender (device, data, chunkSize, bitRate, this);

    if (cancel)
        return true;

    return sender.send();
}

//==============================================================================
DeviceConnector::DeviceConnector()
    : pimpl (ManagedCancelListener::create<Pimpl> (std::make_unique<JUCEInterface>()))
{
    pimpl->startTimer (1000);
}

DeviceConnector::DeviceConnector (std::unique_ptr<DeviceInterface> iface)
    : pimpl (ManagedCancelListener::create<Pimpl> (std::move (iface)))
{
}

DeviceConnector::~DeviceConnector() = default;

bool DeviceConnector::portMatches (const juce::String& portName, const std::vector<juce::String>& connStrings)
{
    // Case is ignored on both sides: the port name "USB MIDI Interface" matches the connection
    // string "midi".
    const auto lowerName = portName.toLowerCase();

    for (const auto& conn : connStrings)
        if (lowerName.contains (conn.toLowerCase()))
            return true;

    return false;
}

juce::String DeviceConnector::getConnectedMidiDeviceFrom (std::vector<juce::String> connStrings)
{
    const auto names = pimpl->getConnectedDevices();

    if (names.empty())
        return {};

    std::vector<juce::String> matches;

    for (const auto& name : names)
        if (portMatches (name, connStrings))
            matches.push_back (name);

    if (matches.empty())
        return {};

    // With several matches the first in scan order is returned, after the warning.
    if (matches.size() > 1)
        std::cout << "WARNING: more than one connected device matches with selected firmware update." << std::endl;

    return matches.front();
}

juce::MidiDeviceInfo DeviceConnector::getDevice (juce::String name) const
{
    const juce::ScopedLock sl (pimpl->lock);

    for (const auto& d : pimpl->devices)
        if (d.name == name)
            return d;

    // An empty name and identifier mean no output of exactly that name was in the last scan.
    return juce::MidiDeviceInfo (juce::String(), juce::String());
}

bool DeviceConnector::sendSysExData (juce::MidiDeviceInfo device, juce::MemoryBlock* data, int unused)
{
    return pimpl->sendSysExData (device, data, unused);
}

bool DeviceConnector::sendMidiCCData (juce::MidiDeviceInfo device, juce::MemoryBlock* data, int chunkSize, float)
{
    // The rate argument is dropped; 31250 bit/s is the standard MIDI cable rate.
    return pimpl->sendMidiCCData (device, data, chunkSize, 31250.0f);
}

SenderProgress DeviceConnector::getProgress() const
{
    return pimpl->progress.load();
}

#pragma once

#include "engine/midi/MidiOutputPort.h"

#include <memory>

/** The source of MIDI output ports that the connector scans. */
class DeviceInterface
{
public:
    virtual ~DeviceInterface() = default;

    /** The outputs now present, in the MIDI system's order. */
    virtual juce::Array<juce::MidiDeviceInfo> getAvailableDevices() = 0;

    /** Opens an output by identifier; null when it cannot be opened. */
    virtual std::unique_ptr<MidiOutputPort> openDevice (const juce::String& identifier) = 0;
};

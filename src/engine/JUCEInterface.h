#pragma once

#include "engine/DeviceInterface.h"

/** The MIDI outputs of the machine: the system's ports and the process's
    virtual ports. */
class JUCEInterface : public DeviceInterface
{
public:
    juce::Array<juce::MidiDeviceInfo> getAvailableDevices() override;
    std::unique_ptr<MidiOutputPort> openDevice (const juce::String& identifier) override;
};

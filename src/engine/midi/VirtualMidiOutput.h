#pragma once

#include "engine/midi/MidiOutputPort.h"
#include "engine/midi/VirtualMidiEndpoint.h"

#include <memory>

/** An output opened on an in-process virtual port. It holds the port's
    endpoint weakly: once the port is gone, a hand-over fails, as it does
    for a hardware port that has been unplugged. */
class VirtualMidiOutput : public MidiOutputPort
{
public:
    explicit VirtualMidiOutput (const std::shared_ptr<VirtualMidiEndpoint>& endpoint);

    juce::MidiDeviceInfo getDeviceInfo() const override  { return info; }
    HandOver write (const juce::MidiMessage& message, int from, int maxWaitMs) override;

private:
    const juce::MidiDeviceInfo info;
    const std::weak_ptr<VirtualMidiEndpoint> endpoint;
};

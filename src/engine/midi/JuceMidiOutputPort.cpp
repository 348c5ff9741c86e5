#include "engine/midi/JuceMidiOutputPort.h"

JuceMidiOutputPort::JuceMidiOutputPort (std::unique_ptr<juce::MidiOutput> out)
    : output (std::move (out))
{
    jassert (output != nullptr);
}

juce::MidiDeviceInfo JuceMidiOutputPort::getDeviceInfo() const
{
    return output->getDeviceInfo();
}

void JuceMidiOutputPort::sendMessageNow (const juce::MidiMessage& message)
{
    output->sendMessageNow (message);
}

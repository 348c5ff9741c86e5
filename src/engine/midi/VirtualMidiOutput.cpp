#include "engine/midi/VirtualMidiOutput.h"

VirtualMidiOutput::VirtualMidiOutput (const std::shared_ptr<VirtualMidiEndpoint>& ep)
    : info (ep->getDeviceInfo()),
      endpoint (ep)
{
}

void VirtualMidiOutput::sendMessageNow (const juce::MidiMessage& message)
{
    if (auto ep = endpoint.lock())
        ep->receive (message);
}

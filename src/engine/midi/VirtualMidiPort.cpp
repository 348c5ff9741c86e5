#include "engine/midi/VirtualMidiPort.h"

#include "engine/midi/VirtualMidiEndpoint.h"

VirtualMidiPort::VirtualMidiPort (std::shared_ptr<VirtualMidiEndpoint> ep)
    : endpoint (std::move (ep))
{
}

VirtualMidiPort::~VirtualMidiPort()
{
    // Outputs opened on the port may still hold the endpoint for a moment;
    // closing it here is what makes the port vanish for them.
    endpoint->close();
}

juce::MidiDeviceInfo VirtualMidiPort::getDeviceInfo() const  { return endpoint->getDeviceInfo(); }
juce::String VirtualMidiPort::getName() const                { return endpoint->getDeviceInfo().name; }
juce::String VirtualMidiPort::getIdentifier() const          { return endpoint->getDeviceInfo().identifier; }

void VirtualMidiPort::start()  { endpoint->start(); }
void VirtualMidiPort::stop()   { endpoint->stop(); }

void VirtualMidiPort::setSendObserver (std::function<void (const juce::MidiMessage&)> observer)
{
    endpoint->setSendObserver (std::move (observer));
}

/*
 * Passes messages to an in-process endpoint it holds weakly; a hand-over fails once the endpoint
 * is gone or closed, otherwise the rest of the message goes to its receive() whole.
 */
#include "engine/midi/VirtualMidiOutput.h"

VirtualMidiOutput::VirtualMidiOutput (const std::shared_ptr<VirtualMidiEndpoint>& ep)
    : info (ep->getDeviceInfo()),
      endpoint (ep)
{
}

MidiOutputPort::HandOver VirtualMidiOutput::write (const juce::MidiMessage& message, int from, int)
{
    auto ep = endpoint.lock();

    if (ep == nullptr || ! ep->isOpen())
        return { from, true };

    ep->receive (from == 0 ? message
                           : juce::MidiMessage (message.getRawData() + from, message.getRawDataSize() - from,
                                                message.getTimeStamp()));
    return { message.getRawDataSize(), false };
}

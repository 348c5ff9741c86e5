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

MidiOutputPort::HandOver JuceMidiOutputPort::write (const juce::MidiMessage& message, int from, int)
{
    // JUCE's output blocks until it has passed the message on and reports
    // nothing, so the rest of the message is taken whole.
    if (from == 0)
        output->sendMessageNow (message);
    else
        output->sendMessageNow (juce::MidiMessage (message.getRawData() + from, message.getRawDataSize() - from,
                                                   message.getTimeStamp()));

    return { message.getRawDataSize(), false };
}

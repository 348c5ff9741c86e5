/*
 * Forwards both device requests straight to MidiSystem, adding nothing of its own.
 */
#include "engine/JUCEInterface.h"

#include "engine/midi/MidiSystem.h"

juce::Array<juce::MidiDeviceInfo> JUCEInterface::getAvailableDevices()
{
    return MidiSystem::getAvailableOutputs();
}

std::unique_ptr<MidiOutputPort> JUCEInterface::openDevice (const juce::String& identifier)
{
    // Whatever MidiSystem returns is passed back unchanged.
    return MidiSystem::openOutput (identifier);
}

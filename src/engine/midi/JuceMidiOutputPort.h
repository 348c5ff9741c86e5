#pragma once

#include "engine/midi/MidiOutputPort.h"

#include <memory>

/** An output of the system's MIDI service, opened through JUCE: the
    outputs on macOS (CoreMIDI). Not used on Linux, where JUCE's output turns
    System Exclusive sent in pieces into empty events (see
    AlsaSequencerOutput). */
class JuceMidiOutputPort : public MidiOutputPort
{
public:
    explicit JuceMidiOutputPort (std::unique_ptr<juce::MidiOutput> output);

    juce::MidiDeviceInfo getDeviceInfo() const override;
    HandOver write (const juce::MidiMessage& message, int from, int maxWaitMs) override;

private:
    const std::unique_ptr<juce::MidiOutput> output;
};

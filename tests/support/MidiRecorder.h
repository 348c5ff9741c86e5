#pragma once

#include "engine/midi/MidiSystem.h"

#include <memory>
#include <vector>

/** A virtual MIDI port that records what arrives at it: each complete
    message with its arrival time, and each partial System Exclusive report.
    Thread-safe; delivery starts at construction. */
class MidiRecorder : private juce::MidiInputCallback
{
public:
    struct Arrival
    {
        std::vector<juce::uint8> bytes;
        double arrivalMs = 0.0;   // juce::Time::getMillisecondCounterHiRes() scale
    };

    explicit MidiRecorder (const juce::String& name = "Recorder");
    ~MidiRecorder() override;

    juce::MidiDeviceInfo getDeviceInfo() const { return port->getDeviceInfo(); }
    VirtualMidiPort& getPort()                 { return *port; }

    std::vector<Arrival> getMessages() const;
    int getNumMessages() const;
    int getNumPartialSysex() const;

    /** Every byte of every complete message, in arrival order. */
    std::vector<juce::uint8> getAllBytes() const;

    /** Waits (up to timeoutMs) until at least count messages have arrived. */
    bool waitForMessages (int count, int timeoutMs) const;

    /** The port goes away (as if unplugged); later sends are dropped. */
    void unplug();

private:
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override;
    void handlePartialSysexMessage (juce::MidiInput*, const juce::uint8*, int, double) override;

    mutable juce::CriticalSection lock;
    std::vector<Arrival> messages;
    int partials = 0;
    std::unique_ptr<VirtualMidiPort> port;
};

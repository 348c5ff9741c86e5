#pragma once

#include "engine/midi/MidiSystem.h"

#include <memory>
#include <vector>

/** A virtual MIDI output, named like an instrument's port, that holds its
    sender up once: handing over one chosen message (counted from 0 over the
    port's life) blocks for a given time, the way writing to a driver whose
    buffer has filled blocks the program. Records every message handed to
    it with the sender's time stamp and the time of the hand-over, before
    any MIDI parsing. Thread-safe. */
class StallingPort
{
public:
    StallingPort (const juce::String& name, int stallAtMessage, int stallMs);
    ~StallingPort();

    struct Piece
    {
        std::vector<juce::uint8> bytes;
        double stampMs = 0.0;         // the sender's time stamp
        double handedMs = 0.0;        // juce::Time::getMillisecondCounterHiRes() scale
        juce::uint32 returnedMs = 0;  // the stalled message only: the sender's counter
                                      // (juce::Time::getMillisecondCounter()) once the
                                      // hand-over has returned
    };

    juce::MidiDeviceInfo getDeviceInfo() const;
    std::vector<Piece> getPieces() const;

    /** Every byte handed over, in order. */
    std::vector<juce::uint8> getRawBytes() const;

private:
    void handed (const juce::MidiMessage& message);

    const int stallAt;
    const int stallMs;

    mutable juce::CriticalSection lock;
    std::vector<Piece> pieces;
    std::unique_ptr<VirtualMidiPort> port;
};

/*
 * Records what reaches a virtual MIDI port. The port calls back with each complete message and
 * each partial System Exclusive report, and the getters copy the record out under the same lock.
 */
#include "support/MidiRecorder.h"

MidiRecorder::MidiRecorder (const juce::String& name)
    : port (MidiSystem::createVirtualPort (name, this))
{
    port->start();
}

MidiRecorder::~MidiRecorder()
{
    unplug();
}

void MidiRecorder::unplug()
{
    port.reset();
}

void MidiRecorder::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& m)
{
    Arrival a;
    a.bytes.assign (m.getRawData(), m.getRawData() + m.getRawDataSize());
    // The time stamp is in seconds; multiplying by 1000 gives milliseconds.
    a.arrivalMs = m.getTimeStamp() * 1000.0;

    const juce::ScopedLock sl (lock);
    messages.push_back (std::move (a));
}

void MidiRecorder::handlePartialSysexMessage (juce::MidiInput*, const juce::uint8*, int, double)
{
    const juce::ScopedLock sl (lock);
    // Only the count is kept; the partial bytes are not stored.
    ++partials;
}

std::vector<MidiRecorder::Arrival> MidiRecorder::getMessages() const
{
    const juce::ScopedLock sl (lock);
    return messages;
}

int MidiRecorder::getNumMessages() const
{
    const juce::ScopedLock sl (lock);
    return (int) messages.size();
}

int MidiRecorder::getNumPartialSysex() const
{
    const juce::ScopedLock sl (lock);
    return partials;
}

std::vector<juce::uint8> MidiRecorder::getAllBytes() const
{
    const juce::ScopedLock sl (lock);
    std::vector<juce::uint8> all;

    for (auto& m : messages)
        all.insert (all.end(), m.bytes.begin(), m.bytes.end());

    return all;
}

bool MidiRecorder::waitForMessages (int count, int timeoutMs) const
{
    // Polls every 2 ms against the millisecond counter. It returns true as soon as count messages
    // have arrived, so a count of 0 returns at once.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (getNumMessages() < count)
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;

        juce::Thread::sleep (2);
    }

    return true;
}

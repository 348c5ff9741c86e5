/*
 * Wraps a virtual MIDI port whose send observer records each handed message into a locked list,
 * stamped with its time stamp and the hand-over time. For the one message whose index equals
 * stallAt, the observer then sleeps on the sender's thread and afterwards records when the
 * hand-over returned. Readers copy the list under the same lock.
 */
#include "support/StallingPort.h"

StallingPort::StallingPort (const juce::String& name, int stallAtMessage, int stallMilliseconds)
    : stallAt (stallAtMessage),
      stallMs (stallMilliseconds),
      // Only the hand-over matters here, so nothing is delivered.
      port (MidiSystem::createVirtualPort (name, nullptr))
{
    // The observer captures this, so the destructor clears it before the port is released.
    port->setSendObserver ([this] (const juce::MidiMessage& m) { handed (m); });
}

StallingPort::~StallingPort()
{
    port->setSendObserver ({});
    port.reset();
}

juce::MidiDeviceInfo StallingPort::getDeviceInfo() const
{
    return port->getDeviceInfo();
}

void StallingPort::handed (const juce::MidiMessage& m)
{
    Piece piece { { m.getRawData(), m.getRawData() + m.getRawDataSize() },
                  m.getTimeStamp(), juce::Time::getMillisecondCounterHiRes() };
    size_t index = 0;

    {
        const juce::ScopedLock sl (lock);
        // The index counts every message handed over the port's life; with stallAt 2, the third
        // message stalls.
        index = pieces.size();
        pieces.push_back (std::move (piece));
    }

    // Outside the lock, so that the test can look on while the sender waits.
    if ((int) index == stallAt)
    {
        // Sleeps on the sender's own thread, which holds the send up for stallMs.
        juce::Thread::sleep (stallMs);

        const auto returned = juce::Time::getMillisecondCounter();
        // Relocked because a reader may have copied the list during the sleep; pieces only grows,
        // so index still names this message.
        const juce::ScopedLock sl (lock);
        pieces[index].returnedMs = returned;
    }
}

std::vector<StallingPort::Piece> StallingPort::getPieces() const
{
    const juce::ScopedLock sl (lock);
    return pieces;
}

std::vector<juce::uint8> StallingPort::getRawBytes() const
{
    const juce::ScopedLock sl (lock);
    std::vector<juce::uint8> all;

    for (auto& p : pieces)
        all.insert (all.end(), p.bytes.begin(), p.bytes.end());

    return all;
}

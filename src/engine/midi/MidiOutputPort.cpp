/*
 * Hands a message over through repeated partial writes, each resuming at the count already taken
 * with the time left, until all is taken, the output fails or the one deadline passes.
 */
#include "engine/midi/MidiOutputPort.h"

bool MidiOutputPort::writeWhole (const juce::MidiMessage& message, int maxWaitMs)
{
    const auto size = message.getRawDataSize();
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, maxWaitMs);
    int taken = 0;

    for (;;)
    {
        const auto left = (int) (deadline - juce::Time::getMillisecondCounter());
        const auto r = write (message, taken, juce::jmax (0, left));

        if (r.failed)
            return false;

        taken = r.taken;

        if (taken >= size)
            return true;

        if ((juce::int32) (deadline - juce::Time::getMillisecondCounter()) <= 0)
            return false;
    }
}

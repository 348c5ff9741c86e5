// JUCE's own ALSA code over the stand-in: the port scan a program sees, and
// an output opened by JUCE.

#include "FakeSoundDevice.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <gtest/gtest.h>

#include <algorithm>

TEST (FakeSndJuce, ListsTheInstrumentPortsWithJucesNamesAndIdentifiers)
{
    FakeSoundDevice fake;
    auto dunmere = fake.addPort ("Orvik Dunmere", "Orvik Dunmere MIDI 1", 3125);
    auto solvane = fake.addPort ("Orvik Solvane", "Orvik Solvane MIDI 1", 0);

    auto outputs = juce::MidiOutput::getAvailableDevices();
    auto has = [&] (const char* name, const juce::String& identifier)
    {
        return std::any_of (outputs.begin(), outputs.end(), [&] (const juce::MidiDeviceInfo& info)
        {
            return info.name == name && info.identifier == identifier;
        });
    };

    EXPECT_TRUE (has ("Orvik Dunmere MIDI 1", juce::String (dunmere.client) + "-0"));
    EXPECT_TRUE (has ("Orvik Solvane MIDI 1", juce::String (solvane.client) + "-0"));
    // The system ports take no subscriptions to write to them.
    EXPECT_FALSE (std::any_of (outputs.begin(), outputs.end(), [] (const juce::MidiDeviceInfo& info)
    {
        return info.name == "Timer" || info.name == "Announce";
    }));

    // JUCE's client lives only as long as a scan: each scan opens the
    // sequencer again and closes it afterwards.
    juce::MidiOutput::getAvailableDevices();
    EXPECT_EQ (2, fake.getSeqOpens().first);
    EXPECT_EQ (0, fake.getSeqOpens().second);

    fake.removePort (solvane.handle);
    EXPECT_FALSE (juce::MidiOutput::getAvailableDevices().contains (
        juce::MidiDeviceInfo ("Orvik Solvane MIDI 1", juce::String (solvane.client) + "-0")));
}

TEST (FakeSndJuce, AnOutputOpenedByJuceReachesTheCable)
{
    FakeSoundDevice fake;
    auto port = fake.addPort ("Orvik Solvane", "Orvik Solvane MIDI 1", 0);

    auto output = juce::MidiOutput::openDevice (juce::String (port.client) + "-0");
    ASSERT_NE (nullptr, output);
    EXPECT_EQ (1, fake.getCounts (port.handle).subscribers);

    const juce::uint8 data[] = { 0x01, 0x02, 0x03 };
    output->sendMessageNow (juce::MidiMessage::controllerEvent (1, 99, 3));
    output->sendMessageNow (juce::MidiMessage::createSysExMessage (data, (int) sizeof (data)));

    const std::vector<uint8_t> expected { 0xB0, 0x63, 0x03, 0xF0, 0x01, 0x02, 0x03, 0xF7 };
    EXPECT_EQ (expected, fake.getSentBytes (port.handle));

    output.reset();
    EXPECT_EQ (0, fake.getCounts (port.handle).subscribers);
}

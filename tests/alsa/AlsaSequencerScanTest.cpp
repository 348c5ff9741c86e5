// The port scan through the app's one sequencer client, over the stand-in
// for the kernel's device: the same list JUCE gives, one client for the
// process's life, changes seen at the next scan, the app's own ports never
// listed.

#include "SequencerTestSupport.h"

#include "engine/midi/MidiSystem.h"

#include <gtest/gtest.h>

using namespace SequencerTestSupport;

namespace
{
    std::vector<std::pair<juce::String, juce::String>> namesAndIdentifiers (const juce::Array<juce::MidiDeviceInfo>& list)
    {
        std::vector<std::pair<juce::String, juce::String>> result;

        for (const auto& d : list)
            result.emplace_back (d.name, d.identifier);

        return result;
    }

    bool lists (const juce::Array<juce::MidiDeviceInfo>& list, const juce::String& identifier)
    {
        for (const auto& d : list)
            if (d.identifier == identifier)
                return true;

        return false;
    }

    class SequencerScan : public ::testing::Test
    {
    protected:
        FakeSoundDevice fake;
    };
}

TEST_F (SequencerScan, GivesJucesNamesIdentifiersAndOrderWithTheAppsOwnPortLeftOut)
{
    fake.addPort ("Orvik Dunmere", "Orvik Dunmere MIDI 1", 0);
    const auto synth = fake.addPort ("Studio Synth", "Studio Synth Port A", 3125);
    fake.addPort ("Orvik Solvane", "Orvik Solvane MIDI 1", 0);

    // An output of the app's own is open, so its port exists while both scan.
    auto output = MidiSystem::openOutput (identifierOf (synth));
    ASSERT_NE (output, nullptr);

    const auto ours = MidiSystem::getAvailableOutputs();
    const auto juces = juce::MidiOutput::getAvailableDevices();

    EXPECT_EQ (namesAndIdentifiers (ours), namesAndIdentifiers (juces));
    ASSERT_EQ (ours.size(), 3);
    EXPECT_EQ (ours[0].name, "Orvik Dunmere MIDI 1");
    EXPECT_EQ (ours[1].identifier, identifierOf (synth));

    for (const auto& e : fake.list())
    {
        if (juce::String (e.clientName) == "Orvik Firmware Updater" && e.port >= 0)
        {
            EXPECT_FALSE (lists (ours, juce::String (e.client) + "-" + juce::String (e.port)));
        }
    }
}

TEST_F (SequencerScan, OneClientForTheProcessLifeOpenedOnFirstUseAndClosedLast)
{
    const auto port = fake.addPort ("Orvik Dunmere", "Orvik Dunmere MIDI 1", 0);
    EXPECT_EQ (fake.getSeqOpens(), std::make_pair (0, 0)) << "opened before any use";

    for (int scan = 0; scan < 10; ++scan)
        EXPECT_EQ (MidiSystem::getAvailableOutputs().size(), 1);

    auto output = openOnTheSequencer (port);
    ASSERT_NE (output, nullptr);
    EXPECT_EQ (fake.getSeqOpens(), std::make_pair (1, 1));

    int clientsNamedAfterTheApp = 0;

    for (const auto& e : fake.list())
        clientsNamedAfterTheApp += (juce::String (e.clientName) == "Orvik Firmware Updater" && e.port <= 0) ? 1 : 0;

    EXPECT_EQ (clientsNamedAfterTheApp, 1);

    // Shut down while an output is open: the client stays for it, and goes with it.
    MidiSystem::shutdown();
    EXPECT_EQ (fake.getSeqOpens().second, 1);
    EXPECT_TRUE (MidiSystem::getAvailableOutputs().isEmpty()) << "a scan after shutdown";
    output.reset();
    EXPECT_EQ (fake.getSeqOpens(), std::make_pair (1, 0));
}

TEST_F (SequencerScan, APortThatAppearsOrGoesIsSeenAtTheNextScan)
{
    const auto first = fake.addPort ("Orvik Dunmere", "Orvik Dunmere MIDI 1", 0);
    EXPECT_TRUE (lists (MidiSystem::getAvailableOutputs(), identifierOf (first)));

    const auto second = fake.addPort ("Orvik Aurelin", "Orvik Aurelin MIDI 1", 0);
    auto now = MidiSystem::getAvailableOutputs();
    EXPECT_TRUE (lists (now, identifierOf (first)));
    EXPECT_TRUE (lists (now, identifierOf (second)));

    fake.removePort (first.handle);
    now = MidiSystem::getAvailableOutputs();
    EXPECT_FALSE (lists (now, identifierOf (first)));
    EXPECT_TRUE (lists (now, identifierOf (second)));

    // The process's virtual ports still follow the system's.
    auto virtualPort = MidiSystem::createVirtualPort ("In-process", nullptr);
    now = MidiSystem::getAvailableOutputs();
    ASSERT_EQ (now.size(), 2);
    EXPECT_EQ (now[1].name, "In-process");
}

TEST_F (SequencerScan, APortNameIsReadAsUtf8)
{
    // JUCE takes each byte of a name for a character of its own; a name
    // that is valid UTF-8 is shown as written.
    const auto port = fake.addPort ("Clavier", "Clavier \xc3\xa0 vent MIDI 1", 0);
    const auto outputs = MidiSystem::getAvailableOutputs();

    ASSERT_EQ (outputs.size(), 1);
    EXPECT_EQ (outputs[0].name, juce::String (juce::CharPointer_UTF8 ("Clavier \xc3\xa0 vent MIDI 1")));
    EXPECT_EQ (outputs[0].identifier, identifierOf (port));
}

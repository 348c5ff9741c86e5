// Ports described in the environment, for a process a test starts (the rig):
// this test runs as a CTest case of its own with ORVIK_FAKE_SND_PORTS set.

#include "FakeSoundDevice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

TEST (FakeSndEnvironment, PortsDescribedInTheEnvironmentExistFromTheStart)
{
    if (std::getenv ("ORVIK_FAKE_SND_PORTS") == nullptr)
        GTEST_SKIP() << "run by CTest with ORVIK_FAKE_SND_PORTS set";

    FakeSoundDevice fake;
    const OrvikFakeSndPortEntry* dunmere = nullptr;
    const OrvikFakeSndPortEntry* solvane = nullptr;
    auto entries = fake.list();

    for (auto& entry : entries)
    {
        if (std::strcmp (entry.portName, "Orvik Dunmere MIDI 1") == 0)
            dunmere = &entry;
        if (std::strcmp (entry.portName, "Orvik Solvane MIDI 1") == 0)
            solvane = &entry;
    }

    ASSERT_NE (nullptr, dunmere);
    ASSERT_NE (nullptr, solvane);
    EXPECT_STREQ ("Orvik Dunmere", dunmere->clientName);
    EXPECT_STREQ ("Solvane Unit", solvane->clientName);
    EXPECT_EQ (1, dunmere->kernelClient);

    // Handles are given in the order of the description.
    auto dunmereCounts = fake.getCounts (1);
    EXPECT_EQ (0, dunmereCounts.removed);
    EXPECT_EQ (0u, dunmereCounts.bytesSent);
}

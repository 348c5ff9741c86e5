/*
 * Unit test that loads two spaced hexadecimal texts into a MemoryBlock and compares each with its
 * expected 9 bytes. One text is written out here and the other is the handler's dataPrefix. The
 * static instance at the end registers it with JUCE's test list.
 */
#include "engine/handlers/SolvaneFirmwareHandler.h"

#include <juce_core/juce_core.h>

//==============================================================================
/** Checks that the hexadecimal texts of the protocol's NRPN messages turn
    into the bytes meant. */
class SolvaneFirmwareHandlerTests : public juce::UnitTest
{
public:
    SolvaneFirmwareHandlerTests() : juce::UnitTest ("SolvaneFirmwareHandlerTests") {}

    void runTest() override
    {
        static const juce::uint8 bootloadMode[9] { 0xb0, 0x63, 0x07, 0xb0, 0x62, 0x75, 0xb0, 0x06, 0x01 };
        static const juce::uint8 sendDataMode[9] { 0xb0, 0x63, 0x07, 0xb0, 0x62, 0x76, 0xb0, 0x06, 0x01 };

        checkHexText ("Test loadHexString behavior (bootload mode 1013)", "B0 63 07 B0 62 75 B0 06 01", bootloadMode);
        checkHexText ("Test loadHexString behavior (send-data mode 1014)", SolvaneFirmwareHandler::dataPrefix, sendDataMode);
    }

private:
    void checkHexText (const juce::String& testName, const char* hexText, const juce::uint8 (&expected)[9])
    {
        beginTest (testName);

        juce::MemoryBlock block;
        block.loadFromHexString (hexText);

        // The bytes are compared only when the size matches, so a short block is never read past
        // its end.
        expect (block.getSize() == 9, juce::String::formatted ("Unexpected block size = %d", (int) block.getSize()));

        if (block.getSize() != 9)
            return;

        for (int i = 0; i < 9; ++i)
            expect ((juce::uint8) block[i] == expected[i],
                    juce::String::formatted ("Error with hexstring conversion at index %d", i));
    }
};

// Constructed at static initialisation, which adds it to the list that a JUCE UnitTestRunner runs.
static SolvaneFirmwareHandlerTests solvaneFirmwareHandlerTests;

/*
 * Stores what an emulator received as a folder: one text index plus one binary file per transfer,
 * and reads that folder back in another process. write() and read() share transferFile() for file
 * names and the field order of transfers.txt. read() takes each transfer's kind from its line and
 * its file index from the line's position, so the two agree only as long as lines are written in
 * transfer order.
 */
#include "rig/RigRecording.h"

namespace
{
    // The fallback after the switch covers a value outside the four named kinds.
    juce::String kindName (InstrumentEmulator::Transfer::Kind kind)
    {
        switch (kind)
        {
            case InstrumentEmulator::Transfer::Kind::announce: return "announce";
            case InstrumentEmulator::Transfer::Kind::bootload: return "bootload";
            case InstrumentEmulator::Transfer::Kind::data:     return "data";
            case InstrumentEmulator::Transfer::Kind::sysEx:    return "sysEx";
        }

        return "unknown";
    }

    juce::File transferFile (const juce::File& folder, int index, const juce::String& kind)
    {
        // Index 3 of kind "data" gives "03-data.bin"; from 100 on the number simply grows to three
        // digits.
        return folder.getChildFile (juce::String (index).paddedLeft ('0', 2) + "-" + kind + ".bin");
    }
}

void RigRecording::write (const InstrumentEmulator& emulator, const juce::File& folder)
{
    folder.createDirectory();
    juce::StringArray lines;
    int index = 0;

    for (auto& t : emulator.getTransfers())
    {
        const auto kind = kindName (t.kind);
        // Space-separated fields: kind, message count, first and last arrival with three decimals,
        // byte count; the kinds contain no spaces, so read() can split on them.
        lines.add (kind + " " + juce::String (t.messages) + " " + juce::String (t.firstMs, 3) + " "
                   + juce::String (t.lastMs, 3) + " " + juce::String ((int) t.bytes.size()));
        transferFile (folder, index++, kind).replaceWithData (t.bytes.data(), t.bytes.size());
    }

    folder.getChildFile ("transfers.txt").replaceWithText (lines.joinIntoString ("\n") + "\n");

    juce::StringArray violations;

    for (auto& v : emulator.getViolations())
        violations.add (v);

    // Written without a trailing line feed; an emulator with no violations leaves the file empty.
    folder.getChildFile ("violations.txt").replaceWithText (violations.joinIntoString ("\n"));
}

RigRecording::Received RigRecording::read (const juce::File& folder)
{
    Received received;
    const auto list = folder.getChildFile ("transfers.txt");

    // A folder that was never written gives present false and no transfers.
    if (! list.existsAsFile())
        return received;

    received.present = true;
    juce::StringArray lines;
    lines.addLines (list.loadFileAsString());
    // Dropping empty lines keeps the trailing line feed from write() from becoming a transfer.
    lines.removeEmptyStrings();

    for (int i = 0; i < lines.size(); ++i)
    {
        juce::StringArray fields;
        fields.addTokens (lines[i], " ", "");

        Transfer t;
        t.kind = fields[0];
        t.messages = fields[1].getIntValue();
        t.firstMs = fields[2].getDoubleValue();
        t.lastMs = fields[3].getDoubleValue();
        // The size field is not read back: the bytes and their count come from the .bin file
        // itself.
        transferFile (folder, i, t.kind).loadFileAsData (t.bytes);
        received.transfers.push_back (std::move (t));
    }

    received.violations.addLines (folder.getChildFile ("violations.txt").loadFileAsString());
    received.violations.removeEmptyStrings();
    return received;
}

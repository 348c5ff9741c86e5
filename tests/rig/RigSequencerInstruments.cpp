#include "rig/RigSequencerInstruments.h"

#include "rig/RigCatalogue.h"
#include "rig/RigRecording.h"
#include "support/InstrumentEmulator.h"
#include "FakeSoundDevice.h"

void RigSequencerInstruments::plugIn (const juce::String& model, const juce::String& portName)
{
    const auto address = FakeSoundDevice().addPort (("Orvik " + model).toStdString(), portName.toStdString(), 0);
    ports.push_back ({ model, address.handle });
}

void RigSequencerInstruments::unplugAfterEvents (juce::uint64 events)
{
    for (auto& p : ports)
        FakeSoundDevice().removePortAfterEvents (p.handle, events);
}

juce::String RigSequencerInstruments::record (const juce::File& folder) const
{
    const FakeSoundDevice fake;

    for (auto& p : ports)
    {
        InstrumentEmulator instrument (p.model == "Solvane" ? InstrumentEmulator::Protocol::controlChange
                                                            : InstrumentEmulator::Protocol::systemExclusive,
                                       InstrumentEmulator::SysExData::sevenBit);

        for (const auto& sent : fake.getSent (p.handle))
            instrument.receive ({ { sent.byte }, sent.timeMs });

        RigRecording::write (instrument, folder.getChildFile (RigCatalogue::stem (p.model)));
    }

    const auto opens = fake.getSeqOpens();
    return "rig: sequencer opens " + juce::String (opens.first) + " open now " + juce::String (opens.second);
}

/*
 * Makes the rig's instruments ports of the fake sequencer device instead of emulators on ports of
 * their own. plugIn() adds one port per model. unplugAfterEvents(), stopCablesAfterBytes() and
 * holdSubscribedElsewhere() then set faults on the ports added so far. record() replays each
 * port's sent bytes through a fresh emulator, so the recordings take the same form as in emulator
 * mode. The destructor stops the cable-watching thread before the members go.
 */
#include "rig/RigSequencerInstruments.h"

#include "rig/RigCatalogue.h"
#include "rig/RigRecording.h"
#include "support/InstrumentEmulator.h"
#include "FakeSoundDevice.h"

#if JUCE_LINUX
 #include "support/OtherSequencerProgram.h"

// Elsewhere subscribeTo always fails, so holdSubscribedElsewhere() reports false.
struct RigSequencerInstruments::OtherProgram : OtherSequencerProgram {};
#else
// The stand-in, and with it this rig mode, exists on Linux only.
struct RigSequencerInstruments::OtherProgram
{
    bool subscribeTo (int, int)  { return false; }
};
#endif

RigSequencerInstruments::RigSequencerInstruments() = default;

RigSequencerInstruments::~RigSequencerInstruments()
{
    // Set before the join so the watcher's loop ends at its next look.
    ending = true;

    if (cableStopper.joinable())
        cableStopper.join();
}

void RigSequencerInstruments::plugIn (const juce::String& model, const juce::String& portName,
                                      unsigned int bytesPerSecond)
{
    // Each call makes its own FakeSoundDevice, and only the returned handle, client and port are
    // kept; the client is named "Orvik " plus the model.
    const auto address = FakeSoundDevice().addPort (("Orvik " + model).toStdString(), portName.toStdString(),
                                                    bytesPerSecond);
    ports.push_back ({ model, address.handle, address.client, address.port });
}

bool RigSequencerInstruments::holdSubscribedElsewhere()
{
    if (otherProgram == nullptr)
        otherProgram = std::make_unique<OtherProgram>();

    bool all = true;

    // subscribeTo comes before && all, so it runs for every port even after one has failed.
    for (auto& p : ports)
        all = otherProgram->subscribeTo (p.client, p.port) && all;

    return all;
}

void RigSequencerInstruments::stopCablesAfterBytes (juce::uint64 bytes)
{
    // The stand-in has no such trigger of its own: the counts are watched
    // instead, often enough that a DIN cable moves a few bytes at most
    // between two looks.
    cableStopper = std::thread ([this, bytes, watched = ports]
    {
        // The thread works on a copy of ports, so ports plugged in after this call are not
        // watched. Each port is stopped once, at the first look where its sent count has reached
        // the limit.
        const FakeSoundDevice fake;
        std::vector<bool> stopped (watched.size(), false);

        while (! ending)
        {
            for (size_t i = 0; i < watched.size(); ++i)
            {
                if (! stopped[i] && fake.getCounts (watched[i].handle).bytesSent >= bytes)
                {
                    fake.setCableStopped (watched[i].handle, true);
                    stopped[i] = true;
                }
            }

            // A look every 2 ms: at 3125 bytes a second that is about six bytes between two looks.
            juce::Thread::sleep (2);
        }
    });
}

void RigSequencerInstruments::unplugAfterEvents (juce::uint64 events)
{
    // Only ports already plugged in get the limit, so this follows plugIn().
    for (auto& p : ports)
        FakeSoundDevice().removePortAfterEvents (p.handle, events);
}

juce::String RigSequencerInstruments::record (const juce::File& folder) const
{
    const FakeSoundDevice fake;

    for (auto& p : ports)
    {
        // One byte per message, with the time it was sent, goes into an emulator of the model's
        // protocol.
        InstrumentEmulator instrument (p.model == "Solvane" ? InstrumentEmulator::Protocol::controlChange
                                                            : InstrumentEmulator::Protocol::systemExclusive,
                                       InstrumentEmulator::SysExData::sevenBit);

        for (const auto& sent : fake.getSent (p.handle))
            instrument.receive ({ { sent.byte }, sent.timeMs });

        RigRecording::write (instrument, folder.getChildFile (RigCatalogue::stem (p.model)));
    }

    // The first value is the number of opens of the sequencer device so far, the second how many
    // are open now, as the returned line says.
    const auto opens = fake.getSeqOpens();
    return "rig: sequencer opens " + juce::String (opens.first) + " open now " + juce::String (opens.second);
}

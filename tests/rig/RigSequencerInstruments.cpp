#include "rig/RigSequencerInstruments.h"

#include "rig/RigCatalogue.h"
#include "rig/RigRecording.h"
#include "support/InstrumentEmulator.h"
#include "FakeSoundDevice.h"

#if JUCE_LINUX
 #include <alsa/asoundlib.h>

/** A sequencer client of another program, as a desktop's MIDI bridge is:
    one port of its own, subscribed to instruments' ports. */
struct RigSequencerInstruments::OtherProgram
{
    OtherProgram()
    {
        if (snd_seq_open (&seq, "default", SND_SEQ_OPEN_OUTPUT, SND_SEQ_NONBLOCK) < 0)
            return;

        snd_seq_set_client_name (seq, "Desktop MIDI Bridge");
        port = snd_seq_create_simple_port (seq, "out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                           SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    }

    ~OtherProgram()
    {
        if (seq != nullptr)
            snd_seq_close (seq);
    }

    bool subscribeTo (int client, int destinationPort)
    {
        return seq != nullptr && port >= 0 && snd_seq_connect_to (seq, port, client, destinationPort) == 0;
    }

    snd_seq_t* seq = nullptr;
    int port = -1;
};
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
    ending = true;

    if (cableStopper.joinable())
        cableStopper.join();
}

void RigSequencerInstruments::plugIn (const juce::String& model, const juce::String& portName,
                                      unsigned int bytesPerSecond)
{
    const auto address = FakeSoundDevice().addPort (("Orvik " + model).toStdString(), portName.toStdString(),
                                                    bytesPerSecond);
    ports.push_back ({ model, address.handle, address.client, address.port });
}

bool RigSequencerInstruments::holdSubscribedElsewhere()
{
    if (otherProgram == nullptr)
        otherProgram = std::make_unique<OtherProgram>();

    bool all = true;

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

            juce::Thread::sleep (2);
        }
    });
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

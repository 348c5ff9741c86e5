#pragma once

#include "engine/midi/AlsaSequencer.h"
#include "engine/midi/MidiOutputPort.h"
#include "engine/midi/VirtualMidiPort.h"

#include <memory>

/** The process's view of MIDI endpoints: the system's outputs (on Linux
    through the app's one ALSA sequencer client, on macOS through JUCE's
    CoreMIDI) followed by the in-process virtual ports that are alive.
    Everything in the program that lists, opens or creates MIDI endpoints
    goes through here. */
class MidiSystem
{
public:
    MidiSystem() = delete;

    /** The system's outputs, then the live virtual ports in creation order. */
    static juce::Array<juce::MidiDeviceInfo> getAvailableOutputs();

    /** Opens an output by identifier (a system output or a virtual port);
        null when there is no such endpoint or it cannot be opened. */
    static std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier);

    /** Creates an in-process virtual port that receives what is sent to it,
        as juce::MidiInput::createNewDevice does for a virtual input: its
        identifier opens as an output, and it is listed among the outputs.
        Messages reach the callback on a thread of the port's own once
        start() has been called. */
    static std::unique_ptr<VirtualMidiPort> createVirtualPort (const juce::String& name,
                                                               juce::MidiInputCallback* callback);

    /** The last thing the MIDI layer does, once every output is closed: lets
        go of the system's MIDI client (it closes with the last output still
        open). No system output is listed or opened after it. */
    static void shutdown();

private:
    static juce::Array<juce::MidiDeviceInfo> getSystemOutputs();

    /** Where an output to a port of the system is chosen and opened. */
    static std::unique_ptr<MidiOutputPort> openSystemOutput (const juce::String& identifier);

   #if JUCE_LINUX
    /** A driver's (a sound card's) port: its raw MIDI device where that can
        be opened, else the sequencer held to a DIN cable's pace. */
    static std::unique_ptr<MidiOutputPort> openDriverOutput (const std::shared_ptr<AlsaSequencer>& client,
                                                             const AlsaSequencer::PortFacts& facts,
                                                             const juce::String& identifier);
   #endif
};

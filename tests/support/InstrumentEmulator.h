#pragma once

#include "engine/midi/MidiSystem.h"

#include <functional>
#include <memory>
#include <vector>

/** Stands in for an instrument's boot loader at the far end of the MIDI
    link: a virtual output named like the instrument's port that records
    every message handed to it, with its arrival time, and decodes the
    stream the way the boot loader has to.

    - controlChange (Solvane): reads control changes as a MIDI receiver
      does, running status included; recognises the announce message and the
      boot-load NRPN, then turns the stream of controller-38 messages, with
      their NRPN 1014 escapes for the top bit, back into the firmware bytes.
    - systemExclusive (the other models): reads the F0 ... F7 messages out
      of the pieces, in one of two ways (SysExData):
      - sevenBit, as a MIDI receiver reads them: F7 ends a message; any
        other status byte (0x80 to 0xF6) inside it cuts it short, and F0
        also begins a new one there. A cut message is listed as incomplete
        and kept as a violation. Real-time bytes (0xF8 to 0xFF) neither end
        a message nor join it.
      - eightBit (the default), for firmware whose data bytes may be 8-bit:
        only the sender's framing ends a message, where its last piece is
        short, or the next begins with F0, or nothing follows; never a full
        piece that merely happens to end in F7. A message cut between two
        pieces cannot be told from 8-bit data here: the next F0 is joined
        onto it.
      A message that has not ended is not listed.

    Anything the boot loader would not expect is kept as a violation. Bytes
    are taken as they are handed to the port, before any MIDI parsing, so a
    firmware byte of 0x80 or above inside a System Exclusive message is seen
    as sent. Thread-safe. */
class InstrumentEmulator
{
public:
    enum class Protocol { controlChange, systemExclusive };

    /** How the boot loader reads the bytes between F0 and F7. */
    enum class SysExData { eightBit, sevenBit };

    InstrumentEmulator (const juce::String& portName, Protocol protocol,
                        SysExData sysExData = SysExData::eightBit);

    /** One with no port of its own, for bytes that reach the instrument some
        other way (what left a stand-in port's cable): given with receive(). */
    InstrumentEmulator (Protocol protocol, SysExData sysExData);

    ~InstrumentEmulator();

    juce::String getName() const;

    /** One message as handed to the port. */
    struct Piece
    {
        std::vector<juce::uint8> bytes;
        double arrivalMs = 0.0;   // juce::Time::getMillisecondCounterHiRes() scale
    };

    /** A unit the boot loader recognised: a whole System Exclusive message,
        or one of the Solvane's announce, boot-load and data phases. */
    struct Transfer
    {
        enum class Kind { announce, bootload, data, sysEx };

        Kind kind = Kind::sysEx;
        std::vector<juce::uint8> bytes;   // sysEx: the message; data: the decoded firmware
        int messages = 0;                 // pieces handed to the port for it
        double firstMs = 0.0;
        double lastMs = 0.0;
        bool complete = true;             // sysEx: false when a status byte other than F7 cut it short
    };

    /** Takes a piece as if handed to the port (a wire is fed a byte at a time). */
    void receive (Piece piece);

    std::vector<Piece> getPieces() const;
    std::vector<Transfer> getTransfers() const;
    std::vector<juce::String> getViolations() const;

    /** Every byte handed to the port, in order. */
    std::vector<juce::uint8> getRawBytes() const;

    /** Called on the sending thread once a piece has been recorded, with the
        number of pieces so far: a hook to act at a chosen piece, such as a
        cancel. Set it while no send runs. */
    std::function<void (size_t)> onPiece;

private:
    class Decoder;

    mutable juce::CriticalSection lock;
    std::vector<Piece> pieces;
    std::unique_ptr<Decoder> decoder;
    std::unique_ptr<juce::MidiInputCallback> ignoredDelivery;
    std::unique_ptr<VirtualMidiPort> port;
};

#include "support/InstrumentEmulator.h"

#include <array>

namespace
{
    using Kind = InstrumentEmulator::Transfer::Kind;

    struct ControlChange
    {
        int controller;
        int value;

        bool operator== (const ControlChange& o) const { return controller == o.controller && value == o.value; }
    };

    // What the Solvane's boot loader expects before the data.
    const std::array<ControlChange, 8> announce { { { 118, 127 }, { 117, 0 }, { 117, 0 }, { 117, 28 },
                                                    { 117, 0 }, { 117, 0 }, { 117, 0 }, { 118, 126 } } };
    const std::array<ControlChange, 6> bootload { { { 99, 7 }, { 98, 117 }, { 6, 43 }, { 38, 34 },
                                                    { 98, 127 }, { 6, 127 } } };

    constexpr size_t largestSysExPiece = 256;

    /** The port's own delivery is not used: it parses System Exclusive as
        MIDI allows (seven-bit data), while the emulator must see the bytes
        the way they were sent. */
    class IgnoredDelivery : public juce::MidiInputCallback
    {
    public:
        void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override {}
    };
}

//==============================================================================
class InstrumentEmulator::Decoder
{
public:
    Decoder (Protocol p, SysExData d) : protocol (p), sysExData (d) {}

    void push (const Piece& piece)
    {
        if (protocol == Protocol::controlChange)
        {
            for (auto b : piece.bytes)
                parseControlChange (b, piece.arrivalMs);

            return;
        }

        if (piece.bytes.empty())
            return violations.push_back ("empty piece");

        if (piece.bytes.size() > largestSysExPiece)
            violations.push_back ("piece of " + juce::String ((int) piece.bytes.size()) + " bytes");

        if (sysExData == SysExData::sevenBit)
            readSysEx (piece);
        else
            joinSysEx (piece);
    }

    /** The whole messages or phases so far; a System Exclusive message
        whose full last piece ended in F7 counts once nothing has come since. */
    std::vector<Transfer> getTransfers() const
    {
        auto all = transfers;

        if (open && mayHaveEnded)
            all.push_back (current);

        return all;
    }

    std::vector<juce::String> violations;

private:
    //==========================================================================
    // The connector frames a block as one message, F0 ... F7, and the sender
    // cuts it into full 256-byte pieces but for the last. With 8-bit data a
    // piece inside the message may begin with F0 or end with F7 by chance,
    // so only the framing ends a message: a short piece ending in F7 is
    // surely the last one; a full one ending in F7 is the last only when
    // the next piece begins a new message with F0, or nothing follows.
    void joinSysEx (const Piece& piece)
    {
        if (open && mayHaveEnded && piece.bytes.front() == 0xf0)
            closeMessage();

        if (! open)
        {
            if (piece.bytes.front() != 0xf0)
                return violations.push_back ("piece outside a System Exclusive message");

            current = { Kind::sysEx, {}, 0, piece.arrivalMs, piece.arrivalMs };
            open = true;
        }

        current.bytes.insert (current.bytes.end(), piece.bytes.begin(), piece.bytes.end());
        current.messages++;
        current.lastMs = piece.arrivalMs;
        mayHaveEnded = piece.bytes.back() == 0xf7;

        if (mayHaveEnded && piece.bytes.size() < largestSysExPiece)
            closeMessage();
    }

    void closeMessage()
    {
        transfers.push_back (current);
        open = false;
        mayHaveEnded = false;
    }

    //==========================================================================
    // Seven-bit data, read byte by byte as a MIDI receiver reads it: where
    // the pieces begin and end does not matter.
    void readSysEx (const Piece& piece)
    {
        bool counted = false;   // the piece has been counted for the open message
        bool outside = false;

        for (auto b : piece.bytes)
        {
            if (b >= 0xf8)
                continue;

            if (open && b >= 0x80 && b != 0xf7)
            {
                violations.push_back ("System Exclusive message cut short after "
                                      + juce::String ((int) current.bytes.size()) + " bytes by "
                                      + juce::String::toHexString ((int) b));
                current.complete = false;
                closeMessage();
            }

            if (! open)
            {
                if (b != 0xf0)
                {
                    outside = true;
                    continue;
                }

                current = { Kind::sysEx, {}, 0, piece.arrivalMs, piece.arrivalMs };
                open = true;
                counted = false;
            }

            if (! counted)
            {
                current.messages++;
                current.lastMs = piece.arrivalMs;
                counted = true;
            }

            current.bytes.push_back (b);

            if (b == 0xf7)
                closeMessage();
        }

        if (outside)
            violations.push_back ("bytes outside a System Exclusive message");
    }

    //==========================================================================
    void parseControlChange (juce::uint8 byte, double arrivalMs)
    {
        if (byte >= 0x80)
        {
            if (byte != 0xb0)
                violations.push_back ("status byte " + juce::String::toHexString ((int) byte));

            pending = byte == 0xb0 ? 1u : 0u;
            return;
        }

        if (pending == 0)
            return violations.push_back ("data byte without a status byte");

        message[pending++] = byte;

        // The status stays in force (running status, which a MIDI receiver
        // must take: the kernel's bridge to a MIDI port sends it).
        if (pending == 3)
        {
            pending = 1;
            received ({ message[1], message[2] }, arrivalMs);
        }
    }

    template <size_t n>
    void match (const std::array<ControlChange, n>& expected, ControlChange cc, double arrivalMs,
                Kind kind, int nextPhase)
    {
        if (cc == expected[matched])
        {
            if (matched == 0)
                current = { kind, {}, 0, arrivalMs, arrivalMs };

            current.messages++;
            current.lastMs = arrivalMs;

            if (++matched == n)
            {
                transfers.push_back (current);
                matched = 0;
                phase = nextPhase;
            }

            return;
        }

        violations.push_back ("unexpected controller " + juce::String (cc.controller) + " = " + juce::String (cc.value)
                              + " in the " + (kind == Kind::announce ? "announce" : "boot-load") + " message");
        matched = 0;
    }

    void received (ControlChange cc, double arrivalMs)
    {
        switch (phase)
        {
            case waitingForAnnounce:  return match (announce, cc, arrivalMs, Kind::announce, waitingForBootload);
            case waitingForBootload:  return match (bootload, cc, arrivalMs, Kind::bootload, takingData);
            case takingData:          return takeData (cc, arrivalMs);
            default:                  return;
        }
    }

    void takeData (ControlChange cc, double arrivalMs)
    {
        if (transfers.empty() || transfers.back().kind != Kind::data)
            transfers.push_back ({ Kind::data, {}, 0, arrivalMs, arrivalMs });

        auto& data = transfers.back();
        data.messages++;
        data.lastMs = arrivalMs;

        switch (cc.controller)
        {
            case 99: nrpn = (cc.value << 7) | (nrpn & 0x7f); return;
            case 98: nrpn = (nrpn & ~0x7f) | cc.value;       return;

            case 6:
                if (nrpn == 1014 && cc.value == 1)
                    topBit = true;
                else
                    violations.push_back ("data entry " + juce::String (cc.value) + " for NRPN " + juce::String (nrpn));
                return;

            case 38:
                data.bytes.push_back ((juce::uint8) (cc.value | (topBit ? 0x80 : 0)));
                topBit = false;
                return;

            default:
                violations.push_back ("unexpected controller " + juce::String (cc.controller) + " in the data");
                return;
        }
    }

    enum { waitingForAnnounce, waitingForBootload, takingData };

    const Protocol protocol;
    const SysExData sysExData;

    std::vector<Transfer> transfers;

    // System Exclusive
    Transfer current;
    bool open = false;
    bool mayHaveEnded = false;   // eight-bit: the open message's last piece was full and ended in F7

    // Control change
    std::array<int, 3> message {};
    size_t pending = 0;
    int phase = waitingForAnnounce;
    size_t matched = 0;
    int nrpn = 0;
    bool topBit = false;
};

//==============================================================================
InstrumentEmulator::InstrumentEmulator (const juce::String& portName, Protocol protocol, SysExData sysExData)
    : decoder (std::make_unique<Decoder> (protocol, sysExData)),
      ignoredDelivery (std::make_unique<IgnoredDelivery>()),
      port (MidiSystem::createVirtualPort (portName, ignoredDelivery.get()))
{
    port->setSendObserver ([this] (const juce::MidiMessage& m)
    {
        receive ({ { m.getRawData(), m.getRawData() + m.getRawDataSize() },
                   juce::Time::getMillisecondCounterHiRes() });
    });
}

InstrumentEmulator::InstrumentEmulator (Protocol protocol, SysExData sysExData)
    : decoder (std::make_unique<Decoder> (protocol, sysExData))
{
}

InstrumentEmulator::~InstrumentEmulator()
{
    if (port != nullptr)
        port->setSendObserver ({});

    port.reset();
}

void InstrumentEmulator::receive (Piece piece)
{
    size_t count;

    {
        const juce::ScopedLock sl (lock);
        decoder->push (piece);
        pieces.push_back (std::move (piece));
        count = pieces.size();
    }

    if (onPiece)
        onPiece (count);
}

juce::String InstrumentEmulator::getName() const
{
    return port != nullptr ? port->getName() : juce::String();
}

std::vector<InstrumentEmulator::Piece> InstrumentEmulator::getPieces() const
{
    const juce::ScopedLock sl (lock);
    return pieces;
}

std::vector<InstrumentEmulator::Transfer> InstrumentEmulator::getTransfers() const
{
    const juce::ScopedLock sl (lock);
    return decoder->getTransfers();
}

std::vector<juce::String> InstrumentEmulator::getViolations() const
{
    const juce::ScopedLock sl (lock);
    return decoder->violations;
}

std::vector<juce::uint8> InstrumentEmulator::getRawBytes() const
{
    const juce::ScopedLock sl (lock);
    std::vector<juce::uint8> bytes;

    for (const auto& p : pieces)
        bytes.insert (bytes.end(), p.bytes.begin(), p.bytes.end());

    return bytes;
}

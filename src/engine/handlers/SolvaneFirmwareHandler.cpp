/*
 * Updates a Solvane through control-change messages on one port, resolved before the first send.
 * The steps are an announce message, a 500 ms pause, a boot-load message, a restart wait of 50
 * passes of 200 ms plus a second, and then the firmware file. makeDataStream turns the file into
 * three-byte controller messages and puts dataPrefix before each byte whose top bit is set.
 * prepare stores the port through prepareDeviceAndPort before handleFiles runs on the transfer
 * thread.
 */
#include "engine/handlers/SolvaneFirmwareHandler.h"

#include "engine/DeviceConnector.h"
#include "engine/handlers/HandlerPimpl.h"
#include "engine/handlers/HandlerSupport.h"

namespace
{
    // Controller 118 = 127, controller 117 = 0, 0, 28, 0, 0, 0, controller 118 = 126.
    const char* const announceMessage = "B0 76 7F B0 75 00 B0 75 00 B0 75 1C B0 75 00 B0 75 00 B0 75 00 B0 76 7E";

    // NRPN 1013 (boot load): data entry 43 / 34, then controller 98 = 127, controller 6 = 127.
    const char* const bootloadMessage = "B0 63 07 B0 62 75 B0 06 2B B0 26 22 B0 62 7F B0 06 7F";

    // JUCE's loadFromHexString skips the spaces, so each pair of digits gives one byte.
    juce::MemoryBlock fromHex (const char* text)
    {
        juce::MemoryBlock block;
        block.loadFromHexString (text);
        return block;
    }

    /** Each byte as controller 38 with its low seven bits, the top bit
        carried by the data prefix in front of it. */
    juce::MemoryBlock makeDataStream (const juce::MemoryBlock& firmware)
    {
        const auto prefix = fromHex (SolvaneFirmwareHandler::dataPrefix);
        const auto* bytes = static_cast<const juce::uint8*> (firmware.getData());
        const auto size = firmware.getSize();

        // High bytes are counted first so that the stream's size is exact before any writing.
        size_t high = 0;

        for (size_t i = 0; i < size; ++i)
            high += bytes[i] >= 0x80 ? 1 : 0;

        // E.g. bytes 12 85 with the 9-byte prefix: 3 × 2 + 9 × 1 = 15 bytes, written as B0 26 12,
        // then the prefix, then B0 26 05.
        juce::MemoryBlock stream (3 * size + prefix.getSize() * high);
        auto* out = static_cast<juce::uint8*> (stream.getData());

        for (size_t i = 0; i < size; ++i)
        {
            if (bytes[i] >= 0x80)
            {
                std::memcpy (out, prefix.getData(), prefix.getSize());
                out += prefix.getSize();
            }

            *out++ = 0xb0;
            *out++ = 0x26;
            *out++ = (juce::uint8) (bytes[i] & 0x7f);
        }

        return stream;
    }
}

//==============================================================================
class SolvaneFirmwareHandler::Pimpl : public HandlerPimpl
{
public:
    explicit Pimpl (DeviceConnector* connectorToUse) : HandlerPimpl (connectorToUse) {}

    /** Sends one fixed message whole, as a single paced message. */
    bool sendMessage (const juce::MidiDeviceInfo& info, const char* hexText)
    {
        auto block = fromHex (hexText);
        return connector->sendMidiCCData (info, &block, (int) block.getSize(), 31250.0f);
    }

    void handleFiles (const juce::File& folder, const FirmwareVersion& version)
    {
        // Checks the model's connection strings, not the stored port: a model with none fails even
        // when a port was chosen.
        if (device.connStrings.empty())
            return failForNoPort();

        if (version.files.size() != 1)
            return fail ("ERROR: Solvane expects one .syx file", FirmwareHandler::errorFileCount);

        if (! allNamesAreSafe (folder, version.files))
            return;

        // Cancel is checked here once; after this point only the restart wait and finish() look at
        // it.
        if (isCancelled())
            return publishIdle();

        const auto found = HandlerSupport::findFirmwareFile (folder, version.files.front());

        if (found.state == HandlerSupport::FirmwareFile::State::refused)
            return fail (found.refusal, FirmwareHandler::errorCannotSend);

        // Finishing here would tell the user the instrument was updated when
        // nothing reached it (a release whose archive lacks its file).
        if (found.state == HandlerSupport::FirmwareFile::State::absent)
            return fail ("ERROR: Solvane firmware file is missing", FirmwareHandler::errorCannotSend);

        // The same device info serves all three sends, including the one after the restart wait.
        const auto info = connector->getDevice (storedOrDetectedPort (portName));

        publish ({ true, 1, 0, 2, 0 });

        if (! sendMessage (info, announceMessage))
            return fail ("ERROR: sending announce message timed out", FirmwareHandler::errorSendFailed);

        publishIdle();
        // Goes through HandlerSupport::sleep, so a test can replace the pause.
        HandlerSupport::sleep (500);

        if (! sendMessage (info, bootloadMessage))
            return fail ("ERROR: sending bootload message timed out", FirmwareHandler::errorSendFailed);

        publishIdle();

        // Publishes done 0 to 49 of total 49, about 11 s in all with the extra second.
        if (! waitForInstrument (50, 200))
            return;

        publish ({ true, 1, 1, 1, 0 });
        // A short or empty read yields a correspondingly short stream.
        auto stream = makeDataStream (HandlerSupport::readFirmwareFile (found.file));

        // 3 is the length of one controller message in the stream, and the prefix's 9 bytes make
        // three such messages.
        if (! connector->sendMidiCCData (info, &stream, 3, 31250.0f))
            return fail ("ERROR: sending bootstrap message timed out", FirmwareHandler::errorSendFailed);

        finish();
    }

    juce::String portName;
};

//==============================================================================
SolvaneFirmwareHandler::SolvaneFirmwareHandler (DeviceConnector* connector)
    : pimpl (ManagedCancelListener::create<Pimpl> (connector))
{
}

SolvaneFirmwareHandler::~SolvaneFirmwareHandler() = default;

void SolvaneFirmwareHandler::handleFiles (juce::File folder, FirmwareVersion version)
{
    pimpl->handleFiles (folder, version);
}

StageProgress SolvaneFirmwareHandler::getProgress()
{
    return pimpl->getProgress();
}

void SolvaneFirmwareHandler::prepare (FirmwareDevice device, juce::String portName)
{
    pimpl->prepareDeviceAndPort (std::move (device), portName, pimpl->portName);
}

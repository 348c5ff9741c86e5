/*
 * Unit tests for DeviceConnector, registered with JUCE's test runner through a static instance.
 * The scan checks feed a fixed list through MockInterface and read the names back with
 * getConnectedDevices(), with no MIDI system involved. The send checks open a virtual MIDI input,
 * send to it through a default-constructed connector and compare what the input's callback
 * recorded with what was sent. They run only on CI or when the program was started with
 * --test-only.
 */
#include "engine/DeviceConnector.h"

#include "engine/Environment.h"
#include "engine/midi/MidiSystem.h"

#include <juce_events/juce_events.h>

//==============================================================================
namespace
{

/** A fixed list of outputs in place of the MIDI system. */
class MockInterface : public DeviceInterface
{
public:
    explicit MockInterface (const juce::Array<juce::MidiDeviceInfo>& list) : devices (list) {}

    juce::Array<juce::MidiDeviceInfo> getAvailableDevices() override      { return devices; }
    // No port is ever opened, so connectors built on this mock are only scanned.
    std::unique_ptr<MidiOutputPort> openDevice (const juce::String&) override { return nullptr; }

private:
    juce::Array<juce::MidiDeviceInfo> devices;
};

class DeviceConnectorTests : public juce::UnitTest
{
public:
    DeviceConnectorTests() : juce::UnitTest ("DeviceConnectorTests", {}) {}

    void runTest() override
    {
        checkScan ("No Devices", 0);
        checkScan ("One Device", 1);
        checkScan ("Many Devices", 100);

        if (! (Environment::isCI() || juce::JUCEApplicationBase::getCommandLineParameters().contains ("--test-only")))
            return;

        // What arrives at the virtual input; written on the port's thread and
        // read here once the send has returned, each under receivedLock.
        juce::String received;
        juce::CriticalSection receivedLock;

        class MockInputCallback : public juce::MidiInputCallback
        {
        public:
            MockInputCallback (juce::String& r, juce::CriticalSection& l, bool sysex)
                : received (r), sysexMode (sysex), lock (l) {}

            void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& m) override
            {
                const juce::ScopedLock sl (lock);

                if (sysexMode)
                {
                    juce::String text;

                    if (m.isSysEx())
                    {
                        const auto* d = m.getSysExData();

                        // getSysExData() points past the leading F0 and its size leaves out the
                        // trailing F7, so text is the payload itself; reading stops at a zero
                        // byte, which the letter payloads here never contain.
                        for (int i = 0; i < m.getSysExDataSize() && d[i] != 0; ++i)
                            text += juce::String::charToString ((juce::juce_wchar) d[i]);
                    }

                    // Each SysEx message replaces the text, so the check expects the whole payload
                    // to arrive as one message.
                    received = text;
                }
                else
                {
                    const juce::MemoryBlock raw (m.getRawData(), (size_t) m.getRawDataSize());
                    // JUCE's Base64 text starts with the byte count and a dot; dropping that
                    // prefix lets the encodings of successive three-byte messages be joined and
                    // compared with the encoding of the whole block, since three bytes fill
                    // exactly four characters.
                    received += raw.toBase64Encoding().fromFirstOccurrenceOf (".", false, true);
                }
            }

            // Partial pieces are ignored; only the completed message is recorded.
            void handlePartialSysexMessage (juce::MidiInput*, const juce::uint8*, int, double) override {}

        private:
            juce::String& received;
            bool sysexMode;
            juce::CriticalSection& lock;
        };

        auto readReceived = [&]
        {
            const juce::ScopedLock sl (receivedLock);
            return received;
        };

        beginTest ("Test sendSysExData()");

        for (int n = 1; n <= 1024; n *= 2)
        {
            beginTest ("Test sendSysExData() / " + juce::String (n) + " bytes");

            {
                const juce::ScopedLock sl (receivedLock);
                // A marker that fails the comparison if no message arrives.
                received = "to_be_overwritten";
            }

            MockInputCallback callback (received, receivedLock, true);
            auto input = MidiSystem::createVirtualPort ("Mock Device", &callback);
            input->start();

            // n runs 1, 2, 4 … 1024, so the payload grows from 3 to 3072 bytes; the largest,
            // framed to 3074 bytes, goes out as twelve 256-byte pieces and one of 2 bytes.
            const auto payload = juce::String::repeatedString ("ABC", n);
            auto block = std::make_unique<juce::MemoryBlock> (payload.toRawUTF8(), payload.getNumBytesAsUTF8());

            auto connector = std::make_unique<DeviceConnector>();
            const auto result = connector->pimpl->sendSysExData (input->getDeviceInfo(), block.get(), 0);

            expect (result);
            expectEquals (readReceived(), payload);

            input->stop();
            connector.reset();
            block.reset();
            input.reset();
        }

        for (int n = 1; n <= 9; ++n)
        {
            beginTest ("Test sendMidiCCData() / " + juce::String (n) + " messages");

            {
                const juce::ScopedLock sl (receivedLock);
                received = "";
            }

            MockInputCallback callback (received, receivedLock, false);
            auto input = MidiSystem::createVirtualPort ("Mock Device", &callback);
            input->start();

            juce::MemoryBlock noteOn;
            // A note-on is three bytes, matching the chunk size of 3 passed below, so each chunk
            // is one whole message.
            noteOn.loadFromHexString ("90 63 07");

            auto block = std::make_unique<juce::MemoryBlock>();

            for (int i = 0; i < n; ++i)
                block->append (noteOn.getData(), noteOn.getSize());

            auto connector = std::make_unique<DeviceConnector>();
            // Called on the Pimpl directly, so the rate of 1000 reaches the MidiSender, whereas
            // DeviceConnector::sendMidiCCData always passes 31250.
            const auto result = connector->pimpl->sendMidiCCData (input->getDeviceInfo(), block.get(), 3, 1000.0f);

            expect (result);
            expectEquals (readReceived(), block->toBase64Encoding().fromFirstOccurrenceOf (".", false, true));

            input->stop();
            connector.reset();
            block.reset();
            input.reset();
        }
    }

private:
    void checkScan (const juce::String& testName, int count)
    {
        beginTest (testName);

        juce::Array<juce::MidiDeviceInfo> list;

        for (int i = 0; i < count; ++i)
            list.add (juce::MidiDeviceInfo (count == 1 ? "device1" : "device" + juce::String (i),
                                            count == 1 ? "id1" : "id" + juce::String (i)));

        auto connector = std::make_unique<DeviceConnector> (std::make_unique<MockInterface> (list));
        expect (connector != nullptr);

        connector->pimpl->scanPorts();
        // scanPorts() sets the flag itself, so it shows the scan finished even when the list is
        // empty.
        expect (connector->pimpl->scanned);

        const auto names = connector->pimpl->getConnectedDevices();
        expectEquals ((int) names.size(), count, "Unexpected number of results");

        if (count == 1)
        {
            expectEquals (names[0], juce::String ("device1"), "Unexpected device name");
        }
        else if (count == 100)
        {
            expectEquals (names[0], juce::String ("device0"), "Unexpected device name");
            expectEquals (names[50], juce::String ("device50"), "Unexpected device name");
            expectEquals (names[99], juce::String ("device99"), "Unexpected device name");
        }
    }
};

// The static instance adds these tests to JUCE's list of unit tests when the program starts.
static DeviceConnectorTests deviceConnectorTests;

} // namespace

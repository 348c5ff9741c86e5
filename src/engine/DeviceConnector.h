#pragma once

#include "engine/AtomicSenderProgress.h"
#include "engine/CancelListener.h"
#include "engine/DeviceInterface.h"
#include "engine/ProgressListener.h"
#include "engine/SenderProgress.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <vector>

/** The updater's view of the machine's MIDI outputs and its entry point for
    sending to an instrument. */
class DeviceConnector
{
public:
    /** Scans the system's outputs every 1000 ms (first scan after 1000 ms). */
    DeviceConnector();

    /** Over the given interface, with no timer: scans happen on request. */
    explicit DeviceConnector (std::unique_ptr<DeviceInterface> iface);

    ~DeviceConnector();

    /** The name of the connected output whose lower-cased name contains a
        lower-cased connection string; "" when none. */
    juce::String getConnectedMidiDeviceFrom (std::vector<juce::String> connStrings);

    /** The recognition rule: the port's lower-cased name contains one of the
        lower-cased connection strings. */
    static bool portMatches (const juce::String& portName, const std::vector<juce::String>& connStrings);

    /** The output of exactly this name in the last scan, or an empty info. */
    juce::MidiDeviceInfo getDevice (juce::String name) const;

    /** Frames the block as one System Exclusive message (in place) and sends
        it in 256-byte pieces at 31250 bit/s. Blocks until done. */
    bool sendSysExData (juce::MidiDeviceInfo device, juce::MemoryBlock* data, int unused);

    /** Sends the block unchanged, chunkSize bytes a message, at 31250 bit/s
        (the rate argument is not used). Blocks until done. */
    bool sendMidiCCData (juce::MidiDeviceInfo device, juce::MemoryBlock* data, int chunkSize, float unusedRate);

    SenderProgress getProgress() const;

    class Pimpl;
    std::unique_ptr<Pimpl> pimpl;

private:
    JUCE_DECLARE_NON_COPYABLE (DeviceConnector)
};

/** The connector's state and its operations, reached through
    DeviceConnector::pimpl by the coordinator and the self-checks. Made with
    ManagedCancelListener::create. */
class DeviceConnector::Pimpl : public ProgressListener,
                               public ManagedCancelListener,
                               public juce::Timer
{
public:
    explicit Pimpl (std::unique_ptr<DeviceInterface> iface);
    ~Pimpl() override;

    void setProgress (SenderProgress p) override;
    void timerCallback() override;
    void setCancel (bool shouldCancel) override;

    /** Replaces the output list with what the interface reports now. Safe on
        any thread: the timer scans on the message thread, and a handler
        scans on its transfer's thread when it looks its port up after a
        restart wait (the message thread may be held then). */
    void scanPorts();

    /** The names of the outputs of the last scan, in scan order. */
    std::vector<juce::String> getConnectedDevices() const;

    bool sendSysExData (juce::MidiDeviceInfo device, juce::MemoryBlock* data, int unused);
    bool sendMidiCCData (juce::MidiDeviceInfo device, juce::MemoryBlock* data, int chunkSize, float bitRate);

    std::unique_ptr<DeviceInterface> iface;
    std::vector<juce::MidiDeviceInfo> devices;
    juce::CriticalSection lock;
    std::atomic<bool> scanned { false };
    AtomicSenderProgress progress;
    std::atomic<bool> cancel { false };

private:
    JUCE_DECLARE_NON_COPYABLE (Pimpl)
};

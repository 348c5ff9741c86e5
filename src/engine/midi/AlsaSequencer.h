#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#if JUCE_LINUX
 #include <alsa/asoundlib.h>

 #include <memory>
 #include <mutex>
 #include <optional>
 #include <vector>

/** The process's one client of the ALSA sequencer: the port scan reads the
    system's ports through it, and every output to a system port is a port
    of its own.

    The threat is a noisy neighbour. Every client that opens is announced to
    every other MIDI program on the desktop (patchbays, music programs), which
    redraw or rescan each time; a client opened per scan would appear and
    vanish once a second for as long as the app runs. So one client is opened
    on first use and kept until shutdown().

    alsa-lib's handle is not safe for use from several threads at once, and
    the scan runs on the message thread (and on a transfer's thread when a
    handler looks its port up again after a restart wait) while outputs send
    from their senders' threads. Every use of the handle is made under one
    lock; nothing waits while holding it (waiting for room in the output is
    a poll on the client's descriptors, made outside the lock). */
class AlsaSequencer
{
public:
    /** The name every other MIDI program sees for this app's client and its ports. */
    static constexpr const char* clientName = "Orvik Firmware Updater";

    /** The process's client, opened on first use. Null where the system has
        no usable sequencer (the library's error handler says so once), or
        after shutdown(). A failed open is tried again at the next call, and
        the callers (the one-second scan, an output being opened) are what
        bound how often that happens. */
    static std::shared_ptr<AlsaSequencer> get();

    /** Lets go of the process's hold on the client: it closes once the last
        output opened through it has closed (at once when none is open), and
        get() opens no new one. The last thing the MIDI layer does. */
    static void shutdown();

    ~AlsaSequencer();

    /** The ports that accept a write subscription, client by client, port
        by port, as JUCE lists its outputs: named after the port, identified
        as "client-port". The system client (timer and announce ports) is not
        asked, and this client's own ports are never among them (they take
        no write subscription). */
    juce::Array<juce::MidiDeviceInfo> listOutputs();

    /** Where an identifier of the "client-port" form leads. */
    struct PortAddress
    {
        int client = -1;
        int port = -1;
    };

    /** The address named by a "client-port" identifier; none for any other text. */
    static std::optional<PortAddress> parseIdentifier (const juce::String& identifier);

    /** What an output opener needs to know of a port. */
    struct PortFacts
    {
        PortAddress address;
        juce::String name;
        bool takesWrites = false;   //< open to write subscriptions: an output
        bool kernelClient = false;  //< a driver's port (a sound card's), not a program's
        int card = -1;              //< the kernel client's card, -1 when none
    };

    /** The port's facts, or alsa-lib's negative error code (-ENOENT for a
        port that does not exist). */
    int describePort (PortAddress address, PortFacts& facts);

    /** Creates a port of this client, named after the app, readable by this
        client only, and subscribes the destination to it. Gives the new
        port's number, or alsa-lib's negative error code (nothing is left
        behind then). */
    int openOutputPort (PortAddress destination);

    /** Deletes a port made by openOutputPort(), which ends its subscription. */
    void closeOutputPort (int ownPort);

    /** Hands one event to the sequencer at once, from the own port to its
        subscribers: 0, or alsa-lib's negative error code (-EAGAIN when the
        client has no room now). The event is taken whole or not at all. */
    int sendDirect (int ownPort, snd_seq_event_t& event);

    /** Whether the subscription from the own port to the destination still
        stands: it goes with the destination's port when that is deleted (an
        instrument unplugged), even if a new port comes back at the same
        address. */
    bool isSubscribed (int ownPort, PortAddress destination);

    /** The client's descriptors to poll for room to write. */
    std::vector<pollfd> writeDescriptors();

    int getClientId() const noexcept  { return clientId; }

private:
    explicit AlsaSequencer (snd_seq_t* handle);

    static std::shared_ptr<AlsaSequencer> open();

    std::mutex lock;
    snd_seq_t* const handle;
    int clientId = -1;

    JUCE_DECLARE_NON_COPYABLE (AlsaSequencer)
};
#endif

#include "engine/midi/AlsaSequencer.h"

#if JUCE_LINUX
 #include "engine/midi/AlsaErrorHandler.h"

 #include <cerrno>
 #include <iostream>
 #include <limits>

namespace
{
    struct ProcessClient
    {
        std::mutex lock;
        std::shared_ptr<AlsaSequencer> client;
        bool shutDown = false;
        bool setUpFailureSaid = false;
    };

    ProcessClient& processClient()
    {
        // Never destroyed: an output closed by a static's destructor at exit
        // still finds it. The client itself closes in shutdown(), or with
        // the last output when the process ends without one.
        static auto* instance = new ProcessClient();
        return *instance;
    }

    juce::String nameFromLibrary (const char* text)
    {
        // Port names are UTF-8 on a modern system; a name that is not is
        // taken byte for byte, as JUCE takes every name.
        if (text == nullptr)
            return {};

        if (juce::CharPointer_UTF8::isValidString (text, std::numeric_limits<int>::max()))
            return juce::String (juce::CharPointer_UTF8 (text));

        return juce::String (text);
    }

    // Sequencer addresses are bytes.
    constexpr int maxClient = 255, maxPort = 255;

    juce::String reason (int error)
    {
        return snd_strerror (error);
    }
}

//==============================================================================
std::shared_ptr<AlsaSequencer> AlsaSequencer::get()
{
    auto& p = processClient();
    const std::lock_guard<std::mutex> g (p.lock);

    if (p.client == nullptr && ! p.shutDown)
        p.client = open();

    return p.client;
}

void AlsaSequencer::shutdown()
{
    std::shared_ptr<AlsaSequencer> last;

    {
        auto& p = processClient();
        const std::lock_guard<std::mutex> g (p.lock);
        p.shutDown = true;
        last.swap (p.client);
    }

    // Closes here unless an output still holds it.
}

std::shared_ptr<AlsaSequencer> AlsaSequencer::open()
{
    // The library's own error lines go through here, so that a missing
    // sequencer is said once, not at every scan.
    AlsaErrorHandler::install();

    snd_seq_t* handle = nullptr;

    if (snd_seq_open (&handle, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0 || handle == nullptr)
        return {};

    std::shared_ptr<AlsaSequencer> client (new AlsaSequencer (handle));

    // A client that cannot be named or numbered is of no use; it is closed
    // again and the next scan tries anew, saying so only the first time.
    int error = snd_seq_set_client_name (handle, clientName);

    if (error >= 0)
    {
        error = snd_seq_client_id (handle);
        client->clientId = error;
    }

    if (error < 0)
    {
        auto& p = processClient();

        if (! p.setUpFailureSaid)
        {
            p.setUpFailureSaid = true;
            std::cout << ("ERROR: the MIDI sequencer client could not be set up: " + reason (error)) << std::endl;
        }

        return {};
    }

    return client;
}

AlsaSequencer::AlsaSequencer (snd_seq_t* h)
    : handle (h)
{
}

AlsaSequencer::~AlsaSequencer()
{
    snd_seq_close (handle);
}

//==============================================================================
std::optional<AlsaSequencer::PortAddress> AlsaSequencer::parseIdentifier (const juce::String& identifier)
{
    const auto clientText = identifier.upToFirstOccurrenceOf ("-", false, false);
    const auto portText = identifier.fromFirstOccurrenceOf ("-", false, false);

    const auto isNumber = [] (const juce::String& t)
    {
        return t.isNotEmpty() && t.length() <= 3 && t.containsOnly ("0123456789");
    };

    if (! identifier.contains ("-") || ! isNumber (clientText) || ! isNumber (portText))
        return std::nullopt;

    const PortAddress address { clientText.getIntValue(), portText.getIntValue() };

    if (address.client > maxClient || address.port > maxPort)
        return std::nullopt;

    return address;
}

juce::Array<juce::MidiDeviceInfo> AlsaSequencer::listOutputs()
{
    juce::Array<juce::MidiDeviceInfo> outputs;

    snd_seq_client_info_t* clientInfo = nullptr;
    snd_seq_port_info_t* portInfo = nullptr;
    snd_seq_client_info_alloca (&clientInfo);
    snd_seq_port_info_alloca (&portInfo);

    const std::lock_guard<std::mutex> g (lock);

    // The next client after 0: the system client's timer and announce ports
    // are no instrument, and the list stays as JUCE gave it to the user.
    snd_seq_client_info_set_client (clientInfo, 0);

    while (snd_seq_query_next_client (handle, clientInfo) >= 0)
    {
        const auto client = snd_seq_client_info_get_client (clientInfo);
        snd_seq_port_info_set_client (portInfo, client);
        snd_seq_port_info_set_port (portInfo, -1);

        while (snd_seq_query_next_port (handle, portInfo) >= 0)
        {
            if ((snd_seq_port_info_get_capability (portInfo) & SND_SEQ_PORT_CAP_SUBS_WRITE) == 0)
                continue;

            const auto port = snd_seq_port_info_get_port (portInfo);
            outputs.add ({ nameFromLibrary (snd_seq_port_info_get_name (portInfo)),
                           juce::String (client) + "-" + juce::String (port) });
        }
    }

    return outputs;
}

int AlsaSequencer::describePort (PortAddress address, PortFacts& facts)
{
    snd_seq_port_info_t* portInfo = nullptr;
    snd_seq_client_info_t* clientInfo = nullptr;
    snd_seq_port_info_alloca (&portInfo);
    snd_seq_client_info_alloca (&clientInfo);

    const std::lock_guard<std::mutex> g (lock);

    if (const auto error = snd_seq_get_any_port_info (handle, address.client, address.port, portInfo); error < 0)
        return error;

    if (const auto error = snd_seq_get_any_client_info (handle, address.client, clientInfo); error < 0)
        return error;

    facts.address = address;
    facts.name = nameFromLibrary (snd_seq_port_info_get_name (portInfo));
    facts.takesWrites = (snd_seq_port_info_get_capability (portInfo) & SND_SEQ_PORT_CAP_SUBS_WRITE) != 0;
    facts.kernelClient = snd_seq_client_info_get_type (clientInfo) == SND_SEQ_KERNEL_CLIENT;
    facts.card = snd_seq_client_info_get_card (clientInfo);
    return 0;
}

int AlsaSequencer::openOutputPort (PortAddress destination)
{
    const std::lock_guard<std::mutex> g (lock);

    // Readable by this client only: no other program can subscribe to it,
    // and the scan (which lists ports open to write subscriptions) never
    // shows it.
    const auto ownPort = snd_seq_create_simple_port (handle, clientName, SND_SEQ_PORT_CAP_READ,
                                                     SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);

    if (ownPort < 0)
        return ownPort;

    if (const auto error = snd_seq_connect_to (handle, ownPort, destination.client, destination.port); error < 0)
    {
        snd_seq_delete_simple_port (handle, ownPort);
        return error;
    }

    return ownPort;
}

void AlsaSequencer::closeOutputPort (int ownPort)
{
    const std::lock_guard<std::mutex> g (lock);

    // Nothing to do about a failure: the port goes with the client at the
    // latest, and its destination may be gone already.
    snd_seq_delete_simple_port (handle, ownPort);
}

int AlsaSequencer::sendDirect (int ownPort, snd_seq_event_t& event)
{
    snd_seq_ev_set_source (&event, (unsigned char) ownPort);
    snd_seq_ev_set_subs (&event);
    snd_seq_ev_set_direct (&event);

    const std::lock_guard<std::mutex> g (lock);

    // Straight to the device, not through the library's output buffer: the
    // event is then in the sequencer's hands or refused, never parked in
    // this process where a later drain might or might not send it.
    const auto result = snd_seq_event_output_direct (handle, &event);
    return result < 0 ? result : 0;
}

bool AlsaSequencer::isSubscribed (int ownPort, PortAddress destination)
{
    snd_seq_port_subscribe_t* subscription = nullptr;
    snd_seq_port_subscribe_alloca (&subscription);

    const std::lock_guard<std::mutex> g (lock);

    snd_seq_addr_t sender { (unsigned char) clientId, (unsigned char) ownPort };
    snd_seq_addr_t dest { (unsigned char) destination.client, (unsigned char) destination.port };
    snd_seq_port_subscribe_set_sender (subscription, &sender);
    snd_seq_port_subscribe_set_dest (subscription, &dest);

    return snd_seq_get_port_subscription (handle, subscription) >= 0;
}

std::vector<pollfd> AlsaSequencer::writeDescriptors()
{
    const std::lock_guard<std::mutex> g (lock);

    const auto count = snd_seq_poll_descriptors_count (handle, POLLOUT);
    std::vector<pollfd> descriptors ((size_t) juce::jmax (0, count));

    if (count > 0)
        descriptors.resize ((size_t) juce::jmax (0, snd_seq_poll_descriptors (handle, descriptors.data(),
                                                                               (unsigned int) count, POLLOUT)));

    return descriptors;
}
#endif

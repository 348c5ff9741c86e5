/*
 * Models, behind one lock, the parts of the kernel's sequencer, control and raw MIDI devices that
 * alsa-lib uses, for instrument ports that tests add. Each open of one of their paths hands out a
 * real eventfd and records a File for it, and ioctl, read, write and poll then look up that File
 * and act on its Client (a sequencer user client with a queue of events to read) or its Instrument
 * (a card whose kernel client's port bridges to a FakeCable). Events a user client writes are
 * delivered directly, to one port or to the source port's subscribers. An instrument port decodes
 * them to MIDI bytes and dumps them into the cable's buffer, dropping what does not fit. The first
 * subscription writing to an instrument port opens the bridge on its raw output, which shuts out
 * opens of the raw device, and removing the last such subscription drains it. Blocking opens,
 * reads, writes and drains wait on one condition variable that releases the lock, so changes that
 * may end a wait call notify_all.
 */
#include "FakeSoundKernel.h"

#include "FakeCable.h"
#include "MidiWireDecoder.h"

#include <sys/ioctl.h>

#include <sound/asound.h>
#include <sound/asequencer.h>

#include <poll.h>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#if defined (__SANITIZE_THREAD__)
 #include <sanitizer/tsan_interface.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace FakeSoundKernel
{
namespace
{
    // Limits and defaults as the kernel has them.
    constexpr int maxClients = 192;
    // Port numbers must stay below this: CREATE_PORT refuses a number at or above it with ENOMEM.
    constexpr int maxPorts = 254;
    constexpr int maxQueues = 32;
    // User clients take the lowest free number from 128 up to maxClients - 1, so at most 64
    // sequencer opens can be live at once; the 65th fails with ENOMEM.
    constexpr int firstUserClient = 128;
    // An instrument on card c is client 16 + 4 * c: card 0 is client 16, card 2 is client 24.
    constexpr int firstCardClient = 16;
    constexpr int clientsPerCard = 4;
    constexpr int systemClient = 0;
    constexpr int timerPort = 0;
    constexpr int announcePort = 1;
    // A user client's output room starts at (500 + 1) / 2 = 250 cells; SET_CLIENT_POOL may change
    // both within 1..2000.
    constexpr int defaultOutputPool = 500;     // cells
    // A fixed-length event takes one cell; one with variable data takes 1 + ceil(length / 28), so
    // 30 bytes of SysEx take 3 of the 200.
    constexpr int defaultInputPool = 200;      // cells of a reading client's queue
    constexpr int maxPoolEvents = 2000;
    constexpr size_t eventSize = sizeof (snd_seq_event);   // 28
    constexpr size_t defaultBufferBytes = 4096;             // PAGE_SIZE
    constexpr size_t directChunkBytes = 32;    // a direct event's data reaches the bridge in pieces of this size
    // RAWMIDI PARAMS refuses buffer sizes outside 32 bytes to 1 MiB with EINVAL.
    constexpr size_t rawMinBuffer = 32;
    constexpr size_t rawMaxBuffer = 1024 * 1024;
    constexpr double drainTimeoutMs = 10000.0; // the kernel gives up a drain after 10 s
    constexpr double drainSettleMs = 50.0;     // and then waits for the transmitter's FIFO
    constexpr double writeTimeoutMs = 30000.0; // a blocking raw write with no room for 30 s fails
    constexpr unsigned int extLengthMask = 0x3fffffffu;   // ~SNDRV_SEQ_EXT_MASK

    // Same clock and scale as the interposer's monotonicMs and the times FakeSoundDevice.h hands
    // to tests, so the cable's leave times compare directly with a test's clock.
    double nowMs()
    {
        timespec ts {};
        clock_gettime (CLOCK_MONOTONIC, &ts);
        return (double) ts.tv_sec * 1000.0 + (double) ts.tv_nsec / 1.0e6;
    }

    // snprintf cuts a name to size - 1 characters and terminates it, so names longer than the
    // kernel structures' fixed fields are truncated rather than overrun.
    void copyName (char* target, size_t size, const std::string& name)
    {
        std::snprintf (target, size, "%s", name.c_str());
    }

    struct Instrument;

    // One sequencer port with the fields that GET_PORT_INFO reports and SET_PORT_INFO or
    // CREATE_PORT set.
    struct Port
    {
        int number = 0;
        std::string name;
        unsigned int capability = 0;
        unsigned int type = 0;
        int midiChannels = 0, midiVoices = 0, synthVoices = 0;
        bool timestamping = false, timeReal = false;
        int timeQueue = 0;
        int readUse = 0, writeUse = 0;   // subscriptions where the port is sender / destination
        Instrument* instrument = nullptr;   // the bridge behind a kernel client's port
    };

    // A sequencer client: the system client, an instrument's kernel client, or the user client
    // made by one open of /dev/snd/seq. Ports are kept in a map by number, which gives
    // QUERY_NEXT_PORT and list() their port order.
    struct Client
    {
        int number = 0;
        bool kernel = false;
        std::string name;
        int card = -1;
        int pid = -1;
        // SET_CLIENT_INFO's filter bits; deliverSingle consults eventFilter only when
        // SNDRV_SEQ_FILTER_USE_EVENT is among them.
        unsigned int filter = 0;
        int eventLost = 0;
        // One bit per event type: type 6 is bit 6 of byte 0, type 130 is bit 2 of byte 16.
        unsigned char eventFilter[32] {};
        std::map<int, Port> ports;

        // A user client's file.
        int fd = -1;
        // Taken from the open's access mode: read access lets events be queued for read(), write
        // access lets write() send them.
        bool acceptInput = false, acceptOutput = false;
        int outputPool = defaultOutputPool;
        // SET_CLIENT_POOL accepts a room of 1 up to the output pool; it is only stored and
        // reported.
        int outputRoom = (defaultOutputPool + 1) / 2;
        bool poolAllocated = false;   // the kernel allocates the output pool at the first write
        int inputPool = defaultInputPool;
        std::deque<std::vector<uint8_t>> fifo;   // events as read() hands them over
        // Cells held by fifo, counted against inputPool; put back to 0 whenever fifo empties.
        int fifoCells = 0;
        // Set when an event found the queue full; the next read() then empties the queue and fails
        // once with ENOSPC.
        bool overflow = false;
        // Whether the eventfd counter is raised, so that updateSignal writes or reads it only on a
        // change and never blocks on a zero counter.
        bool signalled = false;
        int userPversion = 0;
    };

    // One connection from a sender port to a destination port; flags and queue are only stored,
    // for GET_SUBSCRIPTION and QUERY_SUBS to report.
    struct Subscription
    {
        snd_seq_addr sender {}, dest {};
        unsigned char flags = 0;
        unsigned char queue = 0;
    };

    // An added port and its card. Instruments are never erased from the kernel's map, only marked
    // removed, so a handle keeps answering counts and sent bytes after unplugging, and a File's
    // pointer to its instrument stays valid.
    struct Instrument
    {
        // configuredBuffer remembers the size given when the port was added: a raw PARAMS may
        // resize the cable, and each new bridge or raw runtime puts this size back.
        Instrument (unsigned int rate, size_t buffer) : cable (rate, buffer), configuredBuffer (buffer) {}

        int handle = 0;
        int card = 0;
        int client = 0;
        std::string clientName, portName;
        FakeCable cable;
        size_t configuredBuffer;
        MidiWireDecoder decoder;
        // Least room a raw write needs before it writes and POLLOUT needs to be reported; PARAMS
        // sets it, each new runtime resets it to 1.
        size_t availMin = 1;

        // The raw MIDI output substream, shared by the bridge and by opens of the device.
        bool bridgeOpen = false;       // the bridge holds it (someone writes to the port)
        bool bridgeClosing = false;    // still held while the bridge drains it on closing
        // Descriptors of the raw device open for output; more than one only when the first and
        // each later one were opened with O_APPEND.
        int rawOpeners = 0;
        bool rawAppend = false;
        // Set by setRawBusy: the substream counts as busy for the bridge and for raw opens.
        bool heldElsewhere = false;
        // Set by the control device's PREFER_SUBDEVICE; openRaw fails with ENODEV while it is
        // above 0, as only subdevice 0 exists.
        int preferredSubdevice = -1;

        bool removed = false;
        // Set when a removal trigger is reached in the middle of a delivery or write; the unplug
        // itself follows once that delivery or write is done.
        bool unplugPending = false;
        // 0 means no trigger; removePortAfter sets both at once.
        uint64_t removeAfterEvents = 0, removeAfterBytes = 0;

        uint64_t eventsReceived = 0, bytesReceived = 0, bytesDropped = 0, overruns = 0;
        uint64_t sentCleared = 0;

        // True while the bridge holds the substream, while the bridge is still draining it, or
        // while a program has the raw device open for output; subscribing fails and
        // subdevices_avail reads 0 while this holds.
        bool substreamOpen() const { return bridgeOpen || bridgeClosing || rawOpeners > 0; }
    };

    // What one of the model's descriptors refers to. read, write and dispatchIoctl work on a copy
    // where they may wait, since waiting releases the lock and others may change the files map
    // meanwhile.
    struct File
    {
        PathKind kind = PathKind::notOurs;
        int accessMode = O_RDWR;
        bool append = false;
        int client = -1;             // sequencer
        Instrument* instrument = nullptr;   // control, raw MIDI, its report
        // From the open's access mode: O_RDWR sets both.
        bool rawOutput = false, rawInput = false;
        std::string report;          // the report's text, as it was when opened
        size_t reportRead = 0;       // how much of it read() has handed out
    };

    /** The model's one lock, which a thread may also take inside a
        sanitizer's interceptor: ThreadSanitizer's own poll(), read() and the
        like call on this library's, and while in such a blocking call the
        sanitizer ignores every interceptor, the mutex's among them, yet
        still watches the model's memory. Without a word from the lock, the
        model's accesses made there would be taken for races with those of
        other threads, so each hand-over of the lock is told to the
        sanitizer directly. */
    class ModelLock
    {
    public:
        // The mutex is taken before the sanitizer is told, and on unlock the sanitizer is told
        // before the mutex is let go, so the next holder's acquire always follows the previous
        // holder's release.
        void lock()
        {
            mutex.lock();
            acquired();
        }

        bool try_lock()
        {
            if (! mutex.try_lock())
                return false;

            acquired();
            return true;
        }

        void unlock()
        {
            releasing();
            mutex.unlock();
        }

    private:
       #if defined (__SANITIZE_THREAD__)
        void acquired()   { __tsan_acquire (&order); }
        void releasing()  { __tsan_release (&order); }
       #else
        void acquired()   {}
        void releasing()  {}
       #endif

        std::mutex mutex;
        [[maybe_unused]] char order = 0;   // the address the sanitizer is told of
    };

    // The whole model, guarded by lock; its constructor leaves only the system client in place.
    struct Kernel
    {
        ModelLock lock;
        // Of any lock: its waits hand the model's lock over through ModelLock.
        std::condition_variable_any changed;
        // Keyed by client number, so lower_bound finds the next client for QUERY_NEXT_CLIENT and
        // list() walks clients in number order.
        std::map<int, std::unique_ptr<Client>> clients;
        // In creation order; QUERY_SUBS indexes the matching ones in that order.
        std::vector<Subscription> subscriptions;
        // Keyed by handle; handles come from nextHandle, which only grows, so a handle is never
        // reused even when its card number is.
        std::map<int, std::unique_ptr<Instrument>> instruments;
        // Keyed by descriptor number, which is the eventfd's own.
        std::map<int, File> files;
        int nextHandle = 1;
        int seqOpensTotal = 0;

        // The system client 0 has its timer port 0 and announce port 1; clients hear of clients,
        // ports and subscriptions coming and going only by subscribing to the announce port, since
        // announcements go to its subscribers.
        Kernel()
        {
            auto system = std::make_unique<Client>();
            system->number = systemClient;
            system->kernel = true;
            system->name = "System";

            Port timer;
            timer.number = timerPort;
            timer.name = "Timer";
            timer.capability = SNDRV_SEQ_PORT_CAP_WRITE | SNDRV_SEQ_PORT_CAP_READ | SNDRV_SEQ_PORT_CAP_SUBS_READ;
            system->ports[timerPort] = timer;

            Port announce;
            announce.number = announcePort;
            announce.name = "Announce";
            announce.capability = SNDRV_SEQ_PORT_CAP_READ | SNDRV_SEQ_PORT_CAP_SUBS_READ;
            system->ports[announcePort] = announce;

            clients[systemClient] = std::move (system);
        }
    };

    Kernel& kernel()
    {
        // Never destroyed: calls may still come from other threads and from
        // destructors while the process exits.
        static auto* instance = new Kernel();
        return *instance;
    }

    using Lock = std::unique_lock<ModelLock>;

    // Which descriptors are the model's, readable without the lock: every
    // read(), write() and close() in the process asks, a signal handler's
    // write() to its wake-up pipe included, which must never wait for a
    // lock that the interrupted thread may hold.
    constexpr int trackedDescriptors = 1 << 16;
    // Descriptors of 65536 and above have no flag here; isOurs finds them in files under the lock.
    std::atomic<bool> ourDescriptors[trackedDescriptors] {};

    // Records the File and raises the lock-free flag for numbers the table covers; larger numbers
    // are found only through the map.
    void track (Kernel& k, int fd, const File& file)
    {
        k.files[fd] = file;

        if (fd < trackedDescriptors)
            ourDescriptors[fd].store (true, std::memory_order_release);
    }

    Client* findClient (Kernel& k, int number)
    {
        auto found = k.clients.find (number);
        return found != k.clients.end() ? found->second.get() : nullptr;
    }

    // A null client gives null, so calls can be chained as findPort (findClient (...), port).
    Port* findPort (Client* client, int number)
    {
        if (client == nullptr)
            return nullptr;

        auto found = client->ports.find (number);
        return found != client->ports.end() ? &found->second : nullptr;
    }

    Instrument* findInstrument (Kernel& k, int handle)
    {
        auto found = k.instruments.find (handle);
        return found != k.instruments.end() ? found->second.get() : nullptr;
    }

    // A card number is free again once its instrument is removed; removed instruments on the same
    // card are skipped and only the live one is returned.
    Instrument* liveInstrumentOnCard (Kernel& k, int card)
    {
        for (auto& entry : k.instruments)
            if (! entry.second->removed && entry.second->card == card)
                return entry.second.get();

        return nullptr;
    }

    // Every bit asked for must be present: READ | SUBS_READ fails on a port that has READ alone.
    bool hasPermission (const Port& port, unsigned int flags)
    {
        return (port.capability & flags) == flags;
    }

    // ------------------------------------------------------------ reading clients

    void updateSignal (Client& client)
    {
        // The eventfd counter mirrors whether read() has something to give, queued events or an
        // overflow to report; the real ppoll in pollMixed sees the descriptor readable while it is
        // raised.
        bool shouldSignal = ! client.fifo.empty() || client.overflow;

        // After release() sets fd to -1 the descriptor is about to be closed, so it is no longer
        // touched.
        if (shouldSignal == client.signalled || client.fd < 0)
            return;

        if (shouldSignal)
            eventfd_write (client.fd, 1);
        else
        {
            eventfd_t value = 0;
            eventfd_read (client.fd, &value);
        }

        client.signalled = shouldSignal;
    }

    // One cell for the header plus one per started 28 bytes of data: 0 bytes take 1 cell, 28 take
    // 2, 30 take 3.
    int cellsFor (size_t dataBytes)
    {
        return 1 + (int) ((dataBytes + eventSize - 1) / eventSize);
    }

    /** Puts a copy of the event into a reading client's queue, as read()
        will hand it over: the data after the header, padded to whole events. */
    int enqueueForReading (Kernel& k, Client& client, const snd_seq_event& event, const uint8_t* data, size_t dataBytes)
    {
        // A fixed-length event takes one cell, whatever its type.
        auto cells = (event.flags & SNDRV_SEQ_EVENT_LENGTH_MASK) == SNDRV_SEQ_EVENT_LENGTH_VARIABLE
                         ? cellsFor (dataBytes) : 1;

        // The event is refused whole and overflow set, with nothing queued: with inputPool 200,
        // fifoCells 199 and an event of 3 cells, 202 > 200, so the sender gets EAGAIN.
        if (client.fifoCells + cells > client.inputPool)
        {
            client.overflow = true;
            updateSignal (client);
            k.changed.notify_all();
            return -EAGAIN;
        }

        std::vector<uint8_t> record (eventSize);
        auto header = event;

        if ((event.flags & SNDRV_SEQ_EVENT_LENGTH_MASK) == SNDRV_SEQ_EVENT_LENGTH_VARIABLE)
        {
            // read() hands the data over right after the header, so the header carries the data's
            // length and no pointer, which would point into the sender's memory.
            header.data.ext.len = (unsigned int) dataBytes;
            header.data.ext.ptr = nullptr;
            // Data padded to whole events: 30 bytes become 56, a record of 28 + 56 = 84 bytes.
            auto padded = ((dataBytes + eventSize - 1) / eventSize) * eventSize;
            record.resize (eventSize + padded, 0);
            if (dataBytes > 0)
                std::memcpy (record.data() + eventSize, data, dataBytes);
        }

        std::memcpy (record.data(), &header, eventSize);
        client.fifo.push_back (std::move (record));
        client.fifoCells += cells;
        updateSignal (client);
        k.changed.notify_all();
        return 0;
    }

    // ------------------------------------------------------------ announcements

    void deliverFromKernel (Kernel& k, int sourceClient, int sourcePort, snd_seq_event event);

    // Sends an announcement of a client or port (its client and port in data.addr) from the system
    // announce port to that port's subscribers only.
    void announce (Kernel& k, unsigned char type, int client, int port)
    {
        snd_seq_event event {};
        event.type = type;
        event.flags = SNDRV_SEQ_TIME_STAMP_REAL | SNDRV_SEQ_EVENT_LENGTH_FIXED;
        event.queue = SNDRV_SEQ_QUEUE_DIRECT;
        event.data.addr.client = (unsigned char) client;
        event.data.addr.port = (unsigned char) port;
        deliverFromKernel (k, systemClient, announcePort, event);
    }

    // Announces a subscription made or removed, with both its ends, to the announce port's
    // subscribers.
    void announceSubscription (Kernel& k, unsigned char type, const Subscription& subscription)
    {
        snd_seq_event event {};
        event.type = type;
        event.flags = SNDRV_SEQ_TIME_STAMP_REAL | SNDRV_SEQ_EVENT_LENGTH_FIXED;
        event.queue = SNDRV_SEQ_QUEUE_DIRECT;
        event.data.connect.sender = subscription.sender;
        event.data.connect.dest = subscription.dest;
        deliverFromKernel (k, systemClient, announcePort, event);
    }

    // ------------------------------------------------------------ the bridge

    void unplug (Kernel& k, Instrument& instrument);

    /** Hands bytes to the raw MIDI output as the bridge's dump_midi() does:
        all of them, or none and an overrun when they do not fit. */
    bool dumpToCable (Instrument& instrument, const uint8_t* bytes, size_t count)
    {
        // Once a trigger has fired within the current event or write, later pieces are refused
        // without being counted.
        if (instrument.unplugPending)
            return false;

        // Cut at the trigger: with removeAfterBytes 100, 90 bytes received and a piece of 32, only
        // 10 bytes are handed over and the unplug is marked.
        if (instrument.removeAfterBytes > 0 && instrument.bytesReceived + count >= instrument.removeAfterBytes)
        {
            count = (size_t) (instrument.removeAfterBytes - instrument.bytesReceived);
            instrument.unplugPending = true;
        }

        instrument.bytesReceived += count;
        auto now = nowMs();

        // All or nothing: with 20 bytes of room a 32-byte piece is dropped whole, all 32 counted
        // as dropped and one overrun added, yet the sender's delivery still succeeds.
        if (instrument.cable.room (now) < count)
        {
            ++instrument.overruns;
            instrument.bytesDropped += count;
            return false;
        }

        instrument.cable.write (bytes, count, now);
        // False also after a write that reached the trigger, which ends a SysEx's loop of pieces.
        return ! instrument.unplugPending;
    }

    // Works only while a subscription holds the bridge open, else ENODEV. SysEx data goes to the
    // cable in 32-byte pieces; other events go through the decoder, which gives up to ten bytes of
    // MIDI, or nothing for an event it yields no bytes for.
    int bridgeEvent (Kernel& k, Instrument& instrument, const snd_seq_event& event, const uint8_t* data, size_t dataBytes)
    {
        if (! instrument.bridgeOpen)
            return -ENODEV;

        ++instrument.eventsReceived;

        if (event.type == SNDRV_SEQ_EVENT_SYSEX)
        {
            if ((event.flags & SNDRV_SEQ_EVENT_LENGTH_MASK) == SNDRV_SEQ_EVENT_LENGTH_VARIABLE)
            {
                for (size_t offset = 0; offset < dataBytes; offset += directChunkBytes)
                {
                    // 70 bytes of SysEx go as pieces of 32, 32 and 6.
                    auto chunk = std::min (directChunkBytes, dataBytes - offset);

                    if (! dumpToCable (instrument, data + offset, chunk))
                    {
                        // What the failed piece left of the event is lost with it.
                        if (! instrument.unplugPending)
                        {
                            // The rest of the event is counted as received and as dropped, so
                            // bytesReceived still covers the whole event; skipped when a trigger
                            // cut it, as the bytes past the trigger were never handed to the port.
                            instrument.bytesReceived += dataBytes - offset - chunk;
                            instrument.bytesDropped += dataBytes - offset - chunk;
                        }
                        break;
                    }
                }

                // The decoder is started afresh after each SysEx, whether its pieces got through
                // or not.
                instrument.decoder.reset();
            }
        }
        else
        {
            uint8_t message[10];
            auto length = instrument.decoder.decode (&event, message, sizeof (message));

            // A decoded message that is dropped resets the decoder, so its state does not rest on
            // a message that never reached the cable.
            if (length > 0 && ! dumpToCable (instrument, message, (size_t) length))
                instrument.decoder.reset();
        }

        // Checked after the event is handled, so the N-th event itself still reaches the cable:
        // with removeAfterEvents 3 the third event is sent, then the port is unplugged.
        if (instrument.removeAfterEvents > 0 && instrument.eventsReceived >= instrument.removeAfterEvents)
            instrument.unplugPending = true;

        // Drains and raw writes waiting on the cable look again at its contents.
        k.changed.notify_all();
        return 0;
    }

    // ------------------------------------------------------------ delivery

    int deliverSingle (Kernel& k, const snd_seq_event& event, const uint8_t* data, size_t dataBytes)
    {
        auto* dest = findClient (k, event.dest.client);

        // An unknown client, or a user client opened without read access, does not take events:
        // ENOENT.
        if (dest == nullptr || (! dest->kernel && ! dest->acceptInput))
            return -ENOENT;

        // With an event filter in use, a type whose bit is clear is refused as if nobody were
        // there.
        if ((dest->filter & SNDRV_SEQ_FILTER_USE_EVENT) != 0
            && (dest->eventFilter[event.type / 8] & (1u << (event.type % 8))) == 0)
            return -ENOENT;

        auto* port = findPort (dest, event.dest.port);

        if (port == nullptr)
            return -ENOENT;

        // A port without WRITE capability refuses events with EPERM.
        if (! hasPermission (*port, SNDRV_SEQ_PORT_CAP_WRITE))
            return -EPERM;

        // A user client gets a copy queued for read(); a kernel client's port either bridges to
        // its instrument or is the system timer.
        if (! dest->kernel)
            return enqueueForReading (k, *dest, event, data, dataBytes);

        if (port->instrument != nullptr)
            return bridgeEvent (k, *port->instrument, event, data, dataBytes);

        // The system timer takes queue control events; there are no queues here.
        return dest->number == systemClient && port->number == timerPort ? 0 : -ENOENT;
    }

    // Delivers a copy to each subscription of the event's source port. A failure does not stop the
    // loop: the first error is returned if any delivery failed, even if others succeeded;
    // otherwise the count delivered, 0 when there are no subscribers.
    int deliverToSubscribers (Kernel& k, snd_seq_event event, const uint8_t* data, size_t dataBytes)
    {
        int result = 0, delivered = 0;
        auto subscriptions = k.subscriptions;   // delivery may unplug a port and change the list

        for (auto& subscription : subscriptions)
        {
            if (subscription.sender.client != event.source.client || subscription.sender.port != event.source.port)
                continue;

            event.dest = subscription.dest;
            auto error = deliverSingle (k, event, data, dataBytes);

            if (error < 0)
            {
                if (result == 0)
                    result = error;
                continue;
            }

            ++delivered;
        }

        return result < 0 ? result : delivered;
    }

    // Kernel events come from a system port and go only to its subscribers; their result is
    // ignored.
    void deliverFromKernel (Kernel& k, int sourceClient, int sourcePort, snd_seq_event event)
    {
        event.source.client = (unsigned char) sourceClient;
        event.source.port = (unsigned char) sourcePort;
        event.dest.client = SNDRV_SEQ_ADDRESS_SUBSCRIBERS;
        deliverToSubscribers (k, event, nullptr, 0);
    }

    // Run after a user's whole delivery, so a port whose trigger fired mid-delivery is unplugged
    // only after each subscriber had its copy.
    void processUnplugs (Kernel& k)
    {
        for (auto& entry : k.instruments)
            if (entry.second->unplugPending && ! entry.second->removed)
                unplug (k, *entry.second);
    }

    int deliverFromUser (Kernel& k, Client& sender, snd_seq_event& event, const uint8_t* data, size_t dataBytes)
    {
        // An event whose queue field holds the subscribers value is sent directly to the
        // subscribers.
        if (event.queue == SNDRV_SEQ_ADDRESS_SUBSCRIBERS)
        {
            event.dest.client = SNDRV_SEQ_ADDRESS_SUBSCRIBERS;
            event.queue = SNDRV_SEQ_QUEUE_DIRECT;
        }

        // Sending to subscribers needs a source port that belongs to the sender; a missing one is
        // EINVAL.
        if (event.dest.client == SNDRV_SEQ_ADDRESS_SUBSCRIBERS && findPort (&sender, event.source.port) == nullptr)
            return -EINVAL;

        // Scheduled events need a queue; this stand-in has none, as if the
        // queue named did not exist.
        if (event.queue != SNDRV_SEQ_QUEUE_DIRECT)
            return -EINVAL;

        if (event.type == SNDRV_SEQ_EVENT_NOTE)
            return -EINVAL;

        // The result is the count delivered or an error; processUnplugs runs whether delivery
        // failed or not.
        auto result = event.dest.client == SNDRV_SEQ_ADDRESS_SUBSCRIBERS
                          ? deliverToSubscribers (k, event, data, dataBytes)
                          : deliverSingle (k, event, data, dataBytes);
        processUnplugs (k);
        return result;
    }

    // ------------------------------------------------------------ subscriptions

    /** Waits, without the lock, until the bridge's output has left the cable
        or the kernel's ten seconds are up, then discards the rest. */
    void drainOnClose (Kernel& k, Lock& held, Instrument& instrument)
    {
        // Sleeps until the next byte is due to leave (nextLeaveMs), or toward the deadline when no
        // positive time is given, at least 0.1 ms a time; wait_for releases the lock, and an
        // unplug or a restarted cable wakes it early. With the cable stopped, nothing leaves and
        // it waits the full ten seconds.
        auto deadline = nowMs() + drainTimeoutMs;

        while (! instrument.removed && instrument.cable.pending (nowMs()) > 0 && nowMs() < deadline)
        {
            auto next = instrument.cable.nextLeaveMs();
            auto waitMs = next > 0 ? std::min (next, deadline) - nowMs() : deadline - nowMs();
            k.changed.wait_for (held, std::chrono::microseconds ((long long) (std::max (0.1, waitMs) * 1000.0)));
        }

        // Whatever has not left by now is discarded.
        instrument.cable.drop (nowMs());
    }

    // bridgeClosing keeps the substream counted as open during the drain, so a new bridge fails
    // with EAGAIN and a raw open fails with EBUSY or waits, until the drain is over.
    void bridgeUnuse (Kernel& k, Lock& held, Instrument& instrument)
    {
        instrument.bridgeOpen = false;
        instrument.bridgeClosing = true;
        drainOnClose (k, held, instrument);
        instrument.bridgeClosing = false;
        k.changed.notify_all();
    }

    // Called for the first subscription writing to an instrument port. Fails with EAGAIN while the
    // raw device is open, held elsewhere or still draining; otherwise restores the port's
    // configured buffer size, which a raw PARAMS may have changed, and starts the decoder afresh.
    int bridgeUse (Instrument& instrument)
    {
        if (instrument.substreamOpen() || instrument.heldElsewhere)
            return -EAGAIN;

        instrument.cable.resize (instrument.configuredBuffer, nowMs());
        instrument.availMin = 1;
        instrument.decoder.reset();
        instrument.bridgeOpen = true;
        return 0;
    }

    bool sameAddress (const snd_seq_addr& a, const snd_seq_addr& b)
    {
        return a.client == b.client && a.port == b.port;
    }

    /** Removes a subscription, closing the bridge when it was the last one
        writing to an instrument port. May wait (the lock released) while the
        bridge drains. */
    void removeSubscription (Kernel& k, Lock& held, size_t index)
    {
        // Copied before the erase, which would invalidate a reference into the vector.
        auto subscription = k.subscriptions[index];
        k.subscriptions.erase (k.subscriptions.begin() + (long) index);

        if (auto* sender = findPort (findClient (k, subscription.sender.client), subscription.sender.port))
            --sender->readUse;

        Instrument* closing = nullptr;

        // The bridge closes only when the last writing subscription goes and it is open.
        if (auto* dest = findPort (findClient (k, subscription.dest.client), subscription.dest.port))
            if (--dest->writeUse == 0 && dest->instrument != nullptr && dest->instrument->bridgeOpen)
                closing = dest->instrument;

        // Announced before the drain, so listeners hear of the unsubscription without waiting up
        // to ten seconds for the cable.
        announceSubscription (k, SNDRV_SEQ_EVENT_PORT_UNSUBSCRIBED, subscription);

        if (closing != nullptr)
            bridgeUnuse (k, held, *closing);
    }

    // port < 0 means every port of the client. The search starts afresh after each removal, as
    // removeSubscription may release the lock while draining and the vector can change meanwhile.
    void removeSubscriptionsOf (Kernel& k, Lock& held, int client, int port)
    {
        for (;;)
        {
            auto found = std::find_if (k.subscriptions.begin(), k.subscriptions.end(), [&] (const Subscription& s)
            {
                return (s.sender.client == client && (port < 0 || s.sender.port == port))
                    || (s.dest.client == client && (port < 0 || s.dest.port == port));
            });

            if (found == k.subscriptions.end())
                return;

            removeSubscription (k, held, (size_t) (found - k.subscriptions.begin()));
        }
    }

    // Subscriptions go first, which may drain a bridge, then the port, then its exit is announced.
    void deletePort (Kernel& k, Lock& held, Client& client, int port)
    {
        removeSubscriptionsOf (k, held, client.number, port);
        client.ports.erase (port);
        announce (k, SNDRV_SEQ_EVENT_PORT_EXIT, client.number, port);
    }

    // Deletes ports one at a time and looks the client up again after each, as the clients map may
    // change while a drain has the lock released; the client's exit is announced after its ports'.
    void deleteClient (Kernel& k, Lock& held, int number)
    {
        auto* client = findClient (k, number);

        if (client == nullptr)
            return;

        while (! client->ports.empty())
        {
            deletePort (k, held, *client, client->ports.begin()->first);
            client = findClient (k, number);

            if (client == nullptr)
                return;
        }

        k.clients.erase (number);
        announce (k, SNDRV_SEQ_EVENT_CLIENT_EXIT, number, 0);
        k.changed.notify_all();
    }

    void unplug (Kernel& k, Instrument& instrument)
    {
        // removed is set first so that drains, blocked raw opens, raw reads and writes that wake
        // see it and end, with ENODEV where they report it.
        instrument.removed = true;
        instrument.unplugPending = false;
        instrument.bridgeOpen = false;
        // Pending bytes are discarded at once, without the drain that an unsubscription gets.
        instrument.cable.drop (nowMs());

        // The card goes at once: nothing drains, nobody waits for it.
        k.subscriptions.erase (std::remove_if (k.subscriptions.begin(), k.subscriptions.end(), [&] (const Subscription& s)
        {
            // Each subscription touching the instrument's client goes, and the use count on the
            // other end's port is lowered: writeUse when the instrument sent, readUse when it
            // received.
            bool involved = s.sender.client == instrument.client || s.dest.client == instrument.client;

            if (involved)
            {
                auto* other = s.sender.client == instrument.client ? findPort (findClient (k, s.dest.client), s.dest.port)
                                                                   : findPort (findClient (k, s.sender.client), s.sender.port);
                if (other != nullptr)
                    --(s.sender.client == instrument.client ? other->writeUse : other->readUse);
            }

            return involved;
        }), k.subscriptions.end());

        // No drain and no per-subscription announcements here: only port exits, then the client's
        // exit.
        if (auto* client = findClient (k, instrument.client))
        {
            for (auto& port : client->ports)
                announce (k, SNDRV_SEQ_EVENT_PORT_EXIT, instrument.client, port.first);

            k.clients.erase (instrument.client);
            announce (k, SNDRV_SEQ_EVENT_CLIENT_EXIT, instrument.client, 0);
        }

        k.changed.notify_all();
    }

    // ------------------------------------------------------------ sequencer ioctls

    void fillClientInfo (const Client& client, snd_seq_client_info& info)
    {
        std::memset (&info, 0, sizeof (info));
        info.client = client.number;
        info.type = client.kernel ? KERNEL_CLIENT : USER_CLIENT;
        copyName (info.name, sizeof (info.name), client.name);
        info.filter = client.filter;
        info.event_lost = client.eventLost;
        std::memcpy (info.event_filter, client.eventFilter, sizeof (info.event_filter));
        info.num_ports = (int) client.ports.size();
        // A pid only for user clients and a card only for kernel clients; the system client's card
        // stays -1.
        info.pid = client.kernel ? -1 : client.pid;
        info.card = client.kernel ? client.card : -1;
    }

    void fillPortInfo (const Client& client, const Port& port, snd_seq_port_info& info)
    {
        info.addr.client = (unsigned char) client.number;
        info.addr.port = (unsigned char) port.number;
        copyName (info.name, sizeof (info.name), port.name);
        info.capability = port.capability;
        info.type = port.type;
        info.midi_channels = port.midiChannels;
        info.midi_voices = port.midiVoices;
        info.synth_voices = port.synthVoices;
        info.read_use = port.readUse;
        info.write_use = port.writeUse;
        info.flags = 0;

        // time_queue is set only when the port stamps events.
        if (port.timestamping)
        {
            info.flags |= SNDRV_SEQ_PORT_FLG_TIMESTAMP;
            if (port.timeReal)
                info.flags |= SNDRV_SEQ_PORT_FLG_TIME_REAL;
            info.time_queue = (unsigned char) port.timeQueue;
        }
    }

    void setPortInfo (Port& port, const snd_seq_port_info& info)
    {
        // An empty name leaves the old one; strnlen keeps an unterminated name within the field.
        if (info.name[0] != 0)
            port.name.assign (info.name, strnlen (info.name, sizeof (info.name)));

        port.capability = info.capability;
        port.type = info.type;
        port.midiChannels = info.midi_channels;
        port.midiVoices = info.midi_voices;
        port.synthVoices = info.synth_voices;
        port.timestamping = (info.flags & SNDRV_SEQ_PORT_FLG_TIMESTAMP) != 0;
        port.timeReal = (info.flags & SNDRV_SEQ_PORT_FLG_TIME_REAL) != 0;
        port.timeQueue = info.time_queue;
    }

    // A third party, neither sender nor receiver, cannot connect NO_EXPORT ports; a client needs
    // no READ | SUBS_READ on its own sender port, nor WRITE | SUBS_WRITE on its own destination
    // port.
    int subscriptionPermission (Kernel&, const Client& caller, const Port& sender, const Port& dest,
                                const snd_seq_port_subscribe& subs)
    {
        if (caller.number != subs.sender.client && caller.number != subs.dest.client)
            if (hasPermission (sender, SNDRV_SEQ_PORT_CAP_NO_EXPORT) || hasPermission (dest, SNDRV_SEQ_PORT_CAP_NO_EXPORT))
                return -EPERM;

        if (caller.number != subs.sender.client
            && ! hasPermission (sender, SNDRV_SEQ_PORT_CAP_READ | SNDRV_SEQ_PORT_CAP_SUBS_READ))
            return -EPERM;

        if (caller.number != subs.dest.client
            && ! hasPermission (dest, SNDRV_SEQ_PORT_CAP_WRITE | SNDRV_SEQ_PORT_CAP_SUBS_WRITE))
            return -EPERM;

        return 0;
    }

    long subscribe (Kernel& k, Client& caller, snd_seq_port_subscribe& subs)
    {
        auto* receiver = findClient (k, subs.dest.client);
        auto* sender = findClient (k, subs.sender.client);
        auto* senderPort = findPort (sender, subs.sender.port);
        auto* destPort = findPort (receiver, subs.dest.port);

        if (receiver == nullptr || sender == nullptr || senderPort == nullptr || destPort == nullptr)
            return -EINVAL;

        if (auto error = subscriptionPermission (k, caller, *senderPort, *destPort, subs))
            return error;

        // The same sender and destination cannot be connected twice: EBUSY.
        for (auto& existing : k.subscriptions)
            if (sameAddress (existing.sender, subs.sender) && sameAddress (existing.dest, subs.dest))
                return -EBUSY;

        // The first writer opens the bridge; if that fails (EAGAIN) no subscription is made and
        // the counts are unchanged.
        if (destPort->writeUse == 0 && destPort->instrument != nullptr)
            if (auto error = bridgeUse (*destPort->instrument))
                return error;

        Subscription subscription;
        subscription.sender = subs.sender;
        subscription.dest = subs.dest;
        subscription.flags = subs.flags;
        subscription.queue = subs.queue;
        k.subscriptions.push_back (subscription);
        ++senderPort->readUse;
        ++destPort->writeUse;
        announceSubscription (k, SNDRV_SEQ_EVENT_PORT_SUBSCRIBED, subscription);
        return 0;
    }

    long sequencerIoctl (Kernel& k, Lock& held, Client& client, unsigned long request, void* arg)
    {
        switch (request)
        {
            // The protocol versions come from the headers this file is built with.
            case SNDRV_SEQ_IOCTL_PVERSION:
                *static_cast<int*> (arg) = SNDRV_SEQ_VERSION;
                return 0;

            // Stored only; nothing reads it.
            case SNDRV_SEQ_IOCTL_USER_PVERSION:
                client.userPversion = *static_cast<int*> (arg);
                return 0;

            case SNDRV_SEQ_IOCTL_CLIENT_ID:
                *static_cast<int*> (arg) = client.number;
                return 0;

            // There are no queues, so cur_queues is 0; cur_clients counts the system client and
            // any instrument clients too.
            case SNDRV_SEQ_IOCTL_SYSTEM_INFO:
            {
                auto& info = *static_cast<snd_seq_system_info*> (arg);
                std::memset (&info, 0, sizeof (info));
                info.queues = maxQueues;
                info.clients = maxClients;
                info.ports = maxPorts;
                info.channels = 256;
                info.cur_clients = (int) k.clients.size();
                info.cur_queues = 0;
                return 0;
            }

            // Only checks that the client exists; nothing else is stored.
            case SNDRV_SEQ_IOCTL_RUNNING_MODE:
            {
                auto& info = *static_cast<snd_seq_running_info*> (arg);
                return findClient (k, info.client) != nullptr ? 0 : -ENOENT;
            }

            case SNDRV_SEQ_IOCTL_GET_CLIENT_INFO:
            {
                auto& info = *static_cast<snd_seq_client_info*> (arg);
                auto* found = findClient (k, info.client);

                if (found == nullptr)
                    return -ENOENT;

                fillClientInfo (*found, info);
                return 0;
            }

            // A client may change only its own information and must stay a user client; an empty
            // name keeps the old one.
            case SNDRV_SEQ_IOCTL_SET_CLIENT_INFO:
            {
                auto& info = *static_cast<snd_seq_client_info*> (arg);

                if (info.client != client.number)
                    return -EPERM;

                if (info.type != USER_CLIENT)
                    return -EINVAL;

                if (info.name[0] != 0)
                    client.name.assign (info.name, strnlen (info.name, sizeof (info.name)));

                client.filter = info.filter;
                client.eventLost = info.event_lost;
                std::memcpy (client.eventFilter, info.event_filter, sizeof (client.eventFilter));
                return 0;
            }

            // With GIVEN_PORT the number asked for is taken, and a taken or too high one is
            // ENOMEM; otherwise the lowest free number, so with ports 0 and 1 taken the new port
            // is 2. The number is written back into info for the caller.
            case SNDRV_SEQ_IOCTL_CREATE_PORT:
            {
                auto& info = *static_cast<snd_seq_port_info*> (arg);

                if (info.addr.client != client.number)
                    return -EPERM;

                if (info.kernel != nullptr)
                    return -EINVAL;

                int number = 0;

                if ((info.flags & SNDRV_SEQ_PORT_FLG_GIVEN_PORT) != 0)
                {
                    number = info.addr.port;

                    if (client.ports.count (number) != 0 || number >= maxPorts)
                        return -ENOMEM;
                }
                else
                {
                    while (client.ports.count (number) != 0)
                        ++number;

                    if (number >= maxPorts)
                        return -ENOMEM;
                }

                Port port;
                port.number = number;
                setPortInfo (port, info);
                client.ports[number] = port;
                info.addr.port = (unsigned char) number;
                announce (k, SNDRV_SEQ_EVENT_PORT_START, client.number, number);
                return 0;
            }

            // Deleting a port ends its subscriptions first, which may wait for a bridge's drain.
            case SNDRV_SEQ_IOCTL_DELETE_PORT:
            {
                auto& info = *static_cast<snd_seq_port_info*> (arg);

                if (info.addr.client != client.number)
                    return -EPERM;

                if (client.ports.count (info.addr.port) == 0)
                    return -ENOENT;

                deletePort (k, held, client, info.addr.port);
                return 0;
            }

            // An unknown client is ENXIO, an unknown port of a known client ENOENT.
            case SNDRV_SEQ_IOCTL_GET_PORT_INFO:
            {
                auto& info = *static_cast<snd_seq_port_info*> (arg);
                auto* owner = findClient (k, info.addr.client);

                if (owner == nullptr)
                    return -ENXIO;

                auto* port = findPort (owner, info.addr.port);

                if (port == nullptr)
                    return -ENOENT;

                fillPortInfo (*owner, *port, info);
                return 0;
            }

            // Only the caller's own ports; an unknown port number is ignored and 0 returned.
            case SNDRV_SEQ_IOCTL_SET_PORT_INFO:
            {
                auto& info = *static_cast<snd_seq_port_info*> (arg);

                if (info.addr.client != client.number)
                    return -EPERM;

                if (auto* port = findPort (&client, info.addr.port))
                    setPortInfo (*port, info);

                return 0;
            }

            case SNDRV_SEQ_IOCTL_SUBSCRIBE_PORT:
            {
                auto result = subscribe (k, client, *static_cast<snd_seq_port_subscribe*> (arg));
                return result;
            }

            // Permission is judged as for subscribing; ENXIO when either port is gone, ENOENT when
            // the two are not connected.
            case SNDRV_SEQ_IOCTL_UNSUBSCRIBE_PORT:
            {
                auto& subs = *static_cast<snd_seq_port_subscribe*> (arg);
                auto* senderPort = findPort (findClient (k, subs.sender.client), subs.sender.port);
                auto* destPort = findPort (findClient (k, subs.dest.client), subs.dest.port);

                if (senderPort == nullptr || destPort == nullptr)
                    return -ENXIO;

                if (auto error = subscriptionPermission (k, client, *senderPort, *destPort, subs))
                    return error;

                for (size_t i = 0; i < k.subscriptions.size(); ++i)
                {
                    if (sameAddress (k.subscriptions[i].sender, subs.sender) && sameAddress (k.subscriptions[i].dest, subs.dest))
                    {
                        removeSubscription (k, held, i);
                        return 0;
                    }
                }

                return -ENOENT;
            }

            case SNDRV_SEQ_IOCTL_GET_SUBSCRIPTION:
            {
                auto& subs = *static_cast<snd_seq_port_subscribe*> (arg);

                if (findPort (findClient (k, subs.sender.client), subs.sender.port) == nullptr)
                    return -EINVAL;

                for (auto& existing : k.subscriptions)
                {
                    if (sameAddress (existing.sender, subs.sender) && sameAddress (existing.dest, subs.dest))
                    {
                        subs.flags = existing.flags;
                        subs.queue = existing.queue;
                        return 0;
                    }
                }

                return -ENOENT;
            }

            // READ lists subscriptions where root sends, WRITE those where it receives; addr is
            // the other end. num_subs is filled in before the index is checked, so a caller learns
            // the count even with an index out of range.
            case SNDRV_SEQ_IOCTL_QUERY_SUBS:
            {
                auto& query = *static_cast<snd_seq_query_subs*> (arg);

                if (findPort (findClient (k, query.root.client), query.root.port) == nullptr)
                    return -ENXIO;

                if (query.type != SNDRV_SEQ_QUERY_SUBS_READ && query.type != SNDRV_SEQ_QUERY_SUBS_WRITE)
                    return -ENXIO;

                bool asSender = query.type == SNDRV_SEQ_QUERY_SUBS_READ;
                std::vector<const Subscription*> group;

                for (auto& existing : k.subscriptions)
                    if (sameAddress (asSender ? existing.sender : existing.dest, query.root))
                        group.push_back (&existing);

                query.num_subs = (int) group.size();

                if (query.index < 0 || query.index >= (int) group.size())
                    return -ENOENT;

                auto& found = *group[(size_t) query.index];
                query.addr = asSender ? found.dest : found.sender;
                query.flags = found.flags;
                query.queue = found.queue;
                return 0;
            }

            case SNDRV_SEQ_IOCTL_QUERY_NEXT_CLIENT:
            {
                auto& info = *static_cast<snd_seq_client_info*> (arg);
                // Starts one above the client given: -1 starts at 0; INT_MAX is not incremented,
                // so the + 1 cannot overflow.
                int start = info.client < INT_MAX ? info.client + 1 : info.client;
                auto found = k.clients.lower_bound (std::max (0, start));

                // Clients numbered at or above maxClients are not listed.
                if (found == k.clients.end() || found->first >= maxClients)
                    return -ENOENT;

                fillClientInfo (*found->second, info);
                return 0;
            }

            case SNDRV_SEQ_IOCTL_QUERY_NEXT_PORT:
            {
                auto& info = *static_cast<snd_seq_port_info*> (arg);
                auto* owner = findClient (k, info.addr.client);

                if (owner == nullptr)
                    return -ENXIO;

                // The port number is a byte: -1 (255) wraps round to the first port.
                auto found = owner->ports.lower_bound ((unsigned char) (info.addr.port + 1));

                if (found == owner->ports.end())
                    return -ENOENT;

                fillPortInfo (*owner, found->second, info);
                return 0;
            }

            case SNDRV_SEQ_IOCTL_GET_CLIENT_POOL:
            {
                // output_room is only what SET_CLIENT_POOL stored.
                auto& info = *static_cast<snd_seq_client_pool*> (arg);
                auto* found = findClient (k, info.client);

                if (found == nullptr)
                    return -ENOENT;

                std::memset (&info, 0, sizeof (info));
                info.client = found->number;
                info.output_pool = found->outputPool;
                info.output_room = found->outputRoom;
                // Direct events take no cells from the pool.
                info.output_free = found->poolAllocated ? found->outputPool : 0;

                // Input figures only for a user client that reads: with inputPool 200 and 3 cells
                // queued, input_free is 197.
                if (! found->kernel && found->acceptInput)
                {
                    info.input_pool = found->inputPool;
                    info.input_free = found->inputPool - found->fifoCells;
                }

                return 0;
            }

            // Out-of-range values are ignored field by field rather than refused, and the answer
            // is GET_CLIENT_POOL run on the same arg, so the caller sees what was kept.
            case SNDRV_SEQ_IOCTL_SET_CLIENT_POOL:
            {
                auto& info = *static_cast<snd_seq_client_pool*> (arg);

                if (info.client != client.number)
                    return -EINVAL;

                // Setting the output pool counts as allocating it, which makes pollEvents report
                // POLLOUT from then on.
                if (info.output_pool >= 1 && info.output_pool <= maxPoolEvents)
                {
                    client.outputPool = info.output_pool;
                    client.poolAllocated = true;
                }

                if (client.acceptInput && info.input_pool >= 1 && info.input_pool <= maxPoolEvents
                    && info.input_pool != client.inputPool)
                {
                    // Resizing the queue drops what is in it.
                    client.fifo.clear();
                    client.fifoCells = 0;
                    client.inputPool = info.input_pool;
                    updateSignal (client);
                }

                // Checked against the pool as it stands after this call's change.
                if (info.output_room >= 1 && info.output_room <= client.outputPool)
                    client.outputRoom = info.output_room;

                return sequencerIoctl (k, held, client, SNDRV_SEQ_IOCTL_GET_CLIENT_POOL, arg);
            }

            case SNDRV_SEQ_IOCTL_REMOVE_EVENTS:
            {
                auto& remove = *static_cast<snd_seq_remove_events*> (arg);

                // Only removal of input is modelled: it empties the read queue; other modes are
                // accepted and do nothing.
                if ((remove.remove_mode & SNDRV_SEQ_REMOVE_INPUT) != 0 && client.acceptInput)
                {
                    client.fifo.clear();
                    client.fifoCells = 0;
                    updateSignal (client);
                }

                return 0;
            }

            default:
                // Queues and the rest are not modelled.
                return -ENOTTY;
        }
    }

    // ------------------------------------------------------------ control and raw MIDI ioctls

    void fillRawInfo (const Instrument& instrument, snd_rawmidi_info& info)
    {
        // device, subdevice and stream are kept from the request; everything else is zeroed and
        // filled in.
        auto device = info.device;
        auto subdevice = info.subdevice;
        auto stream = info.stream;
        std::memset (&info, 0, sizeof (info));
        info.device = device;
        info.subdevice = subdevice;
        info.stream = stream;
        info.card = instrument.card;
        info.flags = SNDRV_RAWMIDI_INFO_OUTPUT | SNDRV_RAWMIDI_INFO_INPUT | SNDRV_RAWMIDI_INFO_DUPLEX;
        copyName (reinterpret_cast<char*> (info.id), sizeof (info.id), instrument.clientName + " MIDI");
        copyName (reinterpret_cast<char*> (info.name), sizeof (info.name), instrument.clientName);
        copyName (reinterpret_cast<char*> (info.subname), sizeof (info.subname), instrument.portName);
        info.subdevices_count = 1;
        // The output subdevice reads unavailable while the substream is in use or held elsewhere;
        // for input it is always 1.
        info.subdevices_avail = stream == SNDRV_RAWMIDI_STREAM_OUTPUT && (instrument.substreamOpen() || instrument.heldElsewhere) ? 0 : 1;
    }

    long controlIoctl (Instrument& instrument, unsigned long request, void* arg)
    {
        switch (request)
        {
            case SNDRV_CTL_IOCTL_PVERSION:
                *static_cast<int*> (arg) = SNDRV_CTL_VERSION;
                return 0;

            case SNDRV_CTL_IOCTL_CARD_INFO:
            {
                auto& info = *static_cast<snd_ctl_card_info*> (arg);
                std::memset (&info, 0, sizeof (info));
                info.card = instrument.card;
                std::string id;

                // The card's id is at most 15 letters and digits of the client name: "Ab Cd-2"
                // gives "AbCd2".
                for (auto c : instrument.clientName)
                    if (std::isalnum ((unsigned char) c) && id.size() < 15)
                        id += c;

                copyName (reinterpret_cast<char*> (info.id), sizeof (info.id), id);
                copyName (reinterpret_cast<char*> (info.driver), sizeof (info.driver), "USB-Audio");
                copyName (reinterpret_cast<char*> (info.name), sizeof (info.name), instrument.clientName);
                copyName (reinterpret_cast<char*> (info.longname), sizeof (info.longname), instrument.clientName);
                copyName (reinterpret_cast<char*> (info.mixername), sizeof (info.mixername), instrument.clientName);
                return 0;
            }

            case SNDRV_CTL_IOCTL_RAWMIDI_NEXT_DEVICE:
            {
                auto& device = *static_cast<int*> (arg);
                // Each card has only device 0: asking after any negative number gives 0, after 0
                // or above gives -1, the end.
                device = device < 0 ? 0 : -1;
                return 0;
            }

            case SNDRV_CTL_IOCTL_RAWMIDI_INFO:
            {
                auto& info = *static_cast<snd_rawmidi_info*> (arg);

                // Only device 0, subdevice 0 exist.
                if (info.device != 0 || info.subdevice >= 1)
                    return -ENXIO;

                fillRawInfo (instrument, info);
                return 0;
            }

            case SNDRV_CTL_IOCTL_RAWMIDI_PREFER_SUBDEVICE:
                instrument.preferredSubdevice = *static_cast<int*> (arg);
                return 0;

            default:
                return -ENOTTY;
        }
    }

    /** Waits, without the lock, until the output buffer is empty or the
        kernel's ten seconds are up. */
    long drainRaw (Kernel& k, Lock& held, Instrument& instrument)
    {
        // Waits as drainOnClose does; unplugging during the wait or the settle time gives ENODEV.
        auto deadline = nowMs() + drainTimeoutMs;

        while (! instrument.removed && instrument.cable.pending (nowMs()) > 0 && nowMs() < deadline)
        {
            auto next = instrument.cable.nextLeaveMs();
            auto waitMs = next > 0 ? std::min (next, deadline) - nowMs() : deadline - nowMs();
            k.changed.wait_for (held, std::chrono::microseconds ((long long) (std::max (0.1, waitMs) * 1000.0)));
        }

        if (instrument.removed)
            return -ENODEV;

        // EIO when bytes are still waiting at the deadline; the settle wait and the drop still
        // follow. The settle wait ends early on any notify_all.
        long result = instrument.cable.pending (nowMs()) > 0 ? -EIO : 0;
        k.changed.wait_for (held, std::chrono::milliseconds ((long long) drainSettleMs));

        if (instrument.removed)
            return -ENODEV;

        instrument.cable.drop (nowMs());
        k.changed.notify_all();
        return result;
    }

    long rawIoctl (Kernel& k, Lock& held, File& file, unsigned long request, void* arg)
    {
        auto& instrument = *file.instrument;

        switch (request)
        {
            case SNDRV_RAWMIDI_IOCTL_PVERSION:
                *static_cast<int*> (arg) = SNDRV_RAWMIDI_VERSION;
                return 0;

            // Accepted and ignored.
            case SNDRV_RAWMIDI_IOCTL_USER_PVERSION:
                return 0;

            case SNDRV_RAWMIDI_IOCTL_INFO:
            {
                auto& info = *static_cast<snd_rawmidi_info*> (arg);
                info.device = 0;
                info.subdevice = 0;
                // A descriptor open for both directions reports the output stream.
                info.stream = file.rawOutput ? SNDRV_RAWMIDI_STREAM_OUTPUT : SNDRV_RAWMIDI_STREAM_INPUT;
                fillRawInfo (instrument, info);
                return 0;
            }

            case SNDRV_RAWMIDI_IOCTL_PARAMS:
            {
                auto& params = *static_cast<snd_rawmidi_params*> (arg);

                if (params.buffer_size < rawMinBuffer || params.buffer_size > rawMaxBuffer)
                    return -EINVAL;

                // avail_min must lie between 1 and the new buffer size.
                if (params.avail_min < 1 || params.avail_min > params.buffer_size)
                    return -EINVAL;

                if (params.stream == SNDRV_RAWMIDI_STREAM_OUTPUT)
                {
                    if (! file.rawOutput)
                        return -EINVAL;

                    // A new size means a new buffer: what was in the old one is gone.
                    if (params.buffer_size != instrument.cable.bufferSize())
                    {
                        instrument.cable.drop (nowMs());
                        instrument.cable.resize (params.buffer_size, nowMs());
                    }

                    // Changing avail_min can let a waiting write or poll go ahead, so waiters are
                    // woken.
                    instrument.availMin = params.avail_min;
                    k.changed.notify_all();
                    return 0;
                }

                // Input parameters are accepted without effect, as nothing ever arrives.
                return file.rawInput ? 0 : -EINVAL;
            }

            case SNDRV_RAWMIDI_IOCTL_STATUS:
            {
                auto& status = *static_cast<snd_rawmidi_status*> (arg);
                auto stream = status.stream;
                std::memset (&status, 0, sizeof (status));
                status.stream = stream;
                clock_gettime (CLOCK_MONOTONIC, &status.tstamp);

                if (stream == SNDRV_RAWMIDI_STREAM_OUTPUT)
                {
                    if (! file.rawOutput)
                        return -EINVAL;

                    // Free room for output; input's avail stays 0, as nothing arrives.
                    status.avail = instrument.cable.room (nowMs());
                    return 0;
                }

                if (! file.rawInput)
                    return -EINVAL;

                return 0;
            }

            case SNDRV_RAWMIDI_IOCTL_DROP:
            {
                auto stream = *static_cast<int*> (arg);

                // Dropping input does nothing, there being none.
                if (stream == SNDRV_RAWMIDI_STREAM_OUTPUT)
                {
                    if (! file.rawOutput)
                        return -EINVAL;

                    instrument.cable.drop (nowMs());
                    k.changed.notify_all();
                }

                return 0;
            }

            case SNDRV_RAWMIDI_IOCTL_DRAIN:
            {
                auto stream = *static_cast<int*> (arg);

                // Draining output waits with the lock released, up to ten seconds plus the settle
                // time; draining input returns at once.
                if (stream == SNDRV_RAWMIDI_STREAM_OUTPUT)
                    return file.rawOutput ? drainRaw (k, held, instrument) : -EINVAL;

                return 0;
            }

            default:
                return -ENOTTY;
        }
    }

    // Returns 1 for the prefix, a card 0..31 and, when device is not null, "D" and a non-negative
    // device with nothing after; for the control path (device null) nothing may follow the card.
    // "/dev/snd/midiC3D0" gives card 3, device 0; "/dev/snd/controlC40" fails, 40 being over 31.
    int parseDeviceNumbers (const char* path, const char* prefix, int* card, int* device)
    {
        auto prefixLength = std::strlen (prefix);

        if (std::strncmp (path, prefix, prefixLength) != 0)
            return 0;

        const char* rest = path + prefixLength;
        char* end = nullptr;
        long number = std::strtol (rest, &end, 10);

        if (end == rest || number < 0 || number > 31)
            return 0;

        *card = (int) number;

        if (device == nullptr)
            return *end == 0 ? 1 : 0;

        if (*end != 'D')
            return 0;

        rest = end + 1;
        number = std::strtol (rest, &end, 10);

        if (end == rest || *end != 0 || number < 0)
            return 0;

        *device = (int) number;
        return 1;
    }

    /** "/proc/asound/card<C>/midi<D>": the kernel's report on a raw MIDI device. */
    bool parseReportPath (const char* path, int* card, int* device)
    {
        int end = 0;

        // %n records where the match ended, so trailing text is refused: ".../card2/midi0x" does
        // not match.
        if (std::sscanf (path, "/proc/asound/card%d/midi%d%n", card, device, &end) != 2 || path[end] != 0)
            return false;

        return *card >= 0 && *card <= 31 && *device >= 0;
    }

    // Each descriptor the model hands out is a real eventfd, so its number is the process's own
    // and unique while open, and the real poll and close work on it; O_CLOEXEC and O_NONBLOCK
    // carry over to it.
    int newDescriptor (int flags)
    {
        int fd = eventfd (0, ((flags & O_CLOEXEC) != 0 ? EFD_CLOEXEC : 0) | ((flags & O_NONBLOCK) != 0 ? EFD_NONBLOCK : 0));
        return fd < 0 ? -errno : fd;
    }

    bool isNonBlocking (int fd)
    {
        // The descriptor's own flags, as fcntl() has left them.
        return (fcntl (fd, F_GETFL) & O_NONBLOCK) != 0;
    }

    int openSequencer (Kernel& k, int flags)
    {
        // The lowest free user client number from 128; ENOMEM when 128..191 are all taken.
        int number = firstUserClient;

        while (number < maxClients && k.clients.count (number) != 0)
            ++number;

        if (number >= maxClients)
            return -ENOMEM;

        int fd = newDescriptor (flags);

        if (fd < 0)
            return fd;

        auto client = std::make_unique<Client>();
        client->number = number;
        client->name = "Client-" + std::to_string (number);
        client->pid = (int) getpid();
        client->fd = fd;
        // O_RDONLY gives a reading client, O_WRONLY a sending one, O_RDWR both.
        auto access = flags & O_ACCMODE;
        client->acceptInput = access == O_RDONLY || access == O_RDWR;
        client->acceptOutput = access == O_WRONLY || access == O_RDWR;
        k.clients[number] = std::move (client);

        File file;
        file.kind = PathKind::sequencer;
        file.accessMode = access;
        file.client = number;
        track (k, fd, file);
        ++k.seqOpensTotal;
        // The new client is announced only after its File is in place.
        announce (k, SNDRV_SEQ_EVENT_CLIENT_START, number, 0);
        return fd;
    }

    /** The kernel's report on a card's raw MIDI device, as
        snd_rawmidi_proc_info_read() writes it: for each substream its
        count of bytes, and the buffer's size and free room while it is
        open (by the bridge or by a program). */
    std::string rawMidiReport (Instrument& instrument, double now)
    {
        auto& cable = instrument.cable;
        // Tx bytes counts what has left the cable since the last clearSent.
        std::string text = instrument.clientName + "\n\nOutput 0\n  Tx bytes     : "
                         + std::to_string (cable.sentBytes().size()) + "\n";

        // Owner PID is this process's whether the bridge or a program holds the substream.
        if (instrument.substreamOpen())
        {
            text += "  Owner PID    : " + std::to_string (getpid()) + "\n"
                    "  Mode         : native\n"
                    "  Buffer size  : " + std::to_string (cable.bufferSize()) + "\n"
                    "  Avail        : " + std::to_string (cable.room (now)) + "\n";
        }

        return text + "Input 0\n  Rx bytes     : 0\n";
    }

    int openRaw (Kernel& k, Lock& held, int card, int device, int flags)
    {
        auto* instrument = liveInstrumentOnCard (k, card);

        if (instrument == nullptr || device != 0)
            return -ENODEV;

        auto access = flags & O_ACCMODE;
        bool output = access == O_WRONLY || access == O_RDWR;
        bool input = access == O_RDONLY || access == O_RDWR;
        bool append = (flags & O_APPEND) != 0;

        // Append mode is allowed only with O_NONBLOCK.
        if (append && (flags & O_NONBLOCK) == 0)
            return -EINVAL;

        if (instrument->preferredSubdevice > 0)
            return -ENODEV;

        // Input-only opens neither wait nor count as openers, as nothing is modelled for input.
        if (output)
        {
            // Busy while held elsewhere, while the bridge holds or drains the substream, or while
            // others have it open, unless both they and this open use O_APPEND.
            auto busy = [&]
            {
                if (instrument->heldElsewhere || instrument->bridgeOpen || instrument->bridgeClosing)
                    return true;

                return instrument->rawOpeners > 0 && ! (append && instrument->rawAppend);
            };

            while (busy())
            {
                // Non-blocking opens fail at once with EBUSY; blocking ones wait with the lock
                // released until the substream is free, and an unplug during the wait ends them
                // with ENODEV.
                if ((flags & O_NONBLOCK) != 0)
                    return -EBUSY;

                k.changed.wait (held);

                if (instrument->removed)
                    return -ENODEV;
            }

            // The first opener starts a new runtime and decides append mode for the openers that
            // follow.
            if (instrument->rawOpeners == 0)
            {
                // A new runtime: the buffer of the size the port was given.
                instrument->cable.resize (instrument->configuredBuffer, nowMs());
                instrument->availMin = 1;
                instrument->rawAppend = append;
            }

            ++instrument->rawOpeners;
        }

        int fd = newDescriptor (flags);

        if (fd < 0)
        {
            // The opener count is taken back when no eventfd could be made.
            if (output)
                --instrument->rawOpeners;
            return fd;
        }

        File file;
        file.kind = PathKind::rawMidi;
        file.accessMode = access;
        file.append = append;
        file.instrument = instrument;
        file.rawOutput = output;
        file.rawInput = input;
        track (k, fd, file);
        return fd;
    }

    std::string defaultClientName (const std::string& portName)
    {
        // Drops a trailing " MIDI <digits>": "Ab MIDI 1" gives "Ab"; "Ab MIDI", "Ab MIDI x" and "
        // MIDI 1" stay whole.
        auto at = portName.rfind (" MIDI ");

        if (at != std::string::npos && at > 0 && at + 6 < portName.size()
            && std::all_of (portName.begin() + (long) at + 6, portName.end(), [] (char c) { return std::isdigit ((unsigned char) c); }))
            return portName.substr (0, at);

        return portName;
    }
} // namespace

long dispatchIoctl (int fd, unsigned long request, void* arg);

// Judges by name only, whether or not an instrument exists on the card; open() then looks for a
// live one.
PathKind classify (const char* path)
{
    if (path == nullptr)
        return PathKind::notOurs;

    if (std::strcmp (path, "/dev/snd/seq") == 0)
        return PathKind::sequencer;

    int card = 0, device = 0;

    if (parseDeviceNumbers (path, "/dev/snd/controlC", &card, nullptr))
        return PathKind::control;

    if (parseDeviceNumbers (path, "/dev/snd/midiC", &card, &device))
        return PathKind::rawMidi;

    if (parseReportPath (path, &card, &device))
        return PathKind::rawMidiReport;

    return PathKind::notOurs;
}

int open (const char* path, int flags)
{
    auto& k = kernel();
    // Held for the whole open; openRaw may release it while waiting for a busy substream.
    Lock held (k.lock);
    int card = 0, device = 0;

    switch (classify (path))
    {
        case PathKind::sequencer:
            return openSequencer (k, flags);

        case PathKind::control:
        {
            parseDeviceNumbers (path, "/dev/snd/controlC", &card, nullptr);
            auto* instrument = liveInstrumentOnCard (k, card);

            // A card with no live instrument has no device files, so ENOENT, not ENODEV.
            if (instrument == nullptr)
                return -ENOENT;

            int fd = newDescriptor (flags);

            if (fd >= 0)
            {
                File file;
                file.kind = PathKind::control;
                file.accessMode = flags & O_ACCMODE;
                file.instrument = instrument;
                track (k, fd, file);
            }

            return fd;
        }

        case PathKind::rawMidi:
            parseDeviceNumbers (path, "/dev/snd/midiC", &card, &device);

            if (liveInstrumentOnCard (k, card) == nullptr)
                return -ENOENT;

            return openRaw (k, held, card, device, flags);

        case PathKind::rawMidiReport:
        {
            parseReportPath (path, &card, &device);
            auto* instrument = liveInstrumentOnCard (k, card);

            if (instrument == nullptr || device != 0)
                return -ENOENT;

            // The report is read-only: EACCES for write access.
            if ((flags & O_ACCMODE) != O_RDONLY)
                return -EACCES;

            int fd = newDescriptor (flags);

            if (fd >= 0)
            {
                File file;
                file.kind = PathKind::rawMidiReport;
                file.accessMode = O_RDONLY;
                file.instrument = instrument;
                // The report's text is fixed at open; reading it later shows the buffer as it was
                // then.
                file.report = rawMidiReport (*instrument, nowMs());
                track (k, fd, file);
            }

            return fd;
        }

        case PathKind::notOurs:
        default:
            return -ENOENT;
    }
}

bool isOurs (int fd)
{
    // Below 65536 the answer needs no lock, which lets a signal handler's write() ask safely.
    if (fd < trackedDescriptors)
        return fd >= 0 && ourDescriptors[fd].load (std::memory_order_acquire);

    auto& k = kernel();
    Lock held (k.lock);
    return k.files.count (fd) != 0;
}

void release (int fd)
{
    auto& k = kernel();
    Lock held (k.lock);
    auto found = k.files.find (fd);

    if (found == k.files.end())
        return;

    // Copied before the erase, since the rest of the work uses it after the map entry is gone.
    auto file = found->second;
    k.files.erase (found);

    if (fd < trackedDescriptors)
        ourDescriptors[fd].store (false, std::memory_order_release);

    if (file.kind == PathKind::sequencer)
    {
        // The client's fd is cleared first, so updateSignal no longer touches a descriptor about
        // to be closed.
        if (auto* client = findClient (k, file.client))
            client->fd = -1;

        // Ending the client ends its subscriptions, which may wait with the lock released while
        // bridges drain.
        deleteClient (k, held, file.client);
    }
    else if (file.kind == PathKind::rawMidi && file.rawOutput && file.instrument != nullptr)
    {
        auto& instrument = *file.instrument;

        // Only the last output opener drains, waiting with the lock released; a removed instrument
        // is not drained.
        if (! instrument.removed && instrument.rawOpeners == 1)
            drainRaw (k, held, instrument);

        --instrument.rawOpeners;

        // With no opener left, the next one decides append mode again.
        if (instrument.rawOpeners == 0)
            instrument.rawAppend = false;
    }

    k.changed.notify_all();
}

long ioctl (int fd, unsigned long request, void* arg)
{
    auto result = dispatchIoctl (fd, request, arg);

    // Which of alsa-lib's requests are not modelled, for whoever extends this.
    static const bool trace = std::getenv ("ORVIK_FAKE_SND_TRACE") != nullptr;

    // Unmodelled requests are reported on stderr only when ORVIK_FAKE_SND_TRACE is set; the
    // environment is read once.
    if (trace && result == -ENOTTY)
        std::fprintf (stderr, "orvik_fake_snd: ioctl 0x%lx on descriptor %d is not modelled\n", request, fd);

    return result;
}

long dispatchIoctl (int fd, unsigned long request, void* arg)
{
    auto& k = kernel();
    Lock held (k.lock);
    auto found = k.files.find (fd);

    if (found == k.files.end())
        return -EBADF;

    auto& file = found->second;

    if (file.kind == PathKind::sequencer)
    {
        auto* client = findClient (k, file.client);
        return client != nullptr ? sequencerIoctl (k, held, *client, request, arg) : -ENXIO;
    }

    // The report file answers no ioctl.
    if (file.kind == PathKind::rawMidiReport)
        return -ENOTTY;

    // Control and raw descriptors of an unplugged card fail with ENODEV.
    if (file.instrument == nullptr || file.instrument->removed)
        return -ENODEV;

    if (file.kind == PathKind::control)
        return controlIoctl (*file.instrument, request, arg);

    auto copy = file;   // a drain lets others change the map of files
    return rawIoctl (k, held, copy, request, arg);
}

ssize_t read (int fd, void* buffer, size_t count)
{
    auto& k = kernel();
    Lock held (k.lock);
    auto found = k.files.find (fd);

    if (found == k.files.end())
        return -EBADF;

    auto file = found->second;

    if (file.kind == PathKind::control)
        return -EINVAL;   // events are not modelled

    // Reads go on from where the last stopped; at the end they return 0, end of file.
    if (file.kind == PathKind::rawMidiReport)
    {
        // The map entry itself, not the copy, so the read position persists between calls.
        auto& report = found->second;
        const auto n = std::min (count, report.report.size() - report.reportRead);
        std::memcpy (buffer, report.report.data() + report.reportRead, n);
        report.reportRead += n;
        return (ssize_t) n;
    }

    if (file.kind == PathKind::rawMidi)
    {
        // A descriptor opened for output only cannot be read: EIO.
        if (! file.rawInput)
            return -EIO;

        // Nothing ever arrives from an instrument here.
        while (! isNonBlocking (fd) && ! file.instrument->removed)
            k.changed.wait (held);

        return file.instrument->removed ? -ENODEV : -EAGAIN;
    }

    auto* client = findClient (k, file.client);

    if (client == nullptr || ! client->acceptInput)
        return -ENXIO;

    // A full queue was hit: the whole queue is dropped and this read fails once with ENOSPC; the
    // next read starts on new events.
    if (client->overflow)
    {
        client->overflow = false;
        client->fifo.clear();
        client->fifoCells = 0;
        updateSignal (*client);
        return -ENOSPC;
    }

    auto* out = static_cast<uint8_t*> (buffer);
    ssize_t result = 0;
    long error = 0;

    // Hands over whole records while the buffer has room; a count below 28 from the start returns
    // EINVAL with nothing read.
    while (count >= eventSize)
    {
        // Looked up again each round, since a wait released the lock and the client may be gone.
        client = findClient (k, file.client);

        if (client == nullptr)
            return result > 0 ? result : -ENXIO;

        if (client->fifo.empty())
        {
            // Blocks only before the first record; once something has been copied, that is
            // returned rather than waiting.
            if (isNonBlocking (fd) || result > 0)
            {
                error = -EAGAIN;
                break;
            }

            k.changed.wait (held);
            continue;
        }

        auto& record = client->fifo.front();

        // A record too large for what is left stays queued: an 84-byte record with 56 bytes left
        // ends the read, with EAGAIN if nothing was copied yet.
        if (record.size() > count)
        {
            error = -EAGAIN;
            break;
        }

        std::memcpy (out, record.data(), record.size());
        out += record.size();
        count -= record.size();
        result += (ssize_t) record.size();
        // Cells given back as they were taken: an 84-byte record returns 1 + 2 = 3 cells.
        client->fifoCells -= record.size() == eventSize ? 1 : cellsFor (record.size() - eventSize);
        client->fifo.pop_front();

        if (client->fifo.empty())
            client->fifoCells = 0;

        updateSignal (*client);
    }

    return result > 0 ? result : (error != 0 ? error : -EINVAL);
}

ssize_t write (int fd, const void* buffer, size_t count)
{
    auto& k = kernel();
    Lock held (k.lock);
    auto found = k.files.find (fd);

    if (found == k.files.end())
        return -EBADF;

    auto file = found->second;

    if (file.kind == PathKind::control || file.kind == PathKind::rawMidiReport)
        return -EINVAL;

    if (file.kind == PathKind::rawMidi)
    {
        auto& instrument = *file.instrument;

        if (instrument.removed)
            return -ENODEV;

        if (! file.rawOutput)
            return -EINVAL;

        // In append mode a write must fit whole, so one longer than the whole buffer can never go:
        // EIO.
        if (file.append && count > instrument.cable.bufferSize())
            return -EIO;

        auto* bytes = static_cast<const uint8_t*> (buffer);
        ssize_t result = 0;

        while (count > 0)
        {
            double waitStart = nowMs();

            for (;;)
            {
                if (instrument.removed)
                    return -ENODEV;

                auto room = instrument.cable.room (nowMs());

                // Writes once the room reaches availMin and, in append mode, holds the whole
                // count. With availMin 1, 100 bytes to write and 40 bytes of room, 40 are taken,
                // and the rest waits for room.
                if (room >= instrument.availMin && (! file.append || room >= count))
                    break;

                // Non-blocking: returns what was written so far, or EAGAIN when nothing was.
                if (isNonBlocking (fd))
                    return result > 0 ? result : -EAGAIN;

                // The 30 s is measured from when this wait for room began, afresh for each piece.
                if (nowMs() - waitStart >= writeTimeoutMs)
                    return result > 0 ? result : -EIO;

                auto next = instrument.cable.nextLeaveMs();
                // Waits until the next byte is due to leave, or 10 ms when no time is given, at
                // least 0.1 ms, with the lock released.
                auto waitMs = next > 0 ? next - nowMs() : 10.0;
                k.changed.wait_for (held, std::chrono::microseconds ((long long) (std::max (0.1, waitMs) * 1000.0)));
            }

            auto take = std::min (count, instrument.cable.room (nowMs()));

            // Cut at the trigger: with removeAfterBytes 50, 45 bytes received and 20 to take, only
            // 5 are written and the port is unplugged after them.
            if (instrument.removeAfterBytes > 0 && instrument.bytesReceived + take >= instrument.removeAfterBytes)
            {
                take = (size_t) (instrument.removeAfterBytes - instrument.bytesReceived);
                instrument.unplugPending = true;
            }

            instrument.cable.write (bytes, take, nowMs());
            instrument.bytesReceived += take;
            result += (ssize_t) take;
            bytes += take;
            count -= take;
            k.changed.notify_all();

            if (instrument.unplugPending)
            {
                // The return value counts the bytes taken before the unplug.
                unplug (k, instrument);
                break;
            }

            // A non-blocking write returns a short count rather than waiting for more room.
            if (count > 0 && isNonBlocking (fd))
                break;
        }

        return result;
    }

    auto* client = findClient (k, file.client);

    if (client == nullptr || ! client->acceptOutput)
        return -ENXIO;

    // The first write allocates the output pool, after which pollEvents reports the client
    // writable.
    client->poolAllocated = true;
    auto* bytes = static_cast<const uint8_t*> (buffer);
    ssize_t written = 0;
    long error = -EINVAL;

    while (count >= eventSize)
    {
        snd_seq_event event {};
        std::memcpy (&event, bytes, eventSize);
        // The source client is always the writer's own, whatever the buffer said.
        event.source.client = (unsigned char) client->number;
        size_t length = eventSize;
        const uint8_t* data = nullptr;
        size_t dataBytes = 0;
        auto lengthType = event.flags & SNDRV_SEQ_EVENT_LENGTH_MASK;

        if (lengthType == SNDRV_SEQ_EVENT_LENGTH_VARIABLE)
        {
            // The top bits are flags, not length, and are masked off.
            dataBytes = event.data.ext.len & extLengthMask;

            // Data running past the buffer is EINVAL, with nothing of this event delivered.
            if (dataBytes + eventSize > count)
            {
                error = -EINVAL;
                break;
            }

            data = bytes + eventSize;
            length += dataBytes;
        }
        else if (lengthType == SNDRV_SEQ_EVENT_LENGTH_VARUSR)
        {
            // Pointers into another address space are not modelled.
            error = -EINVAL;
            break;
        }

        // Events of type NONE are not delivered but count as written.
        if (event.type != SNDRV_SEQ_EVENT_NONE)
        {
            auto result = deliverFromUser (k, *client, event, data, dataBytes);

            if (result < 0)
            {
                error = result;
                break;
            }
        }

        count -= length;
        bytes += length;
        written += (ssize_t) length;
        // Looked up again, as delivery may unplug ports and change the clients map.
        client = findClient (k, file.client);

        if (client == nullptr)
            break;
    }

    // Counts the events delivered before the first failure, whose own bytes are not counted: with
    // three 28-byte events and the second failing, 28 is returned. With nothing delivered, the
    // error.
    return written > 0 ? written : error;
}

short pollEvents (int fd, short requested)
{
    auto& k = kernel();
    Lock held (k.lock);
    auto found = k.files.find (fd);

    // A descriptor the model no longer knows gives POLLNVAL.
    if (found == k.files.end())
        return POLLNVAL;

    auto& file = found->second;
    short ready = 0;

    if (file.kind == PathKind::sequencer)
    {
        auto* client = findClient (k, file.client);

        if (client == nullptr)
            return POLLERR;

        // Readable while events are queued or an overflow awaits report.
        if (client->acceptInput && (! client->fifo.empty() || client->overflow))
            ready |= POLLIN | POLLRDNORM;

        // Writable only once the output pool is allocated, by a first write or SET_CLIENT_POOL.
        if (client->acceptOutput && client->poolAllocated)
            ready |= POLLOUT | POLLWRNORM;
    }
    else if (file.kind == PathKind::rawMidi)
    {
        if (file.instrument->removed)
            return POLLERR | POLLNVAL;

        // Writable while the cable's room reaches availMin.
        if (file.rawOutput && file.instrument->cable.room (nowMs()) >= file.instrument->availMin)
            ready |= POLLOUT | POLLWRNORM;
    }
    else if (file.kind == PathKind::rawMidiReport)
        ready |= POLLIN | POLLRDNORM;
    else if (file.instrument->removed)
        return POLLERR | POLLNVAL;

    // POLLERR and POLLNVAL are returned above whatever was asked; other events only when
    // requested.
    return (short) (ready & requested);
}

// ---------------------------------------------------------------- test control

int addPort (const char* clientName, const char* portName, unsigned int bytesPerSecond,
             unsigned int bufferBytes, OrvikFakeSndPortAddress* out)
{
    // A port name is required; a missing client name is made from it.
    if (portName == nullptr || portName[0] == 0)
        return -EINVAL;

    auto& k = kernel();
    Lock held (k.lock);

    int card = 0;

    // The lowest card 0..31 with no live instrument; ENOSPC when all 32 are in use.
    while (card < 32 && liveInstrumentOnCard (k, card) != nullptr)
        ++card;

    if (card >= 32)
        return -ENOSPC;

    // A buffer of 0 means 4096 bytes; a rate of 0 is passed on as it is.
    auto instrument = std::make_unique<Instrument> (bytesPerSecond, bufferBytes > 0 ? bufferBytes : defaultBufferBytes);
    instrument->handle = k.nextHandle++;
    instrument->card = card;
    instrument->client = firstCardClient + card * clientsPerCard;
    instrument->portName = portName;
    instrument->clientName = clientName != nullptr && clientName[0] != 0 ? clientName : defaultClientName (portName);

    auto client = std::make_unique<Client>();
    client->number = instrument->client;
    client->kernel = true;
    client->name = instrument->clientName;
    client->card = card;

    Port port;
    port.number = 0;
    port.name = instrument->portName;
    // The port can be written to and read from, and subscribed to both ways, like a hardware MIDI
    // port.
    port.capability = SNDRV_SEQ_PORT_CAP_WRITE | SNDRV_SEQ_PORT_CAP_SYNC_WRITE | SNDRV_SEQ_PORT_CAP_SUBS_WRITE
                    | SNDRV_SEQ_PORT_CAP_READ | SNDRV_SEQ_PORT_CAP_SYNC_READ | SNDRV_SEQ_PORT_CAP_SUBS_READ
                    | SNDRV_SEQ_PORT_CAP_DUPLEX;
    port.type = SNDRV_SEQ_PORT_TYPE_MIDI_GENERIC | SNDRV_SEQ_PORT_TYPE_HARDWARE | SNDRV_SEQ_PORT_TYPE_PORT;
    port.midiChannels = 16;
    port.instrument = instrument.get();
    client->ports[0] = port;

    k.clients[client->number] = std::move (client);

    if (out != nullptr)
    {
        *out = {};
        out->handle = instrument->handle;
        out->client = instrument->client;
        out->port = 0;
        out->card = card;
        out->device = 0;
        std::snprintf (out->address, sizeof (out->address), "%d:%d", instrument->client, 0);
    }

    int handle = instrument->handle;
    int clientNumber = instrument->client;
    k.instruments[handle] = std::move (instrument);
    // The client's start is announced before its port's, to the announce port's subscribers.
    announce (k, SNDRV_SEQ_EVENT_CLIENT_START, clientNumber, 0);
    announce (k, SNDRV_SEQ_EVENT_PORT_START, clientNumber, 0);
    return 0;
}

int removePort (int handle)
{
    auto& k = kernel();
    Lock held (k.lock);
    auto* instrument = findInstrument (k, handle);

    if (instrument == nullptr)
        return -ENOENT;

    // Removing a removed port again does nothing and returns 0.
    if (! instrument->removed)
        unplug (k, *instrument);

    return 0;
}

int removePortAfter (int handle, uint64_t events, uint64_t bytes)
{
    auto& k = kernel();
    Lock held (k.lock);
    auto* instrument = findInstrument (k, handle);

    if (instrument == nullptr || instrument->removed)
        return -ENOENT;

    // Both triggers are replaced: a call for one sets the other to 0, clearing it.
    instrument->removeAfterEvents = events;
    instrument->removeAfterBytes = bytes;
    return 0;
}

int setCableStopped (int handle, bool stopped)
{
    auto& k = kernel();
    Lock held (k.lock);
    auto* instrument = findInstrument (k, handle);

    if (instrument == nullptr)
        return -ENOENT;

    // Waiting drains and raw writes are woken to look at the cable again.
    instrument->cable.setStopped (stopped, nowMs());
    k.changed.notify_all();
    return 0;
}

int setRawBusy (int handle, bool busy)
{
    auto& k = kernel();
    Lock held (k.lock);
    auto* instrument = findInstrument (k, handle);

    if (instrument == nullptr)
        return -ENOENT;

    instrument->heldElsewhere = busy;
    // A blocked raw open is woken to look again; subscriptions and opens from now on see the new
    // state.
    k.changed.notify_all();
    return 0;
}

long getSent (int handle, uint8_t* bytes, double* timesMs, size_t maxBytes)
{
    auto& k = kernel();
    Lock held (k.lock);
    auto* instrument = findInstrument (k, handle);

    if (instrument == nullptr)
        return -ENOENT;

    // Advanced first, so bytes whose leave time has passed are counted.
    instrument->cable.advance (nowMs());
    auto& sentBytes = instrument->cable.sentBytes();
    auto& sentTimes = instrument->cable.sentTimesMs();
    auto copied = std::min (maxBytes, sentBytes.size());

    if (bytes != nullptr && copied > 0)
        std::memcpy (bytes, sentBytes.data(), copied);

    if (timesMs != nullptr && copied > 0)
        std::memcpy (timesMs, sentTimes.data(), copied * sizeof (double));

    // The total that has left, even when more than maxBytes, so FakeSoundDevice::getSent can see
    // its buffer was too small and try again.
    return (long) sentBytes.size();
}

int clearSent (int handle)
{
    auto& k = kernel();
    Lock held (k.lock);
    auto* instrument = findInstrument (k, handle);

    if (instrument == nullptr)
        return -ENOENT;

    // Advanced first, so bytes that have left by now are forgotten rather than counted after the
    // clear; bytes still pending are kept.
    instrument->cable.advance (nowMs());
    instrument->cable.clearSent();
    instrument->eventsReceived = instrument->bytesReceived = instrument->bytesDropped = instrument->overruns = 0;
    return 0;
}

int getCounts (int handle, OrvikFakeSndPortCounts* out)
{
    auto& k = kernel();
    Lock held (k.lock);
    auto* instrument = findInstrument (k, handle);

    if (instrument == nullptr || out == nullptr)
        return -ENOENT;

    auto now = nowMs();
    *out = {};
    out->eventsReceived = instrument->eventsReceived;
    out->bytesReceived = instrument->bytesReceived;
    out->bytesPending = instrument->cable.pending (now);
    out->bytesSent = instrument->cable.sentBytes().size();
    out->bytesDropped = instrument->bytesDropped;
    out->overruns = instrument->overruns;
    out->rawOpen = instrument->rawOpeners > 0 ? 1 : 0;
    out->removed = instrument->removed ? 1 : 0;

    // Subscribers read from port 0's writeUse; once unplugged the client is gone and this stays 0.
    if (auto* port = findPort (findClient (k, instrument->client), 0))
        out->subscribers = port->writeUse;

    return 0;
}

int seqOpens (int* total, int* openNow)
{
    auto& k = kernel();
    Lock held (k.lock);
    int open = 0;

    // Sequencer files open now, against opens since the library loaded.
    for (auto& file : k.files)
        if (file.second.kind == PathKind::sequencer)
            ++open;

    if (total != nullptr)
        *total = k.seqOpensTotal;

    if (openNow != nullptr)
        *openNow = open;

    return 0;
}

int list (OrvikFakeSndPortEntry* entries, int maxEntries)
{
    auto& k = kernel();
    Lock held (k.lock);
    int count = 0;

    // Counts every entry but fills only the first maxEntries, so FakeSoundDevice::list can learn
    // the total with a null array and retry with room.
    auto add = [&] (const Client& client, const Port* port)
    {
        if (entries != nullptr && count < maxEntries)
        {
            auto& entry = entries[count];
            entry = {};
            entry.client = client.number;
            entry.port = port != nullptr ? port->number : -1;
            entry.kernelClient = client.kernel ? 1 : 0;
            entry.capability = port != nullptr ? port->capability : 0;
            entry.type = port != nullptr ? port->type : 0;
            copyName (entry.clientName, sizeof (entry.clientName), client.name);
            copyName (entry.portName, sizeof (entry.portName), port != nullptr ? port->name : std::string());
        }

        ++count;
    };

    for (auto& client : k.clients)
    {
        // A client without ports gets one entry with port -1.
        if (client.second->ports.empty())
            add (*client.second, nullptr);

        for (auto& port : client.second->ports)
            add (*client.second, &port.second);
    }

    return count;
}

void addPortsFromEnvironment (const char* description)
{
    if (description == nullptr)
        return;

    std::string all (description);
    size_t start = 0;

    // The <= takes in the last entry after the final comma, or the whole string when there is
    // none: "a,b" gives "a" and "b"; a trailing comma gives an empty entry, skipped below.
    while (start <= all.size())
    {
        auto end = all.find (',', start);
        auto entry = all.substr (start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? all.size() + 1 : end + 1;

        std::vector<std::string> fields;
        size_t from = 0;

        while (from <= entry.size())
        {
            auto to = entry.find (';', from);
            fields.push_back (entry.substr (from, to == std::string::npos ? std::string::npos : to - from));
            from = to == std::string::npos ? entry.size() + 1 : to + 1;
        }

        // An entry with an empty port name adds nothing.
        if (fields.empty() || fields[0].empty())
            continue;

        std::string clientName;
        unsigned long rate = 0, buffer = 0;
        bool busy = false;

        for (size_t i = 1; i < fields.size(); ++i)
        {
            auto& field = fields[i];

            // Options after the port name; strtoul turns a value that is not a number into 0,
            // which means unlimited rate or the default buffer.
            if (field.rfind ("client=", 0) == 0)
                clientName = field.substr (7);
            else if (field.rfind ("rate=", 0) == 0)
                rate = std::strtoul (field.c_str() + 5, nullptr, 10);
            else if (field.rfind ("buffer=", 0) == 0)
                buffer = std::strtoul (field.c_str() + 7, nullptr, 10);
            else if (field == "busy")
                busy = true;
            else
                std::fprintf (stderr, "orvik_fake_snd: ORVIK_FAKE_SND_PORTS: unknown option \"%s\"\n", field.c_str());
        }

        OrvikFakeSndPortAddress address {};

        // busy is applied only when the port was added.
        if (addPort (clientName.c_str(), fields[0].c_str(), (unsigned int) rate, (unsigned int) buffer, &address) == 0 && busy)
            setRawBusy (address.handle, true);
    }
}
} // namespace FakeSoundKernel

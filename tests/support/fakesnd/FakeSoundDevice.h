#pragma once

/* The control side of the stand-in for the kernel's sound devices.

   The stand-in (library orvik_fake_snd, preloaded with LD_PRELOAD) answers
   what alsa-lib asks of /dev/snd/seq, /dev/snd/controlC<card> and
   /dev/snd/midiC<card>D<device>, so that JUCE and alsa-lib run unchanged
   above it, against instruments that exist only in the test; and it gives
   the kernel's report on each raw MIDI device, /proc/asound/card<card>/midi0
   (its output buffer's size and free room while the device is open). Each instrument
   port is a kernel client on a card of its own, bridged to that card's raw
   MIDI device 0 the way the kernel's sequencer-to-MIDI bridge does it: an
   output buffer (4096 bytes by default) that drains at the cable's rate;
   bytes that do not fit are dropped and counted while the send still
   succeeds.

   The functions below are exported by the preloaded library. Tests do not
   link it: they reach the functions with FakeSoundDevice (below), which looks
   them up at run time and says so plainly when the library is not preloaded.

   A process that cannot call them (the test rig, started by a test) is given
   its ports when the library loads, from the environment:

     ORVIK_FAKE_SND_PORTS="Orvik Dunmere MIDI 1;rate=3125;buffer=4096,Orvik Solvane MIDI 1"

   Ports are separated by ',', options by ';':
     client=<name>  the client's (card's) name; by default the port's name
                    less a trailing " MIDI <n>"
     rate=<n>       the cable's bytes per second; 0 (the default) for a port
                    that takes bytes as fast as they come (USB)
     buffer=<n>     the output buffer's size in bytes (default 4096)
     busy           the raw MIDI device is held by another program

   With ORVIK_FAKE_SND_TRACE set, the library names on stderr each ioctl it
   was asked for and does not model.

   Times are milliseconds on CLOCK_MONOTONIC: the scale of
   juce::Time::getMillisecondCounterHiRes() on Linux. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ORVIK_FAKE_SND_NAME_MAX 64

/* Version of this interface; a preloaded library of another version is refused
   by the wrapper. */
#define ORVIK_FAKE_SND_API_VERSION 1

/* An instrument port as the sequencer and the raw MIDI device show it. */
typedef struct OrvikFakeSndPortAddress
{
    int handle;     /* for the functions below */
    int client;     /* sequencer client (a kernel client: 16 + card * 4, as the kernel numbers a card's clients) */
    int port;       /* sequencer port (0) */
    int card;       /* card number: /dev/snd/controlC<card> */
    int device;     /* raw MIDI device: /dev/snd/midiC<card>D<device> (0) */
    char address[16];  /* "client:port" */
} OrvikFakeSndPortAddress;

/* Whatever is known of a client or a port, as the sequencer would list it. */
typedef struct OrvikFakeSndPortEntry
{
    int client;
    int port;          /* -1 for a client that has no port */
    int kernelClient;  /* 1 for a kernel client (system, instrument), 0 for a user client */
    unsigned int capability;  /* SNDRV_SEQ_PORT_CAP_* */
    unsigned int type;        /* SNDRV_SEQ_PORT_TYPE_* */
    char clientName[ORVIK_FAKE_SND_NAME_MAX];
    char portName[ORVIK_FAKE_SND_NAME_MAX];
} OrvikFakeSndPortEntry;

/* Counters of one instrument port. */
typedef struct OrvikFakeSndPortCounts
{
    uint64_t eventsReceived;   /* sequencer events that reached the port */
    uint64_t bytesReceived;    /* bytes handed to the output buffer, kept or not */
    uint64_t bytesSent;        /* bytes that have left the cable */
    uint64_t bytesDropped;     /* bytes the bridge dropped for want of room */
    uint64_t overruns;         /* times the bridge found no room ("output buffer overrun") */
    uint64_t bytesPending;     /* bytes still in the output buffer */
    int subscribers;           /* subscriptions that write to the port */
    int rawOpen;               /* 1 while the raw MIDI device is open for output */
    int removed;               /* 1 once the port is unplugged */
} OrvikFakeSndPortCounts;

/* Adds an instrument port (a new card and kernel client), announced on the
   system announce port. bytesPerSecond 0: unlimited; bufferBytes 0: 4096.
   Returns 0 and fills *out, or a negative errno. */
int orvik_fake_snd_add_port (const char* clientName, const char* portName,
                             unsigned int bytesPerSecond, unsigned int bufferBytes,
                             OrvikFakeSndPortAddress* out);

/* Unplugs the port now: the client and its port go away (announced), open raw
   MIDI descriptors fail from then on (ENODEV), sends to it fail (ENOENT). */
int orvik_fake_snd_remove_port (int handle);

/* Unplugs the port once it has received its N-th sequencer event, or once its
   N-th byte has been handed to the port (the rest of that event or write is
   lost with it). 0 clears the trigger. */
int orvik_fake_snd_remove_port_after_events (int handle, uint64_t events);
int orvik_fake_snd_remove_port_after_bytes (int handle, uint64_t bytes);

/* Stops the cable (nothing more leaves the buffer) or lets it run again. */
int orvik_fake_snd_set_cable_stopped (int handle, int stopped);

/* Marks the raw MIDI device as held by another program: the bridge cannot open
   it, so subscribing to the port fails (EAGAIN), and an open of the raw device
   fails (EBUSY, or waits when blocking, as the kernel does). */
int orvik_fake_snd_set_raw_busy (int handle, int busy);

/* Copies up to maxBytes of what left the cable, from the first byte on, and
   the time each byte left it (the end of its ten-bit frame), into bytes and
   timesMs (either may be null). Returns the number of bytes that have left
   the cable so far, or a negative errno. */
long orvik_fake_snd_get_sent (int handle, uint8_t* bytes, double* timesMs, size_t maxBytes);

/* Forgets what has left the cable so far and zeroes the counters. */
int orvik_fake_snd_clear_sent (int handle);

int orvik_fake_snd_get_counts (int handle, OrvikFakeSndPortCounts* out);

/* Opens of /dev/snd/seq since the library loaded, and those open now. */
int orvik_fake_snd_seq_opens (int* total, int* openNow);

/* Copies up to maxEntries entries, one per port (and one per client without
   a port), in client then port order; returns how many there are. */
int orvik_fake_snd_list (OrvikFakeSndPortEntry* entries, int maxEntries);

int orvik_fake_snd_api_version (void);

#ifdef __cplusplus
} // extern "C"

#include <dlfcn.h>

#include <stdexcept>
#include <string>
#include <vector>

/** A test's handle on the preloaded stand-in. Each call is looked up with
    dlsym (RTLD_DEFAULT) so that a test program need not link the library;
    the constructor throws std::runtime_error when it is not preloaded, so a
    test reports the cause instead of a crash. Thread-safe, as the library is. */
class FakeSoundDevice
{
public:
    struct SentByte
    {
        uint8_t byte = 0;
        double timeMs = 0.0;
    };

    FakeSoundDevice()
    {
        auto version = lookUp<int (*)()> ("orvik_fake_snd_api_version");

        if (version() != ORVIK_FAKE_SND_API_VERSION)
            throw std::runtime_error ("the preloaded orvik_fake_snd is of another interface version");
    }

    /** True when the library is preloaded into this process. */
    static bool isPreloaded()
    {
        return dlsym (RTLD_DEFAULT, "orvik_fake_snd_api_version") != nullptr;
    }

    OrvikFakeSndPortAddress addPort (const std::string& clientName, const std::string& portName,
                                     unsigned int bytesPerSecond, unsigned int bufferBytes = 4096) const
    {
        OrvikFakeSndPortAddress address {};
        check (call<int (*)(const char*, const char*, unsigned int, unsigned int, OrvikFakeSndPortAddress*)>
                   ("orvik_fake_snd_add_port") (clientName.c_str(), portName.c_str(), bytesPerSecond, bufferBytes, &address),
               "add_port");
        return address;
    }

    void removePort (int handle) const
    {
        check (call<int (*)(int)> ("orvik_fake_snd_remove_port") (handle), "remove_port");
    }

    void removePortAfterEvents (int handle, uint64_t events) const
    {
        check (call<int (*)(int, uint64_t)> ("orvik_fake_snd_remove_port_after_events") (handle, events),
               "remove_port_after_events");
    }

    void removePortAfterBytes (int handle, uint64_t bytes) const
    {
        check (call<int (*)(int, uint64_t)> ("orvik_fake_snd_remove_port_after_bytes") (handle, bytes),
               "remove_port_after_bytes");
    }

    void setCableStopped (int handle, bool stopped) const
    {
        check (call<int (*)(int, int)> ("orvik_fake_snd_set_cable_stopped") (handle, stopped ? 1 : 0),
               "set_cable_stopped");
    }

    void setRawBusy (int handle, bool busy) const
    {
        check (call<int (*)(int, int)> ("orvik_fake_snd_set_raw_busy") (handle, busy ? 1 : 0), "set_raw_busy");
    }

    std::vector<SentByte> getSent (int handle) const
    {
        auto get = call<long (*)(int, uint8_t*, double*, size_t)> ("orvik_fake_snd_get_sent");

        for (;;)
        {
            auto count = get (handle, nullptr, nullptr, 0);
            check ((int) (count < 0 ? count : 0), "get_sent");

            std::vector<uint8_t> bytes ((size_t) count + 256);
            std::vector<double> times (bytes.size());
            auto copied = get (handle, bytes.data(), times.data(), bytes.size());
            check ((int) (copied < 0 ? copied : 0), "get_sent");

            if ((size_t) copied > bytes.size())
                continue;   // more left the cable in between than there was room for

            std::vector<SentByte> sent ((size_t) copied);

            for (size_t i = 0; i < sent.size(); ++i)
                sent[i] = { bytes[i], times[i] };

            return sent;
        }
    }

    std::vector<uint8_t> getSentBytes (int handle) const
    {
        std::vector<uint8_t> bytes;

        for (auto& s : getSent (handle))
            bytes.push_back (s.byte);

        return bytes;
    }

    void clearSent (int handle) const
    {
        check (call<int (*)(int)> ("orvik_fake_snd_clear_sent") (handle), "clear_sent");
    }

    OrvikFakeSndPortCounts getCounts (int handle) const
    {
        OrvikFakeSndPortCounts counts {};
        check (call<int (*)(int, OrvikFakeSndPortCounts*)> ("orvik_fake_snd_get_counts") (handle, &counts),
               "get_counts");
        return counts;
    }

    /** Opens of /dev/snd/seq: { since the library loaded, open now }. */
    std::pair<int, int> getSeqOpens() const
    {
        int total = 0, openNow = 0;
        check (call<int (*)(int*, int*)> ("orvik_fake_snd_seq_opens") (&total, &openNow), "seq_opens");
        return { total, openNow };
    }

    std::vector<OrvikFakeSndPortEntry> list() const
    {
        auto get = call<int (*)(OrvikFakeSndPortEntry*, int)> ("orvik_fake_snd_list");

        for (;;)
        {
            std::vector<OrvikFakeSndPortEntry> entries ((size_t) get (nullptr, 0) + 8);
            auto count = get (entries.data(), (int) entries.size());

            if ((size_t) count <= entries.size())
            {
                entries.resize ((size_t) count);
                return entries;
            }
        }
    }

private:
    template <typename Function>
    static Function lookUp (const char* name)
    {
        if (auto* symbol = dlsym (RTLD_DEFAULT, name))
            return reinterpret_cast<Function> (symbol);

        throw std::runtime_error (std::string ("orvik_fake_snd is not preloaded (no ") + name
                                  + "): run this test with LD_PRELOAD naming liborvik_fake_snd.so");
    }

    template <typename Function>
    Function call (const char* name) const
    {
        return lookUp<Function> (name);
    }

    static void check (int result, const char* what)
    {
        if (result < 0)
            throw std::runtime_error (std::string ("orvik_fake_snd_") + what + " failed: errno "
                                      + std::to_string (-result));
    }
};

#endif

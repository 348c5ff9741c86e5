#pragma once

#include "FakeSoundDevice.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

/** What the kernel would do for the sound device files: the sequencer
    (/dev/snd/seq), each instrument's control file (/dev/snd/controlC<card>)
    and raw MIDI device (/dev/snd/midiC<card>D0) with the kernel's report on
    it (/proc/asound/card<card>/midi0), and the bridges between each
    instrument's sequencer port and its raw MIDI output.

    The interposed libc calls come here for descriptors it has handed out;
    each such descriptor is a real eventfd, so that its number is genuine,
    close() and fcntl() work as for any file, and it is readable exactly while
    a sequencer client has events to read (select() and epoll see that much).

    Calls return what the system call would: a value, or -errno. One lock
    guards the whole model; calls that block (a blocking read or write, a
    drain, the drain when a bridge closes) wait without it, as the kernel
    sleeps. Thread-safe. */
namespace FakeSoundKernel
{
    enum class PathKind { notOurs, sequencer, control, rawMidi, rawMidiReport };

    PathKind classify (const char* path);

    /** Opens one of the device files; returns a descriptor or -errno. */
    int open (const char* path, int flags);

    bool isOurs (int fd);

    /** Forgets the descriptor (the caller closes the real one). */
    void release (int fd);

    long ioctl (int fd, unsigned long request, void* arg);
    ssize_t read (int fd, void* buffer, size_t count);
    ssize_t write (int fd, const void* buffer, size_t count);

    /** The poll() bits the descriptor shows now, out of those asked (plus
        POLLERR/POLLNVAL as the kernel adds them). */
    short pollEvents (int fd, short requested);

    /** Test control (see FakeSoundDevice.h). */
    int addPort (const char* clientName, const char* portName, unsigned int bytesPerSecond,
                 unsigned int bufferBytes, OrvikFakeSndPortAddress* out);
    int removePort (int handle);
    int removePortAfter (int handle, uint64_t events, uint64_t bytes);
    int setCableStopped (int handle, bool stopped);
    int setRawBusy (int handle, bool busy);
    long getSent (int handle, uint8_t* bytes, double* timesMs, size_t maxBytes);
    int clearSent (int handle);
    int getCounts (int handle, OrvikFakeSndPortCounts* out);
    int seqOpens (int* total, int* openNow);
    int list (OrvikFakeSndPortEntry* entries, int maxEntries);

    /** Adds the ports described by ORVIK_FAKE_SND_PORTS (see FakeSoundDevice.h). */
    void addPortsFromEnvironment (const char* description);
}

#pragma once

#include <optional>
#include <string>

/** What a sound card's MIDI output buffer holds, as the kernel reports it
    to any program in /proc/asound/card<C>/midi<D>.

    The threat is bytes dropped without a word. A port whose raw MIDI
    device is held by the kernel's sequencer bridge (another program holds
    the port subscribed) can only be written through the sequencer, which
    neither holds the writer back while the device's buffer is full nor
    says what the buffer holds, and the bridge drops what does not fit:
    after a cable that stops, or bytes of the other program that share the
    buffer, a send would go on and end as if all had arrived. While the
    device is open, the report gives its buffer's size and free room, so
    that a writer can wait for room and see whether bytes still leave. */
class DriverBufferReport
{
public:
    struct Buffer
    {
        int size = 0;
        int room = 0;

        int held() const noexcept  { return size > room ? size - room : 0; }
    };

    /** The output buffer of the device's subdevice, or nothing when there
        is no report to read (no such card or device, no /proc) or the
        subdevice is not open (the report gives no buffer then). */
    static std::optional<Buffer> read (int card, int device, int subdevice);

    /** The same, from a report's text. */
    static std::optional<Buffer> parse (const std::string& report, int subdevice);

    /** "/proc/asound/card<C>/midi<D>". */
    static std::string path (int card, int device);
};

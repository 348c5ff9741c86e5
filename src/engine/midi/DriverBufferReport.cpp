#include "engine/midi/DriverBufferReport.h"

#include <juce_core/juce_core.h>

#if JUCE_LINUX
 #include <fcntl.h>
 #include <unistd.h>

 #include <cerrno>
#endif

#include <sstream>

namespace
{
    /** The report is a few hundred bytes; more than this is not one. */
    constexpr size_t reportLimit = 16384;

    /** The number after "<field> :" on a line of the report, when the line is that field's. */
    std::optional<long> fieldValue (const std::string& line, const char* field)
    {
        const auto at = line.find_first_not_of (' ');

        if (at == std::string::npos || line.compare (at, std::char_traits<char>::length (field), field) != 0)
            return std::nullopt;

        const auto colon = line.find (':', at);

        if (colon == std::string::npos)
            return std::nullopt;

        try
        {
            size_t used = 0;
            const auto text = line.substr (colon + 1);
            const auto value = std::stol (text, &used);
            return value >= 0 ? std::optional<long> (value) : std::nullopt;
        }
        catch (const std::exception&)
        {
            return std::nullopt;
        }
    }
}

std::string DriverBufferReport::path (int card, int device)
{
    return "/proc/asound/card" + std::to_string (card) + "/midi" + std::to_string (device);
}

std::optional<DriverBufferReport::Buffer> DriverBufferReport::parse (const std::string& report, int subdevice)
{
    // The device's name, then for each output substream "Output <n>" with
    // its counts indented below it, the buffer's only while it is open;
    // the input substreams follow as "Input <n>".
    std::istringstream lines (report);
    std::string line;
    const auto heading = "Output " + std::to_string (subdevice);
    bool inSection = false;
    std::optional<long> size, room;

    while (std::getline (lines, line))
    {
        if (! line.empty() && line.front() != ' ')
        {
            if (inSection)
                break;

            inSection = line == heading;
            continue;
        }

        if (! inSection)
            continue;

        if (auto v = fieldValue (line, "Buffer size"))
            size = v;
        else if (auto a = fieldValue (line, "Avail"))
            room = a;
    }

    if (! size.has_value() || ! room.has_value() || *size <= 0 || *room > *size)
        return std::nullopt;

    return Buffer { (int) *size, (int) *room };
}

std::optional<DriverBufferReport::Buffer> DriverBufferReport::read (int card, int device, int subdevice)
{
   #if JUCE_LINUX
    // Read with the system's calls: the file says it is empty (its size is
    // 0, as every file there), and the kernel writes it anew at each open.
    const auto fd = ::open (path (card, device).c_str(), O_RDONLY | O_CLOEXEC);

    if (fd < 0)
        return std::nullopt;

    std::string text;
    char chunk[1024];

    for (;;)
    {
        const auto n = ::read (fd, chunk, sizeof (chunk));

        if (n < 0 && errno == EINTR)
            continue;

        if (n <= 0)
            break;

        text.append (chunk, (size_t) n);

        if (text.size() > reportLimit)
            break;
    }

    ::close (fd);
    return parse (text, subdevice);
   #else
    juce::ignoreUnused (card, device, subdevice);
    return std::nullopt;
   #endif
}

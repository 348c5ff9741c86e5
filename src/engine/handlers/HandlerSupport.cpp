#include "engine/handlers/HandlerSupport.h"

#include "catalogue/ArchiveUnpacker.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <iostream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // Not juce::Thread::sleep: a signal caught on this thread cuts its
    // nanosleep short, and sending the next file into an instrument that is
    // still restarting leaves it half-written. The session's signals never
    // reach this thread, but a handler that a library installs for another
    // signal could; sleep_for sleeps on for whatever time is left.
    void realSleep (int milliseconds)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (milliseconds));
    }

    std::atomic<HandlerSupport::SleepFunction> sleepFunction { &realSleep };
}

void HandlerSupport::sleep (int milliseconds)
{
    sleepFunction.load() (milliseconds);
}

HandlerSupport::SleepFunction HandlerSupport::setSleepFunction (SleepFunction function)
{
    return sleepFunction.exchange (function != nullptr ? function : &realSleep);
}

void HandlerSupport::writeLine (const juce::String& line)
{
    std::cout << line << std::endl;
}

HandlerSupport::FirmwareFile HandlerSupport::findFirmwareFile (const juce::File& folder, const juce::String& name)
{
    using State = FirmwareFile::State;

    // A default juce::File has an empty path, which would put the name at the
    // root of the file system.
    if (folder.getFullPathName().isEmpty())
        return {};

    const auto place = ArchiveUnpacker::placeInside (folder, name);

    if (! place.has_value())
        return { State::refused, {}, "ERROR: firmware file name reaches outside the folder: " + name };

    // The unpacker makes no links, so one here was put there by someone else.
    for (auto f = *place; f.isAChildOf (folder); f = f.getParentDirectory())
        if (f.isSymbolicLink())
            return { State::refused, {}, "ERROR: firmware file is a symbolic link or lies behind one: " + name };

    if (! place->existsAsFile())
        return {};

    return { State::present, *place, {} };
}

juce::MemoryBlock HandlerSupport::readFirmwareFile (const juce::File& file)
{
    // Not juce::FileInputStream: it follows a link that may have replaced the
    // file since it was checked, and blocks on a FIFO. O_NOFOLLOW and the
    // regular-file test close both.
    juce::MemoryBlock block;
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);

    if (fd < 0)
        return block;

    struct stat info {};

    if (::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_size > 0)
    {
        block.setSize ((size_t) info.st_size);
        size_t got = 0;

        while (got < block.getSize())
        {
            const auto n = ::read (fd, static_cast<char*> (block.getData()) + got, block.getSize() - got);

            if (n < 0 && errno == EINTR)
                continue;

            if (n <= 0)
                break;

            got += (size_t) n;
        }

        block.setSize (got);
    }

    ::close (fd);
    return block;
}

#include "engine/handlers/HandlerSupport.h"

#include <atomic>
#include <cerrno>
#include <iostream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    void realSleep (int milliseconds)
    {
        juce::Thread::sleep (milliseconds);
    }

    std::atomic<HandlerSupport::SleepFunction> sleepFunction { &realSleep };

    bool isPlainFileName (const juce::String& name)
    {
        return ! juce::File::isAbsolutePath (name)
            && ! name.containsAnyOf ("/\\")
            && ! name.contains ("..");
    }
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

std::optional<juce::File> HandlerSupport::findFirmwareFile (const juce::File& folder, const juce::String& name)
{
    // A default juce::File has an empty path, which would put the name at the
    // root of the file system.
    if (folder.getFullPathName().isEmpty() || name.isEmpty())
        return std::nullopt;

    if (! isPlainFileName (name))
    {
        writeLine ("ERROR: firmware file name is not a plain file name: " + name);
        return std::nullopt;
    }

    const juce::File file (folder.getFullPathName() + "/" + name);

    if (file.isSymbolicLink())
    {
        writeLine ("ERROR: firmware file is a symbolic link: " + name);
        return std::nullopt;
    }

    if (! file.existsAsFile())
        return std::nullopt;

    return file;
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

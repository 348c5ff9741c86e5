#pragma once

#include <juce_core/juce_core.h>

#include <filesystem>
#include <system_error>

/** A fresh, uniquely named folder under the temporary-files location,
    deleted with everything in it when the fixture goes. */
class TempFolder
{
public:
    TempFolder()
        // Tests run in parallel processes: a name that is merely free now
        // could be taken by another process before it is created, and
        // then both would share (and delete) one folder.
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("orvik-test-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }

    // Not juce::File::deleteRecursively: it takes a socket for a folder
    // (it tests the mode against the folder bit, which a socket's type
    // shares), fails to remove it and leaves the whole folder behind.
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all (folder.getFullPathName().toStdString(), ignored);
    }

    const juce::File& get() const noexcept { return folder; }

    juce::File write (const juce::String& name, const juce::String& text) const
    {
        auto f = folder.getChildFile (name);
        f.replaceWithText (text);
        return f;
    }

    juce::File write (const juce::String& name, const juce::MemoryBlock& bytes) const
    {
        auto f = folder.getChildFile (name);
        f.replaceWithData (bytes.getData(), bytes.getSize());
        return f;
    }

private:
    juce::File folder;
};

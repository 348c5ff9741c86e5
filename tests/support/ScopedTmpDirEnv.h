#pragma once

#include "support/TempFolder.h"

#include <cstdlib>
#include <string>

/** Points the temporary-files location ($TMPDIR, which juce::File reads afresh
    each time) at a fresh private folder for the fixture's lifetime, so that a
    test's downloads never meet another test's, then restores the previous
    value and deletes the folder with everything in it.

    Build it before any thread that reads the environment starts (the
    variable is process-wide and setenv is not thread-safe), and let it go
    only after those threads have ended. */
class ScopedTmpDirEnv
{
public:
    ScopedTmpDirEnv()
    {
        if (auto* old = std::getenv ("TMPDIR"))
        {
            previous = old;
            hadPrevious = true;
        }

        ::setenv ("TMPDIR", tmp.get().getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedTmpDirEnv()
    {
        if (hadPrevious)
            ::setenv ("TMPDIR", previous.c_str(), 1);
        else
            ::unsetenv ("TMPDIR");
    }

    /** The folder that now stands for the temporary-files location. */
    const juce::File& root() const noexcept { return tmp.get(); }

    /** The catalogue's private per-user folder inside it. */
    juce::File privateFolder() const { return root().getChildFile ("kvfirmware"); }

private:
    TempFolder tmp;
    std::string previous;
    bool hadPrevious = false;

    JUCE_DECLARE_NON_COPYABLE (ScopedTmpDirEnv)
};

#pragma once

#include <juce_core/juce_core.h>

/** The private per-user folder that holds the downloads' own folders.

    The temporary-files location is shared between users on Linux (/tmp or
    $TMPDIR), so a folder of a fixed name there could have been made, or
    replaced by a symbolic link, by someone else, who could then plant the
    files that are sent to the instrument or redirect what is written. */
class WorkingFolder
{
public:
    WorkingFolder() = delete;

    /** Creates the folder with owner-only permissions when it is missing.
        Fails when the path is a symbolic link, is not a folder or belongs to
        another user; an own folder with looser permissions is tightened. */
    static juce::Result makePrivate (const juce::File& folder);

    /** Checks, without changing anything, that the folder is still what
        makePrivate() left: a real folder (no link), the user's own, closed to
        everyone else. */
    static juce::Result isPrivate (const juce::File& folder);
};

#pragma once

#include <juce_core/juce_core.h>

/** The download's working folder, kept private to the user.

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

    /** Deletes everything inside the folder, without following links. */
    static juce::Result empty (const juce::File& folder);
};

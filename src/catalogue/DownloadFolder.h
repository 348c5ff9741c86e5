#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** The folder of one download of its own, inside the private per-user folder
    (WorkingFolder), so that two copies of the program, or two catalogues in
    one, never download, unpack or send from the same place.

    Each download folder "download-<id>" has a lock file "download-<id>.lock"
    beside it, held (flock) for as long as the DownloadFolder object lives.
    The lock file is made before the folder and removed after it, so whatever
    a crashed run left behind can be told from a folder in use: its lock can
    be taken. */
class DownloadFolder
{
public:
    /** Makes a new folder with a unique name inside the private folder,
        owner-only and never a link, and holds its lock. The private folder
        must have been made private first (WorkingFolder::makePrivate()).
        Null, with the reason in `error`, when it cannot. */
    static std::unique_ptr<DownloadFolder> create (const juce::File& privateFolder, juce::String& error);

    /** Removes from the private folder everything that no live download
        holds: the folders and lock files of crashed runs, and whatever else
        lies there (an older build's files). Links are removed, not followed.
        A folder whose lock another object or process holds is left alone. */
    static void removeStale (const juce::File& privateFolder);

    /** Removes the folder with everything in it (links are removed, not
        followed), then its lock file, and lets the lock go. */
    ~DownloadFolder();

    const juce::File& getFolder() const noexcept { return folder; }

    /** Checks that the private folder and this folder are still what they
        were made as: real folders, the user's own, closed to others. */
    juce::Result verify() const;

private:
    DownloadFolder (juce::File folder, juce::File lockFile, int lockDescriptor);

    const juce::File folder;
    const juce::File lockFile;
    const int lockDescriptor;

    JUCE_DECLARE_NON_COPYABLE (DownloadFolder)
};

/*
 * Unpacks a zip archive in two passes over its entries. The first pass writes nothing: it rejects
 * symbolic links and paths that placeInside() refuses, and sums the announced sizes against
 * maxUnpackedBytes. The second pass creates the folders and writes each file from its entry's
 * stream. It charges every file against a shared budget and rejects a file whose byte count
 * differs from the announced size.
 */
#include "catalogue/ArchiveUnpacker.h"

// juce::ZipFile reads the archive, but its uncompressTo() is not used: it
// recreates symbolic-link entries as real links pointing anywhere, writes as
// much as an entry's compressed stream yields whatever the entry announced,
// and accepts a truncated entry (or a file that is no archive at all, which
// simply has no entries) as success.

namespace
{
    juce::String entryPathOf (const juce::ZipFile::ZipEntry& entry)
    {
        // Backslashes become slashes, so both separators split folders and the folder test sees
        // them.
        return entry.filename.replaceCharacter ('\\', '/');
    }

    bool isFolderEntry (const juce::String& path)
    {
        return path.endsWithChar ('/');
    }
}

juce::Result ArchiveUnpacker::unpack (const juce::File& archive, const juce::File& folder, juce::int64 maxUnpackedBytes)
{
    juce::ZipFile zip (archive);
    const auto count = zip.getNumEntries();

    // A file that is not a zip yields no entries, so this is the only way it is told apart.
    if (count == 0)
        return juce::Result::fail (archive.getFileName() + " is not a zip archive or holds no files");

    juce::int64 announced = 0;

    for (int i = 0; i < count; ++i)
    {
        const auto& entry = *zip.getEntry (i);
        const auto path = entryPathOf (entry);

        if (entry.isSymbolicLink)
            return juce::Result::fail ("Entry " + path + " is a symbolic link");

        // An empty path names no place; the write pass skips it too.
        if (path.isNotEmpty() && ! placeInside (folder, path).has_value())
            return juce::Result::fail ("Entry " + path + " is outside the target directory");

        // With a limit of 100 and entries announcing 60 and 50, the sum reaches 110 at the second
        // entry and the archive fails before anything is written.
        announced += entry.uncompressedSize;

        if (announced > maxUnpackedBytes)
            return juce::Result::fail ("The archive unpacks to more than " + juce::String (maxUnpackedBytes) + " bytes");
    }

    // The budget catches entries whose streams yield more than they announced.
    juce::int64 budget = maxUnpackedBytes;

    for (int i = 0; i < count; ++i)
    {
        const auto& entry = *zip.getEntry (i);
        const auto path = entryPathOf (entry);

        if (path.isEmpty())
            continue;

        const auto target = folder.getChildFile (path);

        if (isFolderEntry (path))
        {
            if (! target.createDirectory())
                return juce::Result::fail ("Failed to create target folder: " + target.getFullPathName());

            continue;
        }

        // The old file is deleted first because juce::FileOutputStream appends to an existing
        // file.
        if (target.exists() && ! target.deleteFile())
            return juce::Result::fail ("Failed to write to target file: " + target.getFullPathName());

        if (! target.getParentDirectory().createDirectory())
            return juce::Result::fail ("Failed to create target folder: " + target.getParentDirectory().getFullPathName());

        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (i));

        if (in == nullptr)
            return juce::Result::fail ("Failed to open the zip file for reading");

        juce::FileOutputStream out (target);

        if (out.failedToOpen())
            return juce::Result::fail ("Failed to write to target file: " + target.getFullPathName());

        // One byte past the budget tells an entry that goes over it.
        const auto written = out.writeFromInputStream (*in, budget + 1);
        out.flush();

        // With 40 bytes of budget left, an entry that yields 41 bytes fails here.
        if (written > budget)
            return juce::Result::fail ("The archive unpacks to more than " + juce::String (maxUnpackedBytes) + " bytes");

        if (out.getStatus().failed())
            return juce::Result::fail ("Failed to write to target file: " + target.getFullPathName() + ": " + out.getStatus().getErrorMessage());

        // A stream that ends early, or yields more than announced within the budget, marks the
        // entry damaged.
        if (written != entry.uncompressedSize)
            return juce::Result::fail ("Entry " + path + " is damaged");

        budget -= written;
    }

    return juce::Result::ok();
}

std::optional<juce::File> ArchiveUnpacker::placeInside (const juce::File& folder, const juce::String& name)
{
    const auto path = name.replaceCharacter ('\\', '/');

    // Refuses a leading '/' and a drive prefix such as "C:".
    if (path.startsWithChar ('/') || (path.length() >= 2 && path[1] == ':'))
        return std::nullopt;

    // A ".." part is refused wherever it appears, even if the path would still end up inside the
    // folder.
    for (const auto& part : juce::StringArray::fromTokens (path, "/", ""))
        if (part == "..")
            return std::nullopt;

    const auto place = folder.getChildFile (path);

    // The last test refuses anything the textual checks let through that does not resolve below
    // the folder.
    if (! place.isAChildOf (folder))
        return std::nullopt;

    return place;
}

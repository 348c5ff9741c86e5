// Digest and unpacking of a ~10 MB release archive, as the catalogue does them
// (juce::MD5 over 512-byte reads, ArchiveUnpacker on juce::ZipFile), against
// md5sum and unzip on the same file in the same run. The tools run through a
// shell, so their start-up (a few ms) is timed on an empty input and taken
// off, leaving only the work on the archive to compare.

#include "catalogue/ArchiveUnpacker.h"

#include <juce_core/juce_core.h>
#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <vector>

namespace
{
    constexpr int runs = 7;

    juce::MemoryBlock partlyCompressible (size_t size, int seed)
    {
        // Half noise, half repeated text: deflate gets some work on both.
        juce::Random random (seed);
        juce::MemoryBlock block (size);
        const juce::String text ("F0 00 21 7E 01 02 03 04 05 06 07 F7 firmware block ");

        for (size_t i = 0; i < size; ++i)
            block[i] = ((i / 4096) % 2 == 0) ? (char) random.nextInt (256)
                                             : text[(int) (i % (size_t) text.length())];
        return block;
    }

    juce::File makeArchive (const juce::File& folder)
    {
        juce::ZipFile::Builder builder;
        const size_t sizes[] = { 7'500'000, 6'000'000, 4'000'000, 2'500'000 };

        for (int i = 0; i < 4; ++i)
            builder.addEntry (new juce::MemoryInputStream (partlyCompressible (sizes[i], i + 1), true), 6,
                              "part" + juce::String (i) + ".syx", juce::Time::getCurrentTime());

        const auto archive = folder.getChildFile ("release.zip");
        juce::FileOutputStream out (archive);
        builder.writeToStream (out, nullptr);
        return archive;
    }

    /** Median of several timed runs, in milliseconds; prepare runs before
        each, untimed. */
    double medianMs (const std::function<void()>& work, const std::function<void()>& prepare = {})
    {
        std::vector<double> times;

        for (int i = 0; i < runs; ++i)
        {
            if (prepare)
                prepare();

            const auto start = juce::Time::getMillisecondCounterHiRes();
            work();
            times.push_back (juce::Time::getMillisecondCounterHiRes() - start);
        }

        std::sort (times.begin(), times.end());
        return times[times.size() / 2];
    }

    void print (const char* what, double ms, double megabytes)
    {
        std::cout << what << " ms: " << juce::String (ms, 2) << "\n"
                  << what << " MB/s: " << juce::String (megabytes / (ms / 1000.0), 1) << "\n";
    }

    /** A tool timed through the shell: the whole run, the same run on an
        empty input, and the difference, which is what it spent on the work. */
    double printTool (const char* what, double wholeMs, double startUpMs, double megabytes)
    {
        const auto workMs = std::max (wholeMs - startUpMs, 0.001);
        std::cout << what << " ms (through the shell): " << juce::String (wholeMs, 2) << "\n"
                  << what << " start-up ms (empty input): " << juce::String (startUpMs, 2) << "\n";
        print (what, workMs, megabytes);
        return workMs;
    }

    void printRatio (const char* what, double oursMs, double theirsMs)
    {
        std::cout << what << " time ratio (catalogue / tool, start-up taken off): "
                  << juce::String (oursMs / theirsMs, 2) << "\n";
    }

    /** An archive with a single empty file: unzip's start-up and the least
        work an archive can ask of it. */
    juce::File makeEmptyArchive (const juce::File& folder)
    {
        juce::ZipFile::Builder builder;
        builder.addEntry (new juce::MemoryInputStream (juce::MemoryBlock(), true), 6, "empty.syx",
                          juce::Time::getCurrentTime());

        const auto archive = folder.getChildFile ("empty.zip");
        juce::FileOutputStream out (archive);
        builder.writeToStream (out, nullptr);
        return archive;
    }

    int run (const juce::String& command)
    {
        return std::system (command.toRawUTF8());
    }
}

int main()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("orvik-bench", "", false);
    folder.createDirectory();

    const auto archive = makeArchive (folder);
    const auto archiveMB = (double) archive.getSize() / 1.0e6;
    const auto unpackedMB = 20.0;   // the four parts
    const auto quoted = archive.getFullPathName().quoted();

    std::cout << "archive MB: " << juce::String (archiveMB, 2) << "\n"
              << "unpacked MB: " << juce::String (unpackedMB, 2) << "\n";

    const auto emptyFile = folder.getChildFile ("empty.bin");
    emptyFile.create();
    const auto emptyArchive = makeEmptyArchive (folder);

    juce::String digest;
    const auto oursMd5Ms = medianMs ([&] { digest = juce::MD5 (archive).toHexString(); });
    print ("catalogue md5 (512-byte reads)", oursMd5Ms, archiveMB);

    const auto md5sumWholeMs = medianMs ([&] { run ("md5sum " + quoted + " > /dev/null"); });
    const auto md5sumStartMs = medianMs ([&] { run ("md5sum " + emptyFile.getFullPathName().quoted() + " > /dev/null"); });
    const auto md5sumMs = printTool ("md5sum", md5sumWholeMs, md5sumStartMs, archiveMB);
    printRatio ("md5", oursMd5Ms, md5sumMs);

    const auto ours = folder.getChildFile ("ours");
    const auto theirs = folder.getChildFile ("theirs");
    const auto empty = folder.getChildFile ("empty");
    bool unpackedOk = true;

    // Each side unpacks into a fresh folder, made (and the last one removed)
    // outside the timing.
    const auto freshFolder = [] (const juce::File& f) { return [f] { f.deleteRecursively(); f.createDirectory(); }; };

    const auto oursUnzipMs = medianMs ([&]
    {
        unpackedOk = ArchiveUnpacker::unpack (archive, ours, 256 * 1024 * 1024).wasOk() && unpackedOk;
    }, freshFolder (ours));
    print ("catalogue unzip", oursUnzipMs, unpackedMB);

    const auto unzipWholeMs = medianMs ([&] { run ("unzip -q -o " + quoted + " -d " + theirs.getFullPathName().quoted()); },
                                        freshFolder (theirs));
    const auto unzipStartMs = medianMs ([&] { run ("unzip -q -o " + emptyArchive.getFullPathName().quoted()
                                                   + " -d " + empty.getFullPathName().quoted()); },
                                        freshFolder (empty));
    const auto unzipMs = printTool ("unzip", unzipWholeMs, unzipStartMs, unpackedMB);
    printRatio ("unzip", oursUnzipMs, unzipMs);

    // The figures only count if both sides did the same work.
    const juce::File md5Out (folder.getChildFile ("md5.txt"));
    run ("md5sum " + quoted + " > " + md5Out.getFullPathName().quoted());
    const bool sameDigest = md5Out.loadFileAsString().startsWith (digest);
    bool sameFiles = unpackedOk;

    for (int i = 0; i < 4; ++i)
    {
        const auto name = "part" + juce::String (i) + ".syx";
        sameFiles = sameFiles && ours.getChildFile (name).hasIdenticalContentTo (theirs.getChildFile (name));
    }

    std::cout << "digests agree: " << (sameDigest ? "yes" : "NO") << "\n"
              << "unpacked files agree: " << (sameFiles ? "yes" : "NO") << "\n";

    folder.deleteRecursively();
    return sameDigest && sameFiles ? 0 : 1;
}

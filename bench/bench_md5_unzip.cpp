// Digest and unpacking of a ~10 MB release archive, as the catalogue does them
// (juce::MD5 over 512-byte reads, ArchiveUnpacker on juce::ZipFile), against
// md5sum and unzip on the same file in the same run.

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

    /** Median of several timed runs, in milliseconds. */
    double medianMs (const std::function<void()>& work)
    {
        std::vector<double> times;

        for (int i = 0; i < runs; ++i)
        {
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

    juce::String digest;
    print ("catalogue md5 (512-byte reads)", medianMs ([&] { digest = juce::MD5 (archive).toHexString(); }), archiveMB);
    print ("md5sum", medianMs ([&] { run ("md5sum " + quoted + " > /dev/null"); }), archiveMB);

    const auto ours = folder.getChildFile ("ours");
    const auto theirs = folder.getChildFile ("theirs");
    bool unpackedOk = true;

    print ("catalogue unzip", medianMs ([&]
    {
        ours.deleteRecursively();
        ours.createDirectory();
        unpackedOk = ArchiveUnpacker::unpack (archive, ours, 256 * 1024 * 1024).wasOk() && unpackedOk;
    }), unpackedMB);

    print ("unzip", medianMs ([&]
    {
        theirs.deleteRecursively();
        run ("unzip -q -o " + quoted + " -d " + theirs.getFullPathName().quoted());
    }), unpackedMB);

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

#include "catalogue/FirmwareRepo.h"

#include "catalogue/ArchiveUnpacker.h"
#include "catalogue/ReleaseAddress.h"
#include "catalogue/WorkingFolder.h"
#include "engine/handlers/FirmwareHandler.h"

#include "OrvikResources.h"

#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>
#include <iostream>

char const* INDEX_FILE = OrvikResources::index_json;

static const juce::String TMP_PREFIX ("/kvfirmware");

namespace
{
    constexpr int versionListConnectionTimeoutMs = 5000;
    constexpr int versionListMaxRedirects = 5;
    constexpr int pauseMs = 1000;

    constexpr StageProgress idle          { false, 0, 0, 1, 0 };
    constexpr StageProgress starting      { true, 1, 0, 1, 0 };
    constexpr StageProgress verified      { true, 1, 1, 1, 0 };
    constexpr StageProgress handingOver   { true, 2, 0, 1, 0 };

    void printLine (const juce::String& line)
    {
        std::cout << line << std::endl;
    }

    // The counts are published as their low 32 bits.
    int32_t low32 (long long value)
    {
        return static_cast<int32_t> (static_cast<uint32_t> (static_cast<unsigned long long> (value)));
    }

    std::vector<juce::String> toStringList (const juce::var& value)
    {
        std::vector<juce::String> result;

        if (auto* array = value.getArray())
            for (auto& item : *array)
                result.push_back (item.toString());

        return result;
    }
}

//==============================================================================
FirmwareRepo::FirmwareRepo (char const* indexJson)
    : pimpl (std::make_unique<Pimpl> (indexJson))
{
}

FirmwareRepo::~FirmwareRepo()
{
    // The download is stopped, or its running completion waited for, while the
    // whole catalogue is still intact: the handler and the callback may read
    // its progress until they return.
    pimpl->task.reset();
    pimpl.reset();
}

void FirmwareRepo::handleAsyncUpdate()                        { pimpl->handleAsyncUpdate(); }
void FirmwareRepo::finished (juce::URL::DownloadTask* t, bool s)  { pimpl->finished (t, s); }
void FirmwareRepo::progress (juce::URL::DownloadTask* t, long long done, long long total) { pimpl->progress (t, done, total); }

const FirmwareVersion* FirmwareRepo::getVersion (juce::String deviceName, juce::String version) const
{
    if (auto* device = pimpl->getDevice (deviceName))
        for (auto& v : device->versions)
            if (v.version == version)
                return &v;

    return nullptr;
}

StageProgress FirmwareRepo::getProgress()
{
    return pimpl->state.load();
}

bool FirmwareRepo::abandonBeforeHandOver()
{
    auto expected = Pimpl::HandOver::open;

    if (pimpl->handOver.compare_exchange_strong (expected, Pimpl::HandOver::abandoned))
        return true;

    // Handed over: safe only once the handler has returned.
    return expected == Pimpl::HandOver::abandoned || ! pimpl->state.load().active;
}

bool FirmwareRepo::isHandlerRunning() const
{
    return pimpl->handOver.load() == Pimpl::HandOver::handedOver && pimpl->state.load().active;
}

void FirmwareRepo::downloadFirmware (juce::String deviceName, juce::String version,
                                     FirmwareHandler* handlerToUse, std::function<void()> callback)
{
    auto& p = *pimpl;

    // The previous download's thread reads handler, pendingVersion and
    // onFinished and writes state: it must be gone before any of them changes.
    // Deleting its task stops a transfer still running (it then reports
    // nothing) or waits for a completion that has begun. A download stopped
    // so never removed its folder: that goes now.
    p.task.reset();
    p.download.reset();
    p.overLimit = false;
    p.handOver = Pimpl::HandOver::open;

    p.onFinished = std::move (callback);
    p.publish (idle);

    const auto* release = getVersion (deviceName, version);

    if (release == nullptr)
        return;

    // Refused before anything is read: neither the address nor the folder
    // is touched.
    if (! ReleaseAddress::isAllowed (release->url))
    {
        printLine ("ERROR: releases are downloaded over https:// only, not from " + release->url);
        printLine ("ERROR creating task");
        p.publish ({ false, 0, 0, 1, errorCreatingTask });
        return;
    }

    p.publish (starting);
    p.pause (pauseMs);

    p.handler = handlerToUse;
    p.pendingVersion = *release;
    p.download = p.makeDownloadFolder();

    if (p.download != nullptr)
    {
        const auto folder = p.download->getFolder();
        const auto archive = folder.getChildFile (juce::URL (release->url).getFileName());

        // A name such as "", "." or ".." would put the archive somewhere else.
        if (archive.getParentDirectory() == folder)
        {
            const auto options = juce::URL::DownloadTaskOptions().withListener (&p);
            p.task = juce::URL (release->url).downloadToFile (archive, options);
        }
    }

    if (p.task == nullptr)
    {
        p.download.reset();
        printLine ("ERROR creating task");
        p.publish ({ false, 0, 0, 1, errorCreatingTask });
    }
}

//==============================================================================
FirmwareRepo::Pimpl::Pimpl (char const* index)
    : indexJson (index)
{
}

FirmwareRepo::Pimpl::~Pimpl()
{
    // Stops a transfer in progress, or waits for a completion already running
    // (the handler's whole transfer included), before any field goes; the
    // folder of a stopped transfer goes with it.
    task.reset();
    download.reset();
}

void FirmwareRepo::Pimpl::progress (juce::URL::DownloadTask* downloadTask, long long bytesDownloaded, long long totalLength)
{
    if (overLimit)
        return;

    if (totalLength <= maxArchiveBytes && bytesDownloaded <= maxArchiveBytes)
    {
        publish ({ true, 1, low32 (bytesDownloaded), low32 (totalLength), 0 });
        return;
    }

    // The library's task offers no way to stop from its listener, but it is a
    // juce::Thread that stops, without reporting completion, once asked to.
    // This listener call is then the download's end: it reports as finished()
    // would for a failed transfer.
    if (auto* thread = dynamic_cast<juce::Thread*> (downloadTask))
    {
        if (thread->threadShouldExit())
            return; // the task is being deleted: no completion

        // Nothing more is written once the thread is asked to stop, so the
        // partial archive can go with the folder now (the task's open file
        // is merely unlinked).
        overLimit = true;
        thread->signalThreadShouldExit();
        fail (errorTransfer, "ERROR: the download is larger than " + juce::String (maxArchiveBytes) + " bytes");
        end();
        return;
    }

    // Any other kind of task runs to its end; finished() then refuses it.
    overLimit = true;
}

void FirmwareRepo::Pimpl::finished (juce::URL::DownloadTask* downloadTask, bool success)
{
    const auto archive = downloadTask->getTargetLocation();

    if (! success || overLimit || archive.getSize() > maxArchiveBytes)
    {
        fail (errorTransfer, overLimit || archive.getSize() > maxArchiveBytes
                                 ? "ERROR: the download is larger than " + juce::String (maxArchiveBytes) + " bytes"
                                 : juce::String ("ERROR: the download did not complete"));
        end();
        return;
    }

    // juce::MD5 reads the file through a FileInputStream in 512-byte blocks,
    // and leaves the all-zero digest when the file cannot be opened.
    const auto digest = juce::MD5 (archive).toHexString();

    if (digest != pendingVersion.md5)
    {
        fail (errorDigest, "ERROR: incorrect MD5 hash");
        end();
        return;
    }

    // The folder must still be the private one this download made before
    // anything is unpacked into it or handed over from it.
    const auto safe = download != nullptr ? download->verify()
                                          : juce::Result::fail ("the download has no folder of its own");

    if (safe.failed())
    {
        fail (errorUnpacking, "ERROR: " + safe.getErrorMessage());
        end();
        return;
    }

    if (endIfAbandoned())
        return;

    if (archive.getFileExtension() == ".zip")
    {
        const auto unpacked = ArchiveUnpacker::unpack (archive, destFolder(), maxUnpackedBytes);

        if (unpacked.failed())
        {
            fail (errorUnpacking, "ERROR: " + unpacked.getErrorMessage());
            end();
            return;
        }

        if (afterUnpacking)
            afterUnpacking();

        // Unpacking takes a while: a quit meanwhile need not wait for the
        // pause below.
        if (endIfAbandoned())
            return;
    }

    publish (verified);
    pause (pauseMs);

    // The last moment at which the files can still be kept from the
    // handler; once it has them, the transfer runs to its end.
    auto expected = HandOver::open;

    if (! handOver.compare_exchange_strong (expected, HandOver::handedOver))
    {
        endIfAbandoned();
        return;
    }

    publish (handingOver);

    if (handler != nullptr)
        handler->handleFiles (destFolder(), pendingVersion);

    publish (idle);
    end();
}

juce::File FirmwareRepo::Pimpl::workingFolder()
{
    // $TMPDIR is read afresh each time, as the library does.
    return juce::File (juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName() + TMP_PREFIX);
}

juce::File FirmwareRepo::Pimpl::destFolder()
{
    if (download != nullptr)
        return download->getFolder();

    const auto folder = workingFolder();
    const auto made = WorkingFolder::makePrivate (folder);

    if (made.failed())
        printLine ("ERROR: " + made.getErrorMessage());

    return folder;
}

std::unique_ptr<DownloadFolder> FirmwareRepo::Pimpl::makeDownloadFolder()
{
    // Each download has a fresh folder of its own: a file that a release lists
    // but its archive lacks can never be one left by an earlier release, and
    // another copy of the program can never empty or fill it.
    const auto privateFolder = workingFolder();
    const auto made = WorkingFolder::makePrivate (privateFolder);

    if (made.failed())
    {
        printLine ("ERROR: " + made.getErrorMessage());
        return nullptr;
    }

    DownloadFolder::removeStale (privateFolder);

    juce::String problem;
    auto folder = DownloadFolder::create (privateFolder, problem);

    if (folder == nullptr)
        printLine ("ERROR: " + problem);

    return folder;
}

void FirmwareRepo::Pimpl::fail (int32_t error, const juce::String& diagnostic)
{
    printLine (diagnostic);
    publish ({ false, 0, 0, 1, error });
}

bool FirmwareRepo::Pimpl::endIfAbandoned()
{
    if (handOver.load() != HandOver::abandoned)
        return false;

    publish (idle);
    end();
    return true;
}

void FirmwareRepo::Pimpl::end()
{
    download.reset();

    if (onFinished)
        onFinished();
}

void FirmwareRepo::Pimpl::handleAsyncUpdate()
{
    devices.clear();

    // A null index reads as the empty text; text that does not parse is no value.
    const auto index = juce::JSON::parse (juce::String::fromUTF8 (indexJson != nullptr ? indexJson : ""));

    if (index.isObject())
    {
        const auto list = index.getProperty ("devices", {});

        if (auto* entries = list.getArray())
        {
            for (auto& entry : *entries)
            {
                auto device = std::make_unique<FirmwareDevice>();
                device->name = entry.getProperty ("name", {}).toString();
                device->connStrings = toStringList (entry.getProperty ("conn_strings", {}));
                device->url = entry.getProperty ("url", {}).toString();
                devices.push_back (std::move (device));
            }
        }
    }

    // By position: a duplicated name fetches into its first record each time.
    for (size_t i = 0; i < devices.size(); ++i)
        loadDevice (devices[i]->name);

    loaded = true;
}

void FirmwareRepo::Pimpl::loadDevice (juce::String name)
{
    auto* device = getDevice (name);

    if (device == nullptr || device->url.isEmpty())
        return;

    const auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                             .withConnectionTimeoutMs (versionListConnectionTimeoutMs)
                             .withNumRedirectsToFollow (versionListMaxRedirects);

    auto stream = juce::URL (device->url).createInputStream (options);

    if (stream == nullptr)
        return;

    // Read up to one byte past the bound, so that a longer list is told
    // without ever being held whole. The status is not examined: whatever
    // body arrives is parsed.
    juce::MemoryOutputStream text;
    text.writeFromInputStream (*stream, maxVersionListBytes + 1);

    if (text.getDataSize() > (size_t) maxVersionListBytes)
        return;

    const auto list = juce::JSON::parse (juce::String::createStringFromData (text.getData(), (int) text.getDataSize()));

    if (! list.isObject())
        return;

    if (list.hasProperty ("min_version"))
        device->minVersion = list.getProperty ("min_version", {}).toString();

    if (list.hasProperty ("max_version"))
        device->maxVersion = list.getProperty ("max_version", {}).toString();

    if (list.hasProperty ("versions"))
    {
        device->versions.clear();

        if (auto* releases = list.getProperty ("versions", {}).getArray())
        {
            for (auto& release : *releases)
            {
                FirmwareVersion v;
                v.version = release.getProperty ("version", {}).toString();
                v.url = release.getProperty ("url", {}).toString();
                v.md5 = release.getProperty ("md5", {}).toString();
                v.files = toStringList (release.getProperty ("files", {}));
                v.description = release.getProperty ("description", {}).toString();
                device->versions.push_back (std::move (v));
            }
        }
    }
}

FirmwareDevice* FirmwareRepo::Pimpl::getDevice (juce::String name) const
{
    for (auto& device : devices)
        if (device->name == name)
            return device.get();

    return nullptr;
}

std::vector<FirmwareDevice> FirmwareRepo::Pimpl::getDevices() const
{
    std::vector<FirmwareDevice> result;
    result.reserve (devices.size());

    for (auto& device : devices)
        result.push_back (*device);

    // juce::String::compare walks code points, so "Z" < "a" and a prefix sorts first.
    std::stable_sort (result.begin(), result.end(),
                      [] (const FirmwareDevice& a, const FirmwareDevice& b) { return a.name.compare (b.name) < 0; });
    return result;
}

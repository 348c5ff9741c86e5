#pragma once

#include "catalogue/DownloadFolder.h"
#include "catalogue/FirmwareDevice.h"
#include "catalogue/FirmwareVersion.h"
#include "engine/handlers/StageProgress.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class FirmwareHandler;

/** The built-in catalogue index (UTF-8 JSON, NUL-terminated). */
extern char const* INDEX_FILE;

/** The firmware catalogue: the models of an index, their releases, and the
    download of a release for a handler. */
class FirmwareRepo : public juce::AsyncUpdater,
                     public juce::URL::DownloadTaskListener
{
public:
    /** Builds an empty catalogue over an index text that must outlive it. Does not load. */
    explicit FirmwareRepo (char const* indexJson);
    ~FirmwareRepo() override;

    /** Forwards to Pimpl::handleAsyncUpdate(). */
    void handleAsyncUpdate() override;

    void finished (juce::URL::DownloadTask*, bool success) override;
    void progress (juce::URL::DownloadTask*, long long bytesDownloaded, long long totalLength) override;

    /** The first release of the model whose version string is exactly the given
        one, or null. */
    const FirmwareVersion* getVersion (juce::String deviceName, juce::String version) const;

    /** Starts the download of one release into a folder of its own; at its
        end the handler is given the folder and the release on the download
        thread, the folder is removed, then onFinished runs there. Nothing
        starts, and onFinished never runs, when the model or the release is
        unknown, the release's address is not one a release may come from
        (ReleaseAddress), or no transfer can be started.
        A download still running is stopped first (or, when its completion has
        begun, waited for), so this must not be called from onFinished or from
        the handler. */
    void downloadFirmware (juce::String deviceName, juce::String version,
                           FirmwareHandler* handler, std::function<void()> onFinished);

    /** A copy of the download's published progress. */
    StageProgress getProgress();

    /** Makes sure that the running download, if its files have not yet been
        handed to its handler, never hands them over: its transfer, check and
        unpacking then end without reaching an instrument (publishing idle).
        True when nothing of this catalogue's downloads can reach an
        instrument from now on; false when a handler has been given the
        files: that transfer must be let end, since an instrument left
        half-written is worse off than a program that takes a while to
        quit. Message thread. */
    bool abandonBeforeHandOver();

    /** Whether a handler has been given the running download's files and
        has not returned yet (cancelled or not). */
    bool isHandlerRunning() const;

    /** Download error codes carried by StageProgress::error. */
    enum DownloadError : int32_t
    {
        noDownloadError   = 0,
        errorCreatingTask = 1,  //< refused address, or the folder or the transfer could not be set up
        errorDigest       = 2,  //< the archive's MD5 digest differs from the release's
        errorUnpacking    = 3,  //< the folder is no longer safe, or the archive could not be unpacked safely
        errorTransfer     = 4   //< the transfer broke off or went past the size bound
    };

    class Pimpl;
    std::unique_ptr<Pimpl> pimpl;

private:
    JUCE_DECLARE_NON_COPYABLE (FirmwareRepo)
};

/** The catalogue's state; the coordinator reads it directly. */
class FirmwareRepo::Pimpl : public juce::URL::DownloadTaskListener
{
public:
    explicit Pimpl (char const* indexJson);
    ~Pimpl() override;

    void finished (juce::URL::DownloadTask*, bool success) override;
    void progress (juce::URL::DownloadTask*, long long bytesDownloaded, long long totalLength) override;

    /** Loads the whole catalogue on the calling thread: the index, then each
        model's version list. Failures are silent; sets `loaded` in any case. */
    void handleAsyncUpdate();

    /** Fetches and parses one model's version list into its record. */
    void loadDevice (juce::String name);

    /** The first record whose name is exactly the given one, or null. */
    FirmwareDevice* getDevice (juce::String name) const;

    /** The running download's own folder, inside the private per-user folder
        (temporary-files location + "/kvfirmware"); that private folder, made
        private when missing, while no download holds a folder of its own. */
    juce::File destFolder();

    /** Copies of all records, sorted by name in code-point order. */
    std::vector<FirmwareDevice> getDevices() const;

    char const* indexJson;
    bool loaded = false;
    std::vector<std::unique_ptr<FirmwareDevice>> devices;
    std::unique_ptr<juce::URL::DownloadTask> task;
    FirmwareHandler* handler = nullptr;
    FirmwareVersion pendingVersion;
    std::atomic<StageProgress> state { StageProgress {} };
    std::function<void()> onFinished;

    /** The current download's own folder: set when a download starts, removed
        (with the archive and what was unpacked) when it ends. */
    std::unique_ptr<DownloadFolder> download;

    /** The most of a version list that is read; a longer one counts as unreadable. */
    static constexpr int maxVersionListBytes = 4 * 1024 * 1024;

    /** What one download may write: the archive, and the files unpacked from it. */
    static constexpr juce::int64 defaultMaxArchiveBytes  = 64 * 1024 * 1024;
    static constexpr juce::int64 defaultMaxUnpackedBytes = 256 * 1024 * 1024;
    juce::int64 maxArchiveBytes  = defaultMaxArchiveBytes;
    juce::int64 maxUnpackedBytes = defaultMaxUnpackedBytes;

    /** The pause before the transfer and before the hand-over (1000 ms each);
        tests may replace it before a download starts. */
    std::function<void (int milliseconds)> pause = [] (int ms) { juce::Thread::sleep (ms); };

    /** Runs on the download thread right after an archive has been
        unpacked: tests hold a download there, as a long unpacking would. */
    std::function<void()> afterUnpacking;

private:
    friend class FirmwareRepo;

    /** The private per-user folder's path, unchecked. */
    static juce::File workingFolder();

    /** Makes a fresh folder for a new download, after clearing what crashed
        runs left; null (with the reason written out) when it cannot. */
    std::unique_ptr<DownloadFolder> makeDownloadFolder();

    /** Writes one diagnostic line to standard output and publishes the error. */
    void fail (int32_t error, const juce::String& diagnostic);

    /** Ends a download on the download thread: removes its folder, then runs
        the completion callback. */
    void end();

    void publish (StageProgress value) { state.store (value); }

    std::atomic<bool> overLimit { false };

    /** Whether the running download's files have gone to its handler. The
        download thread moves it from open to handedOver as its last step
        before the hand-over, the message thread from open to abandoned: one
        of the two wins, never both. */
    enum class HandOver { open, handedOver, abandoned };
    std::atomic<HandOver> handOver { HandOver::open };

    /** Ends an abandoned download on the download thread, if it is one. */
    bool endIfAbandoned();

    JUCE_DECLARE_NON_COPYABLE (Pimpl)
};

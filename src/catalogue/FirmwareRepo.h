#pragma once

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

private:
    JUCE_DECLARE_NON_COPYABLE (Pimpl)
};

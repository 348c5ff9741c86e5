#include "catalogue/FirmwareRepo.h"

#include "OrvikResources.h"

#include <algorithm>

char const* INDEX_FILE = OrvikResources::index_json;

namespace
{
    constexpr int versionListConnectionTimeoutMs = 5000;
    constexpr int versionListMaxRedirects = 5;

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
    // The Pimpl goes first: its download task may still call into it.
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

//==============================================================================
FirmwareRepo::Pimpl::Pimpl (char const* index)
    : indexJson (index)
{
}

FirmwareRepo::Pimpl::~Pimpl()
{
    task.reset();
}

void FirmwareRepo::Pimpl::finished (juce::URL::DownloadTask*, bool)
{
}

void FirmwareRepo::Pimpl::progress (juce::URL::DownloadTask*, long long, long long)
{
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

    // The status is not examined: whatever body arrives is parsed.
    const auto list = juce::JSON::parse (stream->readEntireStreamAsString());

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

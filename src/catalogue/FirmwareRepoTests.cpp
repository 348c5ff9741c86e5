/*
 * Self-check of the catalogue's loading and lookups, run through juce's UnitTest framework. It
 * writes three version lists and one unreadable list into the Resources folder. It then builds
 * catalogues over index texts that point at them, loads each one synchronously, and checks the
 * sorted model records, their releases and the lookups by name and version. Each FirmwareRepo
 * keeps only a pointer to its index text, so the text is destroyed after the catalogue. Every file
 * written is recorded in testFiles and deleted at the end.
 */
#include "catalogue/FirmwareRepo.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <string>
#include <vector>

//==============================================================================
/** The catalogue's built-in self-check: loads its own catalogue data through
    file:// addresses from the folder "Resources" beside the executable's folder. */
class FirmwareRepoTests : public juce::UnitTest
{
public:
    FirmwareRepoTests() : juce::UnitTest ("FirmwareRepoTests") {}

    void runTest() override
    {
        beginTest ("Setup FirmwareRepo Tests");

        const auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                .getParentDirectory().getParentDirectory()
                                .getChildFile ("Resources").getFullPathName();

        // The number fills IDX in the template, so Solvane gets 1.0.0 to 1.0.2, Kestrin-8 gets
        // 1.1.0 to 1.1.2 and Aurelin gets 1.2.0 to 1.2.2.
        const std::pair<const char*, int> models[] = { { "solvane", 0 }, { "kestrin8", 1 }, { "aurelin", 2 } };

        for (const auto& [stem, number] : models)
        {
            const auto list = juce::String (versionListTemplate).replace ("DEVICE", stem).replace ("IDX", juce::String (number));
            createTestFile (folder, juce::String (stem) + ".json", list);
            createTestFile (folder, "invalid_aurelin.json", "NOT JSON//!!");
        }

        beginTest ("Test Valid Data");
        // The text lives on the heap so it can be released only after the catalogue that points
        // into it.
        auto indexText = std::make_unique<std::string> (juce::String (validIndex).replace ("TEST_PATH", folder).toStdString());
        auto repo = std::make_unique<FirmwareRepo> (indexText->c_str());
        expect (! repo->pimpl->loaded);

        beginTest ("Test Valid Data / loadMetadata()");
        // Called directly, so the whole load runs on this thread instead of waiting for a message
        // loop to deliver the update.
        repo->pimpl->handleAsyncUpdate();
        expect (repo->pimpl->loaded);

        // The catalogue is released before its index text, because it still holds a pointer into
        // that text.
        const auto stopEarly = [&]
        {
            repo.reset();
            indexText.reset();
        };

        beginTest ("Test Valid Data /  getDevices()");
        const auto devices = repo->pimpl->getDevices();
        expectEquals ((int) devices.size(), 3, "Incorrect # of devices");

        if (devices.size() != 3)
            return stopEarly();

        // The index lists Aurelin, Solvane, Kestrin-8, so this order shows getDevices() sorting by
        // name.
        expectEquals (devices[0].name, juce::String ("Aurelin"));
        expectEquals (devices[1].name, juce::String ("Kestrin-8"));
        expectEquals (devices[2].name, juce::String ("Solvane"));

        const auto& aurelin = devices[0];
        expect (aurelin.connStrings.size() == 1);

        if (! aurelin.connStrings.empty())
            expectEquals (aurelin.connStrings[0], juce::String ("Orvik Aurelin Orvik Music, Inc."));

        expectEquals (aurelin.url, "file://" + folder + "/aurelin.json");

        for (const auto& device : devices)
        {
            const auto versions = device.versions;
            expectEquals ((int) versions.size(), 3, "Incorrect # of versions for " + device.name);

            if (versions.size() != 3)
                return stopEarly();

            // This rebuilds the file stem from the display name: "Kestrin-8" becomes "kestrin-8"
            // and then "kestrin8", which matches the stem used when writing.
            const auto stem = device.name.toLowerCase().removeCharacters ("-");
            const auto number = device.name == "Solvane" ? 0 : device.name == "Kestrin-8" ? 1 : 2;

            for (int k = 0; k < 3; ++k)
            {
                const auto& release = versions[(size_t) k];
                const auto expectedVersion = "1." + juce::String (number) + "." + juce::String (k);

                expectEquals (release.version, expectedVersion);
                expectEquals (release.md5, juce::String ("abc"));
                expectEquals (release.description, juce::String ("optional"));
                expectEquals (release.url, "file://" + folder + "/" + stem + "_" + expectedVersion + ".zip");
                expectEquals ((int) release.files.size(), 2);

                if (release.files.size() == 2)
                {
                    expectEquals (release.files[0], juce::String ("file1.syx"));
                    expectEquals (release.files[1], juce::String ("file2.syx"));
                }
            }
        }

        expect (repo->pimpl->getDevice ("MysteryDevice") == nullptr);

        beginTest ("Test Valid Data /  getDevice()");

        for (const auto* modelName : { "Aurelin", "Solvane" })
        {
            const auto* device = repo->pimpl->getDevice (modelName);
            expect (device != nullptr);

            if (device != nullptr)
                expectEquals (device->name, juce::String (modelName));
        }

        beginTest ("Test Valid Data /  getVersion()");

        const std::pair<const char*, const char*> lookups[] = { { "Solvane", "1.0.0" }, { "Solvane", "1.0.1" }, { "Kestrin-8", "1.1.0" } };

        for (const auto& [model, version] : lookups)
        {
            const auto* release = repo->getVersion (model, version);
            expect (release != nullptr);

            if (release != nullptr)
                expectEquals (release->version, juce::String (version));
        }

        // Versions match only by exact string, so a version that no list contains yields null.
        expect (repo->getVersion ("Solvane", "1.0.55b") == nullptr);
        repo.reset();
        indexText.reset();

        beginTest ("Test Loading Invalid Index JSON");
        {
            const std::string badIndex ("bad json//{");
            FirmwareRepo badRepo (badIndex.c_str());
            // Building the catalogue does not parse the index, so even malformed text leaves it
            // unloaded until handleAsyncUpdate() runs.
            expect (! badRepo.pimpl->loaded);
            badRepo.pimpl->handleAsyncUpdate();
            // Load failures are silent, yet loaded is still set and the catalogue ends up with no
            // models.
            expect (badRepo.pimpl->loaded);
            expectEquals ((int) badRepo.pimpl->getDevices().size(), 0);
        }

        beginTest ("Test Loading Invalid Device JSON");
        {
            // The only model points at invalid_aurelin.json, whose content is not JSON, so the
            // model is kept but gets no releases.
            const auto faultyText = juce::String (faultyIndex).replace ("TEST_PATH", folder).toStdString();
            auto faultyRepo = std::make_unique<FirmwareRepo> (faultyText.c_str());
            expect (! faultyRepo->pimpl->loaded);
            faultyRepo->pimpl->handleAsyncUpdate();
            expect (faultyRepo->pimpl->loaded);

            const auto faultyDevices = faultyRepo->pimpl->getDevices();
            expectEquals ((int) faultyDevices.size(), 1);

            if (! faultyDevices.empty())
            {
                expectEquals (faultyDevices[0].name, juce::String ("Aurelin"));
                expectEquals ((int) faultyDevices[0].versions.size(), 0);
            }

            faultyRepo.reset();
        }

        // A file recorded more than once is skipped after its first deletion, because exists()
        // then fails.
        for (const auto& file : testFiles)
            if (file.getFullPathName().isNotEmpty() && file.exists())
                file.deleteFile();
    }

    void createTestFile (juce::String folder, juce::String fileName, juce::String content)
    {
        const auto file = juce::File (folder).getChildFile (fileName);

        if (file.getFullPathName().isNotEmpty() && file.exists())
            file.deleteFile();

        expect (file.create().wasOk());
        testFiles.push_back (file);

        juce::FileOutputStream out (file, 16384);

        if (out.openedOk())
        {
            // FileOutputStream opens an existing file for appending, so the stream is moved back
            // to the start and cut off before writing.
            out.setPosition (0);
            out.truncate();

            const auto text = content.replace ("TEST_PATH", folder);
            out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        }

        out.flush();
    }

private:
    // Kestrin-8 has no conn_strings entry, so loading must cope with a model that has no
    // connection strings.
    static constexpr const char* validIndex = R"({
        "devices": [
            { "name": "Aurelin", "conn_strings": ["Orvik Aurelin Orvik Music, Inc."], "url": "file://TEST_PATH/aurelin.json" },
            { "name": "Solvane", "conn_strings": ["Orvik Solvane Orvik Music, Inc."], "url": "file://TEST_PATH/solvane.json" },
            { "name": "Kestrin-8", "url": "file://TEST_PATH/kestrin8.json" }
        ]
    })";

    // The DEVICE and IDX placeholders are filled per model, and TEST_PATH is filled when the file
    // is written.
    static constexpr const char* versionListTemplate = R"({
        "name": "DEVICE",
        "min_version": "1.IDX.0",
        "max_version": "1.IDX.2",
        "versions": [
            { "version": "1.IDX.0", "url": "file://TEST_PATH/DEVICE_1.IDX.0.zip", "md5": "abc",
              "files": ["file1.syx", "file2.syx"], "description": "optional" },
            { "version": "1.IDX.1", "url": "file://TEST_PATH/DEVICE_1.IDX.1.zip", "md5": "abc",
              "files": ["file1.syx", "file2.syx"], "description": "optional" },
            { "version": "1.IDX.2", "url": "file://TEST_PATH/DEVICE_1.IDX.2.zip", "md5": "abc",
              "files": ["file1.syx", "file2.syx"], "description": "optional" }
        ]
    })";

    static constexpr const char* faultyIndex = R"({
        "devices": [
            { "name": "Aurelin", "conn_string": "Orvik Aurelin Orvik Music, Inc.", "url": "file://TEST_PATH/invalid_aurelin.json" }
        ]
    })";

    std::vector<juce::File> testFiles;
};

// Constructing this static instance adds the test to juce's global list of unit tests, so a test
// runner finds it without being told about it.
static FirmwareRepoTests firmwareRepoTests;

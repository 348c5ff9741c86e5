/*
 * Builds the rig's catalogue so that every process gets the same bytes. releases() makes three
 * versions per model, each file's bytes drawn from a generator seeded by a text of model, version
 * and file name. release() picks one of those by version. publishAll() zips each release's files
 * in sending order and publishes each model's list on a TestCatalogue. stem() gives the
 * lower-case, dash-free name used for archive names and recording folders.
 */
#include "rig/RigCatalogue.h"

#include "support/TestArchive.h"

namespace
{
    // Any model not named here, the Aurelin included, gets the Aurelin pair of files.
    juce::StringArray filesOf (const juce::String& model)
    {
        if (model == "Solvane")   return { "solvane.syx" };
        if (model == "Dunmere")   return { "dunmere-boot.syx", "dunmere-main.syx" };
        if (model == "Kestrin-8") return { "k8-bootload.syx", "k8-firmware.syx" };
        return { "aurelin-a.syx", "aurelin-b.syx" };
    }

    /** Firmware-like bytes: System Exclusive data stays seven-bit (what a
        boot loader's file holds between F0 and F7); the Solvane's file is
        eight-bit, so its stream needs the top-bit escapes. */
    juce::MemoryBlock makeFile (const juce::String& seedText, size_t size, bool sevenBit)
    {
        // The seed depends only on the text, e.g. "Dunmere/2.0.3/dunmere-main.syx", so the rig and
        // a test in another process generate identical files.
        juce::Random random ((juce::int64) seedText.hashCode64());
        juce::MemoryBlock block (size);
        auto* bytes = static_cast<juce::uint8*> (block.getData());

        // nextInt (n) gives 0 to n - 1, so seven-bit files hold only 0x00 to 0x7F and never a
        // status byte.
        for (size_t i = 0; i < size; ++i)
            bytes[i] = (juce::uint8) random.nextInt (sevenBit ? 0x80 : 0x100);

        return block;
    }
}

juce::StringArray RigCatalogue::models()
{
    return { "Aurelin", "Dunmere", "Kestrin-8", "Solvane" };
}

juce::String RigCatalogue::firstConnectionString (const juce::String& model)
{
    return TestCatalogue::portNamesOf (model).front();
}

// "Kestrin-8" becomes "kestrin8".
juce::String RigCatalogue::stem (const juce::String& model)
{
    return model.toLowerCase().removeCharacters ("-");
}

std::vector<RigCatalogue::Release> RigCatalogue::releases (const juce::String& model)
{
    // Only the Solvane gets eight-bit data, in 2000-byte files; every other model gets 1500
    // seven-bit bytes per file.
    const bool sysEx = model != "Solvane";
    std::vector<Release> result;

    for (const auto* version : { "2.1.0", "2.0.3", "1.9.9-bad" })
    {
        Release r;
        r.model = model;
        r.version = version;
        r.files = filesOf (model);
        // Of the three versions, only "1.9.9-bad" is marked.
        r.wrongDigest = r.version.endsWith ("-bad");

        // Small files keep a paced transfer (256 bytes every 1/15 s) short.
        for (auto& name : r.files)
            r.contents.push_back (makeFile (model + "/" + version + "/" + name, sysEx ? 1500 : 2000, sysEx));

        result.push_back (std::move (r));
    }

    return result;
}

RigCatalogue::Release RigCatalogue::release (const juce::String& model, const juce::String& version)
{
    // releases() is rebuilt from the same seeds, so the returned copy has the same bytes as any
    // earlier call.
    for (auto& r : releases (model))
        if (r.version == version)
            return r;

    // An unknown version asserts in debug builds and returns an empty Release.
    jassertfalse;
    return {};
}

void RigCatalogue::publishAll (TestCatalogue& catalogue)
{
    for (auto& model : models())
    {
        std::vector<TestCatalogue::Release> listed;

        for (auto& r : releases (model))
        {
            std::vector<TestArchive::Entry> entries;
            std::vector<juce::String> names;

            for (int i = 0; i < r.files.size(); ++i)
            {
                // files and contents line up by index, one content per name.
                entries.emplace_back (r.files[i], r.contents[(size_t) i]);
                names.push_back (r.files[i]);
            }

            // The archive is named like "kestrin8-2.1.0.zip"; the bad release is given a
            // 32-character digest text that its archive does not have, the others an empty one.
            TestCatalogue::Release entry (r.version, stem (model) + "-" + r.version + ".zip",
                                          TestArchive::zip (entries), names,
                                          r.wrongDigest ? juce::String::repeatedString ("0", 32) : juce::String());
            entry.description = "Release " + r.version + " of the " + model + ".\nFixes and improvements.";
            listed.push_back (std::move (entry));
        }

        // Each model is published once, with its list newest first.
        catalogue.publish (model, listed);
    }
}

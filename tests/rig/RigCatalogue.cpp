#include "rig/RigCatalogue.h"

#include <juce_cryptography/juce_cryptography.h>

namespace
{
    struct ModelSpec
    {
        const char* name;
        juce::StringArray connStrings;
        juce::StringArray files;   // of a good release
    };

    const std::vector<ModelSpec>& specs()
    {
        // Connection strings as the built-in index gives them for the two
        // models it knows; the other two follow the same pattern.
        static const std::vector<ModelSpec> all {
            { "Aurelin",   { "Orvik Aurelin Orvik Music, Inc.", "Orvik Aurelin" },     { "aurelin-a.syx", "aurelin-b.syx" } },
            { "Dunmere",   { "Orvik Dunmere Orvik Music, Inc.", "Orvik Dunmere Updater", "Orvik Dunmere" },
                                                                                      { "dunmere-boot.syx", "dunmere-main.syx" } },
            { "Kestrin-8", { "Orvik Kestrin-8 Orvik Music, Inc.", "Orvik Kestrin-8" }, { "k8-bootload.syx", "k8-firmware.syx" } },
            { "Solvane",   { "Orvik Solvane Orvik Music, Inc.", "Orvik Solvane" },     { "solvane.syx" } },
        };
        return all;
    }

    const ModelSpec& spec (const juce::String& model)
    {
        for (auto& s : specs())
            if (model == s.name)
                return s;

        jassertfalse;
        return specs().front();
    }

    /** Firmware-like bytes: System Exclusive data stays seven-bit (what a
        boot loader's file holds between F0 and F7); the Solvane's file is
        eight-bit, so its stream needs the top-bit escapes. */
    juce::MemoryBlock makeFile (const juce::String& seedText, size_t size, bool sevenBit)
    {
        juce::Random random ((juce::int64) seedText.hashCode64());
        juce::MemoryBlock block (size);
        auto* bytes = static_cast<juce::uint8*> (block.getData());

        for (size_t i = 0; i < size; ++i)
            bytes[i] = (juce::uint8) (random.nextInt (sevenBit ? 0x80 : 0x100));

        return block;
    }

    juce::String jsonString (const juce::String& s)
    {
        return juce::JSON::toString (juce::var (s));
    }
}

juce::StringArray RigCatalogue::models()
{
    juce::StringArray names;

    for (auto& s : specs())
        names.add (s.name);

    return names;
}

juce::String RigCatalogue::firstConnectionString (const juce::String& model)
{
    return spec (model).connStrings[0];
}

juce::String RigCatalogue::stem (const juce::String& model)
{
    return model.toLowerCase().removeCharacters ("-");
}

std::vector<RigCatalogue::Release> RigCatalogue::releases (const juce::String& model)
{
    const auto& s = spec (model);
    const bool sysEx = model != "Solvane";
    std::vector<Release> result;

    for (const auto* version : { "2.1.0", "2.0.3", "1.9.9-bad" })
    {
        Release r;
        r.model = model;
        r.version = version;
        r.files = s.files;
        r.wrongDigest = juce::String (version).endsWith ("-bad");
        r.description = "Release " + r.version + " of the " + model + ".\nFixes and improvements.";

        // Small files keep a paced transfer (256 bytes every 1/15 s) short.
        for (auto& name : r.files)
            r.contents.push_back (makeFile (model + "/" + version + "/" + name, sysEx ? 1500 : 2000, sysEx));

        result.push_back (std::move (r));
    }

    return result;
}

RigCatalogue::Release RigCatalogue::release (const juce::String& model, const juce::String& version)
{
    for (auto& r : releases (model))
        if (r.version == version)
            return r;

    jassertfalse;
    return {};
}

juce::String RigCatalogue::indexJson (const juce::String& baseUrl)
{
    juce::StringArray entries;

    for (auto& s : specs())
    {
        juce::StringArray conns;

        for (auto& c : s.connStrings)
            conns.add (jsonString (c));

        entries.add ("{ \"name\": " + jsonString (s.name) + ", \"conn_strings\": [" + conns.joinIntoString (", ")
                     + "], \"url\": " + jsonString (baseUrl + "/" + stem (s.name) + ".json") + " }");
    }

    return "{ \"devices\": [\n" + entries.joinIntoString (",\n") + "\n] }\n";
}

juce::String RigCatalogue::versionListJson (const juce::String& model, const juce::String& baseUrl)
{
    juce::StringArray entries;
    const auto all = releases (model);

    for (auto& r : all)
    {
        juce::StringArray files;

        for (auto& f : r.files)
            files.add (jsonString (f));

        auto digest = juce::MD5 (archive (r)).toHexString();

        if (r.wrongDigest)
            digest = juce::String::repeatedString ("0", 32);

        entries.add ("{ \"version\": " + jsonString (r.version)
                     + ", \"description\": " + jsonString (r.description)
                     + ", \"url\": " + jsonString (baseUrl + "/" + stem (model) + "-" + r.version + ".zip")
                     + ", \"md5\": " + jsonString (digest)
                     + ", \"files\": [" + files.joinIntoString (", ") + "] }");
    }

    return "{ \"name\": " + jsonString (model) + ", \"min_version\": " + jsonString (all.back().version)
         + ", \"max_version\": " + jsonString (all.front().version)
         + ", \"versions\": [\n" + entries.joinIntoString (",\n") + "\n] }\n";
}

juce::MemoryBlock RigCatalogue::archive (const Release& r)
{
    juce::ZipFile::Builder builder;

    for (int i = 0; i < r.files.size(); ++i)
        builder.addEntry (new juce::MemoryInputStream (r.contents[(size_t) i], true), 9, r.files[i],
                          juce::Time (2026, 0, 1, 0, 0));   // a fixed time keeps the archive's bytes, and so its digest, fixed

    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return out.getMemoryBlock();
}

/*
 * Tests how FirmwareRepo reads an index of devices and then fills each device's version list from
 * an HTTP address or a file. LoadedRepo keeps the index text in a std::string, builds the repo
 * from that text's c_str(), and then calls Pimpl::handleAsyncUpdate itself. As a result, the tests
 * expect the whole load to be finished once the constructor returns. Each test then reads the
 * Pimpl's loaded flag and devices, its getDevice and getDevices, and the public getVersion. The
 * indexOf and entry helpers assemble index JSON by plain concatenation.
 */
#include "catalogue/FirmwareRepo.h"
#include "support/LocalHttpServer.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
    // Wraps comma-joined entries in the top-level object the index reader looks for. An empty
    // argument gives an empty devices array.
    juce::String indexOf (const juce::String& devicesJson)
    {
        return "{ \"devices\": [" + devicesJson + "] }";
    }

    // Values are pasted in without escaping, so names and addresses must not contain quotes.
    // connStrings is raw JSON and defaults to a one-element array.
    juce::String entry (const juce::String& name, const juce::String& url, const juce::String& connStrings = "[\"Port\"]")
    {
        return "{ \"name\": \"" + name + "\", \"conn_strings\": " + connStrings + ", \"url\": \"" + url + "\" }";
    }

    // The two releases "2.1" and "2.10" are equal as numbers. The lookup tests rely on them
    // staying separate records with different files.
    const char* const solvaneList = R"({
        "name": "Solvane",
        "min_version": "1.0",
        "max_version": "2.1",
        "versions": [
            { "version": "2.1", "description": "Faster boot.", "url": "https://x/a.zip",
              "md5": "0123456789abcdef0123456789abcdef", "files": ["solvane.bin"] },
            { "version": "2.10", "description": "Same number, other text.", "url": "https://x/b.zip",
              "md5": "ffffffffffffffffffffffffffffffff", "files": ["b1.syx", "b2.syx"] }
        ]
    })";

    /** Keeps the index text alive for as long as the catalogue that reads it. */
    struct LoadedRepo
    {
        // text is declared before repo, so it is built first and its c_str() is valid when repo's
        // constructor reads it. Swapping the two fields would hand repo a pointer into a string
        // not yet built. nullIndex passes nullptr instead of the text.
        explicit LoadedRepo (const juce::String& index, bool nullIndex = false)
            : text (index.toStdString()), repo (nullIndex ? nullptr : text.c_str())
        {
            // Runs the load on the test thread rather than waiting for the message loop, so
            // results can be checked straight away.
            repo.pimpl->handleAsyncUpdate();
        }

        // Gives tests direct access to the Pimpl's fields and its lookup methods.
        FirmwareRepo::Pimpl& operator*() { return *repo.pimpl; }
        FirmwareRepo::Pimpl* operator->() { return repo.pimpl.get(); }

        std::string text;
        FirmwareRepo repo;
    };

    // Keeps the order it is given, so comparisons see exactly how getDevices ordered the records.
    std::vector<juce::String> namesOf (const std::vector<FirmwareDevice>& devices)
    {
        std::vector<juce::String> names;
        for (auto& d : devices)
            names.push_back (d.name);
        return names;
    }
}

TEST (FirmwareRepoLoad, BuiltInIndexListsSolvaneThenDunmere)
{
    // No handleAsyncUpdate call is made here, so loaded stays false and devices stays empty:
    // construction alone does not load.
    FirmwareRepo repo (INDEX_FILE);
    auto& p = *repo.pimpl;

    EXPECT_FALSE (p.loaded);
    EXPECT_TRUE (p.devices.empty());

    // The built-in addresses point at the real catalogue host, which this
    // machine cannot reach: parse the index only, without fetching.
    const auto text = juce::String::fromUTF8 (INDEX_FILE);
    // The embedded index starts with a newline, and the parse below still succeeds, so leading
    // whitespace is accepted.
    EXPECT_TRUE (text.startsWith ("\n"));

    // The addresses stay non-empty but cannot be fetched. devices keeps index order (Solvane,
    // Dunmere), while getDevices returns the records sorted by name.
    LoadedRepo copy (text.replace ("https://", "unreachable-scheme://"));
    ASSERT_EQ (copy->devices.size(), 2u);
    EXPECT_EQ (copy->devices[0]->name, "Solvane");
    EXPECT_EQ (copy->devices[1]->name, "Dunmere");
    EXPECT_EQ (copy->devices[0]->connStrings,
               (std::vector<juce::String> { "Orvik Solvane Orvik Music, Inc.", "Orvik Solvane" }));
    EXPECT_EQ (copy->devices[1]->connStrings,
               (std::vector<juce::String> { "Orvik Dunmere Orvik Music, Inc.", "Orvik Dunmere Updater", "Orvik Dunmere" }));
    EXPECT_TRUE (copy->devices[0]->url.endsWith ("/solvane.json"));
    EXPECT_TRUE (copy->devices[1]->url.endsWith ("/dunmere.json"));
    // replace returned a new string; the original text still holds the real scheme.
    EXPECT_TRUE (text.contains ("\"https://"));
    EXPECT_EQ (namesOf (copy->getDevices()), (std::vector<juce::String> { "Dunmere", "Solvane" }));
}

TEST (FirmwareRepoLoad, LoadsVersionListsOverHttp)
{
    LocalHttpServer server;
    server.serve ("/solvane.json", solvaneList);

    LoadedRepo repo (indexOf (entry ("Solvane", server.url ("/solvane.json"))));

    ASSERT_TRUE (repo->loaded);
    auto* device = repo->getDevice ("Solvane");
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->minVersion, "1.0");
    EXPECT_EQ (device->maxVersion, "2.1");
    ASSERT_EQ (device->versions.size(), 2u);

    const auto& v = device->versions[0];
    EXPECT_EQ (v.version, "2.1");
    EXPECT_EQ (v.description, "Faster boot.");
    EXPECT_EQ (v.url, "https://x/a.zip");
    EXPECT_EQ (v.md5, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ (v.files, (std::vector<juce::String> { "solvane.bin" }));
    EXPECT_EQ (device->versions[1].files, (std::vector<juce::String> { "b1.syx", "b2.syx" }));

    // "2.1" and "2.10" name the same number but are different releases.
    auto* r1 = repo.repo.getVersion ("Solvane", "2.1");
    auto* r2 = repo.repo.getVersion ("Solvane", "2.10");
    ASSERT_NE (r1, nullptr);
    ASSERT_NE (r2, nullptr);
    EXPECT_NE (r1, r2);
    EXPECT_EQ (repo.repo.getVersion ("Solvane", "2.100"), nullptr);
    EXPECT_EQ (repo.repo.getVersion ("Solvane", "2.1 "), nullptr);
    EXPECT_EQ (repo.repo.getVersion ("Mystery", "2.1"), nullptr);
}

TEST (FirmwareRepoLoad, LoadsVersionListsFromFiles)
{
    TempFolder tmp;
    auto list = tmp.write ("solvane.json", solvaneList);

    LoadedRepo repo (indexOf (entry ("Solvane", juce::URL (list).toString (false))));
    auto* device = repo->getDevice ("Solvane");
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->versions.size(), 2u);
}

TEST (FirmwareRepoLoad, ServerErrorBodyIsStillParsed)
{
    LocalHttpServer server;
    // The 404 status does not stop parsing. The body is read as a version list like any other.
    server.serve ("/list.json", R"({ "min_version": "404-body", "versions": [ { "version": "9" } ] })", 404);

    LoadedRepo repo (indexOf (entry ("A", server.url ("/list.json"))));
    auto* device = repo->getDevice ("A");
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->minVersion, "404-body");
    ASSERT_EQ (device->versions.size(), 1u);
    EXPECT_EQ (device->versions[0].version, "9");
}

TEST (FirmwareRepoLoad, UnreachableOrMissingListsLeaveModelEmptyOthersStillLoad)
{
    LocalHttpServer server;
    server.serve ("/good.json", solvaneList);

    // A port nobody listens on: find one by opening and closing a listener.
    int deadPort = 0;
    {
        // Binding port 0 lets the system pick a free port. The listener closes at the end of the
        // scope, leaving a port with nothing listening.
        juce::StreamingSocket s;
        ASSERT_TRUE (s.createListener (0, "127.0.0.1"));
        deadPort = s.getBoundPort();
    }

    TempFolder tmp;
    // The address points at a file that is never written.
    const auto missingFile = juce::URL (tmp.get().getChildFile ("missing.json")).toString (false);

    LoadedRepo repo (indexOf (entry ("Dead", "http://127.0.0.1:" + juce::String (deadPort) + "/x.json") + ","
                              + entry ("Missing", missingFile) + ","
                              + entry ("Good", server.url ("/good.json"))));

    // loaded is set even though two of the three lists failed. Each index entry keeps its record,
    // and the failed ones simply have no versions.
    ASSERT_TRUE (repo->loaded);
    ASSERT_EQ (repo->devices.size(), 3u);
    EXPECT_TRUE (repo->getDevice ("Dead")->versions.empty());
    EXPECT_TRUE (repo->getDevice ("Missing")->versions.empty());
    EXPECT_EQ (repo->getDevice ("Good")->versions.size(), 2u);
}

TEST (FirmwareRepoLoad, IndexesThatGiveNoRecords)
{
    // nullPointer builds the repo from nullptr rather than from the (empty) text.
    struct Case { const char* what; juce::String index; bool nullPointer; };
    const Case cases[] = {
        { "not JSON",                 "this is { not json",            false },
        { "JSON null",                "null",                          false },
        { "empty text",               "",                              false },
        { "null pointer",             "",                              true  },
        { "devices not an array",     R"({ "devices": { "name": "A" } })", false },
        { "top level array",          R"([ { "name": "A" } ])",         false },
        { "no devices key",           R"({ "models": [] })",           false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LoadedRepo repo (c.index, c.nullPointer);
        // Every unreadable index still ends with loaded set and no records.
        EXPECT_TRUE (repo->loaded);
        EXPECT_TRUE (repo->devices.empty());
        EXPECT_TRUE (repo->getDevices().empty());
    }
}

TEST (FirmwareRepoLoad, IndexEntriesAreTakenAsTheyAre)
{
    LocalHttpServer server;
    // Malformed entries are kept as records, not dropped. These are the misspelled "conn_string",
    // a string where an array belongs, a missing url, a bare string and a nameless object.
    LoadedRepo repo (indexOf (R"({ "name": "Singular", "conn_string": ["Port"], "url": "" },)"
                              R"({ "name": "PlainString", "conn_strings": "Port" },)"
                              R"({ "name": "NoUrl", "conn_strings": ["A", "B"] },)"
                              R"("not an object",)"
                              R"({ "conn_strings": ["Nameless"] })"));

    ASSERT_EQ (repo->devices.size(), 5u);
    EXPECT_TRUE (repo->getDevice ("Singular")->connStrings.empty());
    EXPECT_TRUE (repo->getDevice ("PlainString")->connStrings.empty());

    auto* noUrl = repo->getDevice ("NoUrl");
    EXPECT_EQ (noUrl->connStrings, (std::vector<juce::String> { "A", "B" }));
    EXPECT_TRUE (noUrl->url.isEmpty());
    EXPECT_TRUE (noUrl->versions.empty());

    // The bare string at position 3 yields a record with an empty name and no connStrings.
    EXPECT_TRUE (repo->devices[3]->name.isEmpty());
    EXPECT_TRUE (repo->devices[3]->connStrings.empty());
    EXPECT_TRUE (repo->devices[4]->name.isEmpty());
    // None of these entries has a usable address, and the request log shows nothing was fetched.
    EXPECT_TRUE (server.getRequests().empty());
}

TEST (FirmwareRepoLoad, MissingVersionListKeysGiveEmptyFields)
{
    LocalHttpServer server;
    // "files" given as a single string yields no files, and the number 7 in an array becomes "7".
    // A non-object release still yields a record, with an empty version.
    server.serve ("/a.json", R"({ "versions": [
        { "version": "1", "url": "u", "md5": "m", "files": "single.bin" },
        { "version": "2", "description": "d", "files": ["x", 7] },
        "not an object" ] })");
    // A non-array "versions" yields no releases, yet min_version is still read.
    server.serve ("/b.json", R"({ "min_version": "3", "versions": "none" })");
    server.serve ("/c.json", R"({ "max_version": "4" })");

    LoadedRepo repo (indexOf (entry ("A", server.url ("/a.json")) + "," + entry ("B", server.url ("/b.json")) + ","
                              + entry ("C", server.url ("/c.json"))));

    auto* a = repo->getDevice ("A");
    EXPECT_TRUE (a->minVersion.isEmpty());
    EXPECT_TRUE (a->maxVersion.isEmpty());
    ASSERT_EQ (a->versions.size(), 3u);
    EXPECT_TRUE (a->versions[0].description.isEmpty());
    EXPECT_TRUE (a->versions[0].files.empty());
    EXPECT_EQ (a->versions[1].files, (std::vector<juce::String> { "x", "7" }));
    EXPECT_TRUE (a->versions[2].version.isEmpty());

    auto* b = repo->getDevice ("B");
    EXPECT_EQ (b->minVersion, "3");
    EXPECT_TRUE (b->versions.empty());

    auto* c = repo->getDevice ("C");
    EXPECT_EQ (c->maxVersion, "4");
    EXPECT_TRUE (c->versions.empty());
}

TEST (FirmwareRepoLoad, DuplicateNamesOnlyFirstIsFoundAndFilled)
{
    LocalHttpServer server;
    server.serve ("/first.json", R"({ "versions": [ { "version": "1" } ] })");
    server.serve ("/second.json", R"({ "versions": [ { "version": "2" }, { "version": "3" } ] })");

    LoadedRepo repo (indexOf (entry ("Twin", server.url ("/first.json")) + "," + entry ("Twin", server.url ("/second.json"))));

    ASSERT_EQ (repo->devices.size(), 2u);
    // getDevice returns the first record with a matching name, in index order.
    EXPECT_EQ (repo->getDevice ("Twin"), repo->devices[0].get());
    // The request log below shows both fetches used the first record's address, so the second
    // record never gets versions.
    EXPECT_TRUE (repo->devices[1]->versions.empty());
    EXPECT_EQ (repo->getDevices().size(), 2u);

    // Both loads went to the first record's address; the last one wins there.
    EXPECT_EQ (server.getRequests(), (std::vector<juce::String> { "/first.json", "/first.json" }));
    EXPECT_EQ (repo.repo.getVersion ("Twin", "1") != nullptr, true);
    EXPECT_EQ (repo.repo.getVersion ("Twin", "2"), nullptr);
}

TEST (FirmwareRepoLoad, LookupsAreExactAndSortingIsByCodePoint)
{
    LoadedRepo repo (indexOf (entry ("b", "") + "," + entry ("B", "") + "," + entry ("a", "") + ","
                              + entry ("ab", "") + "," + entry ("Z", "")));

    // Sorting compares code points, so every uppercase letter sorts before every lowercase one:
    // 'B' (66) < 'Z' (90) < 'a' (97). A prefix comes first, so "a" precedes "ab".
    EXPECT_EQ (namesOf (repo->getDevices()), (std::vector<juce::String> { "B", "Z", "a", "ab", "b" }));
    EXPECT_EQ (repo->getDevice ("MysteryDevice"), nullptr);
    EXPECT_EQ (repo->getDevice ("A"), nullptr);
    EXPECT_EQ (repo->getDevice ("a "), nullptr);
    EXPECT_NE (repo->getDevice ("a"), nullptr);
    // An empty version string finds nothing on a device that has no releases.
    EXPECT_EQ (repo.repo.getVersion ("a", ""), nullptr);
}

TEST (FirmwareRepoLoad, VersionListPastTheBoundIsTreatedAsUnreadable)
{
    // A valid list, padded with blanks to an exact size.
    const auto listOf = [] (const juce::String& version, int size)
    {
        // The spaces fill whatever the head and tail leave. For example, with size 100 and a
        // 40-character tail, 100 - 1 - 40 = 59 spaces are added. Characters count as bytes only
        // because the text is ASCII, which is checked below.
        const juce::String head ("{"), tail (R"("versions": [ { "version": ")" + version + R"(" } ] })");
        return head + juce::String::repeatedString (" ", size - head.length() - tail.length()) + tail;
    };

    constexpr auto bound = FirmwareRepo::Pimpl::maxVersionListBytes;
    // The bound is 4 × 1024 × 1024 = 4,194,304 bytes, and the build fails if the constant changes.
    static_assert (bound == 4 * 1024 * 1024);

    LocalHttpServer server;
    TempFolder tmp;

    struct Case { const char* name; int size; bool announceLength; bool file; bool loads; };
    // Exactly the bound loads and one byte more does not. This holds whether the server announces
    // the length or not, and for local files too.
    const Case cases[] = {
        { "AtTheBound",          bound,      true,  false, true  },
        { "OverTheBound",        bound + 1,  true,  false, false },
        { "UnannouncedOver",     bound + 1,  false, false, false },
        { "FarOver",             4 * bound,  false, false, false },
        { "FileAtTheBound",      bound,      true,  true,  true  },
        { "FileOverTheBound",    bound + 1,  true,  true,  false },
    };

    juce::StringArray entries;

    for (const auto& c : cases)
    {
        const auto text = listOf (c.name, c.size);
        ASSERT_EQ (text.getNumBytesAsUTF8(), (size_t) c.size);

        if (c.file)
        {
            entries.add (entry (c.name, juce::URL (tmp.write (juce::String (c.name) + ".json", text)).toString (false)));
            continue;
        }

        LocalHttpServer::Response r;
        r.body.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
        // With announceLength false the body size is not declared ahead, so the limit has to be
        // enforced while reading.
        r.announceLength = c.announceLength;
        server.serve ("/" + juce::String (c.name) + ".json", r);
        entries.add (entry (c.name, server.url ("/" + juce::String (c.name) + ".json")));
    }

    LoadedRepo repo (indexOf (entries.joinIntoString (",")));

    for (const auto& c : cases)
    {
        auto* device = repo->getDevice (c.name);
        ASSERT_NE (device, nullptr) << c.name;
        // A list over the bound leaves its device present with zero versions, the same result as
        // an unreachable list.
        EXPECT_EQ (device->versions.size(), c.loads ? 1u : 0u) << c.name;
    }
}

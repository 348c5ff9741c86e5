/*
 * Keeps an ordered list of models with their version-list addresses. Version lists and archives
 * are served through a local HTTP server. After each change, it builds a new JSON index text and
 * appends it to a deque. Appending to a deque never moves earlier strings, so pointers handed out
 * by index() stay valid. While installed, the global INDEX_FILE follows the newest text, and the
 * destructor restores the pointer saved at the first install.
 */
#include "support/TestCatalogue.h"

#include "catalogue/FirmwareRepo.h"
#include "support/TestArchive.h"

#include <algorithm>

namespace
{
    juce::var stringArray (const std::vector<juce::String>& items)
    {
        juce::Array<juce::var> array;

        for (auto& item : items)
            array.add (item);

        return array;
    }

    // The var takes the DynamicObject into its reference count, so no delete is needed.
    juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        auto* o = new juce::DynamicObject();

        for (auto& [name, value] : properties)
            o->setProperty (name, value);

        return juce::var (o);
    }
}

TestCatalogue::Release::Release (juce::String v, juce::String name, juce::MemoryBlock bytes,
                                  std::vector<juce::String> fileNames, juce::String digest)
    : version (std::move (v)), archiveName (std::move (name)), archive (std::move (bytes)),
      files (std::move (fileNames)), md5 (std::move (digest))
{
}

TestCatalogue::TestCatalogue()
{
    // An index with an empty device list exists from the start, so index() is valid before
    // anything is published.
    rebuildIndex();
}

TestCatalogue::~TestCatalogue()
{
    // Only an installed catalogue touches INDEX_FILE, so one that never installed leaves it as it
    // was.
    if (installed)
        INDEX_FILE = savedIndex;
}

void TestCatalogue::publish (const juce::String& model, const std::vector<Release>& releases)
{
    juce::Array<juce::var> versions;

    for (auto& r : releases)
    {
        // Copies keep the caller's releases unchanged while the url and md5 are filled in.
        auto url = r.url;
        auto md5 = r.md5;

        if (url.isEmpty())
        {
            LocalHttpServer::Response response;
            response.body = r.archive;
            response.hold = archiveHold;
            // Integer half of the body: a 1001-byte archive is held after 500 bytes. With a null
            // hold, the body is served whole.
            response.holdAfterBytes = r.archive.getSize() / 2;
            server.serve (archivePath (model, r.archiveName), response);
            url = archiveUrl (model, r.archiveName);

            // The digest is computed only for archives served here; a release with its own url
            // keeps md5 as given.
            if (md5.isEmpty())
                md5 = TestArchive::md5Of (r.archive);
        }

        versions.add (object ({ { "version", r.version },
                                { "description", r.description },
                                { "url", url },
                                { "md5", md5 },
                                { "files", stringArray (r.files) } }));
    }

    publishList (model, juce::JSON::toString (object ({ { "versions", versions } })));
}

void TestCatalogue::publishList (const juce::String& model, const juce::String& versionListText)
{
    server.serve (listPath (model), versionListText);
    // The list is served on this same server, so the index points at its local address.
    list (model, server.url (listPath (model)));
}

void TestCatalogue::listAt (const juce::String& model, const juce::String& versionListUrl)
{
    list (model, versionListUrl);
}

const char* TestCatalogue::index() const
{
    // The newest text is at the back of the deque.
    return indexTexts.back().c_str();
}

void TestCatalogue::install()
{
    // Saved only on the first install, so installing twice never saves this catalogue's own index
    // as the one to restore.
    if (! installed)
        savedIndex = INDEX_FILE;

    installed = true;
    INDEX_FILE = index();
}

juce::String TestCatalogue::listPath (const juce::String& model) const
{
    // For example, "Kestrin-8" is served at "/kestrin8.json".
    return "/" + model.toLowerCase().removeCharacters ("-") + ".json";
}

juce::String TestCatalogue::archivePath (const juce::String& model, const juce::String& archiveName) const
{
    // For example, "Kestrin-8" with "fw.zip" is served at "/fw/kestrin8/fw.zip".
    return "/fw/" + model.toLowerCase().removeCharacters ("-") + "/" + archiveName;
}

juce::String TestCatalogue::archiveUrl (const juce::String& model, const juce::String& archiveName) const
{
    return server.url (archivePath (model, archiveName));
}

std::vector<juce::String> TestCatalogue::portNamesOf (const juce::String& model)
{
    if (model == "Solvane")   return { "Orvik Solvane Orvik Music, Inc.", "Orvik Solvane" };
    if (model == "Dunmere")   return { "Orvik Dunmere Orvik Music, Inc.", "Orvik Dunmere Updater", "Orvik Dunmere" };
    if (model == "Kestrin-8") return { "Orvik Kestrin-8 Orvik Music, Inc.", "Orvik Kestrin-8" };
    if (model == "Aurelin")   return { "Orvik Aurelin Orvik Music, Inc.", "Orvik Aurelin" };
    // An unknown model gets no port names, so its index entry lists none.
    return {};
}

void TestCatalogue::list (const juce::String& model, const juce::String& url)
{
    // A model already listed keeps its place and only its url changes; a new one goes to the end.
    auto found = std::find_if (models.begin(), models.end(), [&] (const Listed& m) { return m.model == model; });

    if (found != models.end())
        found->url = url;
    else
        models.push_back ({ model, url });

    rebuildIndex();
}

void TestCatalogue::rebuildIndex()
{
    juce::Array<juce::var> devices;

    // Each device entry holds the name, its port names as "conn_strings", and the url of its
    // version list.
    for (auto& m : models)
        devices.add (object ({ { "name", m.model }, { "conn_strings", stringArray (portNamesOf (m.model)) }, { "url", m.url } }));

    // The built-in index begins with a newline; so does this one.
    indexTexts.push_back ("\n" + juce::JSON::toString (object ({ { "devices", devices } })).toStdString());

    // Keeps INDEX_FILE on the newest text while installed.
    if (installed)
        INDEX_FILE = index();
}

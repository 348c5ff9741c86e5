#pragma once

#include "support/LocalHttpServer.h"

#include <juce_core/juce_core.h>

#include <deque>
#include <string>
#include <vector>

/** A firmware catalogue of the test's own making, served over HTTP on
    127.0.0.1: an index text naming any of the four models ("Solvane",
    "Dunmere", "Kestrin-8", "Aurelin"), one version list per model and the
    release archives those lists point at.

    Contract:
    - A model enters the index the first time it is published, with the port
      names of its instrument (portNamesOf()), and keeps its place; the index
      names models in that order.
    - Its version list is served at "/<model in lower case, no hyphen>.json"
      and each archive at archivePath(); publishing a model again replaces
      its list and serves the new archives.
    - index() is the current index text. Every text it ever gave out stays
      valid until the TestCatalogue goes, so a FirmwareRepo built over an
      earlier one is never left with a dangling index.
    - install() makes INDEX_FILE, which the coordinator reads on every
      refresh, point at the current index; while installed, every later
      publish moves INDEX_FILE to the new index too. The destructor puts back
      the INDEX_FILE it found.
    - Use it from one thread (the test's); the server answers on its own. */
class TestCatalogue
{
public:
    struct Release
    {
        Release (juce::String version, juce::String archiveName, juce::MemoryBlock archive,
                 std::vector<juce::String> files, juce::String md5 = {});

        juce::String version;
        juce::String archiveName;           //< served at archivePath (model, archiveName)
        juce::MemoryBlock archive;
        std::vector<juce::String> files;
        juce::String md5;                   //< empty: the served archive's own digest
        juce::String description = "notes";
        juce::String url;                   //< when set, the release points here, nothing is served
                                            //  for it and md5 is listed as it is, even empty
    };

    TestCatalogue();
    ~TestCatalogue();

    /** Lists the model and serves a version list of these releases, with their archives. */
    void publish (const juce::String& model, const std::vector<Release>& releases);

    /** Lists the model and serves this text, as it is, as its version list. */
    void publishList (const juce::String& model, const juce::String& versionListText);

    /** Lists the model at a version-list address of the test's choosing
        (another scheme, a file, a host that does not answer), serving nothing. */
    void listAt (const juce::String& model, const juce::String& versionListUrl);

    /** The index text as it stands (UTF-8, NUL-terminated). */
    const char* index() const;

    /** Points INDEX_FILE at the index until the catalogue goes. */
    void install();

    /** Where the model's version list, and an archive of its releases, are served. */
    juce::String listPath (const juce::String& model) const;
    juce::String archivePath (const juce::String& model, const juce::String& archiveName) const;
    juce::String archiveUrl (const juce::String& model, const juce::String& archiveName) const;

    /** The port names by which each model's instrument is recognised (the
        built-in index's for the Solvane and the Dunmere). */
    static std::vector<juce::String> portNamesOf (const juce::String& model);

    LocalHttpServer& getServer() noexcept { return server; }

    /** Archives published from now on stop halfway through their bodies
        until the hold is released (null: they are served whole). */
    void holdArchives (std::shared_ptr<LocalHttpServer::BodyHold> hold) { archiveHold = std::move (hold); }

private:
    struct Listed
    {
        juce::String model;
        juce::String url;
    };

    void list (const juce::String& model, const juce::String& url);
    void rebuildIndex();

    LocalHttpServer server;
    std::shared_ptr<LocalHttpServer::BodyHold> archiveHold;
    std::vector<Listed> models;
    std::deque<std::string> indexTexts;
    bool installed = false;
    const char* savedIndex = nullptr;

    JUCE_DECLARE_NON_COPYABLE (TestCatalogue)
};

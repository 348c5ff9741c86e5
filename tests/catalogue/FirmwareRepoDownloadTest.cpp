/*
 * Tests FirmwareRepo's firmware download end to end against a local HTTP server, from the listed
 * release to the handler's hand-over. The fixture publishes a version list through TestCatalogue,
 * builds a FirmwareRepo over it and runs its update directly, then swaps in a pause hook that
 * records each pause with the progress at that moment instead of sleeping. start calls
 * downloadFirmware with a RecordingHandler and a completion callback that records the progress and
 * signals done; download waits on that signal, so each further download needs done.reset() first.
 * ProgressPoller samples getProgress on a thread of its own to rebuild the sequence of published
 * states. The cases cover stage order, digest and archive checks, folder privacy, address rules,
 * teardown and abandonment.
 */
#include "catalogue/ArchiveUnpacker.h"
#include "catalogue/FirmwareRepo.h"
#include "engine/handlers/FirmwareHandler.h"
#include "support/ScopedTmpDirEnv.h"
#include "support/TempFolder.h"
#include "support/TestArchive.h"
#include "support/TestCatalogue.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace
{
    using Files = std::map<juce::String, juce::MemoryBlock>;

    /** Records what it is handed, as it lies in the folder at that moment. */
    class RecordingHandler : public FirmwareHandler
    {
    public:
        // Called on the download thread. The folder's contents are copied into files under the
        // lock because the folder is removed once the update ends, so tests can only inspect them
        // through this copy. Keys are paths relative to the handed folder, so nested entries read
        // as "docs/v2/notes.txt".
        void handleFiles (juce::File handedFolder, FirmwareVersion handedVersion) override
        {
            {
                // Tests lock the same mutex before reading files, so a read never overlaps with
                // this rebuild.
                std::lock_guard<std::mutex> g (lock);
                folder = handedFolder;
                version = handedVersion;
                files.clear();

                // Recursive, and links are not followed, so only regular files in the folder
                // itself are copied.
                for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
                {
                    juce::MemoryBlock bytes;
                    f.loadFileAsData (bytes);
                    files[f.getRelativePathFrom (folder)] = bytes;
                }

                // Runs on the download thread with the lock still held and before entered is
                // signalled, so a hook can read the progress as it stands during the hand-over.
                if (onHandOver)
                    onHandOver();
            }

            // Signalled after the copy, so a test that waits on it knows the handler is inside the
            // hand-over and its fields are filled.
            entered.signal();

            // A timeout of -1 waits with no limit; the hand-over then stays open until the test
            // signals release, which lets tests try to destroy or abandon the catalogue while a
            // handler runs.
            if (holdUntilReleased)
                release.wait (-1);

            // Counted only after any hold, so a call that is still held does not show in calls
            // yet.
            ++calls;
        }

        // A default StageProgress; the tests never read the handler's own progress.
        StageProgress getProgress() override { return {}; }
        void prepare (FirmwareDevice, juce::String) override {}

        std::mutex lock;
        juce::File folder;
        FirmwareVersion version;
        Files files;
        std::function<void()> onHandOver;
        std::atomic<int> calls { 0 };
        // A plain bool, set only before start(), before the download thread can read it.
        bool holdUntilReleased = false;
        juce::WaitableEvent entered, release;
    };

    // For load, path is served by the fixture's server; the address test puts a full URL in
    // version instead and leaves path empty.
    struct Release
    {
        juce::String version, path, md5;
        juce::StringArray files;
    };

    class FirmwareDownload : public ::testing::Test
    {
    protected:
        /** Serves a version list of the given releases and loads a catalogue over it. */
        void load (const std::vector<Release>& releases)
        {
            // The unnamed second and third constructor arguments are passed empty; only version,
            // files and md5 come from the Release.
            std::vector<TestCatalogue::Release> listed;

            for (const auto& r : releases)
            {
                listed.emplace_back (r.version, "", juce::MemoryBlock(), std::vector<juce::String> (r.files.begin(), r.files.end()), r.md5);
                listed.back().description = "";
                // The listed address is the local server's URL for the release's path.
                listed.back().url = server.url (r.path);
            }

            catalogue.publish ("Solvane", listed);
            // A fresh repo each call, so any earlier one and its download are destroyed here.
            // handleAsyncUpdate is called directly so the version list is read before this returns
            // and a download can start at once.
            repo = std::make_unique<FirmwareRepo> (catalogue.index());
            repo->pimpl->handleAsyncUpdate();
            // Set after the update; every recorded pause appends to pauses without sleeping, e.g.
            // one 1000 ms pause recorded with the progress starting.
            repo->pimpl->pause = [this] (int ms)
            {
                std::lock_guard<std::mutex> g (lock);
                pauses.push_back ({ ms, repo->getProgress() });
            };
        }

        /** One release served at path with the given body, listed with its digest. */
        void loadOne (const juce::String& path, const juce::MemoryBlock& body, juce::StringArray files = { "a.syx" })
        {
            LocalHttpServer::Response r;
            r.body = body;
            server.serve (path, r);
            load ({ { "1.0", path, TestArchive::md5Of (body), files } });
        }

        /** Serves the body, which stops after holdAfter bytes (half of it by
            default) until the hold returned is released. */
        std::shared_ptr<LocalHttpServer::BodyHold> serveHeld (const juce::String& path, const juce::MemoryBlock& body,
                                                              size_t holdAfter = 0)
        {
            LocalHttpServer::Response r;
            r.body = body;
            r.hold = std::make_shared<LocalHttpServer::BodyHold>();
            // 0 means half the body: a 200000-byte body stops after 100000 bytes.
            r.holdAfterBytes = holdAfter > 0 ? holdAfter : body.getSize() / 2;
            server.serve (path, r);
            return r.hold;
        }

        void start (const juce::String& model = "Solvane", const juce::String& version = "1.0")
        {
            // The catalogue itself, not the pointer: it may be going (being reset).
            repo->downloadFirmware (model, version, &handler, [this, r = repo.get()]
            {
                // The progress at the moment of the callback; the tests expect idle after success
                // and the failure itself after an error.
                atCallback = r->getProgress();
                ++callbacks;
                done.signal();
            });
        }

        /** Runs a download to its end and returns the published outcome. */
        StageProgress download (const juce::String& version = "1.0")
        {
            start ("Solvane", version);
            // Waits on the shared done event, so a second download in one test only waits if done
            // was reset before it.
            EXPECT_TRUE (done.wait (20000)) << "the completion callback did not run";
            return repo->getProgress();
        }

        // Requests for the version list are dropped, so an empty result means no release was
        // fetched.
        std::vector<juce::String> archiveRequests() const
        {
            std::vector<juce::String> result;
            for (auto& r : server.getRequests())
                if (r != catalogue.listPath ("Solvane"))
                    result.push_back (r);
            return result;
        }

        ScopedTmpDirEnv tmp;
        TestCatalogue catalogue;
        // A reference into the catalogue, so the server lives as long as catalogue.
        LocalHttpServer& server = catalogue.getServer();
        RecordingHandler handler;
        std::unique_ptr<FirmwareRepo> repo;   // goes before the server and the handler

        // Guards pauses, which the pause hook fills on the download thread.
        std::mutex lock;
        std::vector<std::pair<int, StageProgress>> pauses;
        std::atomic<int> callbacks { 0 };
        StageProgress atCallback;
        juce::WaitableEvent done;
    };

    // Fields in the order PrintTo writes them: active, stage, done, total, error. idle is stage 0;
    // starting and verified are stage 1 with done 0 and 1 out of 1; handingOver is stage 2.
    constexpr StageProgress idle        { false, 0, 0, 1, 0 };
    constexpr StageProgress starting    { true, 1, 0, 1, 0 };
    constexpr StageProgress verified    { true, 1, 1, 1, 0 };
    constexpr StageProgress handingOver { true, 2, 0, 1, 0 };

    // An inactive record carrying only the error; the tests below use 1 for a start refused at
    // once, 2 for a digest mismatch and 3 for an archive that cannot be unpacked.
    StageProgress failedWith (int32_t error) { return { false, 0, 0, 1, error }; }

    /** Polls a catalogue's progress on its own thread, keeping each change. */
    class ProgressPoller
    {
    public:
        // thread is the last member, so repo, lock, changed and stopping are all built before
        // run() begins.
        explicit ProgressPoller (FirmwareRepo& r) : repo (r), thread ([this] { run(); }) {}
        ~ProgressPoller() { stop(); }

        // Safe to call twice, as the destructor does after a test's own stop(), because a joined
        // thread is no longer joinable.
        void stop()
        {
            stopping = true;
            if (thread.joinable())
                thread.join();
        }

        /** Waits until what has been seen satisfies the condition (true), or the time-out passes. */
        bool waitUntil (const std::function<bool (const std::vector<StageProgress>&)>& condition, int timeoutMs)
        {
            std::unique_lock<std::mutex> g (lock);
            // The condition runs under the poller's lock on each wake and on entry; the result is
            // false only if the time-out passes without it holding.
            return changed.wait_for (g, std::chrono::milliseconds (timeoutMs), [&] { return condition (seen); });
        }

        /** Everything seen, once stopped. */
        std::vector<StageProgress> seen;

    private:
        // Samples every 200 µs and keeps a record only when it differs from the last one kept, so
        // a state that lasts less than a sample can be missed; tests hold the body or use real
        // pauses to keep a state visible.
        void run()
        {
            while (! stopping)
            {
                {
                    const std::lock_guard<std::mutex> g (lock);
                    // Read under the poller's lock, so a waiter never sees seen change between a
                    // check and its notification.
                    const auto p = repo.getProgress();

                    if (seen.empty() || seen.back() != p)
                    {
                        seen.push_back (p);
                        changed.notify_all();
                    }
                }

                std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
        }

        FirmwareRepo& repo;
        std::mutex lock;
        std::condition_variable changed;
        std::atomic<bool> stopping { false };
        std::thread thread;
    };

    // A progress report from the transfer itself: active, stage 1 and no error, but neither the
    // starting record (done 0 of 1) nor the verified one (done 1 of 1).
    bool isTransferRecord (const StageProgress& p)
    {
        return p.active && p.stage == 1 && p.error == 0 && p != starting && p != verified;
    }
}

// Lets gtest print StageProgress values in failure messages as {active, stage, done, total,
// error}.
void PrintTo (const StageProgress& p, std::ostream* os)
{
    *os << "{" << p.active << ", " << p.stage << ", " << p.done << ", " << p.total << ", " << p.error << "}";
}

//==============================================================================
TEST_F (FirmwareDownload, GoodZipRunsThroughEveryStageWithRealPauses)
{
    // Over three of the library's 32 KiB reads. The body is held after two
    // of them, so that the progress they report stands until it is seen.
    const auto a = TestArchive::noise (60000, 1), b = TestArchive::noise (40000, 2);
    // The entries add up to 100000 bytes, so the zip is more than 98304, three 32 KiB reads.
    const auto zip = TestArchive::zip ({ { "a.syx", a }, { "b.syx", b } });
    // 2 × 32768 = 65536 bytes, the count reported once two reads have ended.
    constexpr int32_t afterTwoReads = 2 * 32768;

    // The body stops 4000 bytes past the second read, at 69536, so the third read cannot end while
    // held.
    const auto hold = serveHeld ("/fw/release.zip", zip, afterTwoReads + 4000);
    load ({ { "1.0", "/fw/release.zip", TestArchive::md5Of (zip), { "a.syx", "b.syx" } } });
    // Real sleeps, so the poller has time to see starting and verified while their pauses last.
    repo->pimpl->pause = [] (int ms) { juce::Thread::sleep (ms); };   // the real pauses

    // Started before start(), so its first record may be idle; that record is dropped further
    // down.
    ProgressPoller poller (*repo);
    const auto hasSeen = [&] (StageProgress p)
    {
        return poller.waitUntil ([p] (auto& seen) { return std::find (seen.begin(), seen.end(), p) != seen.end(); }, 20000);
    };

    StageProgress atHandOver;
    // Runs on the download thread before the handler's copy ends; it checks that handingOver is
    // published, and seen, before the handler is called.
    handler.onHandOver = [&]
    {
        atHandOver = repo->getProgress();
        EXPECT_TRUE (hasSeen (handingOver));
    };

    start();
    ASSERT_TRUE (hold->waitUntilHeld (20000));
    // Releases the body only once a report of at least 65536 bytes has been seen, so a
    // mid-transfer report is in the record.
    EXPECT_TRUE (poller.waitUntil ([] (auto& seen) { return ! seen.empty() && seen.back().done >= afterTwoReads; }, 20000));
    hold->release();

    ASSERT_TRUE (done.wait (20000));
    // seen.size() > 1 skips an idle that may come before the download starts; waiting here means
    // the final idle is kept before stop.
    EXPECT_TRUE (poller.waitUntil ([] (auto& seen) { return seen.size() > 1 && seen.back() == idle; }, 20000));
    poller.stop();

    // Progress is handingOver during the handler and idle by the time the callback runs, so it is
    // reset before the callback.
    EXPECT_EQ (atHandOver, handingOver);
    EXPECT_EQ (atCallback, idle);
    EXPECT_EQ (callbacks.load(), 1);
    EXPECT_EQ (handler.calls.load(), 1);

    // starting, the transfer's reports, verified, hand-over, idle; in order.
    auto& seen = poller.seen;
    ASSERT_FALSE (seen.empty());
    if (seen.front() == idle)
        seen.erase (seen.begin());

    // Five at least: starting, one transfer report or more, verified, handingOver and idle. The
    // transfer reports are indices 1 to size − 4, which is what the loop's i + 3 < size bounds.
    ASSERT_GE (seen.size(), 5u);
    EXPECT_EQ (seen.front(), starting);
    EXPECT_EQ (seen[seen.size() - 3], verified);
    EXPECT_EQ (seen[seen.size() - 2], handingOver);
    EXPECT_EQ (seen.back(), idle);

    // -1 lets a first report of 0 bytes pass the non-decreasing check.
    int32_t lastDone = -1;
    for (size_t i = 1; i + 3 < seen.size(); ++i)
    {
        ASSERT_TRUE (isTransferRecord (seen[i])) << i;
        EXPECT_EQ (seen[i].total, (int32_t) zip.getSize());
        EXPECT_GE (seen[i].done, lastDone);
        // No transfer report shows the whole archive received; the next record after the last
        // report is verified.
        EXPECT_LT (seen[i].done, (int32_t) zip.getSize());
        lastDone = seen[i].done;
    }

    // Progress came during the transfer, past its first read.
    EXPECT_GE (lastDone, afterTwoReads);

    // Handed a folder of the download's own inside the private folder, the
    // release, and the unpacked files beside the archive; the folder is gone
    // once the update has ended.
    EXPECT_EQ (handler.folder.getParentDirectory(), tmp.privateFolder());
    // The private folder is the "kvfirmware" folder under the temporary root set up by tmp.
    EXPECT_TRUE (tmp.privateFolder().getFullPathName().endsWith ("/kvfirmware"));
    // The download's folder is removed once the update has ended.
    EXPECT_FALSE (handler.folder.exists());
    EXPECT_EQ (handler.version.version, "1.0");
    EXPECT_EQ (handler.version.files, (std::vector<juce::String> { "a.syx", "b.syx" }));
    // Three files: the two unpacked entries and the archive itself, kept under its own name.
    ASSERT_EQ (handler.files.size(), 3u);
    EXPECT_EQ (handler.files["a.syx"], a);
    EXPECT_EQ (handler.files["b.syx"], b);
    EXPECT_EQ (handler.files["release.zip"], zip);
}

TEST_F (FirmwareDownload, PausesOnceBeforeTheTransferAndOnceBeforeTheHandOver)
{
    loadOne ("/fw.syx", TestArchive::noise (1000, 3));
    EXPECT_EQ (download(), idle);

    std::lock_guard<std::mutex> g (lock);
    // Exactly two pauses of 1000 ms: one while starting, before the transfer, and one once
    // verified, before the hand-over.
    ASSERT_EQ (pauses.size(), 2u);
    EXPECT_EQ (pauses[0], std::make_pair (1000, starting));
    EXPECT_EQ (pauses[1], std::make_pair (1000, verified));
}

TEST_F (FirmwareDownload, OnlyLowerCaseZipIsUnpackedOtherFilesAreHandedOverUnchanged)
{
    // The zip holds a file, an empty directory entry and a file two folders deep.
    const auto inner = TestArchive::noise (3000, 4), nested = TestArchive::noise (700, 31);
    const auto zip = TestArchive::zip ({ { "inner.syx", inner }, { "docs/", juce::MemoryBlock() }, { "docs/v2/notes.txt", nested } });
    const auto syx = TestArchive::noise (5000, 5);

    struct Case { juce::String path; juce::MemoryBlock body; Files expected; };
    // Only a lower-case ".zip" name is unpacked: "FW.ZIP" is handed over as it came. A query is
    // left out of the saved name, and the directory entry yields no file, only its nested file
    // under "docs/v2".
    const Case cases[] = {
        { "/r/fw.zip",           zip, { { "fw.zip", zip }, { "inner.syx", inner }, { "docs/v2/notes.txt", nested } } },
        { "/r/fw.syx",           syx, { { "fw.syx", syx } } },
        { "/r/FW.ZIP",           zip, { { "FW.ZIP", zip } } },
        { "/r/fw.syx?token=abc", syx, { { "fw.syx", syx } } },
    };

    std::vector<Release> releases;
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        LocalHttpServer::Response r;
        r.body = cases[i].body;
        // The query is part of the listed URL only, so the server serves the path without it.
        server.serve (cases[i].path.upToFirstOccurrenceOf ("?", false, false), r);
        // Each release's version is its index as text and it lists no files.
        releases.push_back ({ juce::String ((int) i), cases[i].path, TestArchive::md5Of (cases[i].body), {} });
    }
    load (releases);

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        SCOPED_TRACE (cases[i].path);
        // download waits on done, which the previous case left signalled.
        done.reset();
        EXPECT_EQ (download (juce::String ((int) i)), idle);
        // Locks the handler's mutex so the comparison reads a finished copy.
        std::lock_guard<std::mutex> g (handler.lock);
        EXPECT_EQ (handler.files, cases[i].expected);
    }
}

TEST_F (FirmwareDownload, DigestMustMatchExactlyInLowerCase)
{
    const auto body = TestArchive::noise (2000, 6);
    LocalHttpServer::Response r;
    r.body = body;
    server.serve ("/fw.syx", r);

    const auto good = TestArchive::md5Of (body);
    // Holds only if the test's digest is lower case, which the "upper" case needs to differ from
    // it.
    ASSERT_EQ (good, good.toLowerCase());
    load ({ { "good", "/fw.syx", good, {} },
            { "upper", "/fw.syx", good.toUpperCase(), {} },
            { "wrong", "/fw.syx", TestArchive::md5Of (TestArchive::noise (2000, 7)), {} },
            { "empty", "/fw.syx", "", {} },
            { "missing-file", "/not-served.syx", good, {} } });

    // The failures come first and "good" last, so the change in handler.calls per case tells a
    // hand-over from a refusal.
    struct Case { const char* version; StageProgress outcome; int handOvers; };
    const Case cases[] = {
        { "upper",        failedWith (2), 0 },
        { "wrong",        failedWith (2), 0 },
        { "empty",        failedWith (2), 0 },
        { "missing-file", failedWith (2), 0 },   // the 404 page is saved, then refused by its digest
        { "good",         idle,           1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.version);
        done.reset();
        const auto before = handler.calls.load();
        // Captures output so each case can check that the MD5 message appears exactly when nothing
        // is handed over.
        testing::internal::CaptureStdout();
        EXPECT_EQ (download (c.version), c.outcome);
        const auto out = testing::internal::GetCapturedStdout();
        EXPECT_EQ (handler.calls.load() - before, c.handOvers);
        EXPECT_EQ (out.find ("ERROR: incorrect MD5 hash\n") != std::string::npos, c.handOvers == 0) << out;
    }

    // One callback per download, whether it failed or not.
    EXPECT_EQ (callbacks.load(), (int) std::size (cases));
}

TEST_F (FirmwareDownload, ArchiveThatCannotBeUnpackedIsNotHandedOver)
{
    const auto good = TestArchive::zip ({ { "a.syx", TestArchive::noise (4000, 8) }, { "b.syx", TestArchive::noise (4000, 9) } });

    auto truncated = good;
    // Half the archive; the zip's closing records are cut off with the rest.
    truncated.setSize (good.getSize() / 2);

    // Text deflates into coded blocks, which break when bytes are flipped
    // (noise would be stored as it is, and no size could tell the change).
    juce::String text;
    for (int i = 0; i < 2000; ++i)
        text << "line " << i << " of the firmware\n";
    auto damaged = TestArchive::zip ({ { "a.syx", juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()) } });
    // Inverts 40 bytes near the start of the archive, within its one deflated entry.
    for (size_t i = 60; i < 100; ++i)
        damaged[i] = (char) ~damaged[i];

    // Each of these, an empty archive included, ends with error 3 and no hand-over.
    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "not an archive", TestArchive::noise (3000, 10) },
        { "truncated",      truncated },
        { "damaged entry",  damaged },
        { "empty archive",  TestArchive::zip ({}) },
    };

    for (const auto& [what, body] : cases)
    {
        SCOPED_TRACE (what);
        // A temporary environment of its own for each case.
        ScopedTmpDirEnv ownTmp;
        loadOne ("/fw.zip", body);
        done.reset();
        const auto calls = handler.calls.load(), before = callbacks.load();

        testing::internal::CaptureStdout();
        EXPECT_EQ (download(), failedWith (3));
        const auto out = testing::internal::GetCapturedStdout();

        EXPECT_EQ (handler.calls.load(), calls);
        EXPECT_EQ (callbacks.load(), before + 1);
        // rfind at position 0 is 0 only when the output starts with "ERROR: ".
        EXPECT_EQ (out.rfind ("ERROR: ", 0), 0u) << out;
    }
}

TEST_F (FirmwareDownload, UnknownModelOrVersionStartsNothing)
{
    loadOne ("/fw.syx", TestArchive::noise (100, 11));

    // Model and version must match exactly: an unknown model, an unknown version, a trailing
    // space, a lower-case model and an empty version are each ignored.
    const std::pair<const char*, const char*> cases[] = {
        { "Mystery", "1.0" }, { "Solvane", "9.9" }, { "Solvane", "1.0 " }, { "solvane", "1.0" }, { "Solvane", "" },
    };

    for (const auto& [model, version] : cases)
    {
        start (model, version);
        // Checked at once after start(): a refused lookup never changes the progress from idle.
        EXPECT_EQ (repo->getProgress(), idle) << model << " " << version;
    }

    // Gives any stray callback 300 ms to appear; none must run.
    EXPECT_FALSE (done.wait (300));
    EXPECT_EQ (callbacks.load(), 0);
    // Nothing was fetched and no pause was taken, so a refused lookup starts no download at all.
    EXPECT_TRUE (archiveRequests().empty());
    EXPECT_TRUE (pauses.empty());
}

TEST_F (FirmwareDownload, UnannouncedLengthIsReportedAsMinusOne)
{
    LocalHttpServer::Response r;
    r.body = TestArchive::noise (100000, 12);
    // With no length announced, each transfer report gives a total of -1.
    r.announceLength = false;
    // 100000 bytes in 8192-byte chunks is 13 chunks, 10 ms apart, long enough for the poller to
    // see two reports or more.
    r.chunkBytes = 8192;
    r.chunkDelayMs = 10;
    server.serve ("/fw.syx", r);
    load ({ { "1.0", "/fw.syx", TestArchive::md5Of (r.body), {} } });

    ProgressPoller poller (*repo);
    EXPECT_EQ (download(), idle);
    poller.stop();

    int reports = 0;
    for (const auto& p : poller.seen)
    {
        if (isTransferRecord (p))
        {
            EXPECT_EQ (p.total, -1);
            ++reports;
        }
    }

    EXPECT_GE (reports, 2);
    // Read without the lock: the callback has run, so the handler has returned.
    EXPECT_EQ (handler.files["fw.syx"], r.body);
}

TEST_F (FirmwareDownload, DroppedConnectionIsADownloadErrorAndNothingIsHandedOver)
{
    LocalHttpServer::Response r;
    r.body = TestArchive::noise (50000, 13);
    // The connection closes after 20000 of the 50000 bytes.
    r.dropAfterBytes = 20000;
    server.serve ("/fw.syx", r);
    load ({ { "1.0", "/fw.syx", TestArchive::md5Of (r.body), {} } });

    testing::internal::CaptureStdout();
    const auto outcome = download();
    const auto out = testing::internal::GetCapturedStdout();

    EXPECT_FALSE (outcome.active);
    EXPECT_EQ (outcome.error, FirmwareRepo::errorTransfer);
    EXPECT_EQ (atCallback, outcome);
    EXPECT_EQ (callbacks.load(), 1);
    EXPECT_EQ (handler.calls.load(), 0);
    EXPECT_NE (out.find ("ERROR: "), std::string::npos);
    // A short transfer fails before the digest check, so the MD5 message never appears.
    EXPECT_EQ (out.find ("MD5"), std::string::npos) << "no digest is computed";
    // No partial archive is left in the private folder.
    EXPECT_FALSE (tmp.privateFolder().getChildFile ("fw.syx").exists());
}

TEST_F (FirmwareDownload, DestroyingDuringTheTransferStopsItWithoutCallback)
{
    // The body stops partway until the end of the test.
    const auto body = TestArchive::noise (200000, 14);
    const auto hold = serveHeld ("/fw.syx", body);
    load ({ { "1.0", "/fw.syx", TestArchive::md5Of (body), {} } });

    start();
    ASSERT_TRUE (hold->waitUntilHeld (20000));

    testing::internal::CaptureStdout();
    // Returns while the body is still held, so destruction does not wait for the transfer to
    // finish, and it prints nothing.
    repo.reset();
    const auto out = testing::internal::GetCapturedStdout();
    // Released only after the catalogue is gone, so the server's response can end.
    hold->release();

    EXPECT_EQ (callbacks.load(), 0);
    EXPECT_EQ (handler.calls.load(), 0);
    EXPECT_TRUE (out.empty()) << out;
    EXPECT_EQ (tmp.privateFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0)
        << "a stopped download's folder goes with it";
    // The transfer never ended, so the pause before the hand-over was never reached.
    EXPECT_EQ (pauses.size(), 1u) << "only the pause before the transfer";
}

TEST_F (FirmwareDownload, DestroyingDuringTheHandOverWaitsForTheHandler)
{
    loadOne ("/fw.syx", TestArchive::noise (1000, 15));
    handler.holdUntilReleased = true;

    start();
    ASSERT_TRUE (handler.entered.wait (10000));

    std::atomic<bool> destroyed { false };
    // reset() runs on a thread of its own because it is expected to block while the handler is
    // held.
    std::thread destroyer ([&] { repo.reset(); destroyed = true; });

    juce::Thread::sleep (300);
    // 300 ms is time enough for an unblocked destruction to end, so still being false shows it
    // waits.
    EXPECT_FALSE (destroyed.load()) << "destruction must wait for the running hand-over";
    EXPECT_EQ (callbacks.load(), 0);

    handler.release.signal();
    destroyer.join();

    EXPECT_TRUE (destroyed.load());
    EXPECT_EQ (handler.calls.load(), 1);
    // The callback still runs during the destruction, once the handler returns, and reports idle.
    EXPECT_EQ (callbacks.load(), 1);
    EXPECT_EQ (atCallback, idle);
}

TEST_F (FirmwareDownload, NewDownloadStopsTheRunningTransferBeforeTakingItsCallback)
{
    const auto slow = TestArchive::noise (200000, 16);
    const auto hold = serveHeld ("/slow.syx", slow);
    LocalHttpServer::Response quick;
    quick.body = TestArchive::noise (1000, 17);
    server.serve ("/quick.syx", quick);
    load ({ { "slow", "/slow.syx", TestArchive::md5Of (slow), {} }, { "quick", "/quick.syx", TestArchive::md5Of (quick.body), {} } });

    std::atomic<int> firstCallbacks { 0 };
    // Starts the slow download with a callback of its own and holds it mid-body.
    repo->downloadFirmware ("Solvane", "slow", &handler, [&] { ++firstCallbacks; });
    ASSERT_TRUE (hold->waitUntilHeld (20000));

    // The quick download starts while the slow one is held and completes.
    EXPECT_EQ (download ("quick"), idle);
    // Destroying the catalogue here ends everything, so a late callback of the slow download would
    // have been counted by now.
    repo.reset();

    EXPECT_EQ (firstCallbacks.load(), 0);
    EXPECT_EQ (callbacks.load(), 1);
    EXPECT_EQ (handler.calls.load(), 1);
    EXPECT_EQ (handler.version.version, "quick");
    EXPECT_EQ (handler.files, (Files { { "quick.syx", quick.body } }));
}

TEST_F (FirmwareDownload, FileMissingFromTheNewArchiveIsNotTakenFromAnEarlierRelease)
{
    const auto oldA = TestArchive::noise (1000, 18), oldB = TestArchive::noise (1000, 19), newA = TestArchive::noise (1000, 20);
    const auto first = TestArchive::zip ({ { "a.syx", oldA }, { "b.syx", oldB } });
    // The second archive lists b.syx but holds only a.syx.
    const auto second = TestArchive::zip ({ { "a.syx", newA } });

    LocalHttpServer::Response r1, r2;
    r1.body = first;
    r2.body = second;
    server.serve ("/1/fw.zip", r1);
    server.serve ("/2/fw.zip", r2);
    load ({ { "1", "/1/fw.zip", TestArchive::md5Of (first), { "a.syx", "b.syx" } },
            { "2", "/2/fw.zip", TestArchive::md5Of (second), { "a.syx", "b.syx" } } });

    EXPECT_EQ (download ("1"), idle);
    // The first download did hand over b.syx.
    EXPECT_EQ (handler.files.count ("b.syx"), 1u);

    done.reset();
    EXPECT_EQ (download ("2"), idle);
    // Only what the second archive holds is handed over; b.syx from the first download is not
    // there.
    EXPECT_EQ (handler.files, (Files { { "fw.zip", second }, { "a.syx", newA } }));
}

TEST_F (FirmwareDownload, PrivateFolderIsMadePrivateAndForeignContentIsCleared)
{
    // Left by an older build: open to everyone, with something planted in it.
    const auto folder = tmp.privateFolder();
    ASSERT_TRUE (folder.createDirectory());
    // The folder starts open to all.
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0777), 0);
    folder.getChildFile ("b.syx").replaceWithText ("planted");
    ASSERT_TRUE (tmp.root().getChildFile ("elsewhere").createDirectory());
    ASSERT_TRUE (tmp.root().getChildFile ("elsewhere/keep.txt").replaceWithText ("keep"));
    // The planted content: a regular file, a link to a file outside, a link to a folder outside, a
    // dangling link and a nested folder.
    ASSERT_EQ (::symlink (tmp.root().getChildFile ("elsewhere/keep.txt").getFullPathName().toRawUTF8(),
                          folder.getChildFile ("a.syx").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink (tmp.root().getChildFile ("elsewhere").getFullPathName().toRawUTF8(),
                          folder.getChildFile ("sub-link").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("/nonexistent/target", folder.getChildFile ("c.syx").getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE (folder.getChildFile ("sub/deeper").createDirectory());

    const auto body = TestArchive::noise (500, 21);
    loadOne ("/fw.syx", body, { "a.syx", "b.syx" });
    EXPECT_EQ (download(), idle);

    struct stat info {};
    // lstat, so a link at the folder's own path is not followed.
    ASSERT_EQ (::lstat (folder.getFullPathName().toRawUTF8(), &info), 0);
    // The download makes the private folder mode 0700 again.
    EXPECT_EQ (info.st_mode & 0777, 0700u);
    // The planted a.syx and b.syx reach neither the download nor the handler, though the release
    // lists both names.
    EXPECT_EQ (handler.files, (Files { { "fw.syx", body } }));
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    struct stat dangling {};
    // lstat fails only if the link itself is gone, not just its missing target.
    EXPECT_NE (::lstat (folder.getChildFile ("c.syx").getFullPathName().toRawUTF8(), &dangling), 0) << "dangling link removed";
    // The outside file is unchanged, so links are removed without writing through them.
    EXPECT_EQ (tmp.root().getChildFile ("elsewhere/keep.txt").loadFileAsString(), "keep") << "links are removed, not followed";
}

TEST_F (FirmwareDownload, EachDownloadHasAPrivateFolderOfItsOwnRemovedWhenItEnds)
{
    const auto body = TestArchive::noise (500, 22);
    LocalHttpServer::Response r;
    r.body = body;
    server.serve ("/fw.syx", r);
    LocalHttpServer::Response dropped = r;
    dropped.dropAfterBytes = 100;
    server.serve ("/dropped.syx", dropped);
    load ({ { "a", "/fw.syx", TestArchive::md5Of (body), {} },
            { "b", "/fw.syx", TestArchive::md5Of (body), {} },
            { "wrong digest", "/fw.syx", TestArchive::md5Of (TestArchive::noise (10, 1)), {} },
            { "dropped", "/dropped.syx", TestArchive::md5Of (body), {} } });

    struct stat atHandOver {};
    // Takes the download folder's status during the hand-over, since the folder is gone
    // afterwards.
    handler.onHandOver = [&] { ::lstat (handler.folder.getFullPathName().toRawUTF8(), &atHandOver); };

    std::vector<juce::File> folders;

    for (auto* version : { "a", "b" })
    {
        SCOPED_TRACE (version);
        done.reset();
        EXPECT_EQ (download (version), idle);

        EXPECT_EQ (handler.folder.getParentDirectory(), tmp.privateFolder());
        // A real folder, mode 0700, owned by the effective user.
        EXPECT_TRUE (S_ISDIR (atHandOver.st_mode));
        EXPECT_EQ (atHandOver.st_mode & 0777, 0700u);
        EXPECT_EQ (atHandOver.st_uid, ::geteuid());
        EXPECT_EQ (handler.files, (Files { { "fw.syx", body } }));
        EXPECT_EQ (tmp.privateFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0)
            << "the download's folder and its lock are removed when it ends";
        folders.push_back (handler.folder);
    }

    // Two downloads of the same release are handed different folders.
    EXPECT_NE (folders[0], folders[1]);

    struct stat info {};
    ASSERT_EQ (::lstat (tmp.privateFolder().getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0700u);

    // Failed downloads leave nothing behind either.
    for (auto* version : { "wrong digest", "dropped" })
    {
        SCOPED_TRACE (version);
        done.reset();
        testing::internal::CaptureStdout();
        EXPECT_NE (download (version).error, 0);
        // Output discarded; only the folder's emptiness is checked.
        testing::internal::GetCapturedStdout();
        EXPECT_EQ (tmp.privateFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }
}

TEST_F (FirmwareDownload, UnsafeWorkingFolderIsRefused)
{
    const auto victim = tmp.root().getChildFile ("victim");
    ASSERT_TRUE (victim.createDirectory());
    ASSERT_TRUE (victim.getChildFile ("keep.txt").replaceWithText ("keep"));

    const auto folder = tmp.privateFolder();

    struct Case { const char* what; std::function<bool()> plant; };
    // The private folder's path is made a link to a folder outside, a dangling link, a plain file,
    // or a folder owned by uid 65534.
    const Case cases[] = {
        { "symbolic link", [&] { return ::symlink (victim.getFullPathName().toRawUTF8(), folder.getFullPathName().toRawUTF8()) == 0; } },
        { "dangling link", [&] { return ::symlink ("/nonexistent/kv", folder.getFullPathName().toRawUTF8()) == 0; } },
        { "plain file",    [&] { return folder.replaceWithText ("x"); } },
        { "other owner",   [&] { return folder.createDirectory() && ::chown (folder.getFullPathName().toRawUTF8(), 65534, 65534) == 0; } },
    };

    loadOne ("/fw.syx", TestArchive::noise (500, 23));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ::unlink (folder.getFullPathName().toRawUTF8());
        ::rmdir (folder.getFullPathName().toRawUTF8());

        // Only the chown case is expected to fail to plant, when not running as root; it is then
        // skipped.
        if (! c.plant())
        {
            ASSERT_EQ (std::string (c.what), "other owner");
            std::cerr << "[  SKIPPED ] other owner: changing a folder's owner needs root\n";
            continue;
        }

        testing::internal::CaptureStdout();
        start();
        // Output is taken right after start(), so the refusal happens inside the call.
        const auto out = testing::internal::GetCapturedStdout();

        // Refused at once with error 1, before any task exists.
        EXPECT_EQ (repo->getProgress(), failedWith (1));
        EXPECT_EQ (out.rfind ("ERROR: ", 0), 0u) << out;
        EXPECT_NE (out.find ("ERROR creating task\n"), std::string::npos) << out;
    }

    EXPECT_FALSE (done.wait (200));
    EXPECT_EQ (callbacks.load(), 0);
    EXPECT_TRUE (archiveRequests().empty());
    // The victim folder still holds only keep.txt, so nothing was written through a link.
    EXPECT_EQ (victim.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    EXPECT_TRUE (victim.getChildFile ("keep.txt").existsAsFile());
}

TEST_F (FirmwareDownload, ArchiveEntriesThatReachOutsideTheFolderAreRefused)
{
    TempFolder source;
    const auto secret = source.write ("secret.txt", "private");
    const auto link = source.get().getChildFile ("link");
    ASSERT_EQ (::symlink (secret.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);

    juce::ZipFile::Builder withLink;
    // The 9 is the entry's compression level; true makes the stream own the block.
    withLink.addEntry (new juce::MemoryInputStream (TestArchive::noise (100, 24), true), 9, "a.syx", juce::Time::getCurrentTime());
    // The second entry is made from the symbolic link created above.
    withLink.addFile (link, 0, "b.syx");
    juce::MemoryOutputStream linkZip;
    ASSERT_TRUE (withLink.writeToStream (linkZip, nullptr));

    const auto escape = tmp.root().getChildFile ("escaped.syx");

    // Entries that reach outside: a link entry, a leading "..", a ".." that climbs past a
    // subfolder, an absolute path, and ".." written with backslashes.
    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "symbolic link", linkZip.getMemoryBlock() },
        { "parent folder", TestArchive::zip ({ { "a.syx", TestArchive::noise (10, 25) }, { "../escaped.syx", TestArchive::noise (10, 26) } }) },
        { "nested parent", TestArchive::zip ({ { "sub/../../escaped.syx", TestArchive::noise (10, 27) } }) },
        { "absolute path", TestArchive::zip ({ { escape.getFullPathName(), TestArchive::noise (10, 28) } }) },
        { "backslashes",   TestArchive::zip ({ { "..\\escaped.syx", TestArchive::noise (10, 29) } }) },
    };

    for (const auto& [what, body] : cases)
    {
        SCOPED_TRACE (what);
        loadOne ("/fw.zip", body, { "a.syx", "b.syx" });
        done.reset();
        const auto calls = handler.calls.load();

        testing::internal::CaptureStdout();
        EXPECT_EQ (download(), failedWith (3));
        const auto out = testing::internal::GetCapturedStdout();

        EXPECT_EQ (out.rfind ("ERROR: ", 0), 0u) << out;
        EXPECT_EQ (handler.calls.load(), calls);
        // Nothing was written at the path the entries aim at.
        EXPECT_FALSE (escape.exists());
        // The download's folder is removed even though unpacking was refused.
        EXPECT_EQ (tmp.privateFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }
}

TEST_F (FirmwareDownload, DownloadPastTheArchiveBoundIsStoppedAndItsPartialArchiveDeleted)
{
    struct Case { const char* what; bool announce; size_t size; };
    const Case cases[] = {
        { "announced too large",  true,  300000 },
        { "unannounced, endless", false, 4000000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScopedTmpDirEnv ownTmp;
        LocalHttpServer::Response r;
        // 300000 bytes announced, or 4000000 sent with no length; both pass the 64 KiB bound.
        r.body = TestArchive::noise (c.size, 30);
        r.announceLength = c.announce;
        server.serve ("/big.syx", r);
        load ({ { "1.0", "/big.syx", TestArchive::md5Of (r.body), {} } });
        // Set after load, because load builds a new repo with its own bound.
        repo->pimpl->maxArchiveBytes = 64 * 1024;

        done.reset();
        const auto before = callbacks.load();
        testing::internal::CaptureStdout();
        EXPECT_EQ (download(), failedWith (FirmwareRepo::errorTransfer));
        const auto out = testing::internal::GetCapturedStdout();

        // The message names the bound in bytes: 64 × 1024 = 65536.
        EXPECT_NE (out.find ("ERROR: the download is larger than 65536 bytes"), std::string::npos) << out;
        EXPECT_EQ (callbacks.load(), before + 1);
        EXPECT_EQ (handler.calls.load(), 0);
        // The partial archive is deleted (with its folder) before the callback.
        EXPECT_EQ (ownTmp.privateFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

        // The stopped task ends by itself after at most one more read. (Deleting
        // it while it reads would race inside the library's cancel.)
        auto* thread = dynamic_cast<juce::Thread*> (repo->pimpl->task.get());
        // The task is still held by the catalogue after its callback.
        ASSERT_NE (thread, nullptr);
        EXPECT_TRUE (thread->waitForThreadToExit (5000));
        repo.reset();
    }
}

TEST_F (FirmwareDownload, ArchiveUnpackingPastTheBoundIsRefused)
{
    // All-zero contents, so the whole 1 MiB entry deflates to a small archive.
    juce::MemoryBlock zeros (1 << 20, true);   // 1 MiB that compresses to about 1 KiB
    const auto bomb = TestArchive::zip ({ { "a.syx", zeros } });

    // The same archive claiming 1000 bytes for its entry, in both headers
    // (local header: size at offset 22; central directory: at offset 24).
    auto liar = bomb;
    auto* bytes = static_cast<uint8_t*> (liar.getData());
    // Scans every offset. For a local header (0x04034b50) the size field is at +22, for a central
    // directory record (0x02014b50) at +24; any other offset leaves at equal to i and is skipped.
    // i + 28 ≤ size keeps the four bytes read at i + 24 inside the block.
    for (size_t i = 0; i + 28 <= liar.getSize(); ++i)
    {
        const auto signature = juce::ByteOrder::littleEndianInt (bytes + i);
        const size_t at = i + (signature == 0x04034b50 ? 22u : signature == 0x02014b50 ? 24u : 0u);

        if (at != i && juce::ByteOrder::littleEndianInt (bytes + at) == (1u << 20))
        {
            // 1000 little-endian: 0x03e8 written low byte first.
            const uint8_t thousand[4] = { 0xe8, 0x03, 0, 0 };
            std::memcpy (bytes + at, thousand, 4);
        }
    }

    // Both the honest and the lying archive must be stopped by the unpacked-size bound.
    const std::pair<const char*, juce::MemoryBlock> cases[] = { { "announced", bomb }, { "lying", liar } };

    for (const auto& [what, body] : cases)
    {
        SCOPED_TRACE (what);
        ScopedTmpDirEnv ownTmp;
        loadOne ("/fw.zip", body);
        // Set after loadOne, which builds a new repo.
        repo->pimpl->maxUnpackedBytes = 64 * 1024;
        done.reset();

        testing::internal::CaptureStdout();
        const auto outcome = download();
        const auto out = testing::internal::GetCapturedStdout();

        EXPECT_EQ (outcome, failedWith (3)) << out;
        EXPECT_EQ (handler.calls.load(), 0);
        EXPECT_EQ (ownTmp.privateFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

        // What the unpacker itself wrote before it stopped.
        TempFolder into;
        const auto archive = into.write ("fw.zip", body);
        // The unpacker called directly with the same 64 KiB bound fails too.
        EXPECT_TRUE (ArchiveUnpacker::unpack (archive, into.get(), 64 * 1024).failed());
        // The written entry is at most one byte past the bound, so writing stops as soon as the
        // bound is passed.
        EXPECT_LE (into.get().getChildFile ("a.syx").getSize(), 64 * 1024 + 1);
    }
}

TEST_F (FirmwareDownload, ReleasesAreTakenOnlyOverHttpsOrFromTheLoopback)
{
    // A file of the user's that a hostile list names, with its right digest.
    TempFolder home;
    const auto secretBytes = TestArchive::noise (700, 40);
    const auto secret = home.write ("secret.syx", secretBytes);

    const auto body = TestArchive::noise (600, 41);
    LocalHttpServer::Response r;
    r.body = body;
    server.serve ("/fw.syx", r);
    const auto port = juce::String (server.getPort());

    struct Case { juce::String url; juce::MemoryBlock expected; };
    // A file URL to the user's own file with its right digest, ftp to the loopback, http to a host
    // that cannot resolve, and http whose text starts with the loopback address but whose host,
    // after the "@", is that same host.
    const Case refused[] = {
        { juce::URL (secret).toString (false), secretBytes },
        { "ftp://127.0.0.1:" + port + "/fw.syx", body },
        { "http://firmware.invalid:" + port + "/fw.syx", body },
        { "http://127.0.0.1:" + port + "@firmware.invalid/fw.syx", body },
    };
    const Case allowed[] = {
        { "http://127.0.0.1:" + port + "/fw.syx", body },
        { "http://localhost:" + port + "/fw.syx", body },
    };

    std::vector<Release> releases;
    // The version string is the URL itself; path stays empty since the list names the address
    // outright.
    for (const auto& c : refused)
        releases.push_back ({ c.url, {}, TestArchive::md5Of (c.expected), {} });
    for (const auto& c : allowed)
        releases.push_back ({ c.url, {}, TestArchive::md5Of (c.expected), {} });

    // The release list names each address outright.
    std::vector<TestCatalogue::Release> listed;
    for (const auto& rel : releases)
    {
        listed.emplace_back (rel.version, "", juce::MemoryBlock(), std::vector<juce::String>(), rel.md5);
        listed.back().url = rel.version;
    }
    catalogue.publish ("Solvane", listed);
    repo = std::make_unique<FirmwareRepo> (catalogue.index());
    repo->pimpl->handleAsyncUpdate();
    // No pauses taken in this test.
    repo->pimpl->pause = [] (int) {};

    for (const auto& c : refused)
    {
        SCOPED_TRACE (c.url);
        testing::internal::CaptureStdout();
        start ("Solvane", c.url);
        const auto out = testing::internal::GetCapturedStdout();

        // Refused at once: nothing read, nothing written, no callback.
        EXPECT_EQ (repo->getProgress(), failedWith (FirmwareRepo::errorCreatingTask));
        EXPECT_NE (out.find ("ERROR creating task\n"), std::string::npos) << out;
        // No task is created for a refused address.
        EXPECT_EQ (repo->pimpl->task, nullptr);
    }

    EXPECT_FALSE (done.wait (300));
    EXPECT_EQ (callbacks.load(), 0);
    EXPECT_EQ (handler.calls.load(), 0);
    EXPECT_TRUE (archiveRequests().empty());
    // The private folder is never even created for a refused address.
    EXPECT_FALSE (tmp.privateFolder().exists());

    for (const auto& c : allowed)
    {
        SCOPED_TRACE (c.url);
        done.reset();
        // The URL doubles as the version string.
        EXPECT_EQ (download (c.url), idle);
        EXPECT_EQ (handler.files, (Files { { "fw.syx", body } }));
    }
}

TEST_F (FirmwareDownload, FolderNoLongerPrivateAtCompletionIsNotUnpackedIntoNorHandedOver)
{
    // Over two of the library's 32 KiB reads, so that a report comes mid-way.
    const auto zip = TestArchive::zip ({ { "a.syx", TestArchive::noise (100000, 42) } });
    const auto privateFolder = tmp.privateFolder();
    const auto moved = tmp.root().getChildFile ("moved");

    struct Case { const char* what; std::function<bool()> spoil; };
    const Case cases[] = {
        { "private folder replaced by a link", [&]
          {
              return privateFolder.moveFileTo (moved)
                  && ::symlink (moved.getFullPathName().toRawUTF8(), privateFolder.getFullPathName().toRawUTF8()) == 0;
          } },
        { "private folder opened to others", [&] { return ::chmod (privateFolder.getFullPathName().toRawUTF8(), 0755) == 0; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ::unlink (privateFolder.getFullPathName().toRawUTF8());
        moved.deleteRecursively();
        privateFolder.deleteRecursively();
        // The body stops halfway while the folder is spoiled.
        const auto hold = serveHeld ("/fw.zip", zip);
        load ({ { "1.0", "/fw.zip", TestArchive::md5Of (zip), { "a.syx" } } });
        done.reset();

        testing::internal::CaptureStdout();
        start();

        ASSERT_TRUE (hold->waitUntilHeld (20000));
        // Not finished yet: the transfer is still held when the folder is spoiled.
        ASSERT_FALSE (done.wait (0));
        // Either moves the private folder, with the download inside it, and puts a link in its
        // place, or opens it to others.
        ASSERT_TRUE (c.spoil());
        hold->release();
        ASSERT_TRUE (done.wait (20000));
        const auto out = testing::internal::GetCapturedStdout();

        // Checked when the transfer ends: the download fails as an unpacking error.
        EXPECT_EQ (repo->getProgress(), failedWith (FirmwareRepo::errorUnpacking)) << out;
        EXPECT_NE (out.find ("ERROR: "), std::string::npos) << out;
        EXPECT_EQ (handler.calls.load(), 0);
        // Searched under the whole root without following links, so neither the moved folder nor
        // any other holds an unpacked a.syx.
        EXPECT_TRUE (tmp.root().findChildFiles (juce::File::findFiles, true, "a.syx", juce::File::FollowSymlinks::no).isEmpty())
            << "nothing was unpacked";
    }
}

//==============================================================================
// Quitting keeps a download from its hand-over, but never cuts a hand-over
// short: whichever of the two comes first wins.
TEST_F (FirmwareDownload, AbandonedBeforeItsHandOverNeverReachesTheHandler)
{
    const auto zip = TestArchive::zip ({ { "a.syx", TestArchive::noise (50000, 30) } });

    // Where the abandonment happens: while the body is held, in the hook run after unpacking, or
    // in the pause taken once verified.
    enum class At { transfer, unpacking, pauseBeforeHandOver };
    struct Case { const char* what; At at; size_t pausesTaken; };

    // A quit while unpacking does not wait out the pause that follows.
    for (const auto& c : { Case { "during the transfer", At::transfer, 1 },
                           Case { "while unpacking", At::unpacking, 1 },
                           Case { "in the pause before the hand-over", At::pauseBeforeHandOver, 2 } })
    {
        SCOPED_TRACE (c.what);
        const auto hold = serveHeld ("/fw.zip", zip);
        load ({ { "1.0", "/fw.zip", TestArchive::md5Of (zip), { "a.syx" } } });
        done.reset();
        // Reset each case, so exactly one callback can be checked below.
        callbacks = 0;

        if (c.at == At::pauseBeforeHandOver)
        {
            // Records pauses as load's hook does, and also abandons in the pause where done is 1,
            // the verified one, not the one at starting.
            repo->pimpl->pause = [this] (int ms)
            {
                { std::lock_guard<std::mutex> g (lock); pauses.push_back ({ ms, repo->getProgress() }); }
                // Abandonment succeeds there, before the hand-over begins.
                if (repo->getProgress().done == 1) { EXPECT_TRUE (repo->abandonBeforeHandOver()); }
            };
        }

        if (c.at == At::unpacking)
            repo->pimpl->afterUnpacking = [this] { EXPECT_TRUE (repo->abandonBeforeHandOver()); };

        start();
        ASSERT_TRUE (hold->waitUntilHeld (20000));

        if (c.at == At::transfer)
        {
            EXPECT_TRUE (repo->abandonBeforeHandOver());
        }

        hold->release();
        ASSERT_TRUE (done.wait (20000));

        // An abandoned download never reaches the handler, yet its callback runs once and reports
        // idle, not an error.
        EXPECT_EQ (handler.calls.load(), 0);
        EXPECT_EQ (callbacks.load(), 1);
        EXPECT_EQ (atCallback, idle);
        EXPECT_EQ (repo->getProgress(), idle);
        // Its folder is removed as well.
        EXPECT_EQ (tmp.privateFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
        EXPECT_TRUE (repo->abandonBeforeHandOver()) << "nothing is left to reach an instrument";

        std::lock_guard<std::mutex> g (lock);
        // Abandoning in the transfer or while unpacking leaves one pause taken; abandoning in the
        // verified pause leaves two.
        EXPECT_EQ (pauses.size(), c.pausesTaken);
        pauses.clear();
    }
}

TEST_F (FirmwareDownload, AHandOverAlreadyMadeIsNeverAbandoned)
{
    loadOne ("/fw.syx", TestArchive::noise (1000, 31));
    // With no download it returns true.
    EXPECT_TRUE (repo->abandonBeforeHandOver()) << "no download: nothing can reach an instrument";

    handler.holdUntilReleased = true;
    start();
    ASSERT_TRUE (handler.entered.wait (10000));

    // false while the handler runs, and a second call gives the same answer.
    EXPECT_FALSE (repo->abandonBeforeHandOver()) << "the handler is writing";
    EXPECT_FALSE (repo->abandonBeforeHandOver());

    handler.release.signal();
    ASSERT_TRUE (done.wait (20000));
    EXPECT_EQ (handler.calls.load(), 1);
    // Once the handler has returned it is true again.
    EXPECT_TRUE (repo->abandonBeforeHandOver()) << "the handler has returned";
}

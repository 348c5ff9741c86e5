// Ending a catalogue's download from the message thread while its thread
// runs, at many points of the transfer, in each of the ways the coordinator
// does it: a reset or quit destroys the catalogue; a new update after a
// cancel deletes the task (and the folder it leaves) first.

#include "catalogue/FirmwareRepo.h"
#include "engine/handlers/FirmwareHandler.h"
#include "support/ScopedTmpDirEnv.h"
#include "support/TestArchive.h"
#include "support/TestCatalogue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace
{
    /** What the download's thread did, and whether any of it came after the
        teardown had returned. Freed right after the teardown, so that under
        AddressSanitizer a late call is also an error of its own. */
    struct Witness
    {
        void touch (std::atomic<int>& counter)
        {
            if (tornDown)
                ++lateCalls;

            ++counter;
        }

        std::atomic<bool> tornDown { false };
        std::atomic<int> handOvers { 0 };
        std::atomic<int> callbacks { 0 };
        std::atomic<int> lateCalls { 0 };
    };

    class WitnessHandler : public FirmwareHandler
    {
    public:
        explicit WitnessHandler (Witness& w) : witness (w) {}
        void handleFiles (juce::File, FirmwareVersion) override { witness.touch (witness.handOvers); }
        StageProgress getProgress() override { return {}; }
        void prepare (FirmwareDevice, juce::String) override {}

    private:
        Witness& witness;
    };

    enum class Teardown
    {
        destroyCatalogue,   //< a reset, or quit
        deleteTask          //< a new update after a cancel, before it starts its own download
    };

    struct StopPoint
    {
        const char* name;
        double fraction;    //< of the body received when the teardown begins
        bool surelyInTransfer;
    };

    constexpr size_t bodyBytes  = 512 * 1024;
    constexpr size_t chunkBytes = 8 * 1024;
    constexpr int chunkDelayMs  = 2;    // 64 pieces: the transfer takes at least 128 ms
    constexpr int rounds        = 3;

    const StopPoint stopPoints[] = {
        { "as soon as it starts", 0.0,  true },
        { "early",                0.1,  true },
        { "half way",             0.5,  true },
        { "near the end",         0.9,  false },
        { "on the last block",    1.0,  false },    // races with the completion
    };

    class FirmwareRepoTeardown : public ::testing::TestWithParam<Teardown>
    {
    protected:
        void SetUp() override
        {
            LocalHttpServer::Response r;
            r.body = TestArchive::noise (bodyBytes, 41);
            r.chunkBytes = chunkBytes;
            r.chunkDelayMs = chunkDelayMs;
            catalogue.getServer().serve ("/fw.syx", r);

            TestCatalogue::Release release ("1.0", "", {}, {}, TestArchive::md5Of (r.body));
            release.url = catalogue.getServer().url ("/fw.syx");
            catalogue.publish ("Solvane", { release });
        }

        /** Waits until the transfer has reached the stop point (or ended). */
        static void waitFor (FirmwareRepo& repo, const StopPoint& point)
        {
            const auto lastReport = (int32_t) (bodyBytes - chunkBytes);
            const auto target = std::min ((int32_t) (point.fraction * (double) bodyBytes), lastReport);
            const auto deadline = juce::Time::getMillisecondCounter() + 20000;

            while (juce::Time::getMillisecondCounter() < deadline)
            {
                const auto p = repo.getProgress();

                if (! p.active || p.stage != 1 || p.done >= target)
                    return;

                std::this_thread::yield();
            }
        }

        ScopedTmpDirEnv tmp;
        TestCatalogue catalogue;
    };
}

TEST_P (FirmwareRepoTeardown, NothingOfTheDownloadRunsOnceTheTeardownHasReturned)
{
    const auto teardown = GetParam();

    for (int round = 0; round < rounds; ++round)
    {
        for (const auto& point : stopPoints)
        {
            SCOPED_TRACE (juce::String ("round ") + juce::String (round) + ", " + point.name);

            auto witness = std::make_unique<Witness>();
            auto handler = std::make_unique<WitnessHandler> (*witness);
            auto repo = std::make_unique<FirmwareRepo> (catalogue.index());
            repo->pimpl->handleAsyncUpdate();
            repo->pimpl->pause = [] (int) {};

            auto* w = witness.get();
            repo->downloadFirmware ("Solvane", "1.0", handler.get(), [w] { w->touch (w->callbacks); });
            ASSERT_TRUE (repo->getProgress().active) << "the download did not start";

            waitFor (*repo, point);

            if (teardown == Teardown::destroyCatalogue)
            {
                repo.reset();
            }
            else
            {
                repo->pimpl->task.reset();
                repo->pimpl->download.reset();
            }

            witness->tornDown = true;
            const int handOvers = witness->handOvers;
            const int callbacks = witness->callbacks;

            // The coordinator frees the handlers right after the catalogue.
            handler.reset();

            EXPECT_EQ (witness->lateCalls.load(), 0);
            EXPECT_LE (callbacks, 1);
            EXPECT_EQ (handOvers, callbacks) << "a completion runs whole or not at all";

            if (point.surelyInTransfer)
            {
                EXPECT_EQ (callbacks, 0) << "a transfer still running is stopped without completion";
            }

            if (repo != nullptr)
            {
                EXPECT_EQ (repo->pimpl->task, nullptr);
                repo.reset();
            }

            EXPECT_EQ (tmp.privateFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0)
                << "a stopped download's folder goes with it";

            witness.reset();
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Ways, FirmwareRepoTeardown,
                          ::testing::Values (Teardown::destroyCatalogue, Teardown::deleteTask),
                          [] (const auto& test)
                          {
                              return test.param == Teardown::destroyCatalogue ? std::string ("DestroyingTheCatalogue")
                                                                              : std::string ("DeletingTheTask");
                          });

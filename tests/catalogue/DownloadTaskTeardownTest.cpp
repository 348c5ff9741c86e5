// The library's download task, as the catalogue uses it: what deleting it
// while its thread runs guarantees. The catalogue's teardown (on a reset, on
// quit, before a new update) relies on exactly this.

#include "support/LocalHttpServer.h"
#include "support/TempFolder.h"
#include "support/TestArchive.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
    /** Holds the download thread inside its first progress report until the
        task's deletion has asked it to stop and has had time to cancel the
        connection; the thread then goes back into the library's stream. */
    class HoldingListener : public juce::URL::DownloadTaskListener
    {
    public:
        void progress (juce::URL::DownloadTask* task, long long, long long) override
        {
            if (held.exchange (true))
                return;

            auto* thread = dynamic_cast<juce::Thread*> (task);
            ASSERT_NE (thread, nullptr);
            inProgress.signal();

            while (! thread->threadShouldExit())
                juce::Thread::sleep (1);

            // The deletion cancels the connection right after asking the
            // thread to stop; it does not wait for this listener to do so.
            juce::Thread::sleep (cancelGraceMs);
        }

        void finished (juce::URL::DownloadTask*, bool) override { ++finishedCalls; }

        static constexpr int cancelGraceMs = 100;
        std::atomic<bool> held { false };
        std::atomic<int> finishedCalls { 0 };
        juce::WaitableEvent inProgress;
    };
}

TEST (LibraryDownloadTask, DeletedWhileItsThreadReportsProgressStopsWithoutReportingCompletion)
{
    LocalHttpServer server;
    LocalHttpServer::Response slow;
    slow.body = TestArchive::noise (200000, 31);
    slow.chunkBytes = 1000;
    slow.chunkDelayMs = 20;
    server.serve ("/fw.syx", slow);

    TempFolder folder;
    HoldingListener listener;
    auto task = juce::URL (server.url ("/fw.syx"))
                    .downloadToFile (folder.get().getChildFile ("fw.syx"),
                                     juce::URL::DownloadTaskOptions().withListener (&listener));
    ASSERT_NE (task, nullptr);
    ASSERT_TRUE (listener.inProgress.wait (10000));

    // The thread resumes in the library's stream after the deletion has
    // cancelled it: the one interleaving in which the library reads its
    // connection handle without a lock while the deletion clears it.
    task.reset();

    EXPECT_EQ (listener.finishedCalls.load(), 0);
}

/*
 * Checks that AtomicSenderProgress stores and returns a whole SenderProgress record intact. The
 * tests cover a round trip of edge values, readers racing two writers, and read-modify-write
 * updates from four threads at once.
 */
#include "engine/AtomicSenderProgress.h"

#include "engine/MidiTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>
#include <vector>

TEST (AtomicSenderProgress, StartsIdleAndKeepsEveryField)
{
    AtomicSenderProgress p;
    // A fresh record is idle: nothing sent, a total of one, no error.
    EXPECT_EQ (p.load(), (SenderProgress { false, 0, 1, 0 }));

    const SenderProgress values[] = {
        { true, 0, 391, 0 },
        { false, 0, 1, 2 },
        { true, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(), -1 },
        { false, 0, 0, 0 },   // the all-zero word, which loads must not confuse with anything else
    };

    for (const auto& v : values)
    {
        p.store (v);
        EXPECT_EQ (p.load(), v);
    }
}

TEST (AtomicSenderProgress, ReadersNeverSeeATornRecord)
{
    AtomicSenderProgress p { { false, 0, 0, 0 } };
    std::atomic<bool> stop { false };
    std::atomic<int> torn { 0 };

    std::vector<std::thread> threads;

    for (int w = 0; w < 2; ++w)
        threads.emplace_back ([&, w]
        {
            for (int32_t k = 1; ! stop; ++k)
            {
                const auto v = w == 0 ? k : -k;
                // Every stored record has sent, total and error equal and active matching the low
                // bit. A reader that sees any other combination has mixed two stores. Writer 0
                // counts up and writer 1 counts down, so their records never coincide.
                p.store ({ (v & 1) != 0, v, v, v });
            }
        });

    for (int r = 0; r < 2; ++r)
        threads.emplace_back ([&]
        {
            for (int i = 0; i < 200000; ++i)
            {
                const auto v = p.load();

                if (v.sent != v.total || v.sent != v.error || v.active != ((v.sent & 1) != 0))
                    ++torn;
            }
        });

    // Readers are joined first. The writers loop until stop is set, which happens only after every
    // reader has finished.
    for (size_t i = 2; i < threads.size(); ++i)
        threads[i].join();

    stop = true;
    threads[0].join();
    threads[1].join();

    EXPECT_EQ (torn.load(), 0);
}

TEST (AtomicSenderProgress, UpdatesFromManyThreadsAreNotLost)
{
    AtomicSenderProgress p { { true, 0, 7, 0 } };
    constexpr int threadsCount = 4, perThread = 50000;

    std::vector<std::thread> threads;
    for (int t = 0; t < threadsCount; ++t)
        threads.emplace_back ([&]
        {
            for (int i = 0; i < perThread; ++i)
                p.update ([] (SenderProgress c) { return SenderProgress { c.active, c.sent + 1, c.total, 0 }; });
        });

    for (auto& t : threads)
        t.join();

    // No update may be lost or doubled: 4 × 50000 = 200000 sent, with active and total carried
    // through unchanged.
    EXPECT_EQ (p.load(), (SenderProgress { true, threadsCount * perThread, 7, 0 }));
}

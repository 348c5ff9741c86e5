#pragma once

#include "engine/SenderProgress.h"

#include <cstdint>

/** A SenderProgress shared between threads without a lock.

    The record fits two machine words and is read and written whole, so a
    reader never sees a torn record. std::atomic<SenderProgress> would do the
    same on paper, but GCC routes 16-byte atomics through libatomic, which may
    take a lock. The legacy __sync compare-and-swap on a 16-byte integer is
    instead inlined as one instruction (cmpxchg16b on x86-64, built with
    -mcx16; casp/ldxp-stxp on arm64), and the static_assert below refuses to
    build where the compiler cannot promise that. Loads are a compare-and-swap
    too (with an expected value that leaves the cell unchanged), since a plain
    16-byte load is not atomic on x86-64. */
class AtomicSenderProgress
{
public:
   #if ! defined (__GCC_HAVE_SYNC_COMPARE_AND_SWAP_16)
    static_assert (sizeof (void*) == 0, "a lock-free 16-byte compare-and-swap is required (on x86-64 build with -mcx16)");
   #endif

    AtomicSenderProgress() noexcept : cell (pack (SenderProgress{})) {}
    explicit AtomicSenderProgress (SenderProgress initial) noexcept : cell (pack (initial)) {}

    SenderProgress load() const noexcept
    {
        return unpack (__sync_val_compare_and_swap (&cell, Word{}, Word{}));
    }

    void store (SenderProgress value) noexcept
    {
        const auto desired = pack (value);
        auto expected = Word{};

        for (;;)
        {
            const auto seen = __sync_val_compare_and_swap (&cell, expected, desired);

            if (seen == expected)
                return;

            expected = seen;
        }
    }

    /** Replaces the record with change (current), by a compare-and-swap loop;
        returns the record that was stored. */
    template <typename Change>
    SenderProgress update (Change&& change) noexcept
    {
        auto expected = __sync_val_compare_and_swap (&cell, Word{}, Word{});

        for (;;)
        {
            const auto next = change (unpack (expected));
            const auto desired = pack (next);
            const auto seen = __sync_val_compare_and_swap (&cell, expected, desired);

            if (seen == expected)
                return next;

            expected = seen;
        }
    }

private:
    __extension__ typedef unsigned __int128 Word;

    // Packed field by field so that the padding of the record never takes
    // part in a comparison.
    static Word pack (SenderProgress p) noexcept
    {
        return (Word) (p.active ? 1u : 0u)
             | ((Word) (uint32_t) p.sent  << 32)
             | ((Word) (uint32_t) p.total << 64)
             | ((Word) (uint32_t) p.error << 96);
    }

    static SenderProgress unpack (Word w) noexcept
    {
        SenderProgress p;
        p.active = (w & 1u) != 0;
        p.sent   = (int32_t) (uint32_t) (w >> 32);
        p.total  = (int32_t) (uint32_t) (w >> 64);
        p.error  = (int32_t) (uint32_t) (w >> 96);
        return p;
    }

    alignas (16) mutable Word cell;

    AtomicSenderProgress (const AtomicSenderProgress&) = delete;
    AtomicSenderProgress& operator= (const AtomicSenderProgress&) = delete;
};

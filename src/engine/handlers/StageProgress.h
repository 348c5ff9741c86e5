#pragma once

#include <cstdint>

/** The progress of one stage of an update (the catalogue's download or one
    handler's transfer). It is always published and read as a whole record
    through a std::atomic<StageProgress>, so that a reader never mixes the
    fields of two records. */
struct StageProgress
{
    bool active = false;
    int32_t stage = 0;
    int32_t done = 0;
    int32_t total = 1;
    int32_t error = 0;

    bool operator== (const StageProgress& other) const noexcept
    {
        return active == other.active && stage == other.stage && done == other.done
            && total == other.total && error == other.error;
    }

    bool operator!= (const StageProgress& other) const noexcept { return ! operator== (other); }
};

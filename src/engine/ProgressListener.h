#pragma once

#include "engine/SenderProgress.h"

/** Receives each progress report of a MidiSender, from any thread; must not block. */
class ProgressListener
{
public:
    virtual ~ProgressListener() = default;
    virtual void setProgress (SenderProgress) {}
};

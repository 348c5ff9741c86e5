#pragma once

#include "support/InstrumentEmulator.h"

#include <vector>

/** What an emulated instrument received, written by the rig in one process
    and read by a window test in another. In the instrument's folder:
      transfers.txt   one line per transfer: kind, messages, first and last
                      arrival (ms), size in bytes
      NN-<kind>.bin   the bytes of transfer NN (from 00)
      violations.txt  one line per thing the boot loader would not expect */
class RigRecording
{
public:
    RigRecording() = delete;

    struct Transfer
    {
        juce::String kind;      //< "announce", "bootload", "data" or "sysEx"
        int messages = 0;
        double firstMs = 0.0;
        double lastMs = 0.0;
        juce::MemoryBlock bytes;
    };

    struct Received
    {
        bool present = false;   //< the folder was written
        std::vector<Transfer> transfers;
        juce::StringArray violations;
    };

    static void write (const InstrumentEmulator&, const juce::File& folder);
    static Received read (const juce::File& folder);
};

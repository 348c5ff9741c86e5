#include "engine/MidiSender.h"

#include "engine/AtomicSenderProgress.h"
#include "engine/CancelListener.h"
#include "engine/midi/MidiSystem.h"

#include <atomic>
#include <cmath>
#include <iostream>
#include <vector>

class MidiSender::Pimpl : public juce::Thread,
                          public ManagedCancelListener
{
public:
    Pimpl (const juce::MidiDeviceInfo& device, juce::MemoryBlock* block, int chunk, float rate,
           ProgressListener* progressListener)
        : juce::Thread ("Sysex Sender"),
          deviceName (device.name),
          deviceIdentifier (device.identifier),
          chunkSize (chunk),
          bitRate (rate),
          data (block),
          listener (progressListener)
    {
        if (deviceIdentifier.isNotEmpty())
            output = MidiSystem::openOutput (deviceIdentifier);
    }

    ~Pimpl() override
    {
        // send() has always joined the thread; this only guards against a
        // Pimpl destroyed in some other way.
        stopThread (-1);

        const juce::ScopedLock sl (lock);
        messages.clear();
    }

    void setCancel (bool shouldCancel) override
    {
        cancel = shouldCancel;
    }

    bool send();

private:
    void run() override;

    void report (SenderProgress p)
    {
        if (listener != nullptr)
            listener->setProgress (p);
    }

    juce::String deviceName;
    juce::String deviceIdentifier;
    int32_t chunkSize;
    float bitRate;
    juce::MemoryBlock* data;
    std::unique_ptr<MidiOutputPort> output;
    juce::CriticalSection lock;
    std::vector<juce::MidiMessage> messages;
    AtomicSenderProgress progress;
    std::atomic<bool> cancel { false };
    ProgressListener* listener;
};

//==============================================================================
bool MidiSender::Pimpl::send()
{
    if (output == nullptr)
    {
        std::cout << "ERROR: lost connection with the device" << std::endl;
        progress.store ({ false, 0, 1, 1 });
        report (progress.load());
        return false;
    }

    if (data == nullptr)
        return false;

    const auto size = (int32_t) data->getSize();
    const auto pace = paceFor (size, chunkSize, bitRate);

    if (! pace.canSend())
        return false;

    progress.store ({ true, 0, pace.messageCount, 0 });

    juce::Thread::sleep (1000);

    report (progress.load());

    const auto t0 = juce::Time::getMillisecondCounter();

    {
        const juce::ScopedLock sl (lock);
        messages.reserve ((size_t) pace.messageCount);

        const auto* bytes = static_cast<const juce::uint8*> (data->getData());
        int32_t offset = 0, remaining = size, i = 0;

        while (remaining >= 1)
        {
            const auto n = juce::jmin (chunkSize, remaining);
            messages.emplace_back (bytes + offset, (int) n, (double) t0 + i * (1000.0 / pace.messagesPerSecond));
            offset += n;
            remaining -= n;
            ++i;
        }
    }

    startThread();

    if (waitForThreadToExit (pace.waitMs()))
        return true;

    std::cout << "TIMED OUT" << std::endl;
    progress.store ({ false, 0, 1, 2 });
    report (progress.load());
    stopThread (-1);
    waitForThreadToExit (10);
    return false;
}

void MidiSender::Pimpl::run()
{
    size_t i = 0;

    while (! threadShouldExit() && ! cancel)
    {
        const juce::uint32 now = juce::Time::getMillisecondCounter();
        juce::uint32 target;
        size_t count;

        {
            const juce::ScopedLock sl (lock);
            // Through 64 bits, so that a stamp past the counter's wrap wraps too.
            target = (juce::uint32) (juce::uint64) std::nearbyint (messages[i].getTimeStamp());
            count = messages.size();
        }

        if (now + 20 < target)
        {
            wait ((int) (target - (now + 20)));
            continue;
        }

        if (now < target)
            juce::Time::waitForMillisecondCounter (target);

        const auto index = i++;

        if (now - 200 < target)
        {
            const auto p = progress.update ([] (SenderProgress current)
            {
                return SenderProgress { current.active, current.sent + 1, current.total, 0 };
            });

            report (p);

            // The list is only emptied by this thread, after the loop.
            output->sendMessageNow (messages[index]);
        }

        if (i >= count)
            signalThreadShouldExit();
    }

    {
        const juce::ScopedLock sl (lock);
        messages.clear();
    }

    juce::Thread::sleep (1000);

    report (SenderProgress{});
}

//==============================================================================
MidiSender::Pace MidiSender::paceFor (int32_t size, int chunkSize, float bitRate)
{
    Pace pace;

    // A message size below one byte would divide by zero; such a send has
    // nothing to cut, so it is refused like an empty block.
    if (chunkSize < 1)
        return pace;

    pace.bytesPerSecond = (int32_t) (bitRate * 0.125f);
    pace.messagesPerSecond = pace.bytesPerSecond / chunkSize;
    pace.messageCount = size / chunkSize + (size % chunkSize != 0 ? 1 : 0);

    if (! pace.canSend())
        return pace;

    pace.timeOutSeconds = (pace.messagesPerSecond + pace.messageCount + 1) / pace.messagesPerSecond;
    pace.spacingMs = 1000.0 / pace.messagesPerSecond;
    return pace;
}

MidiSender::MidiSender (juce::MidiDeviceInfo device, juce::MemoryBlock* data, int chunkSize, float bitRate,
                        ProgressListener* listener)
    : pimpl (ManagedCancelListener::create<Pimpl> (device, data, chunkSize, bitRate, listener))
{
}

MidiSender::~MidiSender() = default;

bool MidiSender::send()
{
    return pimpl->send();
}

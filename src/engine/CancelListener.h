#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <utility>

/** Something that an update's cancel must reach. */
class CancelListener
{
public:
    virtual ~CancelListener() = default;
    virtual void setCancel (bool cancel) = 0;
};

/** The process-wide list of cancel listeners. Guarded by one recursive lock
    that adding, removing and the whole broadcast walk hold. */
class CancelListeners : public juce::ListenerList<CancelListener, juce::Array<CancelListener*, juce::CriticalSection>>
{
public:
    /** Calls setCancel (cancel) on every registered listener, last registered first. */
    static void broadcastCancel (bool cancel);
};

/** Holder of the process-wide list, built on first use. */
class CancelListenerSingleton
{
public:
    static CancelListenerSingleton& getInstance();

    CancelListeners* getListeners() const noexcept { return listeners.get(); }

    ~CancelListenerSingleton();

private:
    CancelListenerSingleton();

    std::unique_ptr<CancelListeners> listeners;

    JUCE_DECLARE_NON_COPYABLE (CancelListenerSingleton)
};

/** A cancel listener that is in the process-wide list for exactly its lifetime.

    A broadcast may run on another thread at any moment, so an object must not
    be reachable from the list while it is still being built or is already
    being torn down: a virtual call then would hit a half-built object (or a
    pure virtual slot). So the registration is not done by this base class's
    constructor but by the most derived one: objects are made with create(),
    which builds a final wrapper that joins the list as the last step of its
    construction and leaves it as the first step of its destruction. Leaving
    waits for a running broadcast, so no setCancel runs after removal returns.
*/
class ManagedCancelListener : public CancelListener
{
public:
    ~ManagedCancelListener() override;

    /** Builds a Listener (derived from ManagedCancelListener) and registers it. */
    template <typename Listener, typename... Args>
    static std::unique_ptr<Listener> create (Args&&... args)
    {
        static_assert (std::is_base_of_v<ManagedCancelListener, Listener>);
        return std::make_unique<Registered<Listener>> (std::forward<Args> (args)...);
    }

protected:
    ManagedCancelListener() = default;

private:
    template <typename Listener>
    class Registered final : public Listener
    {
    public:
        template <typename... Args>
        explicit Registered (Args&&... args) : Listener (std::forward<Args> (args)...)
        {
            this->join();
        }

        ~Registered() override
        {
            this->leave();
        }
    };

    void join();
    void leave();

    bool joined = false;

    JUCE_DECLARE_NON_COPYABLE (ManagedCancelListener)
};

#include "engine/DisplaySleepAssertion.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_MAC
 #include <CoreFoundation/CoreFoundation.h>
 #include <IOKit/pwr_mgt/IOPMLib.h>
#elif JUCE_LINUX
 #include "engine/DBusSleepInhibitor.h"
#endif

namespace
{
#if JUCE_MAC
    /** A power-management assertion of the display-sleep type. */
    class MacDisplaySleepAssertion final : public DisplaySleepAssertion
    {
    public:
        ~MacDisplaySleepAssertion() override { release(); }

        int32_t create() override
        {
            IOPMAssertionID id = 0;
            const auto result = IOPMAssertionCreateWithName (CFSTR ("NoDisplaySleepAssertion"), 255,
                                                             CFSTR ("Firmware Update In Progress"), &id);
            if (result == kIOReturnSuccess)
            {
                const auto previous = assertionId.exchange (id);

                if (previous != 0)
                    IOPMAssertionRelease (previous);
            }

            return (int32_t) result;
        }

        int32_t release() override
        {
            if (const auto id = assertionId.exchange (0); id != 0)
                return (int32_t) IOPMAssertionRelease (id);

            return 0;
        }

    private:
        std::atomic<IOPMAssertionID> assertionId { 0 };
    };
#else
    /** JUCE's screen-saver switch: on Linux it suspends the X screen saver
        (and with it display power management) for as long as it is off.
        It must be used on the message thread, so a release from another
        thread is posted there.

        On Linux the desktop and the login manager are asked over D-Bus as
        well, since they, not the X screen saver, decide when a laptop
        suspends. The request counts as held when any of these took it: a
        transfer is better started with part of the protection than not at
        all. */
    class DesktopDisplaySleepAssertion final : public DisplaySleepAssertion
    {
    public:
        ~DesktopDisplaySleepAssertion() override { release(); }

        int32_t create() override
        {
            jassert (juce::MessageManager::getInstance()->isThisTheMessageThread());

            // With no display there is nothing to keep awake, and the X call
            // underneath would be handed a null display.
            const auto hasDisplay = ! juce::Desktop::getInstance().getDisplays().displays.isEmpty();

            if (hasDisplay)
            {
                held->store (true);
                juce::Desktop::setScreenSaverEnabled (false);
            }

           #if JUCE_LINUX
            if (inhibitor.acquire().any())
                return 0;
           #endif

            return hasDisplay ? 0 : nothingHeld;
        }

        int32_t release() override
        {
           #if JUCE_LINUX
            const auto result = inhibitor.release() ? 0 : inhibitionNotWithdrawn;
           #else
            const int32_t result = 0;
           #endif

            if (! held->exchange (false))
                return result;

            if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && mm->isThisTheMessageThread())
            {
                juce::Desktop::setScreenSaverEnabled (true);
            }
            else
            {
                // A new update may take the request again before this message
                // arrives; it must then stay off.
                juce::MessageManager::callAsync ([flag = held]
                {
                    if (! flag->load())
                        juce::Desktop::setScreenSaverEnabled (true);
                });
            }

            return result;
        }

    private:
        static constexpr int32_t nothingHeld = 1;
        static constexpr int32_t inhibitionNotWithdrawn = 2;

        std::shared_ptr<std::atomic<bool>> held = std::make_shared<std::atomic<bool>> (false);

       #if JUCE_LINUX
        DBusSleepInhibitor inhibitor;
       #endif
    };
#endif
}

std::unique_ptr<DisplaySleepAssertion> DisplaySleepAssertion::createForPlatform()
{
#if JUCE_MAC
    return std::make_unique<MacDisplaySleepAssertion>();
#else
    return std::make_unique<DesktopDisplaySleepAssertion>();
#endif
}

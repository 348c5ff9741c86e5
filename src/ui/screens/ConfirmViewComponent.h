#pragma once

#include "ui/View.h"
#include "ui/ViewController.h"

#include <memory>

class FirmwareManager;

/** The "ConfirmPanel" screen: names the chosen instrument and release, warns,
    and goes back or on to the update. */
class ConfirmViewComponent : public View,
                             public juce::Button::Listener
{
public:
    explicit ConfirmViewComponent (FirmwareManager* manager);
    ~ConfirmViewComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Names the chosen instrument and release. */
    void prepareToShow() override;

    /** "Cancel" first (also for Escape), so that a Return pressed once too
        often never starts a write; "Confirm and Update" forward. */
    KeyRoles getKeyRoles() override;

    void buttonClicked (juce::Button*) override;

    FirmwareManager* firmwareManager = nullptr;
    ViewController* viewController = nullptr;

private:
    std::unique_ptr<juce::Label> title;
    std::unique_ptr<juce::TextButton> cancel;
    std::unique_ptr<juce::TextButton> confirm;
    std::unique_ptr<juce::Label> firmwareVersion;
    std::unique_ptr<juce::Label> warning;
    std::unique_ptr<juce::Drawable> logo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConfirmViewComponent)
};

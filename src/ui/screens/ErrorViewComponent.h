#pragma once

#include "ui/View.h"
#include "ui/ViewController.h"

#include <memory>

class FirmwareManager;

/** The "ErrorPanel" screen: the failed update's message with the instrument,
    port and release that were chosen; offers to quit or to start over.

    It does not register with the coordinator, so it is never polled: what it
    shows is the state of the moment it was shown. */
class ErrorViewComponent : public View,
                           public juce::Button::Listener
{
public:
    explicit ErrorViewComponent (FirmwareManager* manager);
    ~ErrorViewComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Writes the chosen instrument, port and release, and the update's message when there is one. */
    void prepareToShow() override;

    /** "Start Over". */
    KeyRoles getKeyRoles() override;

    void buttonClicked (juce::Button*) override;

    /** Where the icon is drawn, stretched to fill, measured from the screen's right edge. */
    static constexpr int iconRightOffset = 296, iconY = 96, iconSize = 150;

    FirmwareManager* firmwareManager = nullptr;
    ViewController* viewController = nullptr;

private:
    std::unique_ptr<juce::Label> errorCode;
    std::unique_ptr<juce::Label> title;
    std::unique_ptr<juce::Label> guide;
    std::unique_ptr<juce::Label> instrument;
    std::unique_ptr<juce::Label> midi;
    std::unique_ptr<juce::Label> version;
    std::unique_ptr<juce::TextButton> quit;
    std::unique_ptr<juce::TextButton> startOver;
    std::unique_ptr<juce::Label> instrumentField;
    std::unique_ptr<juce::Label> midiField;
    std::unique_ptr<juce::Label> versionField;
    std::unique_ptr<juce::Drawable> logo;
    std::unique_ptr<juce::Drawable> icon;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ErrorViewComponent)
};

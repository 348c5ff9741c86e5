#pragma once

#include "ui/View.h"
#include "ui/ViewController.h"

#include <memory>

class FirmwareManager;

/** The "QuitPanel" screen: reports a finished update and offers only to quit. */
class QuitViewComponent : public View,
                          public juce::Button::Listener
{
public:
    explicit QuitViewComponent (FirmwareManager* manager);
    ~QuitViewComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Names the updated instrument and its new release. */
    void prepareToShow() override;

    /** "Quit Updater". */
    KeyRoles getKeyRoles() override;

    void buttonClicked (juce::Button*) override;

    FirmwareManager* firmwareManager = nullptr;
    ViewController* viewController = nullptr;

private:
    std::unique_ptr<juce::Label> title;
    std::unique_ptr<juce::Label> text;
    std::unique_ptr<juce::TextButton> quit;
    std::unique_ptr<juce::Drawable> logo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuitViewComponent)
};

#pragma once

#include "ui/View.h"
#include "ui/ViewController.h"

#include <memory>

class FirmwareManager;

/** The "ProgressPanel" screen: starts the update the moment it is shown,
    follows it with a status line and a bar, offers Cancel, and moves on to
    the error or the completion screen. */
class ProgressViewComponent : public View,
                              public juce::Button::Listener
{
public:
    explicit ProgressViewComponent (FirmwareManager* manager);
    ~ProgressViewComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Names the chosen release and starts its update. */
    void prepareToShow() override;

    /** No control takes the focus when the update starts, and Escape does
        nothing: only a deliberate press of "Cancel" cancels a write. */
    KeyRoles getKeyRoles() override;

    /** The 100 ms poll of the update's progress. */
    void update() override;

    void buttonClicked (juce::Button*) override;

    /** Shows or hides the word that the window will close once the update
        has finished (a quit asked for while an instrument is being written). */
    void showQuitNotice (bool shouldShow);

    /** The bar: a track, and a fill over it from its left end. */
    static constexpr int barX = 50, barY = 315, barWidth = 872, barHeight = 50;
    static constexpr float barCorner = 10.0f;
    static constexpr juce::uint32 trackColour = 0xff111111;
    static constexpr juce::uint32 fillColour  = 0xffdc8f1e;

    /** The status line of an update that has just begun its download. */
    static constexpr const char* startText = "Downloading: 0%";

    FirmwareManager* firmwareManager = nullptr;
    ViewController* viewController = nullptr;

    /** The fraction of the bar to fill (nominally 0 to 1). */
    float progressValue = 0.0f;

private:
    std::unique_ptr<juce::Label> title;
    std::unique_ptr<juce::Label> firmware;
    std::unique_ptr<juce::Label> progress;     //< the status line
    std::unique_ptr<juce::TextButton> cancel;
    std::unique_ptr<juce::Label> quitNotice;
    std::unique_ptr<juce::Drawable> logo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProgressViewComponent)
};

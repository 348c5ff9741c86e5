#pragma once

#include "ui/KvListBoxModel.h"
#include "ui/KvListBoxModelDelegate.h"
#include "ui/UpdaterLookAndFeel.h"
#include "ui/View.h"
#include "ui/ViewController.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class FirmwareManager;

/** The start screen ("StartPanel"): the supported instruments found on the
    computer's MIDI outputs, with a spinner until the engine has scanned the
    ports once. Leads to the chosen instrument's version screen, or to the
    instrument list for other ways of connecting. */
class ConnectedDeviceViewComponent : public KvListBoxModelDelegate,
                                     public juce::Timer,
                                     public View,
                                     public juce::Button::Listener
{
public:
    explicit ConnectedDeviceViewComponent (FirmwareManager* manager);
    ~ConnectedDeviceViewComponent() override;

    /** Shows "Continue" and "More Options" for a row that exists, the large
        button otherwise. Reads the detected list itself: it is not held back
        until the engine is ready. */
    void selectedRowsChanged (int row) override;

    /** The detected instruments once the engine is ready; nothing before. */
    std::vector<juce::String> getRows() override;

    /** Refreshes the list; the notice follows it, except that an empty list
        shows no notice while the spinner still turns. */
    void update() override;

    /** Turns the spinner until the engine is ready, then fills the list and
        stops for good. */
    void timerCallback() override;

    /** Clears the selections. When the engine has not scanned the ports
        yet (after a reset), the spinner turns again until it has. */
    void prepareToShow() override;

    /** The list; "Continue" once a row is selected, else "More Connection Options". */
    KeyRoles getKeyRoles() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void parentSizeChanged() override;

    FirmwareManager* firmwareManager = nullptr;
    ViewController* viewController = nullptr;

    /** What the spinner shows: 0, 0.1, ... 0.9, 0, ..., a step every 100 ms. */
    double spinnerValue = 0.0;
    std::unique_ptr<juce::ProgressBar> spinner;
    std::unique_ptr<KvListBoxModel> listModel;
    UpdaterLookAndFeel lookAndFeel;

    /** The instrument name of the selected row; "" when none. */
    juce::String selectedRow;

    std::unique_ptr<juce::Label> titleLabel;
    std::unique_ptr<juce::TextButton> largeOptionsButton;
    std::unique_ptr<juce::ListBox> deviceList;
    std::unique_ptr<juce::Label> guideLabel;
    std::unique_ptr<juce::TextButton> continueButton;
    std::unique_ptr<juce::Label> noticeLabel;
    std::unique_ptr<juce::TextButton> moreOptionsButton;
    std::unique_ptr<juce::Drawable> logo;

    static constexpr int timerIntervalMs = 100;
    static constexpr int spinnerStepsPerTurn = 10;
    static constexpr int rowHeight = 35;
    static constexpr int spinnerSize = 50;

    static inline const juce::Rectangle<int> listBounds { 60, 60, 469, 390 };

private:
    /** The initial buttons: the large one alone. */
    void showInitialButtons();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConnectedDeviceViewComponent)
};

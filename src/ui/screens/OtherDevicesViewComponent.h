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

/** The instrument list ("OtherDevices"): every model of the catalogue, for
    instruments that are not recognised on a USB MIDI port. The chosen model
    goes on to the port screen. */
class OtherDevicesViewComponent : public KvListBoxModelDelegate,
                                  public View,
                                  public juce::Button::Listener
{
public:
    explicit OtherDevicesViewComponent (FirmwareManager* manager);
    ~OtherDevicesViewComponent() override;

    /** Enables "Continue" for a row that exists, disables it otherwise. */
    void selectedRowsChanged (int row) override;

    /** Every model of the catalogue, sorted by name. */
    std::vector<juce::String> getRows() override;

    void update() override;

    /** Clears the selected instrument and the list's highlight. "Continue"
        keeps its state: coming back here through "Go Back" and pressing it
        goes on with the model chosen before. */
    void prepareToShow() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

    FirmwareManager* firmwareManager = nullptr;
    ViewController* viewController = nullptr;
    std::unique_ptr<KvListBoxModel> listModel;

    /** The model name of the selected row; "" when none. */
    juce::String selectedRow;
    UpdaterLookAndFeel lookAndFeel;

    std::unique_ptr<juce::Label> guideLabel;
    std::unique_ptr<juce::ListBox> instrumentList;
    std::unique_ptr<juce::TextButton> goBackButton;
    std::unique_ptr<juce::TextButton> continueButton;
    std::unique_ptr<juce::Label> titleLabel;
    std::unique_ptr<juce::Drawable> logo;

    static constexpr int rowHeight = 35;
    static inline const juce::Rectangle<int> listBounds { 60, 60, 469, 390 };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OtherDevicesViewComponent)
};

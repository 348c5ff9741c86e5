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

/** The port list ("MidiDevicesPanel"): the computer's MIDI outputs that may
    lead to the chosen model (other models' own ports left out). The chosen
    port goes on to the model's version screen. */
class MidiDeviceViewComponent : public KvListBoxModelDelegate,
                                public View,
                                public juce::Button::Listener
{
public:
    explicit MidiDeviceViewComponent (FirmwareManager* manager);
    ~MidiDeviceViewComponent() override;

    /** Enables "Continue" for a row that exists, disables it otherwise. */
    void selectedRowsChanged (int row) override;

    /** The outputs offered for the selected instrument, in scan order. */
    std::vector<juce::String> getRows() override;

    /** Refreshes the list; the notice shows exactly while it is empty. */
    void update() override;

    /** Names the instrument in the guide, clears the port and version
        choices and the list's highlight. */
    void prepareToShow() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

    FirmwareManager* firmwareManager = nullptr;
    ViewController* viewController = nullptr;
    std::unique_ptr<KvListBoxModel> listModel;

    /** The port name of the selected row; "" when none. */
    juce::String selectedRow;
    UpdaterLookAndFeel lookAndFeel;

    std::unique_ptr<juce::ListBox> portList;
    std::unique_ptr<juce::TextButton> goBackButton;
    std::unique_ptr<juce::TextButton> continueButton;
    std::unique_ptr<juce::Label> titleLabel;
    std::unique_ptr<juce::Label> guideLabel;
    std::unique_ptr<juce::Label> noticeLabel;
    std::unique_ptr<juce::Drawable> logo;

    static constexpr int rowHeight = 35;
    static inline const juce::Rectangle<int> listBounds { 60, 60, 469, 390 };

    /** The guide reads this, the instrument's name and a full stop. */
    static constexpr const char* guidePrefix = "Please select the MIDI port that will be used to update your ";

private:
    /** The rows the list showed at the last update, to repaint it when they change. */
    std::vector<juce::String> shownRows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiDeviceViewComponent)
};

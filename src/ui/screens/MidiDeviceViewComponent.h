#pragma once

#include "ui/screens/ListChoiceViewComponent.h"

/** The port list ("MidiDevicesPanel"): the computer's MIDI outputs that may
    lead to the chosen model (other models' own ports left out), in scan
    order. The chosen port goes on to the model's version screen. */
class MidiDeviceViewComponent : public ListChoiceViewComponent
{
public:
    explicit MidiDeviceViewComponent (FirmwareManager* manager);
    ~MidiDeviceViewComponent() override;

    /** Refreshes the list; the notice shows exactly while it is empty. */
    void update() override;

    /** Names the instrument in the guide, clears the port and version
        choices and the list's highlight. */
    void prepareToShow() override;

    std::unique_ptr<juce::Label> noticeLabel;

    /** The guide reads this, the instrument's name and a full stop. */
    static constexpr const char* guidePrefix = "Please select the MIDI port that will be used to update your ";

private:
    void continueWith (const juce::String& port) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiDeviceViewComponent)
};

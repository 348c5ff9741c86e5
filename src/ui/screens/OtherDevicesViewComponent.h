#pragma once

#include "ui/screens/ListChoiceViewComponent.h"

/** The instrument list ("OtherDevices"): every model of the catalogue, sorted
    by name, for instruments that are not recognised on a USB MIDI port. The
    chosen model goes on to the port screen. */
class OtherDevicesViewComponent : public ListChoiceViewComponent
{
public:
    explicit OtherDevicesViewComponent (FirmwareManager* manager);
    ~OtherDevicesViewComponent() override;

    /** Clears the selected instrument and the list's highlight. "Continue"
        keeps its state: coming back here through "Go Back" and pressing it
        goes on with the model chosen before. */
    void prepareToShow() override;

private:
    void continueWith (const juce::String& model) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OtherDevicesViewComponent)
};

#include "ui/screens/OtherDevicesViewComponent.h"

#include "engine/FirmwareManager.h"
#include "ui/ScreenFrame.h"
#include "ui/ScreenLabels.h"

namespace
{
    const char* const screenName = "OtherDevices";
    const char* const portScreen = "MidiDevicesPanel";

    const char* const guideText = "Select which instrument to proceed with. "
                                  "You will be able to select how to connect in the next step.";
    const char* const goBackText = "Go Back";
    const char* const continueText = "Continue";
    const char* const titleText = "Supported\nfirmware updater\ninstruments";

    constexpr float titleSize = 53.0f;
    constexpr float bodySize = 26.0f;
}

OtherDevicesViewComponent::OtherDevicesViewComponent (FirmwareManager* manager)
    : firmwareManager (manager)
{
    firmwareManager->addView (this);
    setName (screenName);

    guideLabel = ScreenLabels::make ("new label", guideText, bodySize, ScreenLabels::explanationColour);
    addAndMakeVisible (*guideLabel);

    instrumentList = std::make_unique<juce::ListBox> ("new component");
    addAndMakeVisible (*instrumentList);
    instrumentList->setBounds (listBounds);

    goBackButton = ScreenLabels::makeButton ("new button", goBackText, this);
    addAndMakeVisible (*goBackButton);

    continueButton = ScreenLabels::makeButton ("okay button", continueText, this);
    addAndMakeVisible (*continueButton);

    titleLabel = ScreenLabels::make ("main title", titleText, titleSize, ScreenLabels::titleColour);
    addAndMakeVisible (*titleLabel);

    logo = ScreenFrame::createLogo();
    ScreenLabels::unsqueeze (*titleLabel);
    ScreenLabels::unsqueeze (*guideLabel);
    continueButton->setEnabled (false);

    listModel = std::make_unique<KvListBoxModel> (*this, listBounds.getWidth());
    instrumentList->setModel (listModel.get());
    instrumentList->setRowHeight (rowHeight);

    setSize (971, 600);
}

OtherDevicesViewComponent::~OtherDevicesViewComponent() = default;

void OtherDevicesViewComponent::selectedRowsChanged (int row)
{
    const auto rows = firmwareManager->getAllSupportedInstruments();

    if (juce::isPositiveAndBelow (row, (int) rows.size()))
    {
        selectedRow = rows[(size_t) row];
        continueButton->setEnabled (true);
    }
    else
    {
        selectedRow = {};
        continueButton->setEnabled (false);
    }
}

std::vector<juce::String> OtherDevicesViewComponent::getRows()
{
    return firmwareManager->getAllSupportedInstruments();
}

void OtherDevicesViewComponent::update()
{
    instrumentList->updateContent();
}

void OtherDevicesViewComponent::prepareToShow()
{
    firmwareManager->pimpl->selectedInstrument = {};
    instrumentList->deselectAllRows();
}

void OtherDevicesViewComponent::paint (juce::Graphics& g)
{
    ScreenFrame::paint (g, *this, logo.get(), { listBounds.expanded (10) });
}

void OtherDevicesViewComponent::resized()
{
    guideLabel->setBounds (575, 246, 351, 79);
    goBackButton->setBounds (575, 414, 168, 46);
    continueButton->setBounds (758, 414, 168, 46);
    titleLabel->setBounds (575, 50, 351, 160);
}

void OtherDevicesViewComponent::buttonClicked (juce::Button* button)
{
    if (button == goBackButton.get())
    {
        if (viewController != nullptr)
            viewController->goBack (1);
    }
    else if (button == continueButton.get())
    {
        auto& state = *firmwareManager->pimpl;
        state.selectedInstrument = selectedRow;
        state.selectedVersion = {};

        if (viewController != nullptr)
            viewController->showView (portScreen);

        instrumentList->selectRow (-1);
        continueButton->setEnabled (false);
        selectedRow = {};
    }
}

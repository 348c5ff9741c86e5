#include "ui/screens/MidiDeviceViewComponent.h"

#include "engine/FirmwareManager.h"
#include "ui/ScreenFrame.h"
#include "ui/ScreenLabels.h"

#include <algorithm>

namespace
{
    const char* const screenName = "MidiDevicesPanel";

    const char* const goBackText = "Go Back";
    const char* const continueText = "Continue";
    const char* const titleText = "Detected MIDI\nports on your\ncomputer";
    const char* const noticeText = "No MIDI ports are detected currently.\n"
                                   "Check to see if your instrument is plugged in correctly. If you are still "
                                   "unable to connect please see our FAQ and or contact service for support.";

    constexpr float titleSize = 53.0f;
    constexpr float bodySize = 26.0f;
}

MidiDeviceViewComponent::MidiDeviceViewComponent (FirmwareManager* manager)
    : firmwareManager (manager)
{
    firmwareManager->addView (this);
    setName (screenName);

    portList = std::make_unique<juce::ListBox> ("new component");
    addAndMakeVisible (*portList);
    portList->setBounds (listBounds);

    goBackButton = ScreenLabels::makeButton ("Back Button", goBackText, this);
    addAndMakeVisible (*goBackButton);

    continueButton = ScreenLabels::makeButton ("okay button", continueText, this);
    addAndMakeVisible (*continueButton);

    titleLabel = ScreenLabels::make ("welcome label", titleText, titleSize, ScreenLabels::titleColour);
    addAndMakeVisible (*titleLabel);

    guideLabel = ScreenLabels::make ("guide", juce::String (guidePrefix) + ".", bodySize,
                                     ScreenLabels::explanationColour);
    addAndMakeVisible (*guideLabel);

    noticeLabel = ScreenLabels::make ("no midi label", noticeText, bodySize, ScreenLabels::noticeColour);
    addAndMakeVisible (*noticeLabel);
    noticeLabel->setBounds (64, 64, 448, 235);

    logo = ScreenFrame::createLogo();
    ScreenLabels::unsqueeze (*titleLabel);
    ScreenLabels::unsqueeze (*guideLabel);
    continueButton->setEnabled (false);

    listModel = std::make_unique<KvListBoxModel> (*this, listBounds.getWidth());
    portList->setModel (listModel.get());
    portList->setRowHeight (rowHeight);

    setSize (971, 600);
    noticeLabel->setVisible (false);
}

MidiDeviceViewComponent::~MidiDeviceViewComponent() = default;

void MidiDeviceViewComponent::selectedRowsChanged (int row)
{
    const auto rows = firmwareManager->getConnectedMidiDevices();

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

std::vector<juce::String> MidiDeviceViewComponent::getRows()
{
    return firmwareManager->getConnectedMidiDevices();
}

void MidiDeviceViewComponent::update()
{
    auto rows = getRows();
    noticeLabel->setVisible (rows.empty());
    portList->updateContent();

    // The list box repaints a row only when its index or selection changes;
    // a port swapped for another at the same place would go on showing the
    // old name.
    if (rows != shownRows)
    {
        shownRows = std::move (rows);
        portList->repaint();
    }
}

void MidiDeviceViewComponent::prepareToShow()
{
    auto& state = *firmwareManager->pimpl;
    guideLabel->setText (guidePrefix + state.selectedInstrument + ".", juce::dontSendNotification);
    state.selectedMidiDevice = {};
    state.selectedVersion = {};

    // The list's deselection does not reach this screen, so a port chosen
    // on an earlier visit that was left through "Go Back" is still behind
    // "Continue", with no row highlighted. When the model has changed since,
    // that may be another model's own port, which this model's list leaves
    // out on purpose: keep the earlier choice only while the list offers it.
    const auto rows = getRows();

    if (selectedRow.isNotEmpty() && std::find (rows.begin(), rows.end(), selectedRow) == rows.end())
    {
        selectedRow = {};
        continueButton->setEnabled (false);
    }

    portList->deselectAllRows();
}

void MidiDeviceViewComponent::paint (juce::Graphics& g)
{
    ScreenFrame::paint (g, *this, logo.get(), { listBounds.expanded (10) });
}

void MidiDeviceViewComponent::resized()
{
    goBackButton->setBounds (575, 414, 168, 46);
    continueButton->setBounds (752, 414, 169, 46);
    titleLabel->setBounds (575, 50, 346, 160);
    guideLabel->setBounds (575, 246, 346, 80);
}

void MidiDeviceViewComponent::buttonClicked (juce::Button* button)
{
    if (button == goBackButton.get())
    {
        if (viewController != nullptr)
            viewController->goBack (1);
    }
    else if (button == continueButton.get())
    {
        auto& state = *firmwareManager->pimpl;
        state.selectedMidiDevice = selectedRow;

        // The model's name is also the name of its version screen.
        if (viewController != nullptr)
            viewController->showView (state.selectedInstrument);

        portList->selectRow (-1);
        continueButton->setEnabled (false);
        selectedRow = {};
    }
}

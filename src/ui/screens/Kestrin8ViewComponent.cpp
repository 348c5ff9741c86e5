/*
 * Shows the release choice for the Kestrin-8 with a layout of its own: a list of catalogue
 * versions, release notes, and Back and Load buttons. It borrows only the release-notes builder
 * from the shared version screen. Showing the screen records its component name as the selected
 * instrument and clears the list selection. Selecting a row records that version, reveals Load and
 * fetches the version's notes. Load moves to "ConfirmPanel" and Back drops one history entry; both
 * do nothing while viewController is null.
 */
#include "ui/screens/Kestrin8ViewComponent.h"

#include "engine/FirmwareManager.h"
#include "ui/ScreenLabels.h"
#include "ui/screens/VersionViewComponent.h"

namespace
{
    constexpr float titleSize = 26.0f;
    constexpr float captionSize = 22.0f;
    constexpr int rowHeight = 35;
    constexpr int listWidth = 120;
}

Kestrin8ViewComponent::Kestrin8ViewComponent (FirmwareManager* manager)
    : firmwareManager (manager)
{
    firmwareManager->addView (this);
    // This component name is also what prepareToShow records as the selected instrument.
    setName ("Kestrin-8");

    // Never given an image: it keeps the place of one and draws nothing.
    image = std::make_unique<juce::ImageComponent> ("new component");
    image->setBounds (24, 16, 90, 90);

    // No text colour of its own: the look and feel's label colour.
    title = ScreenLabels::make ("kestrin8 label", "KESTRIN-8", titleSize, 0, juce::Justification::centredLeft);
    versionCaption = ScreenLabels::make ("version label", "VERSION:", captionSize, ScreenLabels::captionColour,
                                         juce::Justification::centredLeft);
    firmwareListBox = std::make_unique<juce::ListBox> ("firmwareListBox", nullptr);
    releaseNotes = VersionViewComponent::makeReleaseNotes (lookAndFeel.pimpl->smallFont);
    notesCaption = ScreenLabels::make ("notes label", "RELEASE NOTES:", captionSize, ScreenLabels::captionColour,
                                       juce::Justification::centredLeft);
    backButton = ScreenLabels::makeButton ("new button", "BACK", this);
    loadButton = ScreenLabels::makeButton ("new button", "LOAD", this);

    // All eight are added as visible children in this order; none of them is placed until resized
    // runs.
    juce::Component* const children[] { image.get(), title.get(), versionCaption.get(), firmwareListBox.get(),
                                        releaseNotes.get(), notesCaption.get(), backButton.get(), loadButton.get() };

    for (auto* child : children)
        addAndMakeVisible (child);

    // Load stays hidden until a row that exists is selected.
    loadButton->setVisible (false);

    listModel = std::make_unique<KvListBoxModel> (*this, listWidth);
    firmwareListBox->setModel (listModel.get());
    firmwareListBox->setRowHeight (rowHeight);

    // The main component then gives it the window's full size.
    setSize (971, 466);
}

Kestrin8ViewComponent::~Kestrin8ViewComponent() = default;

std::vector<juce::String> Kestrin8ViewComponent::getRows()
{
    // Returns the manager's versions as they are, with no readiness check, unlike the start
    // screen's list.
    return firmwareManager->getVersions();
}

void Kestrin8ViewComponent::update()
{
    listModel->refresh (*firmwareListBox);
}

void Kestrin8ViewComponent::prepareToShow()
{
    auto& selections = *firmwareManager->pimpl;
    selections.selectedInstrument = getName();
    firmwareListBox->deselectAllRows();

    if (selections.selectedVersion.isEmpty())
        loadButton->setVisible (false);
}

void Kestrin8ViewComponent::selectedRowsChanged (int row)
{
    const auto versions = firmwareManager->getVersions();
    auto& selections = *firmwareManager->pimpl;

    // The list may report a row it counted before the catalogue shrank.
    if (! juce::isPositiveAndBelow (row, (int) versions.size()))
    {
        loadButton->setVisible (false);
        selections.selectedVersion = {};
        return;
    }

    loadButton->setVisible (true);
    // Recorded in the manager, where the confirm screen and the error screen read it.
    selections.selectedVersion = versions[(size_t) row];

    // Asked only now: the notes are those of the selected version.
    releaseNotes->setText (firmwareManager->getReleaseNotes());
}

void Kestrin8ViewComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (backgroundColour));
}

void Kestrin8ViewComponent::resized()
{
    const auto width = getWidth();
    // Everything below the captions follows the height. At 466 the list and notes are 286 tall,
    // Load sits at y 383 and Back at y 417, both at x 805 for a width of 971. The notes take the
    // width minus 350, which is 621 at that width.
    const auto listHeight = getHeight() - 180;

    title->setBounds (124, 16, 175, 90);
    versionCaption->setBounds (19, 121, 120, 24);
    firmwareListBox->setBounds (24, 155, listWidth, listHeight);
    releaseNotes->setBounds (174, 155, width - 350, listHeight);
    notesCaption->setBounds (169, 121, 180, 24);
    backButton->setBounds (width - 166, listHeight + 131, 150, 24);
    loadButton->setBounds (width - 166, listHeight + 97, 150, 24);
}

void Kestrin8ViewComponent::buttonClicked (juce::Button* button)
{
    // Without a navigation object, neither button has anywhere to go, so the click is ignored.
    if (viewController == nullptr)
        return;

    if (button == backButton.get())
        viewController->goBack (1);
    else if (button == loadButton.get())
        viewController->showView ("ConfirmPanel");
}

View::KeyRoles Kestrin8ViewComponent::getKeyRoles()
{
    KeyRoles roles;
    roles.list = firmwareListBox.get();
    // The list takes the first focus while it has rows. Return or a double-click presses Load, and
    // Escape presses Back.
    roles.forward = loadButton.get();
    roles.back = backButton.get();
    return roles;
}

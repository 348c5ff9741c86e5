/*
 * Builds and runs one instrument model's version-choice screen. The constructor makes the
 * children, adds them in the Layout's order, and attaches a KvListBoxModel that takes this screen
 * as its delegate. getRows feeds the list from the manager's versions. Choosing a valid row writes
 * the version into the manager's selection state, enables Continue and shows that version's notes.
 * prepareToShow resets that state and the controls for a fresh showing, and the buttons act only
 * once viewController is set.
 */
#include "ui/screens/VersionViewComponent.h"

#include "engine/FirmwareManager.h"
#include "ui/ScreenFrame.h"
#include "ui/ScreenLabels.h"

namespace
{
    // The list and the notes each sit on a panel of the frame.
    const juce::Rectangle<int> listPanel { 50, 83, 166, 377 };
    const juce::Rectangle<int> notesPanel { 226, 83, 313, 377 };

    // The list sits 10 pixels inside its panel's left edge; its width, 146, is also passed to the
    // model.
    const juce::Rectangle<int> listBounds { 60, 94, 146, 349 };

    constexpr float captionSize = 18.0f;
    constexpr float titleSize = 48.0f;
    constexpr float guideSize = 26.0f;
}

VersionViewComponent::VersionViewComponent (FirmwareManager* manager, Layout layoutToUse)
    : firmwareManager (manager),
      layout (std::move (layoutToUse))
{
    // firmwareManager is dereferenced here and in the list callbacks, so it must not be null.
    firmwareManager->addView (this);
    // prepareToShow reads this name back as the selected instrument.
    setName (layout.modelName);

    versionCaption = ScreenLabels::make (layout.versionCaptionName, "Version", captionSize, ScreenLabels::titleColour);

    // Created without a model, which is attached at the end once it exists.
    firmwareListBox = std::make_unique<juce::ListBox> ("firmwareListBox", nullptr);
    firmwareListBox->setBounds (listBounds);

    // lookAndFeel is declared before the children, so it is already constructed when its font is
    // read here.
    releaseNotes = makeReleaseNotes (lookAndFeel.pimpl->smallFont);

    notesCaption = ScreenLabels::make (layout.notesCaptionName, "Release Notes", captionSize, ScreenLabels::titleColour);
    // Go Back's component name is "new button", the same as Continue's default nextName.
    goBackButton = ScreenLabels::makeButton ("new button", "Go Back", this);
    continueButton = ScreenLabels::makeButton (layout.nextName, "Continue", this);
    title = ScreenLabels::make (layout.titleName, layout.titleText, titleSize, ScreenLabels::titleColour);
    guide = ScreenLabels::make ("guide", "Please select the firmware version to perform the update with.",
                                guideSize, ScreenLabels::explanationColour);

    // Only layout.order decides which children are added and in what order; each later child is
    // added above the earlier ones, and a child left out of the order is never shown.
    const auto childFor = [this] (Child child) -> juce::Component&
    {
        switch (child)
        {
            case Child::versionCaption: return *versionCaption;
            case Child::list:           return *firmwareListBox;
            case Child::releaseNotes:   return *releaseNotes;
            case Child::notesCaption:   return *notesCaption;
            case Child::goBack:         return *goBackButton;
            case Child::next:           return *continueButton;
            case Child::title:          return *title;
            case Child::guide:          return *guide;
        }

        // Reached only for a value outside the enum: it asserts in debug builds, then falls back
        // to the guide.
        jassertfalse;
        return *guide;
    };

    for (auto child : layout.order)
        addAndMakeVisible (childFor (child));

    logo = ScreenFrame::createLogo();

    if (layout.unsqueezeTitleAndGuide)
    {
        ScreenLabels::unsqueeze (*title);
        ScreenLabels::unsqueeze (*guide);
    }

    // Only a valid row selection turns it on.
    continueButton->setEnabled (false);

    listModel = std::make_unique<KvListBoxModel> (*this, listBounds.getWidth());
    firmwareListBox->setRowHeight (rowHeight);
    firmwareListBox->setModel (listModel.get());

    setSize (971, 600);
}

VersionViewComponent::~VersionViewComponent() = default;

std::unique_ptr<juce::TextEditor> VersionViewComponent::makeReleaseNotes (const juce::Font& font)
{
    auto editor = std::make_unique<juce::TextEditor> ("release notes");
    // The second argument turns on word wrap, so long note lines wrap instead of scrolling
    // sideways.
    editor->setMultiLine (true, true);
    editor->setReadOnly (true);
    editor->setScrollbarsShown (true);
    editor->setCaretVisible (false);
    editor->setPopupMenuEnabled (true);
    editor->setText ({});
    editor->setFont (font);

    // Read only and without a caret, it would be a Tab stop that shows
    // nothing; the notes follow the list's selection, which the keyboard moves.
    editor->setWantsKeyboardFocus (false);
    return editor;
}

std::vector<juce::String> VersionViewComponent::getRows()
{
    // Each call asks the manager again, so the rows follow whatever versions it holds at that
    // moment.
    return firmwareManager->getVersions();
}

void VersionViewComponent::update()
{
    listModel->refresh (*firmwareListBox);
}

void VersionViewComponent::prepareToShow()
{
    auto& selections = *firmwareManager->pimpl;
    selections.selectedInstrument = getName();
    selections.selectedVersion = {};

    // If deselecting reaches selectedRowsChanged with -1, that also disables Continue. The
    // explicit resets below keep the end state the same either way.
    firmwareListBox->deselectAllRows();
    continueButton->setEnabled (false);
    showNotes (placeholderText, placeholderColour);
}

void VersionViewComponent::selectedRowsChanged (int row)
{
    // Fetches the versions afresh instead of relying on what the list counted.
    const auto versions = firmwareManager->getVersions();
    auto& selections = *firmwareManager->pimpl;

    // The list may report a row it counted before the catalogue shrank.
    if (! juce::isPositiveAndBelow (row, (int) versions.size()))
    {
        // Out of range, including -1 for no selection: Continue goes off and the version is
        // cleared, but the notes keep what they showed.
        continueButton->setEnabled (false);
        selections.selectedVersion = {};
        return;
    }

    continueButton->setEnabled (true);
    // For example, with versions {"2.1.0", "2.0.0"} and row 1, the selected version becomes
    // "2.0.0".
    selections.selectedVersion = versions[(size_t) row];

    // Asked only now: the notes are those of the selected version.
    showNotes (firmwareManager->getReleaseNotes(), notesColour);
}

void VersionViewComponent::showNotes (const juce::String& text, juce::uint32 colour)
{
    // The true flag also makes this colour the current one, so the text set next takes it. The
    // placeholder's 0x80 alpha draws it half transparent.
    releaseNotes->applyColourToAllText (juce::Colour (colour), true);
    releaseNotes->setText (text);
}

void VersionViewComponent::paint (juce::Graphics& g)
{
    ScreenFrame::paint (g, *this, logo.get(), { listPanel, notesPanel });
}

void VersionViewComponent::resized()
{
    // Only Continue and the guide follow the width. At 971, Continue sits at x 753, ending 49
    // pixels from the right, and the guide is 394 wide.
    const auto width = getWidth();

    // The two captions and the title take their bounds from the Layout; the rest are fixed here.
    versionCaption->setBounds (layout.versionCaptionBounds);
    releaseNotes->setBounds (246, 91, 273, 349);
    notesCaption->setBounds (layout.notesCaptionBounds);
    goBackButton->setBounds (575, 414, 168, 46);
    continueButton->setBounds (width - 218, 414, 169, 46);
    title->setBounds (layout.titleBounds);
    guide->setBounds (575, 166, width - 577, 65);
}

void VersionViewComponent::buttonClicked (juce::Button* button)
{
    // Until a controller is set, both buttons do nothing.
    if (viewController == nullptr)
        return;

    if (button == goBackButton.get())
        viewController->goBack (1);
    else if (button == continueButton.get())
        viewController->showView ("ConfirmPanel");
}

View::KeyRoles VersionViewComponent::getKeyRoles()
{
    KeyRoles roles;
    roles.list = firmwareListBox.get();
    roles.forward = continueButton.get();
    roles.back = goBackButton.get();
    return roles;
}

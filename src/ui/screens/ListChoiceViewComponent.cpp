/*
 * Builds the common list-choice screen from a Layout. It registers with the coordinator and
 * creates the guide, list, buttons and title, with guideFirst deciding where the guide falls among
 * the children. It gives the list a KvListBoxModel that has this screen as its delegate. A
 * selection from the list sets selectedRow and enables "Continue". Pressing "Continue" hands the
 * row to the subclass's continueWith and then clears the choice. update redraws the list from the
 * layout's rows query, and prepareToShow only clears the highlight.
 */
#include "ui/screens/ListChoiceViewComponent.h"

#include "engine/FirmwareManager.h"
#include "ui/ScreenFrame.h"
#include "ui/ScreenLabels.h"

namespace
{
    const char* const listName = "new component";
    const char* const continueName = "okay button";

    const char* const goBackText = "Go Back";
    const char* const continueText = "Continue";

    constexpr float titleSize = 53.0f;
    constexpr float guideSize = 26.0f;

    const juce::Rectangle<int> goBackBounds { 575, 414, 168, 46 };
}

ListChoiceViewComponent::ListChoiceViewComponent (FirmwareManager* manager, Layout layoutToUse)
    : firmwareManager (manager),
      layout (std::move (layoutToUse))
{
    firmwareManager->addView (this);
    setName (layout.screenName);

    // The guide is made before either addAndMakeVisible branch, so guideFirst only changes the
    // order of the children, never whether the guide exists.
    guideLabel = ScreenLabels::make (layout.guideName, layout.guideText, guideSize, ScreenLabels::explanationColour);

    if (layout.guideFirst)
        addAndMakeVisible (*guideLabel);

    list = std::make_unique<juce::ListBox> (listName);
    addAndMakeVisible (*list);
    list->setBounds (listBounds);

    goBackButton = ScreenLabels::makeButton (layout.goBackName, goBackText, this);
    addAndMakeVisible (*goBackButton);

    continueButton = ScreenLabels::makeButton (continueName, continueText, this);
    addAndMakeVisible (*continueButton);

    titleLabel = ScreenLabels::make (layout.titleName, layout.titleText, titleSize, ScreenLabels::titleColour);
    addAndMakeVisible (*titleLabel);

    if (! layout.guideFirst)
        addAndMakeVisible (*guideLabel);

    logo = ScreenFrame::createLogo();
    ScreenLabels::unsqueeze (*titleLabel);
    ScreenLabels::unsqueeze (*guideLabel);
    // Nothing is chosen yet, so "Continue" stays off until selectedRowsChanged reports a row that
    // exists.
    continueButton->setEnabled (false);

    // The model gets the list's width, 469 from listBounds, to lay out its rows.
    listModel = std::make_unique<KvListBoxModel> (*this, listBounds.getWidth());
    list->setModel (listModel.get());
    list->setRowHeight (rowHeight);

    // The size is fixed, and resized places every control at a fixed rectangle within it.
    setSize (971, 600);
}

ListChoiceViewComponent::~ListChoiceViewComponent() = default;

void ListChoiceViewComponent::selectedRowsChanged (int row)
{
    // The rows are asked for again, so the index is checked against the coordinator's current
    // list.
    const auto rows = getRows();

    // A row of -1 (no selection), or an index past the end such as 3 with three rows, clears the
    // choice and turns "Continue" off.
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

std::vector<juce::String> ListChoiceViewComponent::getRows()
{
    // Calls the layout's member-function pointer on the coordinator.
    return (firmwareManager->*layout.rows)();
}

void ListChoiceViewComponent::update()
{
    listModel->refresh (*list);
}

void ListChoiceViewComponent::prepareToShow()
{
    list->deselectAllRows();
}

void ListChoiceViewComponent::paint (juce::Graphics& g)
{
    // The panel behind the list reaches 10 px past it on each side, giving {50, 50, 489, 410}.
    ScreenFrame::paint (g, *this, logo.get(), { listBounds.expanded (10) });
}

void ListChoiceViewComponent::resized()
{
    goBackButton->setBounds (goBackBounds);
    continueButton->setBounds (layout.continueBounds);
    titleLabel->setBounds (layout.titleBounds);
    guideLabel->setBounds (layout.guideBounds);
}

void ListChoiceViewComponent::buttonClicked (juce::Button* button)
{
    if (button == goBackButton.get())
    {
        // Without a view controller, "Go Back" does nothing.
        if (viewController != nullptr)
            viewController->goBack (1);
    }
    else if (button == continueButton.get())
    {
        // The row is handed on before it is cleared, so a later visit to this screen starts with
        // nothing chosen.
        continueWith (selectedRow);

        list->selectRow (-1);
        continueButton->setEnabled (false);
        selectedRow = {};
    }
}

View::KeyRoles ListChoiceViewComponent::getKeyRoles()
{
    KeyRoles roles;
    roles.list = list.get();
    roles.forward = continueButton.get();
    roles.back = goBackButton.get();
    return roles;
}

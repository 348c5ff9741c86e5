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

/** A choice from a list: the list on its panel, a title and a guide beside
    it, "Go Back" and "Continue" under them. "Continue" is enabled by the
    selection of a listed row and carries that row on.

    The instrument and port screens are this one design; they differ in their
    rows, in the details their Layout gives (names, texts, a few bounds, where
    the guide stands among the children), in what "Continue" does with the
    chosen row and in what they clear before they are shown; the port screen
    adds a notice for an empty list. */
class ListChoiceViewComponent : public KvListBoxModelDelegate,
                                public View,
                                public juce::Button::Listener
{
public:
    /** A query of the coordinator that gives a list's rows. */
    using RowsQuery = std::vector<juce::String> (FirmwareManager::*)() const;

    /** What one screen makes of the common design. */
    struct Layout
    {
        juce::String screenName;              //< the component name, the key of showView()

        /** Asked afresh whenever the rows are needed. A query rather than an
            override: the list asks for its rows while the base is built. */
        RowsQuery rows = nullptr;

        juce::String titleName;
        juce::String titleText;
        juce::Rectangle<int> titleBounds;

        juce::String guideName;
        juce::String guideText;
        juce::Rectangle<int> guideBounds;

        juce::String goBackName;
        juce::Rectangle<int> continueBounds;

        /** The guide is the first child, before the list; otherwise it
            follows the title. */
        bool guideFirst = false;
    };

    ~ListChoiceViewComponent() override;

    /** Enables "Continue" for a row that exists, disables it otherwise. */
    void selectedRowsChanged (int row) override;

    /** The layout's query. */
    std::vector<juce::String> getRows() override;

    /** Refreshes the list. */
    void update() override;

    /** Clears the list's highlight. The deselection does not reach this
        screen, so "Continue" keeps its state and its row. */
    void prepareToShow() override;

    /** The list, "Continue", and "Go Back" for Escape. */
    KeyRoles getKeyRoles() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** "Go Back" goes one step back; "Continue" goes on with the chosen row
        and leaves the screen with nothing chosen. */
    void buttonClicked (juce::Button*) override;

    FirmwareManager* firmwareManager = nullptr;
    ViewController* viewController = nullptr;
    std::unique_ptr<KvListBoxModel> listModel;

    /** The text of the selected row; "" when none. */
    juce::String selectedRow;
    UpdaterLookAndFeel lookAndFeel;

    std::unique_ptr<juce::Label> guideLabel;
    std::unique_ptr<juce::ListBox> list;
    std::unique_ptr<juce::TextButton> goBackButton;
    std::unique_ptr<juce::TextButton> continueButton;
    std::unique_ptr<juce::Label> titleLabel;
    std::unique_ptr<juce::Drawable> logo;

    static constexpr int rowHeight = 35;
    static inline const juce::Rectangle<int> listBounds { 60, 60, 469, 390 };

protected:
    ListChoiceViewComponent (FirmwareManager* manager, Layout layout);

    /** Stores the chosen row on the coordinator and shows the next screen. */
    virtual void continueWith (const juce::String& row) = 0;

    /** The rows the list showed at the last update. */
    const std::vector<juce::String>& getShownRows() const noexcept { return listModel->pimpl->shownRows; }

private:
    const Layout layout;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ListChoiceViewComponent)
};

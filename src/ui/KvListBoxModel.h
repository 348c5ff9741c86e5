#pragma once

#include "ui/KvListBoxModelDelegate.h"
#include "ui/UpdaterLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** Draws a screen's rows in the application's style and passes row
    selections on to the screen. Caches nothing: the rows are asked for on
    every count and every paint, so a list always shows the engine's view. */
class KvListBoxModel : public juce::ListBoxModel
{
public:
    /** The width is accepted for the screens' sake and not used. */
    KvListBoxModel (KvListBoxModelDelegate& delegate, int width);
    ~KvListBoxModel() override;

    int getNumRows() override;
    void paintListBoxItem (int rowNumber, juce::Graphics&, int width, int height, bool rowIsSelected) override;
    void selectedRowsChanged (int lastRowSelected) override;

    /** Return on a selected row and a double-click on a row choose it. */
    void returnKeyPressed (int lastRowSelected) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;

    /** Called with the row chosen by Return or a double-click; may be empty. */
    std::function<void (int row)> onRowChosen;

    /** Brings the list up to date with the delegate's rows and returns them.
        The list box repaints a row only when its index or selection changes,
        so a row replaced by another at the same place would go on showing
        its old text: the list is repainted whenever the rows differ from
        the last refresh. */
    const std::vector<juce::String>& refresh (juce::ListBox& list);

    /** The highlight behind a selected row, 30 pixels high whatever the row height. */
    static constexpr juce::uint32 highlightColour = 0xff6d6d6d;

    class Pimpl;
    std::unique_ptr<Pimpl> pimpl;

private:
    JUCE_DECLARE_NON_COPYABLE (KvListBoxModel)
};

class KvListBoxModel::Pimpl
{
public:
    explicit Pimpl (KvListBoxModelDelegate& d) : delegate (d) {}

    KvListBoxModelDelegate& delegate;
    UpdaterLookAndFeel lookAndFeel;

    /** The rows at the last refresh. */
    std::vector<juce::String> shownRows;
};

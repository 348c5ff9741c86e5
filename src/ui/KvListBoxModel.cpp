/*
 * Adapts a delegate's string rows to a JUCE list box. Counting and painting ask the delegate every
 * time, and refresh keeps a copy only to spot changes. Selections go to the delegate, while Return
 * or a double-click go to onRowChosen.
 */
#include "ui/KvListBoxModel.h"

KvListBoxModel::KvListBoxModel (KvListBoxModelDelegate& delegate, int)
    : pimpl (std::make_unique<Pimpl> (delegate))
{
}

KvListBoxModel::~KvListBoxModel() = default;

int KvListBoxModel::getNumRows()
{
    return (int) pimpl->delegate.getRows().size();
}

void KvListBoxModel::paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int, bool rowIsSelected)
{
    const auto rows = pimpl->delegate.getRows();

    // The list box also paints the empty slots below the last row, and the
    // rows may have shrunk since it counted them.
    if (rowNumber < 0 || rowNumber >= (int) rows.size())
        return;

    // Fonts and row text colours are read straight from this model's own look-and-feel internals.
    auto& look = *pimpl->lookAndFeel.pimpl;

    if (rowIsSelected)
    {
        g.setColour (juce::Colour (highlightColour));
        // The highlight and the text box are both 30 pixels high. Text starts 12 pixels in and
        // ends in an ellipsis when it does not fit.
        g.fillRoundedRectangle (0.0f, 0.0f, (float) width, 30.0f, 5.0f);
    }

    g.setFont (look.bodyFont);
    g.setColour (rowIsSelected ? look.selectedRowTextColour : look.rowTextColour);
    g.drawText (rows[(size_t) rowNumber], 12, 0, width, 30, juce::Justification::centredLeft, true);
}

const std::vector<juce::String>& KvListBoxModel::refresh (juce::ListBox& list)
{
    auto rows = pimpl->delegate.getRows();
    // The row count is updated even when the rows are unchanged; the comparison below only decides
    // the extra repaint.
    list.updateContent();

    if (rows != pimpl->shownRows)
    {
        pimpl->shownRows = std::move (rows);
        list.repaint();
    }

    return pimpl->shownRows;
}

void KvListBoxModel::selectedRowsChanged (int lastRowSelected)
{
    // The list reports -1 when nothing is selected, and that is not passed on.
    if (lastRowSelected >= 0)
        pimpl->delegate.selectedRowsChanged (lastRowSelected);
}

void KvListBoxModel::returnKeyPressed (int lastRowSelected)
{
    if (onRowChosen != nullptr && lastRowSelected >= 0)
        onRowChosen (lastRowSelected);
}

void KvListBoxModel::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    if (onRowChosen != nullptr && row >= 0)
        onRowChosen (row);
}

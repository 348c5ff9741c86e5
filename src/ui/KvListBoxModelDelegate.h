#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** What a list screen gives its list: the rows, asked afresh every time, and
    what it is told when the user selects one. */
class KvListBoxModelDelegate
{
public:
    virtual ~KvListBoxModelDelegate() = default;

    /** A row (0 or more) was selected; deselections are not passed on. */
    virtual void selectedRowsChanged (int row) = 0;

    virtual std::vector<juce::String> getRows() = 0;
};

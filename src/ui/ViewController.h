#pragma once

#include <juce_core/juce_core.h>

/** What a screen may ask of the navigation. */
class ViewController
{
public:
    virtual ~ViewController() = default;

    /** Shows the screen of that component name; an unknown name resets the wizard. */
    virtual void showView (juce::String name) = 0;

    /** Drops that many entries of the history and shows the last one left. */
    virtual void goBack (int count) = 0;
};

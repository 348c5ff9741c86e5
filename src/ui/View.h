#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A screen of the wizard. */
class View : public juce::Component
{
public:
    /** Called on the message thread just before the screen is made visible. */
    virtual void prepareToShow() = 0;

    /** Called every 100 ms while the screen is visible and registered with the coordinator. */
    virtual void update() {}
};

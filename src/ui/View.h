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

    /** The controls that the keyboard reaches by their role, as they are at
        the moment of asking (a screen may show one forward button or
        another). Any of them may be null. */
    struct KeyRoles
    {
        juce::ListBox* list = nullptr;      //< takes the first focus while it has rows
        juce::Button* forward = nullptr;    //< what Return or a double-click on a row presses
        juce::Button* back = nullptr;       //< what Escape presses
        juce::Button* first = nullptr;      //< takes the first focus in place of the list and the forward button
        bool noFirstFocus = false;          //< the screen gives no control the focus when shown
    };

    virtual KeyRoles getKeyRoles() { return {}; }
};

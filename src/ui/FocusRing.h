#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The ring drawn around the control that has the keyboard focus, so that a
    keyboard user sees where Return, space and the arrows will act.

    Desktop dialogs show it only while the keyboard is in use: a key press
    shows it, a mouse press hides it until the next key. That state is one
    for the whole process (one user, one keyboard and mouse).

    A child of one screen, above the screen's widgets, never taking a click;
    it follows the focused control whenever it is told to (follow()). */
class FocusRing : public juce::Component
{
public:
    /** The ring's colour in the look and feel's colour table. */
    enum ColourIds { ringColourId = 0x7f0f0c01 };

    /** How far the ring stands outside the control, and its width. */
    static constexpr int gap = 4;
    static constexpr float thickness = 3.0f;
    static constexpr float corner = 10.0f;

    FocusRing();

    /** Places the ring around the focused control when it is on this ring's
        screen and the keyboard is in use; hides it otherwise. */
    void follow();

    /** Whether the keyboard is in use (set by key presses, cleared by mouse presses). */
    static bool isKeyboardInUse() noexcept;
    static void setKeyboardInUse (bool inUse) noexcept;

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE (FocusRing)
};

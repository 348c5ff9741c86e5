#pragma once

#include "ui/FocusRing.h"
#include "ui/View.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** What the keyboard and the mouse may do on one screen, the way desktop
    dialogs work:
    - when the screen is shown, the focus goes to its list while the list
      has rows, otherwise to the button that moves forward, unless the
      screen names another first control (or none);
    - Tab and Shift+Tab go through the visible, enabled controls in reading
      order, and stay on the screen;
    - Return or a double-click on a row chooses it and presses the forward
      button, where that button can be pressed;
    - Return and space press the focused button; Escape presses the screen's
      way back, where it has one;
    - the focused control carries a FocusRing while the keyboard is in use.

    It also keeps a double-click from acting twice: a screen shown by the
    first click of a double-click takes no clicks until that gesture is
    over, so the second click never lands on it. The gesture is over at the
    first press that the toolkit does not count as a continuation, or once
    the double-click time since its last press has passed.

    Made for a screen once; the screen must outlive it. */
class ScreenInput : private juce::KeyListener,
                    private juce::FocusChangeListener,
                    private juce::MouseListener,
                    private juce::Timer
{
public:
    explicit ScreenInput (View& screen);
    ~ScreenInput() override;

    /** To be called once the screen is visible: gives the first focus and,
        when a mouse press came just before the change to it began, keeps
        clicks off the screen until that gesture is over. */
    void shown (juce::Time changeBegan);

    /** The control that takes the focus when the screen is shown, or null. */
    static juce::Component* firstFocusOf (View& screen);

    bool isFor (const juce::Component& c) const noexcept { return &c == &screen; }

    /** Whether the screen takes no clicks for the moment. */
    bool isHoldingClicks() const noexcept { return holdingClicks; }

    FocusRing ring;

    /** Time given after the double-click time before clicks come back on
        their own: the press that would continue a gesture may be handled
        a little after it was made. */
    static constexpr int clickHoldMarginMs = 250;

private:
    bool keyPressed (const juce::KeyPress&, juce::Component*) override;
    void globalFocusChanged (juce::Component*) override;
    void mouseDown (const juce::MouseEvent&) override;
    void timerCallback() override;

    void focusFirst();
    void chooseRow (int row);
    void releaseClicks();
    void moveFocus (bool forwards);
    void listenToKeysOf (juce::Component&);

    static bool canPress (juce::Button*);

    View& screen;

    // The first focus went elsewhere because the list had no rows yet: it
    // moves to the list once rows come, unless the user has acted since.
    bool listFocusPending = false;

    bool holdingClicks = false;
    juce::Time clicksBackAt;

    JUCE_DECLARE_NON_COPYABLE (ScreenInput)
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Tells the window manager that a desktop window has one size only: its
    minimum and maximum size are both that size, so that the window can be
    neither resized nor maximised.

    JUCE 7.0.5 on X11 writes equal minimum and maximum sizes for a window
    that is not resizable, but replaces them at once, whenever it sets the
    native window's bounds, with the position and size alone, which leave a
    window manager free to resize it. It sets the bounds on every move or
    resize of the window made in code and, without telling the component,
    at the first paint after each time it has dropped its drawing buffer
    (after three seconds without painting). So the limits are put into
    every size hint that JUCE writes for the window, and written once for
    each new native window (JUCE makes a new one when the window's style
    changes).

    Hints are only asked of the window manager, and one that is asked
    (by a user's key, a tool or a panel) to make the window fullscreen or
    maximised may do so all the same: the window then lies at the screen's
    corner without its title bar, the rest of the screen black. When the
    window manager holds the window in either state, it is asked to drop
    it, and the window is put back at its size where it was. A window
    manager that would not let go is given up on after a few tries, so
    that the two never take turns for ever; the screens keep their layout
    in the middle of a larger window.

    Elsewhere JUCE's own limits hold, and this does nothing. */
class FixedWindowSize : private juce::ComponentListener,
                        private juce::Timer
{
public:
    FixedWindowSize (juce::Component& window, int width, int height);
    ~FixedWindowSize() override;

    /** Tries to put the window back within one spell of this length, at most. */
    static constexpr int maxRestoresPerSpell = 3;
    static constexpr int restoreSpellMs = 10000;

    /** Time given to the window manager to record the state it has put
        the window in, after it has resized it. */
    static constexpr int settleMs = 100;

private:
    void componentParentHierarchyChanged (juce::Component&) override;
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void timerCallback() override;

    void followNativeWindow();

    /** Whether the window manager holds the window fullscreen or maximised. */
    bool isHeldLarge() const;

    /** Asks the window manager to let the window out of those states. */
    void askToLetGo() const;

    juce::Component& window;
    const int width, height;
    void* nativeWindow = nullptr;

    juce::Point<int> lastPlace;
    juce::Time spellBegan;
    int restoresInSpell = 0;

    JUCE_DECLARE_NON_COPYABLE (FixedWindowSize)
};

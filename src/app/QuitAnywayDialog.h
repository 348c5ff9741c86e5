#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Asked when the window is closed again while a quit waits for an
    instrument being written.

    The threat is twofold. A transfer that never ends (a port that never
    returns) must not leave a person without a way out, short of killing
    the process; and a way out that cuts a transfer short must never be
    taken by accident, so the default (Return, Escape, closing the dialog)
    is to keep updating, and the text says what quitting costs. */
class QuitAnywayDialog : public juce::AlertWindow
{
public:
    enum Choice { keepUpdating = 0, quitAnyway = 1 };

    static constexpr const char* keepUpdatingText = "Keep Updating";
    static constexpr const char* quitAnywayText = "Quit Anyway";

    /** Shows itself at once, modal, centred over the given window (or the
        screen); onQuitAnyway runs (on the message thread) only when "Quit
        Anyway" is pressed. */
    explicit QuitAnywayDialog (std::function<void()> onQuitAnyway, juce::Component* over = nullptr);
    ~QuitAnywayDialog() override;

    juce::Button* findButton (const juce::String& text) const;

private:
    JUCE_DECLARE_NON_COPYABLE (QuitAnywayDialog)
};

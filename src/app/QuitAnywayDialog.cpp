#include "app/QuitAnywayDialog.h"

QuitAnywayDialog::QuitAnywayDialog (std::function<void()> onQuitAnyway, juce::Component* over)
    // No icon: the library's warning sign is a large red mark run off the
    // dialog's corner and under its title, in none of the app's colours.
    : juce::AlertWindow ("Quit anyway?",
                         "An instrument is being updated. If you quit now, the instrument may be left "
                         "unusable until it is updated again.",
                         juce::MessageBoxIconType::NoIcon,
                         over)
{
    addButton (keepUpdatingText, keepUpdating, juce::KeyPress (juce::KeyPress::returnKey),
               juce::KeyPress (juce::KeyPress::escapeKey));
    addButton (quitAnywayText, quitAnyway);

    juce::Component::SafePointer<QuitAnywayDialog> self (this);

    enterModalState (true, juce::ModalCallbackFunction::create ([self, onQuitAnyway] (int result)
    {
        if (self != nullptr)
            self->setVisible (false);

        if (result == quitAnyway && onQuitAnyway)
            onQuitAnyway();
    }), false);
}

QuitAnywayDialog::~QuitAnywayDialog() = default;

juce::Button* QuitAnywayDialog::findButton (const juce::String& buttonText) const
{
    for (auto* child : getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == buttonText)
            return button;

    return nullptr;
}

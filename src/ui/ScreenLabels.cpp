/*
 * Factory helpers that give every screen's labels the same face, colours and read-only setup, and
 * build text buttons wired to a listener.
 */
#include "ui/ScreenLabels.h"

std::unique_ptr<juce::Label> ScreenLabels::make (const juce::String& componentName, const juce::String& text,
                                                 float size, juce::uint32 textColour,
                                                 juce::Justification justification)
{
    auto label = std::make_unique<juce::Label> (componentName, text);
    label->setFont (juce::Font ("NimbusSanL", size, juce::Font::plain));
    label->setJustificationType (justification);
    // Neither a single click nor a double-click starts editing.
    label->setEditable (false, false, false);

    // Zero is the marker for keeping the look-and-feel colour, so fully transparent black cannot
    // be requested this way.
    if (textColour != 0)
        label->setColour (juce::Label::textColourId, juce::Colour (textColour));

    label->setColour (juce::TextEditor::textColourId, juce::Colour (0xff000000));
    label->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    return label;
}

void ScreenLabels::unsqueeze (juce::Label& label)
{
    // A scale of 1 stops the text from being compressed sideways to fit, and the empty border lets
    // it start at the label's edge.
    label.setMinimumHorizontalScale (1.0f);
    label.setBorderSize ({ 0, 0, 0, 0 });
}

std::unique_ptr<juce::TextButton> ScreenLabels::makeButton (const juce::String& componentName, const juce::String& text,
                                                            juce::Button::Listener* listener)
{
    auto button = std::make_unique<juce::TextButton> (componentName);
    button->setButtonText (text);

    // A null listener leaves the button with none; the caller owns the returned button.
    if (listener != nullptr)
        button->addListener (listener);

    return button;
}

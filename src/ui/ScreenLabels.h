#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The text palette of the screens and the one way their labels and buttons
    are made, so that every screen sets them up alike. */
class ScreenLabels
{
public:
    ScreenLabels() = delete;

    /** Label text colours. */
    static constexpr juce::uint32 titleColour       = 0xfffefefe;  //< titles, captions, error captions and message
    static constexpr juce::uint32 explanationColour = 0xffa8a8a8;  //< explanations and values
    static constexpr juce::uint32 noticeColour      = 0xff848484;  //< a list is empty
    static constexpr juce::uint32 accentColour      = 0xffdc8f1e;  //< the error heading, the confirmed release
    static constexpr juce::uint32 warningColour     = 0xffc0c0c0;  //< the confirmation warning
    static constexpr juce::uint32 captionColour     = 0xff878080;  //< the Kestrin-8 screen's captions

    /** A read-only label in the embedded face at the given size; its editor
        (never shown, labels are not editable) is black on transparent. With
        textColour 0 the look and feel's label colour is kept. */
    static std::unique_ptr<juce::Label> make (const juce::String& componentName, const juce::String& text,
                                              float size, juce::uint32 textColour,
                                              juce::Justification justification = juce::Justification::topLeft);

    /** A label that is never squeezed sideways and has no border. */
    static void unsqueeze (juce::Label&);

    /** A text button with the screen as its listener. */
    static std::unique_ptr<juce::TextButton> makeButton (const juce::String& componentName, const juce::String& text,
                                                         juce::Button::Listener* listener);
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** What every wizard screen paints behind its widgets: the background, the
    logo, its panels, the product line and the version. The Kestrin-8 screen
    alone draws none of it. */
class ScreenFrame
{
public:
    ScreenFrame() = delete;

    static constexpr juce::uint32 backgroundColour = 0xff1e1e1e;
    static constexpr juce::uint32 panelColour      = 0xff454545;
    static constexpr float panelCorner = 5.0f;

    /** The logo made from the embedded image; null when it does not decode. */
    static std::unique_ptr<juce::Drawable> createLogo();

    /** The error screen's icon made from the embedded drawing; null when it does not parse. */
    static std::unique_ptr<juce::Drawable> createErrorIcon();

    /** The background and the logo (which may be null), before the panels. */
    static void paintBackground (juce::Graphics&, const juce::Component& screen, const juce::Drawable* logo);

    /** One rounded panel behind a list or a text box. */
    static void paintPanel (juce::Graphics&, juce::Rectangle<int> area);

    /** The version the footer shows: the application's, from the build. */
    static juce::String versionText() { return JUCE_APPLICATION_VERSION_STRING; }

    /** The product line and the version, after the panels. */
    static void paintTexts (juce::Graphics&, const juce::Component& screen);

    /** The whole frame with the given panels. */
    static void paint (juce::Graphics&, const juce::Component& screen, const juce::Drawable* logo,
                       std::initializer_list<juce::Rectangle<int>> panels);
};

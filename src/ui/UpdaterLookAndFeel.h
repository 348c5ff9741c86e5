#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The application's look: two embedded faces of one family, its colours,
    buttons, labels and a spinner in place of a progress bar.

    Building one makes it the process-wide default, so every widget of every
    screen is drawn through the most recently built instance. All instances
    are alike, so which one is the default does not change the appearance.
    The library only holds the default weakly: when it goes, the library's
    own look takes over for whatever is still drawn. */
class UpdaterLookAndFeel
{
public:
    UpdaterLookAndFeel();
    ~UpdaterLookAndFeel();

    class Pimpl;
    std::unique_ptr<Pimpl> pimpl;

private:
    JUCE_DECLARE_NON_COPYABLE (UpdaterLookAndFeel)
};

class UpdaterLookAndFeel::Pimpl : public juce::LookAndFeel_V4
{
public:
    Pimpl();
    ~Pimpl() override;

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    int getAlertWindowButtonHeight() override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowFont() override;
    void drawProgressBar (juce::Graphics&, juce::ProgressBar&, int width, int height,
                          double progress, const juce::String& textToShow) override;
    juce::Font getLabelFont (juce::Label&) override;

    juce::Colour selectedRowTextColour;
    juce::Colour rowTextColour;
    juce::Font smallFont;
    juce::Font bodyFont;
    juce::Font titleFont;
    juce::Typeface::Ptr regularTypeface;
    juce::Typeface::Ptr boldTypeface;

    /** Button fills and text colours. */
    static constexpr juce::uint32 buttonColour         = 0xff454545;
    static constexpr juce::uint32 buttonDownColour     = 0xff5f5f5f;
    static constexpr juce::uint32 buttonDisabledColour = 0xff2c2c2c;
    static constexpr juce::uint32 buttonTextColour     = 0xfffefefe;
    static constexpr juce::uint32 buttonTextDisabledColour = 0xff454545;

    /** The accent of the palette: the error heading, the confirmed release, the focus ring. */
    static constexpr juce::uint32 accentColour = 0xffdc8f1e;

private:
    JUCE_DECLARE_NON_COPYABLE (Pimpl)
};

/*
 * The application's look. The outer class only owns a Pimpl, which is the look and feel itself: it
 * loads two embedded faces, fills the colour table, builds three fonts and installs itself as the
 * default. Its overrides draw flat rounded buttons, a progress bar of eight spokes, alert windows
 * at fixed sizes and labels in the body font. List models read its fonts and row colours directly.
 */
#include "ui/UpdaterLookAndFeel.h"

#include "OrvikUiResources.h"
#include "ui/FocusRing.h"

#include <cmath>

UpdaterLookAndFeel::UpdaterLookAndFeel()
    : pimpl (std::make_unique<Pimpl>())
{
}

UpdaterLookAndFeel::~UpdaterLookAndFeel() = default;

//==============================================================================
UpdaterLookAndFeel::Pimpl::Pimpl()
{
    // Both faces come from embedded font data; getTypefaceForFont chooses between them by style
    // name.
    regularTypeface = juce::Typeface::createSystemTypefaceFor (OrvikUiResources::FreeSans_ttf,
                                                               (size_t) OrvikUiResources::FreeSans_ttfSize);
    boldTypeface = juce::Typeface::createSystemTypefaceFor (OrvikUiResources::FreeSansBold_ttf,
                                                            (size_t) OrvikUiResources::FreeSansBold_ttfSize);

    setColour (juce::ListBox::textColourId,            juce::Colour (0xffffffff));
    setColour (juce::ListBox::backgroundColourId,      juce::Colour (0xff454545));
    setColour (juce::AlertWindow::backgroundColourId,  juce::Colour (0xff000000));
    setColour (juce::AlertWindow::outlineColourId,     juce::Colour (0xff000000));
    setColour (juce::TextEditor::backgroundColourId,   juce::Colour (0xff454545));
    setColour (juce::TextEditor::outlineColourId,      juce::Colour (0xff454545));
    setColour (juce::TextEditor::textColourId,         juce::Colour (0xffc0c0c0));
    setColour (juce::TextButton::buttonColourId,       juce::Colour (0xff454545));
    setColour (juce::TextButton::textColourOnId,       juce::Colour (0xffa8a8a8));
    setColour (juce::TextButton::textColourOffId,      juce::Colour (0xff454545));
    setColour (juce::ComboBox::outlineColourId,        juce::Colour (0xff454545));
    setColour (juce::ScrollBar::thumbColourId,         juce::Colour (0xffffffff));

    // The keyboard focus in the accent of the text palette, which stands out
    // on the grey panels and buttons as on the background.
    setColour (FocusRing::ringColourId,                juce::Colour (accentColour));

    selectedRowTextColour = juce::Colour (0xffffffff);
    rowTextColour = juce::Colour (0xffffffff);

    // Every font is the regular face at a given height; 18, 26 and 28 give the small, body and
    // title fonts.
    auto regularAt = [this] (float height)
    {
        juce::Font font (regularTypeface);
        font.setTypefaceStyle ("Regular");
        font.setHeight (height);
        return font;
    };

    smallFont = regularAt (18.0f);
    bodyFont  = regularAt (26.0f);
    titleFont = regularAt (28.0f);

    // Each new Pimpl replaces the process-wide default, so the most recently built one serves
    // components without their own. Every list model builds one of its own.
    juce::LookAndFeel::setDefaultLookAndFeel (this);
}

UpdaterLookAndFeel::Pimpl::~Pimpl() = default;

juce::Typeface::Ptr UpdaterLookAndFeel::Pimpl::getTypefaceForFont (const juce::Font& font)
{
    const auto style = font.getTypefaceStyle();
    // Only the Heavy and Bold style names get the bold face; every other style name gets the
    // regular one.
    return style == "Heavy" || style == "Bold" ? boldTypeface : regularTypeface;
}

void UpdaterLookAndFeel::Pimpl::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                      bool, bool shouldDrawButtonAsDown)
{
    // isEnabled() is false when the button or any parent is disabled.
    const auto colour = shouldDrawButtonAsDown ? buttonDownColour
                      : ! button.isEnabled()   ? buttonDisabledColour
                                               : buttonColour;
    // Down takes precedence over disabled. The fill covers the whole button with 8-pixel corners.
    g.setColour (juce::Colour (colour));
    g.fillRoundedRectangle (button.getLocalBounds().toFloat(), 8.0f);
}

juce::Font UpdaterLookAndFeel::Pimpl::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // Half the button height, so a 40-pixel button gets 20-pixel text.
    return bodyFont.withHeight ((float) buttonHeight * 0.5f);
}

void UpdaterLookAndFeel::Pimpl::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // Uses the same font the getter returns, so text size follows the button's height.
    const auto font = getTextButtonFont (button, button.getHeight());
    g.setFont (font);
    g.setColour (juce::Colour (button.isEnabled() ? buttonTextColour : buttonTextDisabledColour));

    const auto width = button.getWidth();
    const auto height = button.getHeight();
    // Example: a 200×40 button gets a 20-pixel font, yIndent min (4, 12) = 4, cornerSize 20 and
    // fontHeight 12. Each side's indent is min (12, 2 + 20 / 2) = 12, so the text fits in 176×32
    // at (12, 4). A side connected to another button divides the corner by 4 instead, giving min
    // (12, 7) = 7.
    const auto yIndent = juce::jmin (4, juce::roundToInt ((float) height * 0.3f));
    const auto cornerSize = juce::jmin (width, height) / 2;
    const auto fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
    const auto leftIndent  = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const auto rightIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    const auto textWidth = width - leftIndent - rightIndent;

    // Text is drawn on at most two lines, and only when some width remains after the indents.
    if (textWidth > 0)
        g.drawFittedText (button.getButtonText(), leftIndent, yIndent, textWidth, height - 2 * yIndent,
                          juce::Justification::centred, 2);
}

// Alert windows use 32-pixel buttons, the title font for their titles and the body font for
// messages.
int UpdaterLookAndFeel::Pimpl::getAlertWindowButtonHeight()  { return 32; }
juce::Font UpdaterLookAndFeel::Pimpl::getAlertWindowTitleFont() { return titleFont; }
juce::Font UpdaterLookAndFeel::Pimpl::getAlertWindowFont()      { return bodyFont; }

void UpdaterLookAndFeel::Pimpl::drawProgressBar (juce::Graphics& g, juce::ProgressBar& bar, int width, int height,
                                                 double progress, const juce::String&)
{
    const auto base = bar.findColour (juce::ProgressBar::foregroundColourId);

    // Truncation toward zero: -0.1 still lights spoke 0, 1.0 (and the
    // library's -1 for "busy") lights none.
    const auto lit = (int) (progress * 8.0);
    const auto cx = (float) width * 0.5f;
    const auto cy = (float) height * 0.5f;

    // Example: progress 0.3 gives 2.4, which truncates to 2, so spoke 2 is lit.
    for (int i = 0; i < 8; ++i)
    {
        // Spoke i points i × 45 degrees clockwise from the right, because y grows downward; spoke
        // 2 points straight down. Each spoke runs from 20% to 45% of the width and height from the
        // centre, so a bar that is not square gets elliptical spacing.
        const auto angle = juce::MathConstants<float>::pi * 0.25f * (float) i;
        const auto c = std::cos (angle);
        const auto s = std::sin (angle);

        // The lit spoke is opaque and the others are half transparent, all in the bar's foreground
        // colour.
        g.setColour (base.withAlpha ((juce::uint8) (i == lit ? 0xff : 0x80)));
        g.drawLine (cx + (float) width * 0.2f * c, cy + (float) height * 0.2f * s,
                    cx + (float) width * 0.45f * c, cy + (float) height * 0.45f * s, 2.0f);
    }
}

juce::Font UpdaterLookAndFeel::Pimpl::getLabelFont (juce::Label& label)
{
    const auto own = label.getFont();
    // Only the label's style and height are kept; the body font replaces whatever face name the
    // label was given.
    return bodyFont.withTypefaceStyle (own.getTypefaceStyle()).withHeight (own.getHeight());
}

/*
 * Static painting shared by the screens. paint draws the background and logo, then the given
 * panels in order, then the two text lines on top of them. The create functions decode the
 * embedded images on every call and hand the caller a new drawable.
 */
#include "ui/ScreenFrame.h"

#include "OrvikUiResources.h"

std::unique_ptr<juce::Drawable> ScreenFrame::createLogo()
{
    return juce::Drawable::createFromImageData (OrvikUiResources::logo_png, (size_t) OrvikUiResources::logo_pngSize);
}

std::unique_ptr<juce::Drawable> ScreenFrame::createErrorIcon()
{
    return juce::Drawable::createFromImageData (OrvikUiResources::ErrorViewComponent_frown_svg,
                                                (size_t) OrvikUiResources::ErrorViewComponent_frown_svgSize);
}

void ScreenFrame::paintBackground (juce::Graphics& g, const juce::Component& screen, const juce::Drawable* logo)
{
    g.fillAll (juce::Colour (backgroundColour));

    // The logo is fitted, centred, into a 137×40 box placed 50 pixels from the left and 90 above
    // the bottom. At a height of 600 that box starts at y 510, level with the product line.
    if (logo != nullptr)
        logo->drawWithin (g, { 50.0f, (float) screen.getHeight() - 90.0f, 137.0f, 40.0f },
                          juce::RectanglePlacement::centred, 1.0f);
}

void ScreenFrame::paintPanel (juce::Graphics& g, juce::Rectangle<int> area)
{
    g.setColour (juce::Colour (panelColour));
    // Panels are drawn in the order given, so a later one covers an earlier one where they
    // overlap.
    g.fillRoundedRectangle (area.toFloat(), panelCorner);
}

void ScreenFrame::paintTexts (juce::Graphics& g, const juce::Component& screen)
{
    g.setFont (juce::Font ("NimbusSanL", 19.0f, juce::Font::plain));

    // The product line keeps its place whatever the height; the version follows the bottom edge.
    g.setColour (juce::Colour (0xfffefefe));
    g.drawText (TRANS ("Firmware Updater"), 209, 510, 180, 20, juce::Justification::topLeft, true);

    g.setColour (juce::Colour (0xffb6b5b3));
    // At a height of 600 the version sits at y 532, 22 pixels under the product line.
    g.drawText (versionText(), 209, screen.getHeight() - 68, 180, 20, juce::Justification::topLeft, true);
}

void ScreenFrame::paint (juce::Graphics& g, const juce::Component& screen, const juce::Drawable* logo,
                         std::initializer_list<juce::Rectangle<int>> panels)
{
    paintBackground (g, screen, logo);

    for (auto& panel : panels)
        paintPanel (g, panel);

    paintTexts (g, screen);
}

/*
 * Tests of UpdaterLookAndFeel that reach into its pimpl to check four things: which embedded
 * typeface a font style maps to, that building one installs it as JUCE's default look and feel,
 * how button text is coloured when the button or a parent is disabled, and that the two embedded
 * faces form one family. Each test builds its own look and feel. The button test renders a real
 * TextButton and scans the snapshot's pixels rather than asking the look and feel for colours.
 */
#include "ui/UpdaterLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
    // One font style string and whether the bold face, rather than the regular one, is expected
    // for it.
    struct StyleCase { const char* style; bool bold; };

    class TypefaceByStyle : public ::testing::TestWithParam<StyleCase> {};

    TEST_P (TypefaceByStyle, OnlyExactBoldOrHeavyPicksTheBoldFace)
    {
        UpdaterLookAndFeel lnf;
        // Both faces and getTypefaceForFont are reached on the pimpl, not on the outer object.
        auto& look = *lnf.pimpl;

        juce::Font font ("Any Family", 20.0f, juce::Font::plain);
        font.setTypefaceStyle (GetParam().style);

        const auto expected = GetParam().bold ? look.boldTypeface : look.regularTypeface;
        // Compares raw pointers, so the test passes only when the very same typeface object is
        // handed back.
        EXPECT_EQ (look.getTypefaceForFont (font).get(), expected.get());
    }

    // The match is expected to be exact and case-sensitive: "bold" and "Bold Italic" fall back to
    // the regular face, as does an empty style.
    INSTANTIATE_TEST_SUITE_P (Styles, TypefaceByStyle,
                              ::testing::Values (StyleCase { "Bold", true },
                                                 StyleCase { "Heavy", true },
                                                 StyleCase { "bold", false },
                                                 StyleCase { "Bold Italic", false },
                                                 StyleCase { "Regular", false },
                                                 StyleCase { "", false }));

    TEST (UpdaterLookAndFeel, BuildingOneMakesItTheDefault)
    {
        UpdaterLookAndFeel first;
        UpdaterLookAndFeel second;
        // Only the later of the two is expected as the default, and it is the second object's
        // pimpl, not the object itself, that must be installed.
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), second.pimpl.get());
    }

    /** A button's text is drawn in one colour, whatever the button's own
        colours say: near white while it and all its parents are enabled, the
        grey of an enabled button's fill otherwise. The text is brighter than
        the fill either way, so its brightest pixel (the inside of a stroke)
        is the text colour itself. */
    TEST (UpdaterLookAndFeel, ButtonTextIsGreyWhenTheButtonOrAParentIsDisabled)
    {
        struct Case { const char* what; bool buttonEnabled, parentEnabled; juce::uint32 text; };
        // The red textColourOffId set on the button below must lose to these: 0xfffefefe when
        // everything is enabled, 0xff454545 in both disabled cases.
        const Case cases[] { { "enabled", true, true, 0xfffefefe },
                             { "disabled", false, true, 0xff454545 },
                             { "parent disabled", true, false, 0xff454545 } };

        UpdaterLookAndFeel lnf;

        for (auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            juce::Component parent;
            juce::TextButton button ("okay button");
            button.setButtonText ("Continue");
            button.setColour (juce::TextButton::textColourOffId, juce::Colours::red);
            parent.setSize (200, 60);
            parent.addAndMakeVisible (button);
            button.setBounds (0, 0, 168, 46);
            button.setEnabled (c.buttonEnabled);
            // Disabling only the parent makes the button disabled in effect without touching its
            // own flag, which is the third case.
            parent.setEnabled (c.parentEnabled);

            const auto image = button.createComponentSnapshot (button.getLocalBounds(), true, 1.0f);
            juce::Colour brightest;
            int strokePixels = 0;

            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                {
                    const auto colour = image.getPixelAt (x, y);
                    // Starts from a default-constructed Colour and keeps whichever pixel is
                    // perceived brighter, so the result is the brightest pixel in the snapshot.
                    brightest = colour.getPerceivedBrightness() > brightest.getPerceivedBrightness() ? colour : brightest;
                    // Exact matches only. More than 20 are required, so a few antialiased edge
                    // pixels that happen to equal the colour cannot pass alone.
                    strokePixels += colour == juce::Colour (c.text) ? 1 : 0;
                }

            EXPECT_EQ (brightest, juce::Colour (c.text));
            EXPECT_GT (strokePixels, 20) << "the text's strokes are drawn in its colour";
        }
    }

    TEST (UpdaterLookAndFeel, EmbeddedFacesAreOneFamilyRegularAndBold)
    {
        UpdaterLookAndFeel lnf;
        ASSERT_NE (lnf.pimpl->regularTypeface, nullptr);
        ASSERT_NE (lnf.pimpl->boldTypeface, nullptr);
        // Same family name but different style strings: one family in a regular and a bold weight.
        EXPECT_EQ (lnf.pimpl->regularTypeface->getName(), lnf.pimpl->boldTypeface->getName());
        EXPECT_NE (lnf.pimpl->regularTypeface->getStyle(), lnf.pimpl->boldTypeface->getStyle());
    }
}

#include "ui/UpdaterLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
    struct StyleCase { const char* style; bool bold; };

    class TypefaceByStyle : public ::testing::TestWithParam<StyleCase> {};

    TEST_P (TypefaceByStyle, OnlyExactBoldOrHeavyPicksTheBoldFace)
    {
        UpdaterLookAndFeel lnf;
        auto& look = *lnf.pimpl;

        juce::Font font ("Any Family", 20.0f, juce::Font::plain);
        font.setTypefaceStyle (GetParam().style);

        const auto expected = GetParam().bold ? look.boldTypeface : look.regularTypeface;
        EXPECT_EQ (look.getTypefaceForFont (font).get(), expected.get());
    }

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
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), second.pimpl.get());
    }

    TEST (UpdaterLookAndFeel, EmbeddedFacesAreOneFamilyRegularAndBold)
    {
        UpdaterLookAndFeel lnf;
        ASSERT_NE (lnf.pimpl->regularTypeface, nullptr);
        ASSERT_NE (lnf.pimpl->boldTypeface, nullptr);
        EXPECT_EQ (lnf.pimpl->regularTypeface->getName(), lnf.pimpl->boldTypeface->getName());
        EXPECT_NE (lnf.pimpl->regularTypeface->getStyle(), lnf.pimpl->boldTypeface->getStyle());
    }
}

#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** The application's icon, built into the program at every size the
    desktop installs (the PNGs made from resources/icon/app-icon.svg), for
    the window's icon. */
class AppIcon
{
public:
    AppIcon() = delete;

    /** Every size, smallest first; each image square. */
    static std::vector<juce::Image> images();
};

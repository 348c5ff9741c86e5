/*
 * Loads every icon image built into the program, keeps only the resources that decode to a valid
 * image, and returns them sorted by width.
 */
#include "app/AppIcon.h"

#include "OrvikIconResources.h"

#include <algorithm>

std::vector<juce::Image> AppIcon::images()
{
    std::vector<juce::Image> icons;

    for (int i = 0; i < OrvikIconResources::namedResourceListSize; ++i)
    {
        int size = 0;

        if (const auto* data = OrvikIconResources::getNamedResource (OrvikIconResources::namedResourceList[i], size))
            if (auto image = juce::ImageFileFormat::loadFrom (data, (size_t) size); image.isValid())
                icons.push_back (image);
    }

    // Sorts by width alone, so "smallest first" relies on each image being square.
    std::sort (icons.begin(), icons.end(), [] (auto& a, auto& b) { return a.getWidth() < b.getWidth(); });
    return icons;
}

#pragma once

#include "ui/screens/VersionViewComponent.h"

/** The release choice of the Solvane: component name "Solvane". */
class SolvaneViewComponent : public VersionViewComponent
{
public:
    explicit SolvaneViewComponent (FirmwareManager* manager);
    ~SolvaneViewComponent() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SolvaneViewComponent)
};

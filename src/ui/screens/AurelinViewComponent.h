#pragma once

#include "ui/screens/VersionViewComponent.h"

/** The release choice of the Aurelin: component name "Aurelin". */
class AurelinViewComponent : public VersionViewComponent
{
public:
    explicit AurelinViewComponent (FirmwareManager* manager);
    ~AurelinViewComponent() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AurelinViewComponent)
};

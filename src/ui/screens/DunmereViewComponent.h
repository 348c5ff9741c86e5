#pragma once

#include "ui/screens/VersionViewComponent.h"

/** The release choice of the Dunmere: component name "Dunmere". Its children
    come in an order of their own, some with other names and bounds, and its
    title and guide keep the library's label border and squeeze. */
class DunmereViewComponent : public VersionViewComponent
{
public:
    explicit DunmereViewComponent (FirmwareManager* manager);
    ~DunmereViewComponent() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DunmereViewComponent)
};

/*
 * Gives the shared version-choice screen a Layout that sets only the Solvane's model name and
 * title; every other detail keeps its default.
 */
#include "ui/screens/SolvaneViewComponent.h"

namespace
{
    VersionViewComponent::Layout solvaneLayout()
    {
        VersionViewComponent::Layout layout;
        layout.modelName = "Solvane";
        layout.titleText = "Solvane updater";
        return layout;
    }
}

SolvaneViewComponent::SolvaneViewComponent (FirmwareManager* manager)
    : VersionViewComponent (manager, solvaneLayout())
{
}

SolvaneViewComponent::~SolvaneViewComponent() = default;

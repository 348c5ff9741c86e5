/*
 * Builds the Aurelin release screen from the shared version screen, setting only its model name
 * and title text and leaving every other layout field at its default.
 */
#include "ui/screens/AurelinViewComponent.h"

namespace
{
    VersionViewComponent::Layout aurelinLayout()
    {
        VersionViewComponent::Layout layout;
        layout.modelName = "Aurelin";
        layout.titleText = "Aurelin updater";
        return layout;
    }
}

AurelinViewComponent::AurelinViewComponent (FirmwareManager* manager)
    : VersionViewComponent (manager, aurelinLayout())
{
}

AurelinViewComponent::~AurelinViewComponent() = default;

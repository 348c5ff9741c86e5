/*
 * Builds the Dunmere release screen from the shared version screen with a layout of its own. The
 * title, notes caption, next button and version caption get other names. The title and both
 * captions get fixed bounds. The title and guide are not unsqueezed, and the children come in an
 * order of their own.
 */
#include "ui/screens/DunmereViewComponent.h"

namespace
{
    VersionViewComponent::Layout dunmereLayout()
    {
        using Child = VersionViewComponent::Child;

        VersionViewComponent::Layout layout;
        layout.modelName = "Dunmere";
        layout.titleText = "Dunmere updater";

        layout.titleName = "new label";
        layout.notesCaptionName = "";
        layout.nextName = "Continue";
        layout.versionCaptionName = "new label";

        layout.titleBounds = { 575, 50, 390, 54 };
        layout.notesCaptionBounds = { 221, 54, 160, 24 };
        layout.versionCaptionBounds = { 45, 53, 100, 24 };

        layout.unsqueezeTitleAndGuide = false;

        layout.order = { Child::releaseNotes, Child::title, Child::notesCaption, Child::list,
                         Child::goBack, Child::next, Child::versionCaption, Child::guide };
        return layout;
    }
}

DunmereViewComponent::DunmereViewComponent (FirmwareManager* manager)
    : VersionViewComponent (manager, dunmereLayout())
{
}

DunmereViewComponent::~DunmereViewComponent() = default;

#include "ScreenTestSupport.h"

#include "ui/UpdaterLookAndFeel.h"
#include "ui/screens/ConfirmViewComponent.h"
#include "ui/screens/ErrorViewComponent.h"
#include "ui/screens/ProgressViewComponent.h"
#include "ui/screens/QuitViewComponent.h"

#include <gtest/gtest.h>

#include <memory>

using namespace ScreenTest;

namespace
{
    /** The widest line of the text, in the label's font, against the room
        inside the label's border. A title with explicit line breaks is wrapped
        again at words when a line is too wide, and the extra line falls below
        the label, out of sight. */
    void expectEveryLineFits (const juce::Label& label, const juce::String& text)
    {
        const auto room = (float) (label.getWidth() - label.getBorderSize().getLeftAndRight());

        for (auto& line : juce::StringArray::fromLines (text))
            EXPECT_LE (label.getFont().getStringWidthFloat (line), room)
                << label.getParentComponent()->getName() << " \"" << line << "\"";
    }
}

TEST (ScreenTitles, EveryTitleLineFitsItsLabelInTheEmbeddedFace)
{
    UpdaterLookAndFeel lookAndFeel;   // the face every text is drawn with
    Catalogue catalogue;
    FirmwareManager manager;

    ConfirmViewComponent confirm (&manager);
    ProgressViewComponent progress (&manager);
    QuitViewComponent quit (&manager);
    ErrorViewComponent error (&manager);

    for (auto* screen : std::initializer_list<juce::Component*> { &confirm, &progress, &quit, &error })
    {
        const auto& title = child<juce::Label> (*screen, screen == &confirm ? "new label" : "title");
        expectEveryLineFits (title, title.getText());
    }

    // The error screen's title also shows each of the engine's messages.
    for (auto* message : { "Lost connection with\nthe instrument.", "There was a problem\ndownloading the update.",
                           "Timed out connecting\nto the instrument.", "Failed to send\nthe firmware.",
                           "Timed out sending\ndata to the instrument" })
        expectEveryLineFits (child<juce::Label> (error, "title"), message);
}

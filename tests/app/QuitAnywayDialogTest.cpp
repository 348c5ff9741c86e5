// The dialog that a second close brings up while a quit waits: only its
// "Quit Anyway" button quits; everything a person does by habit (Return,
// Escape, closing it) keeps the update going.

#include <gtest/gtest.h>

// Set before the dialog's header brings in JUCE's GUI module, which reads this macro when it is
// included.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "app/QuitAnywayDialog.h"
#include "support/MessagePump.h"
#include "support/ReadyDisplay.h"


namespace
{
    // `act` does what the person does to the dialog; `quits` says whether the quit callback must
    // have run once.
    struct DialogCase
    {
        const char* name;
        std::function<void (QuitAnywayDialog&)> act;
        bool quits;
    };

    // Lets gtest print a case by its name.
    void PrintTo (const DialogCase& c, std::ostream* os) { *os << c.name; }
}

class QuitAnywayDialogTest : public ::testing::TestWithParam<DialogCase> {};

TEST_P (QuitAnywayDialogTest, OnlyQuitAnywayQuits)
{
    const ReadyDisplay display;
    int quits = 0;
    // The callback counts its calls, so a quit delivered twice fails the check as 2.
    QuitAnywayDialog dialog ([&] { ++quits; });

    ASSERT_TRUE (dialog.isCurrentlyModal());
    ASSERT_NE (dialog.findButton (QuitAnywayDialog::keepUpdatingText), nullptr);
    ASSERT_NE (dialog.findButton (QuitAnywayDialog::quitAnywayText), nullptr);

    GetParam().act (dialog);
    // Runs the message loop so the dialog's dismissal and any callback it posts are delivered.
    MessagePump::runFor (200);

    // Every choice closes the dialog, and only "Quit Anyway" calls back.
    EXPECT_EQ (quits, GetParam().quits ? 1 : 0);
    EXPECT_FALSE (dialog.isCurrentlyModal());
    EXPECT_FALSE (dialog.isVisible());
}

INSTANTIATE_TEST_SUITE_P (Choices, QuitAnywayDialogTest, ::testing::Values (
    DialogCase { "Return", [] (QuitAnywayDialog& d) { static_cast<juce::Component&> (d).keyPressed (juce::KeyPress (juce::KeyPress::returnKey)); }, false },
    DialogCase { "Escape", [] (QuitAnywayDialog& d) { static_cast<juce::Component&> (d).keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); }, false },
    DialogCase { "KeepUpdating", [] (QuitAnywayDialog& d) { d.findButton (QuitAnywayDialog::keepUpdatingText)->triggerClick(); }, false },
    DialogCase { "QuitAnyway", [] (QuitAnywayDialog& d) { d.findButton (QuitAnywayDialog::quitAnywayText)->triggerClick(); }, true }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

/*
 * Checks how the command line turns into one action. `CommandLine::read` returns the action and
 * the argument it refused. `CommandLine::handle` takes an argv whose first entry is the program's
 * name, writes any refusal to the error stream and returns an exit code, or `nullopt` when the app
 * should start. The application object, the screen footer and the version line must all report
 * `ORVIK_PROJECT_VERSION`. The table test calls `read` on arguments without the program name; the
 * other tests go through `handle`.
 */
#include "app/CommandLine.h"
#include "app/FirmwareUpdater.h"
#include "ui/ScreenFrame.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
    using Action = CommandLine::Action;

    // One row of the table: `what` names the row in failure messages, and `refused` is the
    // argument expected back, empty where nothing is refused.
    struct Case
    {
        const char* what;
        juce::StringArray arguments;
        Action action;
        const char* refused;
    };
}

// The first argument that is not a self-check option decides; the self-check
// options are found as text, also inside a longer argument.
TEST (CommandLine, ReadsEachArgumentByTheFirstThatDecides)
{
    // Order decides: "--help" then "--bogus" shows help, but "--bogus" then "--help" refuses
    // "--bogus". Matching is exact, so "--Help" and "--help=all" are refused. An empty argument is
    // refused with an empty `refused`, so only `action` tells that refusal from a start.
    const Case cases[] {
        { "no arguments",                       {},                                      Action::start,       "" },
        { "the background self-checks",         { "--enable-tests" },                    Action::start,       "" },
        { "the unattended self-checks",         { "--enable-tests", "--test-only" },     Action::start,       "" },
        { "the flag inside a longer argument",  { "--enable-tests=yes" },                Action::start,       "" },
        { "--test-only alone",                  { "--test-only" },                       Action::start,       "" },
        { "--help",                             { "--help" },                            Action::showHelp,    "" },
        { "-h",                                 { "-h" },                                Action::showHelp,    "" },
        { "--version",                          { "--version" },                         Action::showVersion, "" },
        { "after a self-check option",          { "--enable-tests", "--version" },       Action::showVersion, "" },
        { "the first of two answers",           { "--version", "--help" },               Action::showVersion, "" },
        { "help before an unknown option",      { "--help", "--bogus" },                 Action::showHelp,    "" },
        { "a typo of the self-check flag",      { "--enable-test" },                     Action::refuse,      "--enable-test" },
        { "an unknown option before --help",    { "--bogus", "--help" },                 Action::refuse,      "--bogus" },
        { "letter case differs",                { "--Help" },                            Action::refuse,      "--Help" },
        { "a help option with a value",         { "--help=all" },                        Action::refuse,      "--help=all" },
        { "a lone dash",                        { "-" },                                 Action::refuse,      "-" },
        { "a stray argument",                   { "firmware.syx" },                      Action::refuse,      "firmware.syx" },
        { "an empty argument",                  { "" },                                  Action::refuse,      "" },
       #if JUCE_MAC
        { "the Finder's process serial number", { "-psn_0_12345" },                      Action::start,       "" },
       #else
        { "-psn_ where no Finder adds it",      { "-psn_0_12345" },                      Action::refuse,      "-psn_0_12345" },
       #endif
    };

    // Each row is read on its own, with no state carried between rows.
    for (const auto& c : cases)
    {
        const auto reading = CommandLine::read (c.arguments);
        EXPECT_EQ (reading.action, c.action) << c.what;
        EXPECT_EQ (reading.refused, juce::String (c.refused)) << c.what;
    }
}

TEST (CommandLine, RefusalNamesTheArgumentAndPointsAtHelp)
{
    // The valid self-check flag comes first, so the refusal names the typo after it, not the first
    // argument.
    const char* argv[] { "orvik-firmware-updater", "--enable-tests", "--enable-test" };
    std::ostringstream out, err;

    EXPECT_EQ (CommandLine::handle (3, argv, out, err), std::optional<int> (CommandLine::exitRefused));
    EXPECT_EQ (out.str(), "");
    // The message opens with `argv[0]` as the program's name, quotes the refused argument, points
    // at --help and ends in one newline; nothing goes to `out`.
    EXPECT_EQ (err.str(), "orvik-firmware-updater: unknown option \"--enable-test\"; "
                          "see \"orvik-firmware-updater --help\" for the options\n");

    const char* stray[] { "orvik-firmware-updater", "firmware.syx" };
    // The error stream is emptied so the search below sees only the second refusal's text.
    err.str ({});
    CommandLine::handle (2, stray, out, err);
    // A stray argument that is not an option is worded as "unexpected argument" rather than
    // "unknown option".
    EXPECT_NE (err.str().find ("unexpected argument \"firmware.syx\""), std::string::npos) << err.str();
}

TEST (CommandLine, StartsTheAppWithoutWritingAnything)
{
    const char* argv[] { "orvik-firmware-updater", "--enable-tests", "--test-only" };
    std::ostringstream out, err;

    // `nullopt` means the caller goes on to start the app, and neither stream has been written.
    EXPECT_EQ (CommandLine::handle (3, argv, out, err), std::nullopt);
    EXPECT_EQ (out.str() + err.str(), "");
}

// The version is the project's, set once in the build: the application
// object and the footer of every screen show it.
TEST (Version, AppAndFooterShowTheProjectVersion)
{
    FirmwareUpdater app;
    // The application object, the screen footer and the command-line version line must all carry
    // the same build-set version; the version line puts the product name before it.
    EXPECT_EQ (app.getApplicationVersion(), juce::String (ORVIK_PROJECT_VERSION));
    EXPECT_EQ (ScreenFrame::versionText(), juce::String (ORVIK_PROJECT_VERSION));
    EXPECT_EQ (CommandLine::versionLine(), juce::String ("Orvik Firmware Updater ") + ORVIK_PROJECT_VERSION);
}

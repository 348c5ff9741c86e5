/*
 * Decides from the command line whether to open the window, print help or the version, or refuse
 * an argument. read() picks the action, and handle() prints any text and gives the exit code to
 * return. An empty optional from handle() means start as usual.
 */
#include "app/CommandLine.h"

#include <ostream>

namespace
{
    const char* const selfCheckOptions[] { "--enable-tests", "--test-only" };

    // Matches on substring, not equality, so an argument such as "--enable-tests=1" is also passed
    // over.
    bool holdsSelfCheckOption (const juce::String& argument)
    {
        for (auto* option : selfCheckOptions)
            if (argument.contains (option))
                return true;

        return false;
    }

    /** macOS adds "-psn_<number>" when the Finder starts an application. */
    bool isSystemArgument ([[maybe_unused]] const juce::String& argument)
    {
       #if JUCE_MAC
        return argument.startsWith ("-psn_");
       #else
        return false;
       #endif
    }
}

// The first argument that is not skipped decides alone, and later ones are never looked at. So
// "--help --bogus" shows help, and "--bogus --help" is refused. With nothing left to read, the
// default-built Reading is returned.
CommandLine::Reading CommandLine::read (const juce::StringArray& arguments)
{
    for (const auto& argument : arguments)
    {
        if (holdsSelfCheckOption (argument) || isSystemArgument (argument))
            continue;

        if (argument == "--help" || argument == "-h")
            return { Action::showHelp, {} };

        if (argument == "--version")
            return { Action::showVersion, {} };

        // Anything else, flag or plain word, is refused and carried along so the message can quote
        // it.
        return { Action::refuse, argument };
    }

    return {};
}

std::optional<int> CommandLine::handle (int argc, const char* const* argv, std::ostream& out, std::ostream& err)
{
    juce::StringArray arguments;

    // Starts at 1 to leave out the program's own path in argv[0].
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String (juce::CharPointer_UTF8 (argv[i])));

    const auto reading = read (arguments);

    switch (reading.action)
    {
        case Action::start:
            return std::nullopt;

        case Action::showHelp:
            out << helpText() << std::flush;
            return exitAnswered;

        case Action::showVersion:
            out << versionLine() << '\n' << std::flush;
            return exitAnswered;

        case Action::refuse:
            err << refusalLine (reading.refused) << '\n' << std::flush;
            return exitRefused;
    }

    // Reached only if the action is a value none of the cases above names.
    return std::nullopt;
}

juce::String CommandLine::versionLine()
{
    return juce::String (JUCE_APPLICATION_NAME_STRING) + " " + JUCE_APPLICATION_VERSION_STRING;
}

juce::String CommandLine::refusalLine (const juce::String& argument)
{
    // For example, "-x" is reported as an unknown option, and "foo" as an unexpected argument.
    const auto what = argument.startsWith ("-") ? "unknown option" : "unexpected argument";
    return juce::String (commandName) + ": " + what + " \"" + argument + "\"; see \""
         + commandName + " --help\" for the options";
}

juce::String CommandLine::helpText()
{
    const juce::String name (commandName);

    // The text has to be kept in step with the options read() skips and with the exit codes
    // handle() returns.
    return "Usage: " + name + " [--enable-tests [--test-only]]\n"
           "       " + name + " --help | --version\n"
           "\n"
           "Installs new firmware into Orvik instruments over MIDI. Without options\n"
           "it opens the updater's window.\n"
           "\n"
           "Options:\n"
           "  --enable-tests   run the built-in self-checks in the background while the\n"
           "                   window is open; their report goes to standard error\n"
           "  --test-only      with --enable-tests: run the self-checks, then quit\n"
           "  -h, --help       show this help and exit\n"
           "  --version        show the version and exit\n"
           "\n"
           "Environment:\n"
           "  VRX_TEST=gitlab  with --enable-tests, run the self-checks as --test-only does\n"
           "  DISPLAY          the X server the window opens on\n"
           "\n"
           "Exit status: 0 when done; 1 when no window can be opened; 2 for an option\n"
           "the updater does not take; 3 when a self-check failed.\n";
}

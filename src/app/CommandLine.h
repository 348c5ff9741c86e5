#pragma once

#include <juce_core/juce_core.h>

#include <iosfwd>
#include <optional>

/** The updater's options, read before JUCE starts.

    The threat: an option the updater does not know used to be ignored, so a
    typo (say "--enable-test") opened the window and the user never learned
    that the self-checks did not run, and "--help" without a display printed
    the display error. Here every argument is either one the updater takes or
    refused with exit code 2, and "--help" and "--version" are answered
    without a window or a display.

    The self-check options keep their old reading: "--enable-tests" and
    "--test-only" are looked for as text anywhere in the command line (also
    inside a longer argument, such as "--enable-tests=yes"), so any argument
    that holds one of them is taken, and what it holds is read later, by the
    code that runs the checks. */
class CommandLine
{
public:
    CommandLine() = delete;

    /** The name users type: the installed program's. */
    static constexpr const char* commandName = "orvik-firmware-updater";

    enum ExitCode
    {
        exitAnswered = 0,   ///< --help or --version was answered
        exitRefused  = 2    ///< an argument the updater does not take
    };

    enum class Action
    {
        start,          ///< start the application with its window
        showHelp,
        showVersion,
        refuse          ///< an argument the updater does not take
    };

    struct Reading
    {
        Action action = Action::start;
        juce::String refused;       ///< the argument refused, for Action::refuse
    };

    /** What the arguments (the program name left out) ask for. They are
        read in order, and the first one that is not a self-check option
        decides, as with most command-line programs: "--help --bogus" shows
        the help, "--bogus --help" is refused. */
    static Reading read (const juce::StringArray& arguments);

    /** Reads argv and answers --help, --version or a refused argument on the
        given streams. Returns the exit code when the program should end
        here, nothing when the application should start. */
    static std::optional<int> handle (int argc, const char* const* argv, std::ostream& out, std::ostream& err);

    static juce::String helpText();
    static juce::String versionLine();
    static juce::String refusalLine (const juce::String& argument);
};

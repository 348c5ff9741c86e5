#include "app/CommandLine.h"
#include "app/FirmwareUpdater.h"
#include "app/QuitSignals.h"

#include <iostream>

JUCE_CREATE_APPLICATION_DEFINE (FirmwareUpdater)

// JUCE's own main, with the options read first: --help, --version and a
// refused argument are answered before anything needs a display.
extern "C" int main (int argc, char* argv[])
{
    // Before any thread starts, so that every thread inherits the block.
    QuitSignals::blockInEveryThread();

    if (const auto exitCode = CommandLine::handle (argc, argv, std::cout, std::cerr))
        return *exitCode;

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}

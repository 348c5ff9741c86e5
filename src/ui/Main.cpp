/*
 * Entry point: the macro creates and runs FirmwareUpdater as the application.
 */
#include "ui/FirmwareUpdater.h"

START_JUCE_APPLICATION (FirmwareUpdater)

#include "app/FirmwareUpdater.h"
#include "app/QuitSignals.h"

START_APPLICATION_WITH_QUIT_SIGNALS_BLOCKED (FirmwareUpdater)

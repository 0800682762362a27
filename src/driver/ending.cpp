#include <cstdlib>
#include <string>

#include "display/palette.h"
#include "display/platform.h"
#include "display/screen.h"
#include "driver/driver.h"
#include "driver/run_steps.h"
#include "machine/console.h"
#include "machine/keyboard.h"
#include "output/png_queue.h"
#include "state/options.h"
#include "state/run.h"

int finishTally(int exitCode) {
    hostTellHeldNotes();
    if (runRecord.failed == 0) return exitCode;
    std::string counts;
    if (hostOptions.list) {
        counts = std::to_string(runRecord.shown) + " listed";
    } else {
        if (!options.extract || runRecord.shown > 0) counts = std::to_string(runRecord.shown) + " shown";
        if (options.extract)
            counts += (counts.empty() ? "" : ", ") + std::to_string(runRecord.extracted) + " extracted";
    }
    hostMessage("tevo: %s, %d failed\n", counts.c_str(), runRecord.failed);
    return exitCode == 0 ? 2 : exitCode;
}

void endEarly(int exitCode) {
    consoleFlush();
    std::exit(exitCode);
}

void terminateProgram(int exitCode) {
    restoreScreen();
    if (options.keyWait) fadePalette();
    flushKeys();
    keyboardRestore();
    consoleFlush();
    finishPicturePngs();  // their failures are told, and counted, before the count
    exitCode = finishTally(exitCode);
    consoleFlush();
    std::exit(exitCode);
}

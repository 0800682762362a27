/*
 * Brings a run to its end and works out the exit code. terminateProgram restores the screen and
 * keyboard, finishes the outstanding PNGs, then lets finishTally turn the counts in runRecord into
 * a closing line. endEarly skips all that and just flushes the console before exiting.
 */
#include <cstdlib>
#include <string>

#include "display/palette.h"
#include "display/platform.h"
#include "display/screen.h"
#include "driver/driver.h"
#include "driver/run_steps.h"
#include "machine/console.h"
#include "machine/keyboard.h"
#include "output/kept_file.h"
#include "output/png_queue.h"
#include "state/options.h"
#include "state/run.h"

namespace {

// A run that showed, listed and extracted nothing, and had nothing fail,
// says why.
bool tellNothingHandled() {
    const RunRecord& r = runRecord;
    if (r.shown + r.extracted + r.failed != 0 || r.emptyArguments.empty()) return false;
    std::string why;
    for (const std::string& reason : r.emptyArguments) why += (why.empty() ? "" : "; ") + reason;
    const char* what = hostOptions.list ? "list" : options.extract ? "extract" : "show";
    hostMessage("tevo: nothing to %s: %s\n", what, why.c_str());
    return true;
}

}  // namespace

// Stays quiet when nothing failed and no more than kKeptFilesNamed files were kept. Three shown
// and one failed gives "3 shown, 1 failed" and turns exit code 0 into 2; a code that is already
// nonzero, such as the 1 of an abort, passes through unchanged.
int finishTally(int exitCode) {
    hostTellHeldNotes();
    // Exit code 2: the run did not do what it was asked.
    if (exitCode == 0 && tellNothingHandled()) return 2;
    const bool manyKept = runRecord.kept > kKeptFilesNamed;
    if (runRecord.failed == 0 && !manyKept) return exitCode;
    std::string counts;
    if (hostOptions.list) {
        counts = std::to_string(runRecord.shown) + " listed";
    } else {
        // With -X a zero "shown" is left out, so the next part adds its comma only when counts
        // already holds text.
        if (!options.extract || runRecord.shown > 0) counts = std::to_string(runRecord.shown) + " shown";
        if (options.extract)
            counts += (counts.empty() ? "" : ", ") + std::to_string(runRecord.extracted) + " extracted";
    }
    if (runRecord.kept > 0) counts += ", " + std::to_string(runRecord.kept) + " kept (--no-clobber)";
    hostMessage("tevo: %s, %d failed\n", counts.c_str(), runRecord.failed);
    if (runRecord.failed == 0) return exitCode;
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

/*
 * Defines the picture state, options and run record, with one reset for each group.
 */
#include "state/options.h"
#include "state/picture.h"
#include "state/run.h"

thread_local ImageState imageState;
thread_local PlaneCursor planeCursor;
thread_local std::int16_t askType = 0;
std::string palettePath;
bool paletteFileWritten = false;

Options options;
HostOptions hostOptions;
RunRecord runRecord;

// Resets the thread_local objects of the calling thread only; palettePath and paletteFileWritten
// are shared by all threads.
void resetPictureState() {
    imageState = ImageState{};
    planeCursor = PlaneCursor{};
    askType = 0;
    palettePath.clear();
    paletteFileWritten = false;
}

void resetOptions() {
    options = Options{};
    hostOptions = HostOptions{};
}

void resetRun() { runRecord = RunRecord{}; }

// The driver's own steps shared by its three parts: the argument walk
// (walk.cpp), the per-picture steps (picture_steps.cpp) and the ending
// (ending.cpp). All of them keep their place in the run record.
#pragma once

#include <cstdint>

#include "driver/run_report.h"

// The item in work begins: nothing failed, nothing written yet.
void beginItem();
// Counts the item that ends and, with --json, reports it.
void endItem(ItemReport report, bool failed);
// What the drives found wrong while the item was read (a broken chain on
// a disk image), as notes; whether there was any.
bool tellDriveProblems();
// A PNG of the given picture failed after it was queued.
void onLatePngFailure(std::uint64_t picture);

// The last line of a run in which anything failed; the exit code then
// becomes 2 (a stop of the program keeps its own).
int finishTally(int exitCode);
// The console flushed, then the exit: before the screen is set up.
[[noreturn]] void endEarly(int exitCode);

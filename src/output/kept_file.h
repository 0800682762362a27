// --no-clobber: an output whose target was there before the run is not
// written; a note names each of the first files kept, and the run's last
// line counts them all (a rerun over a thousand pictures keeps its notes
// short).
#pragma once

#include <cerrno>
#include <string>

#include "machine/console.h"
#include "state/run.h"

inline constexpr int kKeptFilesNamed = 5;

// True, after the note, when a create failed with error because
// --no-clobber keeps hostPath (host codeset).
inline bool keptByNoClobber(int error, const std::string& hostPath) {
    if (error != EEXIST) return false;
    if (++runRecord.kept <= kKeptFilesNamed) {
        hostMessage("tevo: kept %s, which was there before the run (--no-clobber)\n", hostPath.c_str());
    } else if (runRecord.kept == kKeptFilesNamed + 1) {
        hostMessage("tevo: kept more files that were there before the run; the last line counts them\n");
    }
    return true;
}

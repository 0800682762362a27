// --no-clobber: an output whose target was there before the run is not
// written; a note names the file kept.
#pragma once

#include <cerrno>
#include <string>

#include "machine/console.h"

// True, after the note, when a create failed with error because
// --no-clobber keeps hostPath (host codeset).
inline bool keptByNoClobber(int error, const std::string& hostPath) {
    if (error != EEXIST) return false;
    hostMessage("tevo: kept %s, which was there before the run (--no-clobber)\n", hostPath.c_str());
    return true;
}

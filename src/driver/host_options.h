// Options for the machine rather than the program: arguments that begin
// with "--". The option pass of the program sees and ignores them.
#pragma once


#include "state/options.h"

// Takes the host options from the arguments as the host passed them (before
// any conversion): --png=DIR, --monitor=auto|off, --hires and
// --drive=X:HOSTDIR (several allowed). Other "--" arguments are ignored, as
// the option pass ignores unknown letters. Returns 0, or -1 after a message
// on stderr for a malformed value of a known host option.
int takeHostOptions(int argc, const char* const* argv);

// Options for the machine rather than the program: arguments that begin
// with "--". The option pass of the program sees and ignores them.
#pragma once

#include "state/options.h"

#include <string>
#include <string_view>

// Takes the host options from the arguments as the host passed them (before
// any conversion), up to "--": --png=DIR, --monitor=auto|off,
// --console=raw|ansi, --view=terminal[:symbols|sixels|kitty], --hires,
// --drive=X:HOSTDIR (several allowed), --no-clobber, --recursive, --json,
// --list, --help and --version. Returns 0, or -1 after a message on stderr for an unknown
// host option or a malformed value; nothing is touched before.
int takeHostOptions(int argc, const char* const* argv);

// The documented long option nearest to name (which begins with "--"), or
// empty when none is close: for the message about an unknown one.
std::string nearestHostOption(std::string_view name);

// The usage text, then the host options, the exit codes and the manual.
void printHelp();

// The command line's choices; written only by applyOption, read-only after
// the option pass.
#pragma once

#include "state/options.h"

// True for an argument the option pass hands to applyOption: one that
// begins with "-", or with "/" and holds no other "/" ("/I" is an option,
// "/home/pics/cg01.ask" a file).
bool isOptionArgument(const char* argument);
void applyOption(const char* argument);
int nextFileArgument(int count, const char* const* arguments, int from);
// The banner and the usage text, as the program writes them.
void printBannerAndUsage();
// The same, then one English line pointing at --help and the manual.
void printUsage();

inline constexpr char kUsagePointer[] =
    "In English: tevo --help (the host options and exit codes), man tevo (everything).\n";

// Options for the machine rather than the program: arguments that begin
// with "--". The option pass of the program sees and ignores them.
#pragma once

#include <string>

struct HostOptions {
    std::string pngDirectory;   // --png=DIR; empty: no PNG export
    bool monitorAllowed = true; // --monitor=auto|off
    bool highResolution = false;  // --hires
};

extern HostOptions hostOptions;

// What the run has done so far, for its exit code and its last line.
#pragma once

#include <string>
#include <vector>

struct RunTally {
    int shown = 0;      // pictures drawn, with every output they asked for
    int extracted = 0;  // archive members written with -X
    int failed = 0;     // arguments, files and members that failed
    // The picture or member in work: a message of the Parts was written
    // for it, or an output it asked for was not written.
    bool itemFailed = false;
    std::vector<std::string> itemOutputs;  // host paths written for it
};

extern RunTally runTally;

// Marks the item in work as failed.
inline void noteItemFailed() { runTally.itemFailed = true; }
// An output of the item in work (a host path), for --json.
inline void noteItemOutput(std::string hostPath) { runTally.itemOutputs.push_back(std::move(hostPath)); }

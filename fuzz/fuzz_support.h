// Helpers shared by the fuzz targets: a memory machine with known contents,
// invariant checks that abort (a finding), and a private scratch directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Aborts with the text when cond is false: libFuzzer keeps the input.
#define FUZZ_CHECK(cond, text)                                \
    do {                                                      \
        if (!(cond)) reportFinding(__FILE__, __LINE__, text); \
    } while (0)

[[noreturn]] void reportFinding(const char* file, int line, const char* text);

// Once per process: the memory machine, standard output and input to
// /dev/null (the messages would only slow the runs down).
void startFuzzProcess();

// Fills the planes with a pattern drawn from seed and clears the palette
// registers, so that copies read something and stray stores show.
void fillMachine(std::uint32_t seed);

// A copy of the whole memory machine, to compare after a run.
struct MachineCopy {
    std::string bytes;
};
const MachineCopy& copyMachine();  // one buffer, overwritten by each call
bool paletteRegistersEqual(const std::uint8_t* expected48);

// The options and records back to their defaults between runs.
void resetRecords();

// A private directory made once per process.
const std::string& scratchDirectory();
// Removes everything inside dir (write bits given back first).
void clearDirectory(const std::string& dir);
// Number of open file descriptors of this process.
int countOpenFiles();

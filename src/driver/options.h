// The command line's choices; written only by applyOption, read-only after
// the option pass.
#pragma once

#include <cstdint>
#include <string>

struct Options {
    std::int16_t tonePercent = 100;       // -V
    std::int16_t finalTonePercent = 100;  // -K
    bool help = false;                    // -?, -H
    bool info = false;                    // -I
    bool clear = false;                   // -C
    bool paletteFile = false;             // -R, -M, -E
    bool magSave = false;                 // -M, -E
    bool keyWait = false;                 // -K
    bool extract = false;                 // -X
    bool textOff = false;                 // -T
    std::string saverCommand = "magdsave";  // -E, at most kSaverCommandCapacity
    std::string extractPrefix;              // -X, at most kExtractPrefixCapacity
};

inline constexpr std::size_t kSaverCommandCapacity = 255;
inline constexpr std::size_t kExtractPrefixCapacity = 127;

extern Options options;

// True for an argument the option pass hands to applyOption: one that
// begins with "-", or with "/" and holds no other "/" ("/I" is an option,
// "/home/pics/cg01.ask" a file).
bool isOptionArgument(const char* argument);
void applyOption(const char* argument);
int nextFileArgument(int count, const char* const* arguments, int from);
void printUsage();

// The choices of the command line: the program's options (written only by
// applyOption, read-only after the option pass) and the host options.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct Options {
    std::int16_t tonePercent = 100;         // -V
    std::int16_t finalTonePercent = 100;    // -K
    bool help = false;                      // -?, -H
    bool info = false;                      // -I
    bool clear = false;                     // -C
    bool paletteFile = false;               // -R, -M, -E
    bool magSave = false;                   // -M, -E
    bool keyWait = false;                   // -K
    bool extract = false;                   // -X
    bool textOff = false;                   // -T
    std::string saverCommand = "magdsave";  // -E, at most kSaverCommandCapacity
    std::string extractPrefix;              // -X, at most kExtractPrefixCapacity

    bool operator==(const Options&) const = default;
};

inline constexpr std::size_t kSaverCommandCapacity = 255;
inline constexpr std::size_t kExtractPrefixCapacity = 127;

extern Options options;

// Options for the machine rather than the program: arguments that begin
// with "--".
// --view: whether the screen is drawn in tevo's terminal, and with which
// graphics (those the terminal is found to have, or the one named).
enum class TerminalView : std::uint8_t { Off, Detect, Symbols, Sixels, Kitty };

struct HostOptions {
    std::string pngDirectory;                   // --png=DIR, in Shift-JIS as every DOS-side path; empty: no PNG export
    TerminalView view = TerminalView::Off;      // --view=terminal[:symbols|sixels|kitty]
    int pngJobs = 0;                            // --jobs=N: threads for the PNG encoding; 0: one a core
    bool monitorAllowed = true;                 // --monitor=auto|off
    bool memoryMachine = false;                 // --machine=memory: a private machine for this run only
    std::vector<std::string> monitorArguments;  // TEVO_MONITOR_OPTIONS: window options for a monitor tevo starts
    bool highResolution = false;                // --hires
    bool noClobber = false;                     // --no-clobber
    bool recursive = false;                     // --recursive
    bool json = false;                          // --json
    bool list = false;                          // --list
    bool help = false;                          // --help
    bool version = false;                       // --version
    int endOfOptions = 0;                       // the index of "--", or the argument count: later arguments are files

    bool operator==(const HostOptions&) const = default;
};

extern HostOptions hostOptions;

// Both records as at start (tests).
void resetOptions();

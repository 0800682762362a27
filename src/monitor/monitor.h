// tevo-monitor: the machine's monitor and keyboard.
#pragma once

#include "machine/machine.h"
#include "monitor/screen_window.h"
#include "view/screen_image.h"
#include "view/terminal_view.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kMaxMonitorScale = kMaxWindowScale;

struct MonitorOptions {
    int scale = 0;             // --scale=N: window pixels per screen pixel; 0: the largest that fits
    bool aspect4x3 = false;    // --aspect=4:3: the period monitors' shape
    bool fit = false;          // --fit: fill the window, not only whole multiples
    bool showText = true;      // --text=on|off: the text layer over the graphics
    std::string snapshotPath;  // --snapshot=FILE.png: write the screen and exit
    // --terminal[=symbols|sixels|kitty]: in this terminal, not a window
    TerminalGraphics terminal = TerminalGraphics::None;
};

// Writes the composed screen as an 8-bit RGB PNG, through a temporary file
// so a failed write leaves no partial file. 0, or -1 after a message.
int writeScreenPng(const std::string& path, const std::uint32_t* pixels);

// The window: shows the machine at its refresh until closed. The exit code,
// or kMonitorRestart when the machine file was replaced by a new one.
inline constexpr int kMonitorRestart = -1;
int runMonitorWindow(const MonitorOptions& monitorOptions, TextFont& font);

// tevo-monitor --terminal: the screen in the terminal the monitor runs in,
// redrawn when it changes, and the keys typed there. The exit code, or
// kMonitorRestart.
int runMonitorTerminal(const MonitorOptions& monitorOptions, TextFont& font);

// What the screen depends on: planes, palette, the text screen and its
// on/off flag. The rest of the state (heartbeat, keyboard counters) changes
// all the time and is not looked at.
inline constexpr std::size_t kShownBytes = kMachineStateOffset;

struct ShownMachine {
    std::vector<std::uint8_t> graphics = std::vector<std::uint8_t>(kShownBytes);
    std::vector<std::uint8_t> text = std::vector<std::uint8_t>(kTextScreenBytes);
    int textHidden = -1;
};

// Copies what is shown now; true when it differs from the last copy.
bool takeShownMachine(ShownMachine& shown);

// About twice a second at the machine's refresh: whether the machine file
// was removed and made anew.
inline constexpr long kReplacedCheckFrames = 28;

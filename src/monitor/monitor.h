// tevo-monitor: the machine's monitor and keyboard.
#pragma once

#include "machine/screen_image.h"

#include <string>

inline constexpr int kMaxMonitorScale = 8;

struct MonitorOptions {
    int scale = 0;            // --scale=N: window pixels per screen pixel; 0: the largest that fits
    bool aspect4x3 = false;   // --aspect=4:3: the period monitors' shape
    bool fit = false;         // --fit: fill the window, not only whole multiples
    bool showText = true;     // --text=on|off: the text layer over the graphics
    std::string snapshotPath; // --snapshot=FILE.png: write the screen and exit
};

// Writes the composed screen as an 8-bit RGB PNG, through a temporary file
// so a failed write leaves no partial file. 0, or -1 after a message.
int writeScreenPng(const std::string& path, const std::uint32_t* pixels);

// Connects to the window system (X11 or Wayland): 0, or -1 after a message
// when no display answers. closeDisplay undoes it.
int openDisplay();
void closeDisplay();

// The window: shows the machine at its refresh until closed. The exit code,
// or kMonitorRestart when the machine file was replaced by a new one.
inline constexpr int kMonitorRestart = -1;
int runMonitorWindow(const MonitorOptions& options, TextFont& font);

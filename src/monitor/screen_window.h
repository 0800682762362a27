// The window that shows the 640 x 400 screen, for tevo-monitor (the
// machine's screen) and tevo-view (pictures decoded in memory): opened at
// the largest whole scale that fits the display, whole multiples with
// black bars by default, and the sharp scaling (view/sharp_scale.h) for
// any other size, full screen always filled; F11's full screen comes back
// to the window's size and place, with a window manager or without one.
// The only files besides the programs' own loops that know SDL.
#pragma once

#include <SDL.h>

#include "view/sharp_scale.h"

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kMaxWindowScale = 8;

struct WindowOptions {
    int scale = 0;           // --scale=N: window pixels per screen pixel; 0: the largest that fits
    bool aspect4x3 = false;  // --aspect=4:3: the period monitors' shape
    bool fit = false;        // --fit: fill a resized window, not only whole multiples
};

struct ScreenWindow {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    // For sizes that are not whole multiples of the screen: the screen
    // scaled sharply to the size, redone when the screen or the size changes.
    SDL_Texture* scaled = nullptr;
    SharpArea scaledArea{};
    bool scaledFresh = false;
    std::vector<std::uint32_t> scaledPixels;
    const std::uint32_t* pixels = nullptr;  // the screen shown (showScreenPixels)
    bool aspect4x3 = false;
    bool fit = false;
    bool fullscreen = false;
    bool managed = true;  // full screen through the window manager
    int scale = 1;
    bool frameToFit = false;  // the scale was chosen here, before the frame was known
    SDL_Rect windowed{};      // where the window was before full screen
    // Frames still to be presented whatever changes: a window system
    // without a manager may show the window's new size some frames late.
    int settleFrames = 0;
};

// About half a second of frames.
inline constexpr int kSettleFrames = 28;

// Connects to the window system (X11 or Wayland): 0, or -1 after a message
// when no display answers. closeDisplay undoes it.
int openDisplay();
void closeDisplay();

// 0, or -1 after a message (the window then closed again).
int openScreenWindow(ScreenWindow& w, const WindowOptions& windowOptions, const std::string& title);
void closeScreenWindow(ScreenWindow& w);
// The screen to show (kScreenPixels of 0xFFRRGGBB), kept by the caller
// while the window shows it; call again whenever it changes.
void showScreenPixels(ScreenWindow& w, const std::uint32_t* pixels);
void presentScreenWindow(ScreenWindow& w);
void toggleFullscreen(ScreenWindow& w);
// Once a window manager's frame is known: a window of the chosen scale that
// no longer fits takes the next smaller one.
void fitFrameOnce(ScreenWindow& w, long frame);
// Waits for the next frame at the machine's refresh.
void waitForNextFrame();

#include "monitor/screen_window.h"

#include "state/screen.h"
#include "machine/machine.h"  // kRefreshHz
#include "state/screen_pixels.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

namespace {

// SDL's video back ends (X11, D-Bus) keep allocations until the process ends;
// a leak-checking build would report them as ours. Allocations made while the
// window is open are left out of the check.
void pauseLeakCheck() {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();
#endif
}

void resumeLeakCheck() {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
}

// How long a window manager may take to frame the window: two seconds.
constexpr long kFrameWaitFrames = 112;

}  // namespace

void closeScreenWindow(ScreenWindow& w) {
    if (w.scaled) SDL_DestroyTexture(w.scaled);
    if (w.texture) SDL_DestroyTexture(w.texture);
    if (w.renderer) SDL_DestroyRenderer(w.renderer);
    if (w.window) SDL_DestroyWindow(w.window);
    w = ScreenWindow{};
}

namespace {

int shownHeight(bool aspect4x3) { return aspect4x3 ? kScreenWidth * 3 / 4 : kScreenHeight; }

// The largest whole scale whose window, with a frame of the sizes given,
// fits the usable area of the display (at least 1).
int fittingScale(bool aspect4x3, int frameWidth = 0, int frameHeight = 0) {
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return 1;
    int scale = std::min((usable.w - frameWidth) / kScreenWidth, (usable.h - frameHeight) / shownHeight(aspect4x3));
    return std::clamp(scale, 1, kMaxWindowScale);
}

// The window at a scale, centred in the usable area with its frame.
void placeWindow(ScreenWindow& w, int scale, int left, int top, int right, int bottom) {
    int width = kScreenWidth * scale;
    int height = shownHeight(w.aspect4x3) * scale;
    SDL_SetWindowSize(w.window, width, height);
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
        SDL_SetWindowPosition(w.window, usable.x + left + std::max(0, (usable.w - width - left - right) / 2),
                              usable.y + top + std::max(0, (usable.h - height - top - bottom) / 2));
    }
    w.scale = scale;
}

}  // namespace

// A window manager's frame is known only once the window is shown: with it
// the window of the chosen scale may no longer fit, and takes the next
// smaller one.
void fitFrameOnce(ScreenWindow& w, long frame) {
    if (!w.frameToFit) return;
    int top = 0, left = 0, bottom = 0, right = 0;
    bool known =
        SDL_GetWindowBordersSize(w.window, &top, &left, &bottom, &right) == 0 && top + left + bottom + right > 0;
    if (!known && frame < kFrameWaitFrames) return;
    w.frameToFit = false;
    if (!known || w.fullscreen) return;
    int scale = fittingScale(w.aspect4x3, left + right, top + bottom);
    if (scale < w.scale) placeWindow(w, scale, left, top, right, bottom);
}

int openScreenWindow(ScreenWindow& w, const WindowOptions& windowOptions, const std::string& title) {
    w.aspect4x3 = windowOptions.aspect4x3;
    w.fit = windowOptions.fit;
    int scale = windowOptions.scale > 0 ? windowOptions.scale : fittingScale(windowOptions.aspect4x3);
    w.scale = scale;
    w.frameToFit = windowOptions.scale == 0;
    int width = kScreenWidth * scale;
    int height = shownHeight(windowOptions.aspect4x3) * scale;
    // Centred in the usable area, not on the whole display: a panel must
    // not cover the top or bottom lines.
    int x = SDL_WINDOWPOS_CENTERED;
    int y = SDL_WINDOWPOS_CENTERED;
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
        x = usable.x + std::max(0, (usable.w - width) / 2);
        y = usable.y + std::max(0, (usable.h - height) / 2);
    }
    w.window = SDL_CreateWindow(title.c_str(), x, y, width, height, SDL_WINDOW_RESIZABLE);
    if (w.window) w.renderer = SDL_CreateRenderer(w.window, -1, 0);
    if (w.renderer) {
        w.texture = SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kScreenWidth,
                                      kScreenHeight);
    }
    if (!w.texture) {
        std::fprintf(stderr, "%s: cannot open the window: %s\n", program_invocation_short_name, SDL_GetError());
        closeScreenWindow(w);
        return -1;
    }
    SDL_SetTextureScaleMode(w.texture, SDL_ScaleModeNearest);
    SDL_StartTextInput();
    return 0;
}

// Whether a window manager runs: without one nobody acts on a request for
// full screen, and the monitor sizes the window itself.
namespace {
bool windowManagerRuns(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
    Display* display = info.info.x11.display;
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type, &format,
                                    &count, &after, &data) == Success &&
                 data && count == 1;
    if (data) XFree(data);
    return found;
}

}  // namespace

// Full screen on the desktop's own mode, asked of the window manager, or
// without one the window made as large as the display. Leaving it puts the
// window back where and as large as it was.
void toggleFullscreen(ScreenWindow& w) {
    if (!w.fullscreen) {
        SDL_GetWindowPosition(w.window, &w.windowed.x, &w.windowed.y);
        SDL_GetWindowSize(w.window, &w.windowed.w, &w.windowed.h);
        w.managed = windowManagerRuns(w.window);
        if (w.managed) {
            if (SDL_SetWindowFullscreen(w.window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) return;
        } else {
            SDL_Rect display{};
            if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(w.window), &display) != 0) return;
            SDL_SetWindowPosition(w.window, display.x, display.y);
            SDL_SetWindowSize(w.window, display.w, display.h);
            SDL_RaiseWindow(w.window);
        }
        w.fullscreen = true;
        SDL_ShowCursor(SDL_DISABLE);
    } else {
        if (w.managed) SDL_SetWindowFullscreen(w.window, 0);
        SDL_SetWindowSize(w.window, w.windowed.w, w.windowed.h);
        SDL_SetWindowPosition(w.window, w.windowed.x, w.windowed.y);
        w.fullscreen = false;
        SDL_ShowCursor(SDL_ENABLE);
    }
    w.settleFrames = kSettleFrames;
}

void showScreenPixels(ScreenWindow& w, const std::uint32_t* pixels) {
    w.pixels = pixels;
    SDL_UpdateTexture(w.texture, nullptr, pixels, kScreenWidth * 4);
    w.scaledFresh = false;
}

// The screen sharply scaled to area, into a texture of that size.
namespace {
SDL_Texture* scaledFor(ScreenWindow& w, const SharpArea& area) {
    if (!w.scaled || w.scaledArea.width != area.width || w.scaledArea.height != area.height) {
        if (w.scaled) SDL_DestroyTexture(w.scaled);
        w.scaled = SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, area.width,
                                     area.height);
        w.scaledFresh = false;
        if (!w.scaled) return nullptr;
    }
    w.scaledArea = area;
    if (!w.scaledFresh) {
        sharpScale(w.pixels, area.width, area.height, w.scaledPixels);
        SDL_UpdateTexture(w.scaled, nullptr, w.scaledPixels.data(), area.width * 4);
        w.scaledFresh = true;
    }
    return w.scaled;
}

}  // namespace

// By default the largest whole multiple of the screen, centred, with black
// bars; full screen, with --fit, or where not even a whole multiple of 1
// fits, as large as the shape allows, sharply.
void presentScreenWindow(ScreenWindow& w) {
    int width = 0;
    int height = 0;
    SDL_GetRendererOutputSize(w.renderer, &width, &height);
    const SharpArea area = sharpArea(width, height, w.aspect4x3, w.fit || w.fullscreen);
    SDL_Texture* shown = w.texture;
    if (area.width % kScreenWidth != 0 || area.height % kScreenHeight != 0) {
        if (SDL_Texture* scaled = scaledFor(w, area)) shown = scaled;
    }
    const SDL_Rect place{area.x, area.y, area.width, area.height};
    SDL_SetRenderDrawColor(w.renderer, 0, 0, 0, 255);
    SDL_RenderClear(w.renderer);
    SDL_RenderCopy(w.renderer, shown, nullptr, &place);
    SDL_RenderPresent(w.renderer);
}

// Frames follow the machine's refresh, not the host display's. The machine's
// retrace is the first twentieth of each frame of the monotonic clock, when
// a fade loads its next step; a frame shown just after it shows every step.
void waitForNextFrame() {
    using Clock = std::chrono::steady_clock;
    const double framePeriodS = 1.0 / kRefreshHz;
    const double showAtS = framePeriodS / 10.0;
    double now = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
    double frame = std::floor((now - showAtS) / framePeriodS) + 1.0;
    auto next = Clock::time_point(
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(frame * framePeriodS + showAtS)));
    std::this_thread::sleep_until(next);
}

namespace {

// The window systems named in the environment, as SDL calls them, in its
// own order (X11 first, as under Xwayland).
std::string windowSystems() {
    std::string systems;
    for (auto [variable, driver] : {std::pair{"DISPLAY", "x11"}, std::pair{"WAYLAND_DISPLAY", "wayland"}}) {
        const char* value = std::getenv(variable);
        if (!value || !*value) continue;
        if (!systems.empty()) systems += ',';
        systems += driver;
    }
    return systems;
}

}  // namespace

int openDisplay() {
    // Only a window system: SDL would otherwise fall back to drawing
    // nowhere when no display answers, and the monitor would run unseen.
    // A driver the user names still decides.
    if (!std::getenv("SDL_VIDEODRIVER")) {
        std::string systems = windowSystems();
        if (systems.empty()) {
            std::fprintf(stderr, "%s: no display to show the pictures on (DISPLAY is not set)\n",
                         program_invocation_short_name);
            return -1;
        }
        SDL_SetHint(SDL_HINT_VIDEODRIVER, systems.c_str());
    }
    pauseLeakCheck();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        const char* display = std::getenv("DISPLAY");
        std::fprintf(stderr, "%s: no display answers at DISPLAY=%s (%s)\n", program_invocation_short_name,
                     display ? display : "", SDL_GetError());
        SDL_Quit();
        resumeLeakCheck();
        return -1;
    }
    return 0;
}

void closeDisplay() {
    SDL_Quit();
    resumeLeakCheck();
}

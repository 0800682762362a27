// The window: the machine's screen redrawn at its refresh, and its keyboard.
//
// Keys: characters as typed (SDL text input), in Shift-JIS; Enter 0Dh, Escape
// 1Bh, Backspace 08h, Tab 09h, Delete 7Fh, the arrows as the PC-9801 console
// gives them (up 0Bh, down 0Ah, left 08h, right 0Ch), Ctrl+letter as its
// control code (Ctrl-C 03h). F11 toggles fullscreen; Ctrl+F12 closes.
#include "monitor/monitor.h"

#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/monitor_presence.h"
#include "machine/text_screen.h"

#include <SDL.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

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

// What the screen depends on: planes, palette, the text screen and its
// on/off flag. The rest of the state (heartbeat, keyboard counters) changes
// all the time and is not looked at.
constexpr std::size_t kShownBytes = kMachineStateOffset;

struct ShownMachine {
    std::vector<std::uint8_t> graphics = std::vector<std::uint8_t>(kShownBytes);
    std::vector<std::uint8_t> text = std::vector<std::uint8_t>(kTextScreenBytes);
    int textHidden = -1;
};

// Copies what is shown now; true when it differs from the last copy.
bool takeShownMachine(ShownMachine& shown) {
    const std::uint8_t* machine = machineBytes();
    bool changed = shown.textHidden != machineState().textHidden;
    shown.textHidden = machineState().textHidden;
    if (std::memcmp(shown.graphics.data(), machine, kShownBytes) != 0) {
        std::memcpy(shown.graphics.data(), machine, kShownBytes);
        changed = true;
    }
    if (std::memcmp(shown.text.data(), machine + kTextScreenOffset, kTextScreenBytes) != 0) {
        std::memcpy(shown.text.data(), machine + kTextScreenOffset, kTextScreenBytes);
        changed = true;
    }
    return changed;
}

int keyOfKeyEvent(const SDL_Keysym& key) {
    if ((key.mod & KMOD_CTRL) && key.sym >= SDLK_a && key.sym <= SDLK_z) return key.sym - SDLK_a + 1;
    switch (key.sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return 0x0D;
    case SDLK_ESCAPE: return 0x1B;
    case SDLK_BACKSPACE: return 0x08;
    case SDLK_TAB: return 0x09;
    case SDLK_DELETE: return 0x7F;
    case SDLK_UP: return 0x0B;
    case SDLK_DOWN: return 0x0A;
    case SDLK_LEFT: return 0x08;
    case SDLK_RIGHT: return 0x0C;
    default: return -1;
    }
}

// Typed characters as the machine's keyboard gives them: Shift-JIS, one
// byte a key (two for a full-width character).
void pushTypedText(const char* utf8) {
    if (SDL_GetModState() & KMOD_CTRL) return;  // the key event gave its control code
    for (char c : shiftJisOfUtf8(utf8)) {
        if (static_cast<unsigned char>(c) >= 0x20) keyboardPush(static_cast<unsigned char>(c));
    }
}

struct Window {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    // With the 4:3 shape: the screen enlarged by whole pixels first, then
    // stretched with blending, so that the lines stay even.
    SDL_Texture* enlarged = nullptr;
};

void closeWindow(Window& w) {
    if (w.enlarged) SDL_DestroyTexture(w.enlarged);
    if (w.texture) SDL_DestroyTexture(w.texture);
    if (w.renderer) SDL_DestroyRenderer(w.renderer);
    if (w.window) SDL_DestroyWindow(w.window);
    SDL_Quit();
    resumeLeakCheck();
}

int openWindow(Window& w, const MonitorOptions& options) {
    pauseLeakCheck();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "tevo-monitor: cannot open the display: %s\n", SDL_GetError());
        resumeLeakCheck();
        return -1;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    int shownHeight = options.aspect4x3 ? kScreenWidth * 3 / 4 : kScreenHeight;
    std::string title = std::string("tevo-monitor - ") + machinePath() + " - Ctrl+F12 closes, F11 fullscreen";
    w.window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                kScreenWidth * options.scale, shownHeight * options.scale, SDL_WINDOW_RESIZABLE);
    if (w.window) w.renderer = SDL_CreateRenderer(w.window, -1, 0);
    if (w.renderer) {
        SDL_RenderSetLogicalSize(w.renderer, kScreenWidth, shownHeight);
        w.texture = SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                      kScreenWidth, kScreenHeight);
    }
    if (!w.texture) {
        std::fprintf(stderr, "tevo-monitor: cannot open the window: %s\n", SDL_GetError());
        closeWindow(w);
        return -1;
    }
    if (options.aspect4x3) {
        w.enlarged = SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                       kScreenWidth * options.scale, kScreenHeight * options.scale);
        if (w.enlarged) SDL_SetTextureScaleMode(w.enlarged, SDL_ScaleModeLinear);
    }
    SDL_StartTextInput();
    return 0;
}

void toggleFullscreen(Window& w) {
    bool full = SDL_GetWindowFlags(w.window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_SetWindowFullscreen(w.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    SDL_ShowCursor(full ? SDL_ENABLE : SDL_DISABLE);
}

// Handles the waiting events; false once the monitor is to close.
bool handleEvents(Window& w, bool& redraw) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_QUIT: return false;
        case SDL_KEYDOWN: {
            const SDL_Keysym& key = event.key.keysym;
            if (key.sym == SDLK_F12 && (key.mod & KMOD_CTRL)) return false;
            if (key.sym == SDLK_F11) {
                if (!event.key.repeat) toggleFullscreen(w);
                break;
            }
            if (int code = keyOfKeyEvent(key); code >= 0) keyboardPush(static_cast<unsigned char>(code));
            break;
        }
        case SDL_TEXTINPUT: pushTypedText(event.text.text); break;
        case SDL_WINDOWEVENT: redraw = true; break;
        default: break;
        }
    }
    return true;
}

void presentScreen(Window& w) {
    SDL_Texture* shown = w.texture;
    if (w.enlarged && SDL_SetRenderTarget(w.renderer, w.enlarged) == 0) {
        SDL_RenderCopy(w.renderer, w.texture, nullptr, nullptr);
        SDL_SetRenderTarget(w.renderer, nullptr);
        shown = w.enlarged;
    }
    SDL_RenderClear(w.renderer);
    SDL_RenderCopy(w.renderer, shown, nullptr, nullptr);
    SDL_RenderPresent(w.renderer);
}

// About twice a second: whether the machine file was removed and made anew.
constexpr long kReplacedCheckFrames = 28;

// Frames follow the machine's refresh, not the host display's. The machine's
// retrace is the first twentieth of each frame of the monotonic clock, when
// a fade loads its next step; a frame shown just after it shows every step.
void waitForNextFrame() {
    using Clock = std::chrono::steady_clock;
    const double framePeriodS = 1.0 / kRefreshHz;
    const double showAtS = framePeriodS / 10.0;
    double now = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
    double frame = std::floor((now - showAtS) / framePeriodS) + 1.0;
    auto next = Clock::time_point(std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(frame * framePeriodS + showAtS)));
    std::this_thread::sleep_until(next);
}

}  // namespace

int runMonitorWindow(const MonitorOptions& options, TextFont& font) {
    Window w;
    if (openWindow(w, options) != 0) return 1;
    std::vector<std::uint32_t> pixels(kScreenPixels);
    ShownMachine shown;
    bool redraw = true;
    int status = 0;
    for (long frame = 0; handleEvents(w, redraw); ++frame) {
        if (frame % kReplacedCheckFrames == 0 && machineFileReplaced()) {
            status = kMonitorRestart;
            break;
        }
        renewMonitorHeartbeat();
        if (takeShownMachine(shown)) {
            composeScreen(machineBytes(), font, pixels.data());
            SDL_UpdateTexture(w.texture, nullptr, pixels.data(), kScreenWidth * 4);
            redraw = true;
        }
        if (redraw) {
            presentScreen(w);
            redraw = false;
        }
        waitForNextFrame();
    }
    closeWindow(w);
    return status;
}

// The window: the machine's screen redrawn at its refresh, and its keyboard.
//
// Keys: characters as typed (SDL text input), in Shift-JIS; Enter 0Dh, Escape
// 1Bh, Backspace 08h, Tab 09h, Delete 7Fh, the arrows as the PC-9801 console
// gives them (up 0Bh, down 0Ah, left 08h, right 0Ch), Ctrl+letter as its
// control code (Ctrl-C 03h). F10 shows and hides the text layer, F11
// toggles full screen; Ctrl+F12 closes.
#include "monitor/monitor.h"

#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/monitor_presence.h"
#include "host/sjis.h"
#include "machine/text_screen.h"
#include "monitor/screen_window.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

int keyOfKeyEvent(const SDL_Keysym& key) {
    if ((key.mod & KMOD_CTRL) && key.sym >= SDLK_a && key.sym <= SDLK_z) return key.sym - SDLK_a + 1;
    switch (key.sym) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return 0x0D;
        case SDLK_ESCAPE:
            return 0x1B;
        case SDLK_BACKSPACE:
            return 0x08;
        case SDLK_TAB:
            return 0x09;
        case SDLK_DELETE:
            return 0x7F;
        case SDLK_UP:
            return 0x0B;
        case SDLK_DOWN:
            return 0x0A;
        case SDLK_LEFT:
            return 0x08;
        case SDLK_RIGHT:
            return 0x0C;
        default:
            return -1;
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

// The picture's name, from the machine's Shift-JIS, as UTF-8 for the title.
std::string utf8OfPictureName(const char* sjis) {
    std::string_view name(sjis, strnlen(sjis, sizeof(MachineState::pictureInWork)));
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        std::size_t length = sjisCharLength(name, i);
        auto code = static_cast<std::uint16_t>(static_cast<unsigned char>(name[i]));
        if (length == 2) code = static_cast<std::uint16_t>(code << 8 | static_cast<unsigned char>(name[i + 1]));
        i += length;
        char32_t c = unicodeOfShiftJis(code);
        appendUtf8(out, c == 0 ? U'?' : c);
    }
    return out;
}

std::string windowTitle(const std::string& picture) {
    std::string title = "tevo-monitor: ";
    if (!picture.empty()) title += picture + " - ";
    return title + machinePath() + " (F10 text, F11 full screen, Ctrl+F12 close)";
}

struct MonitorWindow {
    ScreenWindow screen;
    std::string picture;  // the name in the title
};

void followPictureName(MonitorWindow& w) {
    std::string picture = utf8OfPictureName(machineState().pictureInWork);
    if (picture == w.picture) return;
    w.picture = picture;
    SDL_SetWindowTitle(w.screen.window, windowTitle(picture).c_str());
}

// Handles the waiting events; false once the monitor is to close.
bool handleEvents(MonitorWindow& w, bool& redraw, bool& showText) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
            case SDL_QUIT:
                return false;
            case SDL_KEYDOWN: {
                const SDL_Keysym& key = event.key.keysym;
                if (key.sym == SDLK_F12 && (key.mod & KMOD_CTRL)) return false;
                if (key.sym == SDLK_F11 || key.sym == SDLK_F10) {
                    if (event.key.repeat) break;
                    if (key.sym == SDLK_F11) {
                        toggleFullscreen(w.screen);
                    } else {
                        showText = !showText;
                        redraw = true;
                    }
                    break;
                }
                if (int code = keyOfKeyEvent(key); code >= 0) keyboardPush(static_cast<unsigned char>(code));
                break;
            }
            case SDL_TEXTINPUT:
                pushTypedText(event.text.text);
                break;
            case SDL_WINDOWEVENT:
                redraw = true;
                w.screen.settleFrames = kSettleFrames;
                break;
            default:
                break;
        }
    }
    return true;
}

}  // namespace

int runMonitorWindow(const MonitorOptions& monitorOptions, TextFont& font) {
    MonitorWindow w;
    w.picture = utf8OfPictureName(machineState().pictureInWork);
    if (openScreenWindow(w.screen, {monitorOptions.scale, monitorOptions.aspect4x3, monitorOptions.fit},
                         windowTitle(w.picture)) != 0)
        return 1;
    SDL_StartTextInput();
    std::vector<std::uint32_t> pixels(kScreenPixels);
    ShownMachine shown;
    bool showText = monitorOptions.showText;
    bool shownText = !showText;
    bool redraw = true;
    int status = 0;
    for (long frame = 0; handleEvents(w, redraw, showText); ++frame) {
        if (frame % kReplacedCheckFrames == 0 && machineFileReplaced()) {
            status = kMonitorRestart;
            break;
        }
        renewMonitorHeartbeat();
        followPictureName(w);
        fitFrameOnce(w.screen, frame);
        if (takeShownMachine(shown) || shownText != showText) {
            composeScreen(machineBytes(), font, pixels.data(), showText);
            showScreenPixels(w.screen, pixels.data());
            shownText = showText;
            redraw = true;
        }
        if (redraw || w.screen.settleFrames > 0) {
            presentScreenWindow(w.screen);
            redraw = false;
            if (w.screen.settleFrames > 0) --w.screen.settleFrames;
        }
        waitForNextFrame();
    }
    closeScreenWindow(w.screen);
    return status;
}

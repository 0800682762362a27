// The monitor in a terminal (a second pane of tmux, say): the screen drawn
// with the terminal's graphics, redrawn when it changes, and the keys typed
// there put into the machine's keyboard buffer, as the window does.
//
// Keys: characters as typed, in Shift-JIS; Enter 0Dh, Escape 1Bh, Backspace
// 08h, Tab 09h, Delete 7Fh, the arrows as the PC-9801 console gives them
// (up 0Bh, down 0Ah, left 08h, right 0Ch), Ctrl+letter its control code.
// F10 shows and hides the text layer; Ctrl-] closes.
#include "monitor/monitor.h"

#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/monitor_presence.h"
#include "view/terminal_view.h"
#include "machine/text_screen.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr unsigned char kCloseKey = 0x1D;  // Ctrl-]
// At most this many redraws a second: a fade changes the palette at the
// machine's refresh, faster than a terminal draws a picture.
constexpr int kRedrawIntervalMs = 50;

volatile std::sig_atomic_t stopSignal = 0;
volatile std::sig_atomic_t resized = 0;

void onStop(int signal) { stopSignal = signal; }
void onResize(int) { resized = 1; }

void writeAll(std::string_view text) {
    while (!text.empty()) {
        ssize_t n = write(STDOUT_FILENO, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

constexpr char kLeaveScreen[] = "\x1b[0m\x1b[?25h\x1b[?1049l";
termios savedTerminal{};
volatile std::sig_atomic_t terminalRaw = 0;

// A fault or an abort (in a library, say) ends the monitor with the
// terminal given back first; async-signal-safe.
void restoreAndReraise(int signal) {
    [[maybe_unused]] ssize_t n = write(STDOUT_FILENO, kLeaveScreen, sizeof kLeaveScreen - 1);
    if (terminalRaw) tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
    std::signal(signal, SIG_DFL);
    raise(signal);
}

// The terminal in raw mode on the alternate screen while the monitor runs;
// as it was afterwards, also when a fault ends it.
struct TerminalSession {
    termios& saved = savedTerminal;
    bool raw = false;

    TerminalSession() {
        struct sigaction fault {};
        fault.sa_handler = restoreAndReraise;
        sigemptyset(&fault.sa_mask);
        for (int signal : {SIGSEGV, SIGBUS, SIGABRT, SIGTRAP, SIGFPE, SIGILL, SIGSYS})
            sigaction(signal, &fault, nullptr);
        if (tcgetattr(STDIN_FILENO, &saved) == 0) {
            termios mode = saved;
            mode.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | ECHO | IEXTEN);
            mode.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR);
            mode.c_cc[VMIN] = 1;
            mode.c_cc[VTIME] = 0;
            raw = tcsetattr(STDIN_FILENO, TCSAFLUSH, &mode) == 0;
            terminalRaw = raw;
        }
        writeAll("\x1b[?1049h\x1b[?25l\x1b[2J");
    }
    ~TerminalSession() {
        writeAll(kLeaveScreen);
        if (raw) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        terminalRaw = 0;
    }
};

// Keys typed in the terminal, as bytes arrive; an escape sequence may be
// cut between two reads, so an unfinished one waits for the rest.
class KeyReader {
public:
    bool closeAsked = false;
    bool textToggled = false;

    void take(std::string_view bytes) {
        pending_ += bytes;
        std::size_t i = 0;
        while (i < pending_.size()) {
            std::size_t used = takeOne(std::string_view(pending_).substr(i));
            if (used == 0) break;
            i += used;
        }
        pending_.erase(0, i);
    }
    // A lone Escape: nothing followed it by the next read.
    void endOfBurst() {
        if (pending_ == "\x1b") keyboardPush(0x1B);
        if (pending_ == "\x1b" || pending_.size() > 16) pending_.clear();
    }

private:
    std::string pending_;

    // Bytes used from the front of text, 0 when they are not all there.
    std::size_t takeOne(std::string_view text) {
        auto first = static_cast<unsigned char>(text[0]);
        if (first == 0x1B) return takeEscape(text);
        if (first == kCloseKey) {
            closeAsked = true;
            return 1;
        }
        if (first == 0x7F) {  // the terminal's Backspace
            keyboardPush(0x08);
            return 1;
        }
        if (first < 0x80) {
            keyboardPush(first);
            return 1;
        }
        // A UTF-8 character: as long as its lead byte says.
        std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
        if (text.size() < length) return 0;
        for (char c : shiftJisOfUtf8(text.substr(0, length))) keyboardPush(static_cast<unsigned char>(c));
        return length;
    }

    std::size_t takeEscape(std::string_view text) {
        if (text.size() < 2) return 0;
        if (text[1] != '[' && text[1] != 'O') {  // Escape, then another key
            keyboardPush(0x1B);
            return 1;
        }
        // CSI or SS3: parameters, then a final byte 40h-7Eh.
        std::size_t end = 2;
        while (end < text.size() && !(text[end] >= 0x40 && text[end] <= 0x7E)) ++end;
        if (end == text.size()) return 0;
        std::string_view sequence = text.substr(2, end - 1);
        if (sequence == "A")
            keyboardPush(0x0B);
        else if (sequence == "B")
            keyboardPush(0x0A);
        else if (sequence == "C")
            keyboardPush(0x0C);
        else if (sequence == "D")
            keyboardPush(0x08);
        else if (sequence == "3~")
            keyboardPush(0x7F);
        else if (sequence == "21~")
            textToggled = !textToggled;
        return end + 1;
    }
};

std::int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The rows of the text screen down to its last one that is not blank.
int textRowsInUse(const TextScreen& text) {
    for (int row = kTextRows; row > 0; --row) {
        for (const TextCell& cell : text.cells[row - 1]) {
            if (cell.code != 0 && cell.code != 0x20) return row;
        }
    }
    return 0;
}

// One row of the text screen as characters, in its colours, at most
// columns cells wide.
std::string textRowForTerminal(const TextScreen& text, int row, int columns) {
    std::string out;
    int lastStyle = -1;
    for (int column = 0; column < std::min(columns, kTextColumns); ++column) {
        const TextCell& cell = text.cells[row][column];
        if (cell.kind == TextCellKind::WideRight) continue;
        if (cell.kind == TextCellKind::WideLeft && column + 1 >= columns) break;
        const std::uint8_t attribute = textCellAttribute(cell);
        const int colour = attribute & kTextColourMask;  // bit 0 red, 1 green, 2 blue, as ANSI's
        const int style = attribute & (kTextColourMask | kTextReverse | kTextUnderline | kTextBold);
        if (style != lastStyle) {
            out += "\x1b[0;3" + std::to_string(colour);
            if (attribute & kTextReverse) out += ";7";
            if (attribute & kTextUnderline) out += ";4";
            if (attribute & kTextBold) out += ";1";
            out += "m";
            lastStyle = style;
        }
        char32_t c = cell.code == 0 ? U' ' : unicodeOfShiftJis(cell.code);
        if ((attribute & kTextSecret) || c < 0x20 || c == 0x7F) c = U' ';
        appendUtf8(out, c == 0 ? U'?' : c);
    }
    return out + "\x1b[0m\x1b[K";
}

// The graphics, and the text screen below them as characters (block
// symbols cannot carry letters): its rows in use, the last ones when the
// terminal is short.
void draw(TerminalGraphics graphics, const std::vector<std::uint32_t>& pixels, bool showText) {
    TerminalCells cells;
    terminalCellsOf(STDOUT_FILENO, cells);
    const TextScreen& text = machineTextScreen();
    const bool textShown = showText && machineState().textHidden == 0;
    const int inUse = textShown ? textRowsInUse(text) : 0;
    const int textRows = std::min(inUse, std::max(0, cells.rows - 4));
    std::string out = "\x1b[H";
    // Kitty keeps every picture sent; the last one is enough.
    if (graphics == TerminalGraphics::Kitty) out += "\x1b_Ga=d\x1b\\";
    // A picture down to the last row would scroll the terminal once drawn.
    int rows = graphics == TerminalGraphics::Symbols ? cells.rows : std::max(1, cells.rows - 1);
    rows = std::max(1, rows - textRows);
    out += terminalImage(pixels.data(), graphics, cells, rows);
    out += "\x1b[0m\x1b[J";
    for (int row = inUse - textRows; row < inUse; ++row) out += "\r\n" + textRowForTerminal(text, row, cells.columns);
    writeAll(out);
}

}  // namespace

int runMonitorTerminal(const MonitorOptions& monitorOptions, TextFont& font) {
    struct sigaction stop {};
    stop.sa_handler = onStop;
    for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) sigaction(signal, &stop, nullptr);
    struct sigaction resize {};
    resize.sa_handler = onResize;
    sigaction(SIGWINCH, &resize, nullptr);

    const TerminalGraphics graphics =
        monitorOptions.terminal == TerminalGraphics::Detect ? detectTerminalGraphics() : monitorOptions.terminal;
    TerminalSession session;
    KeyReader keys;
    std::vector<std::uint32_t> pixels(kScreenPixels);
    ShownMachine shown;
    bool showText = monitorOptions.showText;
    bool changed = true;
    std::int64_t lastDrawMs = 0;
    const int framePeriodMs = static_cast<int>(1000.0 / kRefreshHz);
    int status = 0;
    for (long frame = 0; !stopSignal && !keys.closeAsked; ++frame) {
        if (frame % kReplacedCheckFrames == 0 && machineFileReplaced()) {
            status = kMonitorRestart;
            break;
        }
        renewMonitorHeartbeat();
        if (takeShownMachine(shown)) changed = true;
        if (resized) {
            resized = 0;
            writeAll("\x1b[2J");
            changed = true;
        }
        if (changed && nowMs() - lastDrawMs >= kRedrawIntervalMs) {
            composeScreen(machineBytes(), font, pixels.data(), false);
            draw(graphics, pixels, showText);
            lastDrawMs = nowMs();
            changed = false;
        }
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (poll(&input, 1, framePeriodMs) > 0) {
            char buffer[256];
            ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;  // the terminal went away
            if (n > 0) {
                bool toggled = keys.textToggled;
                keys.take(std::string_view(buffer, static_cast<std::size_t>(n)));
                if (keys.textToggled != toggled) {
                    showText = !showText;
                    changed = true;
                }
            }
        } else {
            keys.endOfBurst();
        }
    }
    return status;
}

// The MS-DOS console on a host stream. Each write passes three stages:
// the machine's text screen gets the Shift-JIS bytes as written; the PC-9801
// escape sequences are translated for a terminal (kept as written for
// anything else); the text is converted to the locale's codeset. Both of the
// later stages keep state across writes, so that a sequence or a character
// split between two writes comes out whole.
#include "machine/console.h"

#include "machine/dos_files.h"
#include "machine/machine.h"
#include "machine/sjis.h"
#include "machine/text_screen.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <iconv.h>
#include <unistd.h>

namespace {

// Longer escape sequences than this are not PC-9801 ones: passed on as they are.
constexpr std::size_t kMaxSequenceBytes = 32;

struct ConsoleStream {
    ConsoleStream(std::FILE* f, int d) : file(f), fd(d) {}
    std::FILE* file;
    int fd;
    int terminal = -1;          // unknown until the first write
    std::string sequence;       // an escape sequence begun and not yet ended
    std::string partial;        // the first byte of a character not yet ended
    std::string codeset;        // what cd converts to; empty: Shift-JIS, nothing to do
    iconv_t cd = reinterpret_cast<iconv_t>(-1);
};

ConsoleStream out(stdout, STDOUT_FILENO);
ConsoleStream err(stderr, STDERR_FILENO);

// The terminal whose cursor a translated "\e[>5h" hid: shown again at exit,
// also one through a signal.
volatile int cursorHiddenFd = -1;

bool machineReady() { return machineBytes() != nullptr; }

bool isTerminal(ConsoleStream& s) {
    if (s.terminal < 0) s.terminal = isatty(s.fd) ? 1 : 0;
    return s.terminal == 1;
}

// The PC-9801 colour codes 16..23 (black, red, blue, magenta, green, yellow,
// cyan, white) as ANSI foreground colours.
constexpr int kAnsiForColour[8] = {30, 31, 34, 35, 32, 33, 36, 37};

// The parameters of a sequence, split at ";".
std::vector<std::string_view> splitParameters(std::string_view params) {
    std::vector<std::string_view> list;
    for (std::size_t start = 0;;) {
        std::size_t end = params.find(';', start);
        list.push_back(params.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return list;
        start = end + 1;
    }
}

std::string translateColours(std::string_view params) {
    std::string translated = "\033[";
    for (std::string_view p : splitParameters(params)) {
        if (translated.size() > 2) translated += ';';
        bool colour = p.size() == 2 && p[0] == '1' && p[1] >= '6' && p[1] <= '9';
        colour = colour || (p.size() == 2 && p[0] == '2' && p[1] >= '0' && p[1] <= '3');
        if (colour) {
            translated += std::to_string(kAnsiForColour[(p[0] - '0') * 10 + (p[1] - '0') - 16]);
        } else {
            translated += p;
        }
    }
    return translated + "m";
}

// The text that goes to the stream for a complete escape sequence. The
// machine's flags follow the sequence on the text screen, which saw it first.
std::string finishSequence(ConsoleStream& s, const std::string& seq) {
    bool terminal = isTerminal(s);
    char final = seq.back();
    if (seq.size() >= 4 && seq[2] == '>' && (final == 'h' || final == 'l')) {
        bool set = final == 'h';
        std::string translated;
        for (std::string_view p : splitParameters(std::string_view(seq).substr(3, seq.size() - 4))) {
            if (p == "5") {
                translated += set ? "\033[?25l" : "\033[?25h";
                if (terminal) cursorHiddenFd = set ? s.fd : -1;
            }
        }
        // A terminal would misread the PC-9801's private modes: only the cursor is kept.
        return terminal ? translated : seq;
    }
    if (terminal && final == 'm') return translateColours(std::string_view(seq).substr(2, seq.size() - 3));
    return seq;
}

// Stage two: escape sequences. Returns the text to convert.
std::string filterSequences(ConsoleStream& s, std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        if (s.sequence.empty()) {
            if (c == '\033') {
                s.sequence = c;
            } else {
                result += c;
            }
            continue;
        }
        if (s.sequence.size() == 1) {
            if (c == '[') {
                s.sequence += c;
            } else {
                result += s.sequence;
                result += c;
                s.sequence.clear();
            }
            continue;
        }
        if (b >= 0x20 && b <= 0x3F && s.sequence.size() < kMaxSequenceBytes) {
            s.sequence += c;  // parameters and intermediates
        } else if (b >= 0x40 && b <= 0x7E) {
            s.sequence += c;
            result += finishSequence(s, s.sequence);
            s.sequence.clear();
        } else {  // not a sequence after all
            result += s.sequence;
            s.sequence.clear();
            if (c == '\033') {
                s.sequence = c;
            } else {
                result += c;
            }
        }
    }
    return result;
}

bool openConverter(ConsoleStream& s) {
    std::string codeset = hostCodeset();
    if (codeset != s.codeset || (s.cd == reinterpret_cast<iconv_t>(-1) && !codeset.empty())) {
        if (s.cd != reinterpret_cast<iconv_t>(-1)) iconv_close(s.cd);
        s.cd = reinterpret_cast<iconv_t>(-1);
        s.codeset = codeset;
        s.partial.clear();
        if (!codeset.empty()) s.cd = iconv_open(codeset.c_str(), "CP932");
    }
    return s.cd != reinterpret_cast<iconv_t>(-1);
}

// Stage three: Shift-JIS to the locale's codeset. A byte that is not
// Shift-JIS, or has no form in the codeset, is written as "?".
void convertAndWrite(ConsoleStream& s, std::string_view text) {
    if (!openConverter(s)) {
        if (s.codeset.empty()) std::fwrite(text.data(), 1, text.size(), s.file);
        else {  // iconv cannot reach this codeset: ASCII alone is safe
            for (char c : text) std::fputc(static_cast<unsigned char>(c) < 0x80 ? c : '?', s.file);
        }
        return;
    }
    std::string in = s.partial + std::string(text);
    s.partial.clear();
    char* src = in.data();
    std::size_t srcLeft = in.size();
    char buffer[4096];
    while (srcLeft > 0) {
        char* dst = buffer;
        std::size_t dstLeft = sizeof buffer;
        std::size_t rc = iconv(s.cd, &src, &srcLeft, &dst, &dstLeft);
        std::fwrite(buffer, 1, sizeof buffer - dstLeft, s.file);
        if (rc != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) continue;
        if (errno == EINVAL) {  // a character's first byte at the end: wait for the rest
            s.partial.assign(src, srcLeft);
            break;
        }
        // EILSEQ: one "?" for the whole character, so that its second byte
        // does not come out as a character of its own.
        std::fputc('?', s.file);
        std::size_t skip = srcLeft >= 2 && isSjisLeadByte(static_cast<unsigned char>(src[0])) &&
                                           isSjisTrailByte(static_cast<unsigned char>(src[1])) ? 2 : 1;
        src += skip;
        srcLeft -= skip;
    }
}

void finishStreamAtExit(ConsoleStream& s) {
    if (!s.sequence.empty()) {
        std::string rest;
        rest.swap(s.sequence);
        convertAndWrite(s, rest);
    }
    if (!s.partial.empty()) {
        s.partial.clear();
        std::fputc('?', s.file);
    }
    std::fflush(s.file);
}

void finishAtExit() {
    finishStreamAtExit(out);
    finishStreamAtExit(err);
    consoleRestoreTerminal();
}

void writeStream(ConsoleStream& s, std::string_view text) {
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(finishAtExit);
    }
    if (machineReady()) textScreenWrite(text);
    convertAndWrite(s, filterSequences(s, text));
}

}  // namespace

void consoleWrite(std::string_view text) { writeStream(out, text); }

void consolePrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n > 0) {
        std::string text(static_cast<std::size_t>(n) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<std::size_t>(n));
        consoleWrite(text);
    }
    va_end(again);
}

void consolePutLine(std::string_view text) {
    consoleWrite(text);
    consoleWrite("\n");
}

void consoleWriteControl(std::string_view sequence) {
    std::fflush(stdout);  // keeps the order of the two streams on one terminal
    writeStream(err, sequence);
    std::fflush(stderr);
}

void consoleFlush() {
    std::fflush(stdout);
    std::fflush(stderr);
}

void consoleRestoreTerminal() {
    int fd = cursorHiddenFd;
    if (fd < 0) return;
    cursorHiddenFd = -1;
    static constexpr char kShowCursor[] = "\033[?25h";
    [[maybe_unused]] ssize_t n = write(fd, kShowCursor, sizeof kShowCursor - 1);
}

// The MS-DOS console on a host stream. Each write passes three stages:
// the machine's text screen gets the Shift-JIS bytes as written; the PC-9801
// escape sequences are translated or dropped as the stream's style says (kept
// as written in the raw style); the text is converted to the locale's
// codeset. Both of the later stages keep state across writes, so that a
// sequence or a character split between two writes comes out whole. Names
// from outside pass the same stages, but a translating style shows their
// control bytes as a replacement character instead of letting a terminal act
// on them.
#include "machine/console.h"

#include "host/dos_files.h"
#include "machine/machine.h"
#include "host/sjis.h"
#include "machine/text_screen.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <iconv.h>
#include <unistd.h>

namespace {

// Longer escape sequences than this are not PC-9801 ones: passed on as they are.
constexpr std::size_t kMaxSequenceBytes = 32;

// What one stream makes of the console's sequences.
enum class Style {
    Raw,           // every byte as written
    Ansi,          // PC-9801 sequences as ordinary terminal ones
    AnsiNoColour,  // as Ansi, without display attributes (NO_COLOR)
    Plain,         // no sequences at all (a pipe, a file, TERM=dumb)
};

ConsoleMode consoleMode = ConsoleMode::Automatic;

struct ConsoleStream {
    ConsoleStream(std::FILE* f, int d) : file(f), fd(d) {}
    std::FILE* file;
    int fd;
    bool styleKnown = false;  // style and terminal are found at the first write
    Style style = Style::Plain;
    bool terminal = false;
    std::string sequence;  // an escape sequence begun and not yet ended
    std::string partial;   // the first byte of a character not yet ended
    std::string codeset;   // what cd converts to; empty: Shift-JIS, nothing to do
    iconv_t cd = reinterpret_cast<iconv_t>(-1);
};

// --json: the text of standard output (and a copy of the host messages)
// goes here instead, in the plain style.
std::string* captured = nullptr;

ConsoleStream out(stdout, STDOUT_FILENO);
ConsoleStream err(stderr, STDERR_FILENO);

// The terminal whose cursor a translated "\e[>5h" hid: shown again at exit,
// also one through a signal.
volatile int cursorHiddenFd = -1;
volatile int cursorSuspendedFd = -1;  // ... shown for a stop, to be hidden on the return

bool machineReady() { return machineBytes() != nullptr; }

int linesSinceMark = 0;

void put(ConsoleStream& s, const char* bytes, std::size_t n) {
    if (s.file == stdout) linesSinceMark += static_cast<int>(std::count(bytes, bytes + n, '\n'));
    if (captured && s.file == stdout)
        captured->append(bytes, n);
    else
        std::fwrite(bytes, 1, n, s.file);
}
void put(ConsoleStream& s, char c) { put(s, &c, 1); }

bool environmentSays(const char* name, const char* value = nullptr) {
    const char* set = std::getenv(name);
    if (!set || !*set) return false;
    return !value || std::strcmp(set, value) == 0;
}

Style styleOf(ConsoleStream& s) {
    if (!s.styleKnown) {
        s.styleKnown = true;
        s.terminal = isatty(s.fd) == 1;
        if (captured && s.file == stdout)
            s.style = Style::Plain;
        else if (consoleMode == ConsoleMode::Raw)
            s.style = Style::Raw;
        else if (consoleMode == ConsoleMode::Ansi)
            s.style = Style::Ansi;
        else if (!s.terminal || environmentSays("TERM", "dumb"))
            s.style = Style::Plain;
        else if (environmentSays("NO_COLOR"))
            s.style = Style::AnsiNoColour;
        else
            s.style = Style::Ansi;
    }
    return s.style;
}

// A control byte of a name, as the locale's codeset shows a replacement.
const char* replacementCharacter() { return hostCodeset() == "UTF-8" ? "\xEF\xBF\xBD" : "?"; }

bool isControlByte(char c) {
    auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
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

// The text that goes to a translating stream for a complete escape sequence.
// The machine's flags follow the sequence on the text screen, which saw it
// first.
std::string finishSequence(ConsoleStream& s, const std::string& seq) {
    Style style = styleOf(s);
    if (style == Style::Plain) return {};
    char final = seq.back();
    if (seq.size() >= 4 && seq[2] == '>' && (final == 'h' || final == 'l')) {
        // A terminal would misread the PC-9801's private modes: only the cursor is kept.
        bool set = final == 'h';
        std::string translated;
        for (std::string_view p : splitParameters(std::string_view(seq).substr(3, seq.size() - 4))) {
            if (p == "5") {
                translated += set ? "\033[?25l" : "\033[?25h";
                if (s.terminal) cursorHiddenFd = set ? s.fd : -1;
            }
        }
        return translated;
    }
    if (final == 'm') {
        if (style == Style::AnsiNoColour) return {};
        return translateColours(std::string_view(seq).substr(2, seq.size() - 3));
    }
    return seq;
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
    if (text.empty()) return;
    // Plain ASCII as it is, where the codeset writes it alike: most runs
    // then never load iconv's Shift-JIS tables.
    if (s.partial.empty() && isPlainAscii(text) && (hostCodeset().empty() || hostSharesAscii())) {
        put(s, text.data(), text.size());
        return;
    }
    if (!openConverter(s)) {
        if (s.codeset.empty())
            put(s, text.data(), text.size());
        else {  // iconv cannot reach this codeset: ASCII alone is safe
            for (char c : text) put(s, static_cast<unsigned char>(c) < 0x80 ? c : '?');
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
        put(s, buffer, sizeof buffer - dstLeft);
        if (rc != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) continue;
        if (errno == EINVAL) {  // a character's first byte at the end: wait for the rest
            s.partial.assign(src, srcLeft);
            break;
        }
        // EILSEQ: one "?" for the whole character, so that its second byte
        // does not come out as a character of its own.
        put(s, '?');
        std::size_t skip = srcLeft >= 2 && isSjisLeadByte(static_cast<unsigned char>(src[0])) &&
                                   isSjisTrailByte(static_cast<unsigned char>(src[1]))
                               ? 2
                               : 1;
        src += skip;
        srcLeft -= skip;
    }
}

// Bytes that need no conversion (sequences, replacements); a character cut
// off by them is one "?".
void writeUnconverted(ConsoleStream& s, std::string_view bytes) {
    if (bytes.empty()) return;
    if (!s.partial.empty()) {
        s.partial.clear();
        put(s, '?');
    }
    put(s, bytes.data(), bytes.size());
}

// Stage two for the program's own text on a translating stream.
void filterSequences(ConsoleStream& s, std::string_view text) {
    std::string run;  // plain text, converted before anything else is written
    auto emit = [&](std::string_view bytes) {
        convertAndWrite(s, run);
        run.clear();
        writeUnconverted(s, bytes);
    };
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        if (s.sequence.empty()) {
            if (c == '\033') {
                s.sequence = c;
            } else {
                run += c;
            }
            continue;
        }
        if (s.sequence.size() == 1) {
            if (c == '[') {
                s.sequence += c;
            } else {
                run += s.sequence;
                run += c;
                s.sequence.clear();
            }
            continue;
        }
        if (b >= 0x20 && b <= 0x3F && s.sequence.size() < kMaxSequenceBytes) {
            s.sequence += c;  // parameters and intermediates
        } else if (b >= 0x40 && b <= 0x7E) {
            s.sequence += c;
            emit(finishSequence(s, s.sequence));
            s.sequence.clear();
        } else {  // not a sequence after all
            run += s.sequence;
            s.sequence.clear();
            if (c == '\033') {
                s.sequence = c;
            } else {
                run += c;
            }
        }
    }
    convertAndWrite(s, run);
}

// Stage two for a name on a translating stream: nothing in it is a sequence.
void showVisibly(ConsoleStream& s, std::string_view text) {
    std::string run = std::move(s.sequence);  // an own sequence cut off by the name is text
    s.sequence.clear();
    for (char c : text) {
        if (!isControlByte(c)) {
            run += c;
            continue;
        }
        convertAndWrite(s, run);
        run.clear();
        writeUnconverted(s, replacementCharacter());
    }
    convertAndWrite(s, run);
}

void finishStreamAtExit(ConsoleStream& s) {
    if (!s.sequence.empty()) {
        std::string rest;
        rest.swap(s.sequence);
        convertAndWrite(s, rest);
    }
    if (!s.partial.empty()) {
        s.partial.clear();
        put(s, '?');
    }
    std::fflush(s.file);
}

void finishAtExit() {
    finishStreamAtExit(out);
    finishStreamAtExit(err);
    consoleRestoreTerminal();
}

// fromOutside: a name, whose control bytes no terminal may act on.
void writeStream(ConsoleStream& s, std::string_view text, bool fromOutside = false) {
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(finishAtExit);
    }
    if (machineReady()) textScreenWrite(text);
    if (styleOf(s) == Style::Raw) {
        convertAndWrite(s, text);
    } else if (fromOutside) {
        showVisibly(s, text);
    } else {
        filterSequences(s, text);
    }
}

// printf, piece by piece: the text of the format and its numbers, and each
// %s argument apart. The formats are the program's own (flags, width,
// precision, "l" and "ll"; d i u x X o c s).
struct Piece {
    std::string text;
    bool fromOutside = false;
};

std::vector<Piece> formatPieces(const char* format, va_list args) {
    std::vector<Piece> pieces(1);
    auto add = [&](const std::string& directive, auto value) {
        int n = std::snprintf(nullptr, 0, directive.c_str(), value);
        if (n <= 0) return std::string();
        std::string text(static_cast<std::size_t>(n) + 1, '\0');
        std::snprintf(text.data(), text.size(), directive.c_str(), value);
        text.resize(static_cast<std::size_t>(n));
        return text;
    };
    for (const char* p = format; *p != '\0';) {
        if (*p != '%') {
            pieces.back().text += *p++;
            continue;
        }
        const char* start = p++;
        if (*p == '%') {
            pieces.back().text += '%';
            ++p;
            continue;
        }
        while (*p != '\0' && std::strchr("-+ #0", *p)) ++p;
        while (*p >= '0' && *p <= '9') ++p;
        if (*p == '.') {
            ++p;
            while (*p >= '0' && *p <= '9') ++p;
        }
        int longs = 0;
        while (*p == 'l') {
            ++longs;
            ++p;
        }
        if (*p == '\0') break;
        char conversion = *p++;
        std::string directive(start, p);
        switch (conversion) {
            case 's':
                pieces.push_back({add(directive, va_arg(args, const char*)), true});
                pieces.push_back({});
                break;
            case 'd':
            case 'i':
                pieces.back().text += longs == 0   ? add(directive, va_arg(args, int))
                                      : longs == 1 ? add(directive, va_arg(args, long))
                                                   : add(directive, va_arg(args, long long));
                break;
            case 'u':
            case 'x':
            case 'X':
            case 'o':
                pieces.back().text += longs == 0   ? add(directive, va_arg(args, unsigned))
                                      : longs == 1 ? add(directive, va_arg(args, unsigned long))
                                                   : add(directive, va_arg(args, unsigned long long));
                break;
            case 'c':
                pieces.back().text += add(directive, va_arg(args, int));
                break;
            default:
                pieces.back().text += directive;
                break;
        }
    }
    return pieces;
}

}  // namespace

void consoleSetMode(ConsoleMode mode) { consoleMode = mode; }

void consoleCapture(std::string* buffer) {
    captured = buffer;
    out.styleKnown = false;
}

void consoleWrite(std::string_view text) { writeStream(out, text); }

void consolePrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vector<Piece> pieces = formatPieces(format, args);
    va_end(args);
    for (const Piece& piece : pieces) {
        if (!piece.text.empty()) writeStream(out, piece.text, piece.fromOutside);
    }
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

bool consoleOnTerminal() { return isatty(STDOUT_FILENO) == 1; }

void consoleMarkLine() { linesSinceMark = 0; }
int consoleLinesSinceMark() { return linesSinceMark; }

void consoleRestoreTerminal() {
    int fd = cursorHiddenFd;
    if (fd < 0) return;
    cursorHiddenFd = -1;
    static constexpr char kShowCursor[] = "\033[?25h";
    [[maybe_unused]] ssize_t n = write(fd, kShowCursor, sizeof kShowCursor - 1);
}

void hostMessage(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vector<Piece> pieces = formatPieces(format, args);
    va_end(args);
    std::string message;
    for (const Piece& piece : pieces) {
        if (!piece.fromOutside) {
            message += piece.text;
            continue;
        }
        for (char c : piece.text) {
            if (isControlByte(c))
                message += replacementCharacter();
            else
                message += c;
        }
    }
    if (captured) captured->append(message);
    std::fflush(stdout);
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fflush(stderr);
}

namespace {
std::vector<std::string> heldNotes;

void writeToErrors(const std::string& message) {
    std::fflush(stdout);
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fflush(stderr);
}
}  // namespace

void hostFailureNote(std::string_view path, std::string_view inside, std::string_view reason) {
    std::string named(path);
    if (!inside.empty()) {
        named.push_back(':');
        named.append(inside);
    }
    std::string message = "tevo: ";
    for (char c : named) {
        if (isControlByte(c))
            message += replacementCharacter();
        else
            message += c;
    }
    message.append(": ");
    message.append(reason);
    message.push_back('\n');
    if (consoleMode == ConsoleMode::Raw) {
        heldNotes.push_back(std::move(message));
        return;
    }
    writeToErrors(message);
}

void hostTellHeldNotes() {
    for (const std::string& message : heldNotes) writeToErrors(message);
    heldNotes.clear();
}

void consoleSuspendTerminal() {
    int fd = cursorHiddenFd;
    consoleRestoreTerminal();
    if (fd >= 0) cursorSuspendedFd = fd;
}

void consoleResumeTerminal() {
    int fd = cursorSuspendedFd;
    if (fd < 0) return;
    cursorSuspendedFd = -1;
    static constexpr char kHideCursor[] = "\033[?25l";
    [[maybe_unused]] ssize_t n = write(fd, kHideCursor, sizeof kHideCursor - 1);
    cursorHiddenFd = fd;
}

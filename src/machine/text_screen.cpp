/*
 * Turns a stream of Shift-JIS console bytes into cells of the machine's text screen, and converts
 * text between Shift-JIS and Unicode. Each byte passes through writeByte, which offers it first to
 * an open escape sequence, then to a waiting lead byte, and only then treats it as a control code
 * or a character. That progress is kept in TextScreen itself, so a write may end at any byte and
 * the next one carries on. The conversions at the end leave the screen alone and share only a
 * per-thread iconv descriptor.
 */
#include "machine/text_screen.h"

#include "host/sjis.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <iconv.h>

namespace {

constexpr std::uint8_t kEscape = 0x1B;

// The range is half open, so equal bounds clear nothing; the erase functions rely on this when the
// cursor waits at column 80. A zeroed cell is blank, Single and white, whatever the current
// attribute is.
void clearCells(TextScreen& screen, int row, int fromColumn, int toColumn) {
    for (int c = fromColumn; c < toColumn; ++c) screen.cells[row][c] = TextCell{};
}

void clearRows(TextScreen& screen, int fromRow, int toRow) {
    for (int r = fromRow; r < toRow; ++r) clearCells(screen, r, 0, kTextColumns);
}

// Keeps the column. On the last row the text moves up and the cursor stays where it is.
void lineFeed(TextScreen& screen) {
    if (screen.cursorRow + 1 < kTextRows) {
        ++screen.cursorRow;
        return;
    }
    // Source and target overlap, hence memmove. Rows 1..24 land on 0..23, and row 24 still holds
    // its old text until it is cleared.
    std::memmove(&screen.cells[0][0], &screen.cells[1][0], sizeof(TextCell) * kTextColumns * (kTextRows - 1));
    clearRows(screen, kTextRows - 1, kTextRows);
}

void newLine(TextScreen& screen) {
    screen.cursorColumn = 0;
    lineFeed(screen);
}

// Overwriting one half of a full-width character blanks its other half.
void breakWideCharacter(TextScreen& screen, int row, int column) {
    TextCell* line = screen.cells[row];
    // Only the partner is blanked here, because putCharacter overwrites the cell itself right
    // afterwards. The column tests keep a half at either edge from reaching outside its row.
    if (line[column].kind == TextCellKind::WideLeft && column + 1 < kTextColumns) line[column + 1] = TextCell{};
    if (line[column].kind == TextCellKind::WideRight && column > 0) line[column - 1] = TextCell{};
}

void putCharacter(TextScreen& screen, std::uint16_t code, bool wide) {
    int width = wide ? 2 : 1;
    // The wrap happens before a character is written, not after. A full-width one at column 79
    // needs 79 + 2 = 81 columns, so it moves whole to the next line; a single one still fits
    // there.
    if (screen.cursorColumn + width > kTextColumns) newLine(screen);
    // Read only now, since newLine may have changed both.
    int row = screen.cursorRow;
    int column = screen.cursorColumn;
    // A full-width character put at column 10 over pairs at 9-10 and 11-12 blanks 9 and 12, the
    // halves that would be left over.
    for (int i = 0; i < width; ++i) breakWideCharacter(screen, row, column + i);
    for (int i = 0; i < width; ++i) {
        TextCellKind kind = !wide ? TextCellKind::Single : i == 0 ? TextCellKind::WideLeft : TextCellKind::WideRight;
        screen.cells[row][column + i] = TextCell{code, screen.attribute, kind};
    }
    // May become 80. Leaving the wrap pending lets the last cell of the bottom row be filled
    // without scrolling.
    screen.cursorColumn = static_cast<std::uint8_t>(column + width);
}

// Takes int so that callers can pass a sum or difference that is out of range, such as row 3 - 10,
// which ends at 0. The column stops at 79, so placing the cursor also cancels a pending wrap.
void placeCursor(TextScreen& screen, int row, int column) {
    screen.cursorRow = static_cast<std::uint8_t>(std::clamp(row, 0, kTextRows - 1));
    screen.cursorColumn = static_cast<std::uint8_t>(std::clamp(column, 0, kTextColumns - 1));
}

void setAttribute(TextScreen& screen, std::uint8_t shown) {
    screen.attribute = static_cast<std::uint8_t>(shown ^ kTextDefaultAttribute);
}

// "\e[16m".."\e[23m": black, red, blue, magenta, green, yellow, cyan, white.
constexpr std::uint8_t kPc98Colours[8] = {0, 1, 4, 5, 2, 3, 6, 7};

void applyGraphicRendition(TextScreen& screen, int value) {
    // Works on the shown form, because in the stored form the colour bits are inverted and could
    // not be set with a plain OR. setAttribute converts back at the end.
    std::uint8_t shown = textCellAttribute(TextCell{0, screen.attribute, TextCellKind::Single});
    // Replaces the colour but keeps the style bits, so styles add up until a 0 resets them. Value
    // 18 picks entry 2, colour 4 (blue); 41 gives colour 1 (red) and also sets reverse.
    auto withColour = [&](int colour) {
        return static_cast<std::uint8_t>((shown & ~kTextColourMask) | (colour & kTextColourMask));
    };
    if (value == 0)
        shown = kTextDefaultAttribute;
    else if (value == 1)
        shown |= kTextBold;
    else if (value == 4)
        shown |= kTextUnderline;
    else if (value == 5)
        shown |= kTextBlink;
    else if (value == 7)
        shown |= kTextReverse;
    else if (value == 8)
        shown |= kTextSecret;
    else if (value >= 16 && value <= 23)
        shown = withColour(kPc98Colours[value - 16]);
    else if (value >= 30 && value <= 37)
        shown = withColour(value - 30);
    else if (value >= 40 && value <= 47)
        shown = static_cast<std::uint8_t>(withColour(value - 40) | kTextReverse);
    else
        return;
    setAttribute(screen, shown);
}

// These flags live in MachineState, not in TextScreen, so clearing the screen does not change
// them. Modes other than 1 and 5 have no effect.
void setConsoleMode(int value, bool hidden) {
    MachineState& state = machineState();
    if (value == 1) state.functionKeyLineHidden = hidden ? 1 : 0;
    if (value == 5) state.cursorHidden = hidden ? 1 : 0;
}

// Mode 2 also sends the cursor home; the other modes leave it in place. Values other than 1 and 2
// erase from the cursor to the end.
void eraseInDisplay(TextScreen& screen, int how) {
    int row = screen.cursorRow;
    int column = std::min<int>(screen.cursorColumn, kTextColumns);
    if (how == 2) {
        textScreenClear();
    } else if (how == 1) {
        clearRows(screen, 0, row);
        // The cell under the cursor is included, hence the + 1; with a wrap pending, 81 is cut
        // back to 80.
        clearCells(screen, row, 0, std::min(column + 1, kTextColumns));
    } else {
        clearCells(screen, row, column, kTextColumns);
        clearRows(screen, row + 1, kTextRows);
    }
}

// Unlike mode 2 of eraseInDisplay, no mode here moves the cursor.
void eraseInLine(TextScreen& screen, int how) {
    int row = screen.cursorRow;
    int column = std::min<int>(screen.cursorColumn, kTextColumns);
    if (how == 2)
        clearCells(screen, row, 0, kTextColumns);
    else if (how == 1)
        clearCells(screen, row, 0, std::min(column + 1, kTextColumns));
    else
        clearCells(screen, row, column, kTextColumns);
}

// A control sequence "\e[" [private] params final, whole in escapeBytes.
void runControlSequence(TextScreen& screen, const std::uint8_t* bytes, int length) {
    std::uint8_t final = bytes[length - 1];
    // Bytes 0 and 1 are the escape and the bracket. The caller passes at least three bytes, the
    // last being the final one.
    int at = 2;
    std::uint8_t privateMarker = 0;
    if (at < length - 1 && (bytes[at] == '>' || bytes[at] == '?' || bytes[at] == '=')) privateMarker = bytes[at++];
    constexpr int kMaxParameters = 8;
    int parameters[kMaxParameters] = {};
    int count = 0;
    bool any = false;
    // "\e[5;12H" gives {5, 12}, and "\e[;5H" gives {0, 5} because an omitted number stays 0. The
    // cap of 9999 keeps a long run of digits from overflowing int; parameters past the eighth are
    // counted but not stored.
    for (; at < length - 1; ++at) {
        std::uint8_t b = bytes[at];
        if (b >= '0' && b <= '9') {
            if (count < kMaxParameters) parameters[count] = std::min(parameters[count] * 10 + (b - '0'), 9999);
            any = true;
        } else if (b == ';') {
            ++count;
            any = true;
        }
    }
    // Separators were counted, so the last parameter is still to be added. With no digit or
    // semicolon at all the count stays 0, which tells "\e[m" from "\e[0m".
    if (any) ++count;
    count = std::min(count, kMaxParameters);
    int first = parameters[0];
    // A missing or zero distance moves by one.
    int moveBy = std::max(first, 1);

    if (privateMarker == '>') {
        if (final == 'h' || final == 'l') {
            for (int i = 0; i < count; ++i) setConsoleMode(parameters[i], final == 'h');
        }
        return;
    }
    if (privateMarker != 0) return;
    switch (final) {
        case 'm':
            // "\e[m" has no parameter to loop over, yet must reset.
            if (count == 0) applyGraphicRendition(screen, 0);
            for (int i = 0; i < count; ++i) applyGraphicRendition(screen, parameters[i]);
            break;
        case 'J':
            eraseInDisplay(screen, first);
            break;
        case 'K':
            eraseInLine(screen, first);
            break;
        case 'H':
        case 'f':
            // Parameters count from 1 and a missing one means 1, so {5, 12} becomes row 4, column
            // 11.
            placeCursor(screen, std::max(parameters[0], 1) - 1, std::max(parameters[1], 1) - 1);
            break;
        case 'A':
            placeCursor(screen, screen.cursorRow - moveBy, screen.cursorColumn);
            break;
        case 'B':
            placeCursor(screen, screen.cursorRow + moveBy, screen.cursorColumn);
            break;
        case 'C':
            placeCursor(screen, screen.cursorRow, screen.cursorColumn + moveBy);
            break;
        case 'D':
            // A pending wrap counts as column 79, so moving left by one from 80 ends at 78.
            placeCursor(screen, screen.cursorRow, std::min<int>(screen.cursorColumn, kTextColumns - 1) - moveBy);
            break;
        case 's':
            screen.savedColumn = screen.cursorColumn;
            screen.savedRow = screen.cursorRow;
            break;
        case 'u':
            // The saved column may be 80 and sanitise does not check the saved pair, so it is
            // placeCursor that brings both into range.
            placeCursor(screen, screen.savedRow, screen.savedColumn);
            break;
        default:
            break;
    }
}

// Adds one byte to an unfinished escape sequence; runs the sequence once it
// is whole. A sequence longer than the buffer is read to its end unrun.
void continueEscape(TextScreen& screen, std::uint8_t b) {
    // escapeLength goes on counting after the buffer is full, which is how an overlong sequence is
    // recognised below. It stops at 255, since wrapping round to 0 would mean that no sequence is
    // open.
    if (screen.escapeLength < kTextEscapeBytes) screen.escapeBytes[screen.escapeLength] = b;
    int length = std::min<int>(screen.escapeLength + 1, kTextEscapeBytes);
    screen.escapeLength = static_cast<std::uint8_t>(std::min(screen.escapeLength + 1, 255));
    const std::uint8_t* bytes = screen.escapeBytes;
    bool done = false;
    // The second byte picks the family: '[' and '=' wait for more, and the rest finish here,
    // unknown ones without effect.
    if (length == 2) {
        switch (b) {
            case '[':
                break;
            case '=':
                break;
            case '*':
                textScreenClear();
                done = true;
                break;
            case 'D':
                lineFeed(screen);
                done = true;
                break;
            case 'E':
                newLine(screen);
                done = true;
                break;
            case 'M':
                if (screen.cursorRow > 0) --screen.cursorRow;
                done = true;
                break;
            default:
                done = true;
                break;
        }
    } else if (bytes[1] == '=') {
        if (length >= 4) {  // more only in a file written by someone else
            // Row and column are sent with 20h added: "\e=%*" carries 25h and 2Ah, so row 5,
            // column 10. Smaller bytes turn negative and are clamped to 0.
            placeCursor(screen, bytes[2] - 0x20, bytes[3] - 0x20);
            done = true;
        }
    } else if (b >= 0x40 && b <= 0x7E) {
        // The count already includes this byte: 30 bytes just fill the buffer and run, 31 do not.
        if (screen.escapeLength <= kTextEscapeBytes) runControlSequence(screen, bytes, length);
        done = true;
    }
    if (done) screen.escapeLength = 0;
}

void writeByte(TextScreen& screen, std::uint8_t b) {
    if (screen.escapeLength > 0) {
        // A control character inside a sequence ends it and acts as itself.
        if (b >= 0x20 || (screen.escapeLength > 1 && screen.escapeBytes[1] == '=')) {
            continueEscape(screen, b);
            return;
        }
        // Falls through to the code below, so an escape character here starts a new sequence.
        screen.escapeLength = 0;
    }
    // Must come before the tests below, because a trail byte can equal an ASCII code: 83h 5Ch is
    // one character, 835Ch, not a backslash. If no trail follows, the lead is dropped and this
    // byte is handled on its own.
    if (screen.pendingLead != 0) {
        std::uint8_t lead = screen.pendingLead;
        screen.pendingLead = 0;
        if (isSjisTrailByte(b)) {
            putCharacter(screen, static_cast<std::uint16_t>(lead << 8 | b), true);
            return;
        }
    }
    switch (b) {
        case kEscape:
            screen.escapeBytes[0] = b;
            screen.escapeLength = 1;
            return;
        case '\n':
            newLine(screen);
            return;
        case '\r':
            screen.cursorColumn = 0;
            return;
        case '\t':
            // Column 3 goes to 8, 8 to 16, and 79 to 80, where a wrap is pending. The cells passed
            // over are kept.
            screen.cursorColumn = static_cast<std::uint8_t>(std::min(screen.cursorColumn / 8 * 8 + 8, kTextColumns));
            return;
        case '\b':
            // Only moves the cursor; the character stays. From a pending wrap it goes to column
            // 79.
            if (screen.cursorColumn > 0)
                screen.cursorColumn = static_cast<std::uint8_t>(std::min<int>(screen.cursorColumn, kTextColumns) - 1);
            return;
        default:
            break;
    }
    if (b < 0x20 || b == 0x7F) return;
    if (isSjisLeadByte(b)) {
        screen.pendingLead = b;
        return;
    }
    putCharacter(screen, b, false);
}

// Values a file written by someone else may hold, brought into range.
void sanitise(TextScreen& screen) {
    screen.cursorColumn = std::min<std::uint8_t>(screen.cursorColumn, kTextColumns);
    screen.cursorRow = std::min<std::uint8_t>(screen.cursorRow, kTextRows - 1);
    // escapeLength needs no upper limit here, as continueEscape bounds its use of the buffer.
    if (screen.escapeLength > 0 && screen.escapeBytes[0] != kEscape) screen.escapeLength = 0;
    if (screen.pendingLead != 0 && !isSjisLeadByte(screen.pendingLead)) screen.pendingLead = 0;
}

}  // namespace

void textScreenWrite(std::string_view sjis) {
    TextScreen& screen = machineTextScreen();
    sanitise(screen);
    for (char c : sjis) writeByte(screen, static_cast<std::uint8_t>(c));
}

// Cells, cursor and attribute carry over from the earlier run.
void textScreenStartRun() {
    TextScreen& screen = machineTextScreen();
    screen.escapeLength = 0;
    screen.pendingLead = 0;
}

void textScreenClear() {
    // Attribute, saved position and escape state are kept; continueEscape calls this in the middle
    // of a sequence and closes it itself.
    TextScreen& screen = machineTextScreen();
    clearRows(screen, 0, kTextRows);
    screen.cursorColumn = 0;
    screen.cursorRow = 0;
}

namespace {

// An iconv descriptor keeps the state of the conversion in progress and
// its buffers, so two threads may never share one: each thread opens its
// own on first use.
class ThreadConverter {
public:
    // A failed open does not throw, so opened() must be checked before get() is used.
    ThreadConverter(const char* to, const char* from) : converter_(iconv_open(to, from)) {}
    ~ThreadConverter() {
        if (opened()) iconv_close(converter_);
    }
    // A copy would close the same descriptor twice.
    ThreadConverter(const ThreadConverter&) = delete;
    ThreadConverter& operator=(const ThreadConverter&) = delete;
    bool opened() const { return converter_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return converter_; }

private:
    iconv_t converter_;
};

}  // namespace

char32_t unicodeOfShiftJis(std::uint16_t code) {
    // The PC-9801 character set has the yen sign where ASCII has the backslash.
    if (code == 0x5C) return U'\u00A5';
    thread_local const ThreadConverter threadConverter("UTF-32LE", "CP932");
    // Without a converter ASCII still maps to itself, and other codes count as having no
    // character.
    if (!threadConverter.opened()) return code < 0x80 ? code : 0;
    const iconv_t converter = threadConverter.get();
    char in[2];
    std::size_t inBytes = 0;
    if (code > 0xFF) in[inBytes++] = static_cast<char>(code >> 8);
    in[inBytes++] = static_cast<char>(code & 0xFF);
    unsigned char out[8] = {};
    char* inPointer = in;
    char* outPointer = reinterpret_cast<char*>(out);
    std::size_t outBytes = sizeof out;
    // Returns the descriptor to its initial state, as an earlier call may have stopped on an
    // error.
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    if (iconv(converter, &inPointer, &inBytes, &outPointer, &outBytes) == static_cast<std::size_t>(-1)) return 0;
    // Exactly one character is accepted: four of the eight bytes must be left over.
    if (outBytes != sizeof out - 4) return 0;
    // Put together byte by byte, so the result does not depend on the host's byte order.
    return static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | static_cast<std::uint32_t>(out[3]) << 24);
}

std::string shiftJisOfUtf8(std::string_view utf8) {
    thread_local const ThreadConverter threadConverter("CP932", "UTF-8");
    std::string out;
    if (!threadConverter.opened()) return out;
    const iconv_t converter = threadConverter.get();
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    // iconv's signature wants a non-const pointer, though it only reads the input.
    char* in = const_cast<char*>(utf8.data());
    std::size_t inBytes = utf8.size();
    while (inBytes > 0) {
        char buffer[64];
        char* outPointer = buffer;
        std::size_t outBytes = sizeof buffer;
        std::size_t result = iconv(converter, &in, &inBytes, &outPointer, &outBytes);
        // Done before looking at the result, because iconv also delivers what it converted before
        // it stopped. A full buffer (E2BIG) just goes round again.
        out.append(buffer, static_cast<std::size_t>(outPointer - buffer));
        if (result != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
        // No Shift-JIS form (EILSEQ) or a cut sequence (EINVAL): skip one
        // whole UTF-8 character.
        out += '?';
        // Starting at 1 guarantees progress even on a stray continuation byte. A four-byte emoji
        // between "a" and "b" gives "a?b".
        std::size_t skip = 1;
        while (skip < inBytes && (static_cast<unsigned char>(in[skip]) & 0xC0) == 0x80) ++skip;
        in += skip;
        inBytes -= skip;
    }
    return out;
}

// U+3042 takes the three-byte branch and gives E3 81 82. A c of 0 appends a NUL byte, so a 0 from
// unicodeOfShiftJis has to be caught by the caller.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

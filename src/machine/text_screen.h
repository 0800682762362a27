// The machine's text screen: 80 x 25 cells over the graphics, kept in the
// machine file at kTextScreenOffset. What tevo writes to its console also
// goes here; the monitor draws it.
//
// A zero-filled area is a valid, empty screen: every cell blank, cursor at
// the top left, white text. The interpreter's own state (a pending
// Shift-JIS lead byte, an unfinished escape sequence) lives here too, so a
// character or a sequence split across writes is still understood.
//
// The console follows the MS-DOS console: a line feed starts a new line
// (the DOS runtime's text mode writes CR LF for it), a line feed or a wrap
// on the last row scrolls the screen up, a tab moves to the next multiple of
// 8. Escape sequences: "\e[...m" (0 reset, 1 bold, 4 underline, 5 blink,
// 7 reverse, 8 secret, 16..23 the PC-9801 colours, 30..37 the ANSI colours,
// 40..47 reverse in that colour), "\e[2J" and "\e*" clear, "\e[K" erases to
// the end of the line, "\e[r;cH" places the cursor, "\e[nA..D" move it,
// "\e[s" / "\e[u" save and restore it, "\e[>1h/l" and "\e[>5h/l" hide and
// show the function-key line and the cursor (MachineState), "\e=rc" places
// the cursor the PC-9801 way. Others are read to their end and ignored.
#pragma once

#include "machine/machine.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr int kTextColumns = 80;
inline constexpr int kTextRows = 25;

// Cell attribute bits. The colour is the digital colour of the text plane:
// bit 0 red, bit 1 green, bit 2 blue (0 black .. 7 white).
inline constexpr std::uint8_t kTextColourMask = 0x07;
inline constexpr std::uint8_t kTextReverse = 0x08;
inline constexpr std::uint8_t kTextUnderline = 0x10;
inline constexpr std::uint8_t kTextBlink = 0x20;
inline constexpr std::uint8_t kTextSecret = 0x40;
inline constexpr std::uint8_t kTextBold = 0x80;
// The attribute after "\e[m". Attributes are stored XOR this, so that a
// zero-filled screen writes white text.
inline constexpr std::uint8_t kTextDefaultAttribute = 0x07;

enum class TextCellKind : std::uint8_t {
    Single = 0,     // code is one byte (0 or 20h: blank)
    WideLeft = 1,   // left half of a full-width character
    WideRight = 2,  // right half; code repeats the character
};

struct TextCell {
    std::uint16_t code;      // Shift-JIS: one byte, or lead << 8 | trail
    std::uint8_t attribute;  // stored XOR kTextDefaultAttribute (0 = white)
    TextCellKind kind;
};

inline constexpr int kTextEscapeBytes = 30;

struct TextScreen {
    std::uint8_t cursorColumn;  // 0..80; 80: a wrap is pending
    std::uint8_t cursorRow;     // 0..24
    std::uint8_t attribute;     // for new characters, XOR kTextDefaultAttribute
    std::uint8_t pendingLead;   // a Shift-JIS lead byte waiting for its trail
    std::uint8_t savedColumn;
    std::uint8_t savedRow;
    std::uint8_t escapeLength;  // bytes of an unfinished sequence, 0: none
    std::uint8_t escapeBytes[kTextEscapeBytes];
    std::uint8_t reserved[27];
    TextCell cells[kTextRows][kTextColumns];
};

static_assert(sizeof(TextCell) == 4);
static_assert(offsetof(TextScreen, cells) == 64);
static_assert(sizeof(TextScreen) <= kTextScreenBytes);

inline TextScreen& machineTextScreen() { return *reinterpret_cast<TextScreen*>(machineBytes() + kTextScreenOffset); }

// The attribute a cell shows with (the stored form undone).
inline std::uint8_t textCellAttribute(const TextCell& cell) {
    return static_cast<std::uint8_t>(cell.attribute ^ kTextDefaultAttribute);
}

// Writes Shift-JIS console output (with its escape sequences) to the text
// screen, scrolling as a console does.
void textScreenWrite(std::string_view sjis);

// A run starts outside any sequence or character that an earlier run (or
// another program) left unfinished.
void textScreenStartRun();

// Empties the text screen and puts the cursor home (the console's "\e[2J").
void textScreenClear();

// The Unicode character of a cell's Shift-JIS code (CP932), 0 when it has
// none. Safe on any number of threads at once (so is shiftJisOfUtf8).
char32_t unicodeOfShiftJis(std::uint16_t code);

// A Unicode character appended to out as UTF-8.
void appendUtf8(std::string& out, char32_t c);

// UTF-8 text as Shift-JIS (CP932), as typed keys: a character without a
// Shift-JIS form becomes "?", so that it still counts as a key.
std::string shiftJisOfUtf8(std::string_view utf8);

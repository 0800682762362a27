// What the core takes from its platform, in the page: the screen a decode
// draws on (always the caller's own, never a machine file) and the Shift-JIS
// table of member names (the browser's decoder, where tevo asks iconv).
#include <emscripten/emscripten.h>

#include <cstdint>

#include "machine/machine.h"

namespace {

thread_local std::uint8_t* threadMachine = nullptr;

}  // namespace

std::uint8_t* attachThreadMachine(std::uint8_t* bytes) {
    std::uint8_t* before = threadMachine;
    threadMachine = bytes;
    return before;
}

std::uint8_t* machineBytes() { return threadMachine; }

// The character of one Shift-JIS code (a byte, or lead and trail byte), 0
// when it has none.
// JavaScript, which clang-format would take for C++.
// clang-format off
EM_JS(int, shiftJisCharacter, (int code), {
    const decoder = Module.tevoShiftJis || (Module.tevoShiftJis = new TextDecoder("shift_jis", {fatal: true}));
    const bytes = code > 0xFF ? [code >> 8, code & 0xFF] : [code];
    try {
        const text = decoder.decode(new Uint8Array(bytes));
        const c = text.codePointAt(0);
        return text.length === (c > 0xFFFF ? 2 : 1) ? c : 0;
    } catch (e) {
        return 0;
    }
});
// clang-format on

char32_t unicodeOfShiftJis(std::uint16_t code) {
    // The PC-9801 character set has the yen sign where ASCII has the backslash.
    if (code == 0x5C) return U'\u00A5';
    return static_cast<char32_t>(shiftJisCharacter(code));
}

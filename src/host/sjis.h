// Shift-JIS byte classes, for walking text a character at a time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Lead bytes of double-byte Shift-JIS characters: 81h-9Fh, E0h-FCh.
constexpr bool isSjisLeadByte(unsigned char byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

constexpr bool isSjisTrailByte(unsigned char byte) { return byte >= 0x40 && byte <= 0xFC && byte != 0x7F; }

// Length in bytes of the character that starts at text[i]: 2 for a lead byte
// followed by a second byte, else 1.
constexpr std::size_t sjisCharLength(std::string_view text, std::size_t i) {
    return isSjisLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
}

// "a".."z" become "A".."Z"; the second byte of a double-byte character is
// left alone.
inline std::string upperCaseDosText(std::string_view text) {
    std::string upper(text);
    for (std::size_t i = 0; i < upper.size(); i += sjisCharLength(upper, i)) {
        if (upper[i] >= 'a' && upper[i] <= 'z') upper[i] = static_cast<char>(upper[i] - 'a' + 'A');
    }
    return upper;
}

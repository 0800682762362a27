// .ASK pictures: the two headers.
//
// PD ("-PD1-", "-PD2-", "-PD3-"), 48 bytes, little-endian:
//   0 tag, 5 widthBytes, 6 height, 12 originColumn, 13 originRow,
//   16 palette: 16 x 2 bytes, green = low nibble of the first, red and blue
//   the high and low nibbles of the second.
// NK ("NK"), 40 bytes, big-endian:
//   2 width in pixels, 4 height, 10 colours 1..15 as words GGGG xRRR RxBB BBxx
//   (colour 0 is black).
// A picture shorter than its header reads 0 for the missing bytes.
#include "decode/ask.h"

#include <cstring>

#include "decode/source.h"

namespace {

constexpr std::int32_t kPdHeaderBytes = 48;
constexpr std::int32_t kNkHeaderBytes = 40;

bool sourceStartsWith(const char* tag) {
    const std::size_t length = std::strlen(tag);
    for (std::size_t i = 0; i < length; ++i) {
        if (sourceByteAt(i) != static_cast<std::uint8_t>(tag[i])) return false;
    }
    return true;
}

std::uint16_t sourceWordLe(std::size_t offset) {
    return static_cast<std::uint16_t>(sourceByteAt(offset) | sourceByteAt(offset + 1) << 8);
}

std::uint16_t sourceWordBe(std::size_t offset) {
    return static_cast<std::uint16_t>(sourceByteAt(offset) << 8 | sourceByteAt(offset + 1));
}

std::uint8_t nibble(unsigned value, int shift) { return static_cast<std::uint8_t>(value >> shift & 0x0F); }

void parsePdHeader() {
    for (std::size_t i = 0; i < 16; ++i) {
        const std::uint8_t first = sourceByteAt(16 + 2 * i);
        const std::uint8_t second = sourceByteAt(17 + 2 * i);
        imageState.palette[i] = PaletteEntry{nibble(second, 4), nibble(first, 0), nibble(second, 0)};
    }
    imageState.widthBytes = sourceByteAt(5);
    imageState.height = static_cast<std::int16_t>(sourceWordLe(6));
    imageState.originColumn = sourceByteAt(12);
    imageState.originRow = static_cast<std::int16_t>(sourceWordLe(13));
    skipBytes(kPdHeaderBytes);
    const std::uint8_t tag = sourceByteAt(3);
    askType = tag == '1' ? PictureType::Pd1 : tag == '2' ? PictureType::Pd2 : PictureType::Pd3;
}

void parseNkHeader() {
    imageState.palette[0] = PaletteEntry{};
    for (std::size_t i = 1; i < 16; ++i) {
        const std::uint16_t word = sourceWordBe(10 + 2 * (i - 1));
        imageState.palette[i] = PaletteEntry{nibble(word, 7), nibble(word, 12), nibble(word, 2)};
    }
    // Truncated toward zero: a width of -9 pixels gives -1.
    imageState.widthBytes = static_cast<std::int16_t>(static_cast<std::int16_t>(sourceWordBe(2)) / 8);
    imageState.height = static_cast<std::int16_t>(sourceWordBe(4));
    imageState.originColumn = 0;
    imageState.originRow = 0;
    skipBytes(kNkHeaderBytes);
    askType = PictureType::Nk;
}

}  // namespace

int parseAskHeader() {
    if (sourceStartsWith("-PD1-") || sourceStartsWith("-PD2-") || sourceStartsWith("-PD3-")) {
        parsePdHeader();
        return 0;
    }
    if (sourceStartsWith("NK")) {
        parseNkHeader();
        return 0;
    }
    return -1;
}

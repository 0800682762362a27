/*
 * Encodes a rectangle of the planar screen as a MAG picture in memory. encodeMag writes the
 * signature and texts, lets encodeBody compress the pixels, and needs the sizes of the resulting
 * blocks before it can write the header that points to them. The rectangle must already have
 * passed through fitMagRectangle, since the encoder depends on its 8-pixel alignment and does no
 * clipping of its own.
 */
#include "magdsave/mag_writer.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "host/dos_path.h"
#include "machine/machine.h"

namespace {

constexpr std::uint8_t kSignature[] = {'M', 'A', 'K', 'I', '0', '2', ' ', ' ', 'P', 'C', '9', '8'};
constexpr std::size_t kUserFieldBytes = 20;
constexpr std::size_t kUserNameMaxBytes = 18;
constexpr std::uint8_t kEndOfText = 0x1A;
constexpr std::uint32_t kHeaderBytes = 32;
constexpr std::uint32_t kPaletteBytes = 48;

// Copy distances of codes 0..15, in units left and lines up.
constexpr std::array<int, 16> kCodeLeft = {0, 1, 2, 4, 0, 1, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0};
// A unit is four pixels, or two bytes. Code 0 means that the unit is stored as pixel data, not
// copied.
constexpr std::array<int, 16> kCodeUp = {0, 0, 0, 0, 1, 1, 2, 2, 2, 4, 4, 4, 8, 8, 8, 16};
// Nearest sources first.
constexpr std::array<int, 15> kCodeTrials = {4, 1, 5, 6, 2, 7, 8, 9, 3, 10, 11, 12, 13, 14, 15};

// A 1Ah inside the text would end it early. Replacing bytes one for one keeps the length, on which
// the padding in encodeMag depends.
std::uint8_t textByte(char c) {
    auto b = static_cast<std::uint8_t>(c);
    return b == 0x00 || b == kEndOfText ? std::uint8_t{' '} : b;
}

void appendText(std::vector<std::uint8_t>& out, std::string_view text) {
    for (char c : text) out.push_back(textByte(c));
}

// At most 18 bytes, never cutting a double-byte character in two.
std::string_view cutUserName(std::string_view name) {
    std::size_t end = 0;
    while (end < name.size()) {
        std::size_t step = isSjisLeadByte(static_cast<unsigned char>(name[end])) ? 2 : 1;
        // With 17 bytes taken, a double-byte character would make 19, so the name ends at 17. A
        // lead byte at the very end with no trail is dropped too.
        if (end + step > kUserNameMaxBytes || end + step > name.size()) break;
        end += step;
    }
    return name.substr(0, end);
}

// Low byte first; bits above the sixteenth are dropped.
void appendWord(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void appendDword(std::vector<std::uint8_t>& out, std::uint32_t value) {
    appendWord(out, value & 0xFFFF);
    appendWord(out, value >> 16);
}

void padToEven(std::vector<std::uint8_t>& block) {
    if (block.size() % 2 != 0) block.push_back(0);
}

// The blocks of the body: flag A, flag B and the pixel data, each padded.
struct MagBody {
    std::vector<std::uint8_t> flagA;
    std::vector<std::uint8_t> flagB;
    std::vector<std::uint8_t> pixels;
};

MagBody encodeBody(const std::uint8_t* planes, const MagRectangle& r) {
    // A multiple of 8 pixels makes this even, which the flag bytes need because each one holds the
    // codes of two units.
    const int unitsPerLine = (r.right - r.left + 1) / 4;
    const int lines = r.bottom - r.top + 1;
    // Units as (first byte << 8) | second byte, line after line.
    std::vector<std::uint16_t> units(static_cast<std::size_t>(unitsPerLine) * static_cast<std::size_t>(lines));
    for (int y = 0; y < lines; ++y) {
        for (int u = 0; u < unitsPerLine; ++u) {
            int x = r.left + u * 4;
            int value = 0;
            // The leftmost pixel ends up in the highest nibble: indexes 1, 2, 3, 4 give 1234h.
            for (int k = 0; k < 4; ++k) value = value << 4 | static_cast<int>(pixelIndexAt(planes, x + k, r.top + y));
            units[static_cast<std::size_t>(y * unitsPerLine + u)] = static_cast<std::uint16_t>(value);
        }
    }
    auto unitAt = [&](int y, int u) { return units[static_cast<std::size_t>(y * unitsPerLine + u)]; };
    auto matches = [&](int code, int y, int u) {
        int dx = kCodeLeft[static_cast<std::size_t>(code)];
        int dy = kCodeUp[static_cast<std::size_t>(code)];
        // The distance tests come first, so unitAt is not called for a source left of the line or
        // above the picture.
        return dx <= u && dy <= y && unitAt(y - dy, u - dx) == unitAt(y, u);
    };

    MagBody body;
    std::vector<std::uint8_t> codes(static_cast<std::size_t>(unitsPerLine));
    // Starts as zeros, so the first line's flags are stored as they are.
    std::vector<std::uint8_t> previousFlags(static_cast<std::size_t>(unitsPerLine / 2));
    std::uint8_t bits = 0;
    int bitCount = 0;
    for (int y = 0; y < lines; ++y) {
        for (int u = 0; u < unitsPerLine; ++u) {
            // codes[u] still holds the code of the unit above.
            int code = y > 0 ? codes[static_cast<std::size_t>(u)] : 0;
            if (code == 0 || !matches(code, y, u)) {
                code = 0;
                for (int trial : kCodeTrials) {
                    if (matches(trial, y, u)) {
                        code = trial;
                        break;
                    }
                }
            }
            codes[static_cast<std::size_t>(u)] = static_cast<std::uint8_t>(code);
            if (code == 0) {
                std::uint16_t unit = unitAt(y, u);
                body.pixels.push_back(static_cast<std::uint8_t>(unit >> 8));
                body.pixels.push_back(static_cast<std::uint8_t>(unit));
            }
        }
        for (std::size_t i = 0; i < previousFlags.size(); ++i) {
            auto flags = static_cast<std::uint8_t>(codes[2 * i] << 4 | codes[2 * i + 1]);
            // Flags 41h below 40h differ by 01h: flag A gets a 1 bit and flag B the byte 01h.
            // Equal flags give a 0 bit and no byte.
            auto change = static_cast<std::uint8_t>(flags ^ previousFlags[i]);
            previousFlags[i] = flags;
            // Bits fill each byte from the top and run on across line ends.
            bits = static_cast<std::uint8_t>(bits << 1 | (change != 0));
            if (++bitCount == 8) {
                body.flagA.push_back(bits);
                bits = 0;
                bitCount = 0;
            }
            if (change != 0) body.flagB.push_back(change);
        }
    }
    // Moves the last bits to the top of their byte: 101 becomes A0h.
    if (bitCount > 0) body.flagA.push_back(static_cast<std::uint8_t>(bits << (8 - bitCount)));
    // The pixel data needs no padding, since it grows two bytes at a time.
    padToEven(body.flagA);
    padToEven(body.flagB);
    return body;
}

}  // namespace

bool fitMagRectangle(MagRectangle requested, MagRectangle& fitted) {
    MagRectangle r;
    r.left = std::max(requested.left, 0);
    r.top = std::max(requested.top, 0);
    r.right = std::min(requested.right, kScreenWidth - 1);
    r.bottom = std::min(requested.bottom, kScreenHeight - 1);
    // A rectangle wholly off the screen leaves fitted unchanged. The test has to come before the
    // widening, which could make an empty range look valid.
    if (r.left > r.right || r.top > r.bottom) return false;
    // Widens outwards to 8-pixel bounds: left 13 becomes 8 and right 13 becomes 15. The right edge
    // stays on the screen as long as kScreenWidth is a multiple of 8.
    r.left &= ~7;
    r.right |= 7;
    fitted = r;
    return true;
}

std::vector<std::uint8_t> encodeMag(const std::uint8_t* planes, const PaletteEntry* palette,
                                    const MagRectangle& rectangle, std::string_view userName,
                                    std::string_view comment) {
    std::vector<std::uint8_t> out(std::begin(kSignature), std::end(kSignature));
    std::string_view name = cutUserName(userName);
    appendText(out, name);
    // The name has at most 18 bytes, so the count stays positive and at least two spaces follow
    // it.
    out.insert(out.end(), kUserFieldBytes - name.size(), ' ');
    appendText(out, comment);
    // An odd comment puts the 1Ah at an odd offset and so every block after it at an even one.
    if (comment.size() % 2 == 0) out.push_back(' ');
    out.push_back(kEndOfText);

    MagBody body = encodeBody(planes, rectangle);
    // Offsets count from the start of the header, not of the file, so the length of the comment
    // does not affect them.
    const std::uint32_t flagAOffset = kHeaderBytes + kPaletteBytes;
    const auto flagBOffset = static_cast<std::uint32_t>(flagAOffset + body.flagA.size());
    const auto pixelsOffset = static_cast<std::uint32_t>(flagBOffset + body.flagB.size());
    out.insert(out.end(), {0x00, 0x00, 0x00, 0x00});  // header start, machine, flags, screen mode
    appendWord(out, static_cast<std::uint32_t>(rectangle.left));
    appendWord(out, static_cast<std::uint32_t>(rectangle.top));
    appendWord(out, static_cast<std::uint32_t>(rectangle.right));
    appendWord(out, static_cast<std::uint32_t>(rectangle.bottom));
    appendDword(out, flagAOffset);
    appendDword(out, flagBOffset);
    // Sizes include the padding. Flag A has no size field; its length is the difference between
    // the first two offsets.
    appendDword(out, static_cast<std::uint32_t>(body.flagB.size()));
    appendDword(out, pixelsOffset);
    appendDword(out, static_cast<std::uint32_t>(body.pixels.size()));
    // The palette must have 16 entries, whatever colours the picture uses.
    for (int k = 0; k < 16; ++k) {
        // Green, red, blue; the 4-bit level in both nibbles.
        for (std::uint8_t level : {palette[k].green, palette[k].red, palette[k].blue})
            out.push_back(expandComponent(level));
    }
    // The order must match the offsets computed above.
    out.insert(out.end(), body.flagA.begin(), body.flagA.end());
    out.insert(out.end(), body.flagB.begin(), body.flagB.end());
    out.insert(out.end(), body.pixels.begin(), body.pixels.end());
    return out;
}

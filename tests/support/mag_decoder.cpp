/*
 * Decodes a MAG picture into one byte per pixel, checking the file strictly on the way. Control
 * runs from the signature and text to the header, whose offsets are checked before any block is
 * read. Each line then updates a row of flag bytes, whose 4-bit codes either take four new pixels
 * or copy four decoded ones. The first problem ends decoding with -1 and a reason.
 */
#include "support/mag_decoder.h"

#include <array>
#include <cstring>

namespace testkit {

namespace {

// Copy distances by flag code: kLeft in units of four pixels, kUp in lines. Code 3 copies from 16
// pixels to the left, code 5 from one unit left and one line up. Entry 0 is not used, as code 0
// means new pixel data.
constexpr std::array<int, 16> kLeft = {0, 1, 2, 4, 0, 1, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0};
constexpr std::array<int, 16> kUp = {0, 0, 0, 0, 1, 1, 2, 2, 2, 4, 4, 4, 8, 8, 8, 16};

std::uint32_t word(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0] | p[1] << 8); }
// word returns an unsigned value, so shifting the upper half by 16 cannot overflow a signed int.
std::uint32_t dword(const std::uint8_t* p) { return word(p) | word(p + 2) << 16; }

// Returns the failure value itself, so that a check can set the reason and leave in one statement.
int fail(std::string& error, const char* reason) {
    error = reason;
    return -1;
}

// A block [offset, offset + size) of the body, inside the file.
bool blockInFile(std::size_t header, std::uint64_t offset, std::uint64_t size, std::size_t fileSize) {
    // The sum is taken in 64 bits, so large 32-bit offsets and sizes from the file cannot wrap
    // around. A block may end exactly at the end of the file.
    return header + offset + size <= fileSize;
}

}  // namespace

// k is 0 to 15 and component 0 to 2. Red of colour 2 is byte 2 x 3 + 1 = 7; its high four bits
// give a level from 0 to 15.
int MagPicture::level(int k, int component) const {
    static constexpr int kStoredIndex[3] = {1, 0, 2};  // red, green, blue -> stored G R B
    return paletteBytes[k * 3 + kStoredIndex[component]] >> 4;
}

// Returns 0, or -1 with error set; error is left alone on success. After a failure picture keeps
// the header fields read so far, but pixels stays empty, being filled only at the end.
int decodeMag(const std::uint8_t* data, std::size_t size, MagPicture& picture, std::string& error) {
    picture = MagPicture{};
    // The size test comes first, so memcmp never reads past a short file.
    if (size < 8 || std::memcmp(data, "MAKI02  ", 8) != 0) return fail(error, "no MAKI02 signature");
    std::size_t end = 8;
    while (end < size && data[end] != 0x1A) {
        if (data[end] == 0x00) return fail(error, "00h in the text area");
        ++end;
    }
    if (end >= size) return fail(error, "no 1Ah after the text");
    // Both ends are clamped to the 1Ah, so a short text gives short or empty fields. If it ends at
    // 20, userField has 8 bytes and comment none.
    auto text = [&](std::size_t from, std::size_t to) {
        from = std::min(from, end);
        to = std::min(to, end);
        return std::string(reinterpret_cast<const char*>(data) + from, to - from);
    };
    picture.machineName = text(8, 12);
    picture.userField = text(12, 32);
    picture.comment = text(32, end);

    // The header starts right after the 1Ah, and the block offsets in it count from here, not from
    // the start of the file.
    const std::size_t h = end + 1;
    picture.headerOffset = h;
    // 32 header bytes and 16 x 3 palette bytes.
    if (size < h + 80) return fail(error, "file ends inside the header or palette");
    const std::uint8_t* header = data + h;
    if (header[0] != 0x00) return fail(error, "header does not start with 00h");
    picture.machineCode = header[1];
    picture.machineFlags = header[2];
    picture.screenMode = header[3];
    picture.left = static_cast<int>(word(header + 4));
    picture.top = static_cast<int>(word(header + 6));
    picture.right = static_cast<int>(word(header + 8));
    picture.bottom = static_cast<int>(word(header + 10));
    picture.flagAOffset = dword(header + 12);
    picture.flagBOffset = dword(header + 16);
    picture.flagBSize = dword(header + 20);
    picture.pixelsOffset = dword(header + 24);
    picture.pixelsSize = dword(header + 28);
    std::memcpy(picture.paletteBytes, header + 32, 48);

    // Widens the rectangle to whole groups of eight pixels, which one flag byte covers. Left 5 and
    // right 10 become 0 and 15: width 16, two flag bytes and four units a line.
    const int x1 = picture.left & ~7;
    const int x2 = picture.right | 7;
    if (x2 < x1 || picture.bottom < picture.top) return fail(error, "empty rectangle");
    const int width = x2 - x1 + 1;
    const int height = picture.bottom - picture.top + 1;
    const int flagBytesPerLine = width / 8;
    const int unitsPerLine = width / 4;
    // Flag A has one bit per flag byte, packed across line ends without padding. At 640 x 400 that
    // is 80 x 400 = 32,000 bits, or 4,000 bytes.
    const std::uint64_t flagBits = static_cast<std::uint64_t>(height) * static_cast<std::uint64_t>(flagBytesPerLine);
    const std::uint64_t flagABytes = (flagBits + 7) / 8;
    if (picture.flagAOffset < 80) return fail(error, "flag A inside the header or palette");
    // The order is tested before the subtraction, which is unsigned and would otherwise wrap to a
    // huge size.
    if (picture.flagBOffset < picture.flagAOffset || picture.flagBOffset - picture.flagAOffset < flagABytes)
        return fail(error, "flag A area too small");
    if (!blockInFile(h, picture.flagAOffset, flagABytes, size)) return fail(error, "flag A outside the file");
    if (!blockInFile(h, picture.flagBOffset, picture.flagBSize, size)) return fail(error, "flag B outside the file");
    if (!blockInFile(h, picture.pixelsOffset, picture.pixelsSize, size))
        return fail(error, "pixel data outside the file");

    const std::uint8_t* flagA = header + picture.flagAOffset;
    const std::uint8_t* flagB = header + picture.flagBOffset;
    const std::uint8_t* pixelData = header + picture.pixelsOffset;
    std::uint64_t bitIndex = 0;
    std::uint32_t flagBRead = 0;
    std::uint32_t pixelsRead = 0;
    // Lives outside the line loop on purpose: flags carry over from line to line, starting from
    // zero.
    std::vector<std::uint8_t> flags(static_cast<std::size_t>(flagBytesPerLine));
    std::vector<std::uint16_t> units(static_cast<std::size_t>(unitsPerLine) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        for (int i = 0; i < flagBytesPerLine; ++i, ++bitIndex) {
            // Bits are taken from the highest down. A clear bit keeps the flag byte of the line
            // above.
            if (!(flagA[bitIndex / 8] >> (7 - bitIndex % 8) & 1)) continue;
            if (flagBRead >= picture.flagBSize) return fail(error, "flag B used up");
            // Flag B holds differences, so its byte is XORed in rather than stored.
            flags[static_cast<std::size_t>(i)] ^= flagB[flagBRead++];
        }
        for (int u = 0; u < unitsPerLine; ++u) {
            std::uint8_t f = flags[static_cast<std::size_t>(u / 2)];
            // The high half of a flag byte belongs to the left unit, the low half to the right
            // one.
            int code = u % 2 == 0 ? f >> 4 : f & 0x0F;
            std::uint16_t unit;
            if (code == 0) {
                // pixelsRead never exceeds pixelsSize, so the subtraction cannot wrap. A single
                // leftover byte is too little for a unit.
                if (picture.pixelsSize - pixelsRead < 2) return fail(error, "pixel data used up");
                unit = static_cast<std::uint16_t>(pixelData[pixelsRead] << 8 | pixelData[pixelsRead + 1]);
                pixelsRead += 2;
            } else {
                int dx = kLeft[static_cast<std::size_t>(code)];
                int dy = kUp[static_cast<std::size_t>(code)];
                // With these checks the source lies inside the picture, and since it is to the
                // left or above, it is already decoded.
                if (dx > u || dy > y) return fail(error, "copy source outside the picture");
                unit = units[static_cast<std::size_t>((y - dy) * unitsPerLine + (u - dx))];
            }
            units[static_cast<std::size_t>(y * unitsPerLine + u)] = unit;
        }
    }
    // Bytes left over in either block are no error here; the counts let a caller compare them with
    // the declared sizes.
    picture.flagBUsed = flagBRead;
    picture.pixelsUsed = pixelsRead;
    picture.width = width;
    picture.height = height;
    picture.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // Splits each unit from the high bits down: 1234h becomes pixels 1, 2, 3, 4. Lines are whole
    // numbers of units, so k * 4 is the right position without gaps.
    for (std::size_t k = 0; k < units.size(); ++k) {
        for (int n = 0; n < 4; ++n)
            picture.pixels[k * 4 + static_cast<std::size_t>(n)] =
                static_cast<std::uint8_t>(units[k] >> (12 - 4 * n) & 0x0F);
    }
    return 0;
}

// An empty vector has size 0 and fails at the signature check.
int decodeMag(const std::vector<std::uint8_t>& data, MagPicture& picture, std::string& error) {
    return decodeMag(data.data(), data.size(), picture, error);
}

}  // namespace testkit

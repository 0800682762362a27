/*
 * Checks the MAG encoder and the fitting of rectangles to the screen. One tiny picture is compared
 * byte by byte with a worked file; the others are encoded, read back by the test decoder and
 * compared with the pixels they came from. Rectangles go through fitMagRectangle before encodeMag,
 * which is given edges already on the eight-pixel grid. The layout rules that hold for every file
 * are gathered in one helper, shared by the round trips and the text area test.
 */
#include "magdsave/mag_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "support/mag_decoder.h"
#include "magdsave/picture_builder.h"

namespace {

using magtest::Screen;

// Levels run from 0 to 15 and are stored with the digit doubled, so 7 becomes 77h and 15 becomes
// FFh. The file holds green, red, blue: entry 2, pure red, is written as 00 77 00.
constexpr PaletteEntry kDefaultPalette[16] = {
    {0, 0, 0}, {0, 0, 7},  {7, 0, 0},  {7, 0, 7},   {0, 7, 0},  {0, 7, 7},   {7, 7, 0},   {7, 7, 7},
    {4, 4, 4}, {0, 0, 15}, {15, 0, 0}, {15, 0, 15}, {0, 15, 0}, {0, 15, 15}, {15, 15, 0}, {15, 15, 15},
};

// Spaces and newlines are skipped between pairs, and joined literals need no separator. Digits
// must come in pairs, as a lone last digit would carry p past the terminating null.
std::vector<std::uint8_t> hexBytes(const char* text) {
    std::vector<std::uint8_t> out;
    for (const char* p = text; *p;) {
        if (*p == ' ' || *p == '\n') {
            ++p;
            continue;
        }
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return out;
}

TEST(MagWriter, WritesTheWorkedExampleByteForByte) {
    Screen screen;
    const int lines[2][16] = {{0, 1, 2, 3, 0, 1, 2, 3, 4, 4, 4, 4, 5, 5, 5, 5},
                              {0, 1, 2, 3, 4, 4, 4, 4, 4, 4, 4, 4, 6, 6, 6, 6}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 16; ++x) screen.set(x, y, lines[y][x]);
    // The palette entries are given as (red, green, blue).
    std::vector<std::uint8_t> file =
        encodeMag(screen.planes.data(), kDefaultPalette, MagRectangle{0, 0, 15, 1}, "EXAMPLE", "");
    // The header starts at byte 34, and its offsets count from there: flag A at 50h, flag B at 52h
    // with 4 bytes, pixels at 56h with 10, so the file has 34 + 86 + 10 = 130 bytes. Flag A is
    // B0h, bits 1011, one for each flag byte that is not zero. Only 01 41 40 go into flag B, and a
    // zero evens it out.
    std::vector<std::uint8_t> expected = hexBytes(
        "4D 41 4B 49 30 32 20 20 50 43 39 38 45 58 41 4D"
        "50 4C 45 20 20 20 20 20 20 20 20 20 20 20 20 20"
        "20 1A 00 00 00 00 00 00 00 00 0F 00 01 00 50 00"
        "00 00 52 00 00 00 04 00 00 00 56 00 00 00 0A 00"
        "00 00 00 00 00 00 00 77 00 77 00 00 77 77 77 00"
        "00 77 00 77 77 77 00 77 77 77 44 44 44 00 00 FF"
        "00 FF 00 00 FF FF FF 00 00 FF 00 FF FF FF 00 FF"
        "FF FF B0 00 01 41 40 00 01 23 44 44 55 55 44 44"
        "66 66");
    EXPECT_EQ(file, expected);
}

TEST(MagWriter, FitsRectanglesToTheScreenAndTheGrid) {
    struct Case {
        MagRectangle in;
        bool ok;
        MagRectangle out;
    };
    // Edges are clipped to the screen and then widened to multiples of eight: 3 to 9 becomes 0 to
    // 15. Emptiness has to be judged before the widening, because 10 to 9 would otherwise grow
    // into 8 to 15.
    const Case cases[] = {
        {{0, 0, 639, 399}, true, {0, 0, 639, 399}},
        {{3, 5, 9, 5}, true, {0, 5, 15, 5}},
        {{-20, -3, 700, 500}, true, {0, 0, 639, 399}},
        {{633, 399, 633, 399}, true, {632, 399, 639, 399}},
        {{0, 0, -1, -1}, false, {}},
        {{640, 0, 700, 10}, false, {}},
        {{0, 400, 10, 410}, false, {}},
        {{10, 10, 9, 20}, false, {}},
        {{-8, 0, -1, 0}, false, {}},
    };
    for (const Case& c : cases) {
        MagRectangle out;
        bool ok = fitMagRectangle(c.in, out);
        EXPECT_EQ(ok, c.ok) << c.in.left << "," << c.in.top << "," << c.in.right << "," << c.in.bottom;
        // The output is compared only after a success; nothing is asked of it for a refused
        // rectangle.
        if (ok && c.ok) {
            EXPECT_EQ(out.left, c.out.left);
            EXPECT_EQ(out.top, c.out.top);
            EXPECT_EQ(out.right, c.out.right);
            EXPECT_EQ(out.bottom, c.out.bottom);
        }
    }
}

// The full 32-byte lead, no 00h or 1Ah in the text, header and blocks at even offsets.
void expectWellFormed(const std::vector<std::uint8_t>& file, const testkit::MagPicture& picture) {
    EXPECT_EQ(picture.machineName, "PC98");
    EXPECT_EQ(picture.userField.size(), 20u);
    EXPECT_GE(picture.headerOffset, 33u);
    EXPECT_EQ(picture.headerOffset % 2, 0u);
    EXPECT_EQ(picture.machineCode, 0);
    EXPECT_EQ(picture.machineFlags, 0);
    EXPECT_EQ(picture.screenMode, 0);
    EXPECT_EQ(picture.left % 8, 0);
    EXPECT_EQ((picture.right + 1) % 8, 0);
    // The 32-byte header and 48 palette bytes come before flag A.
    EXPECT_EQ(picture.flagAOffset, 80u);
    EXPECT_EQ(picture.flagBOffset % 2, 0u);
    EXPECT_EQ(picture.flagBSize % 2, 0u);
    EXPECT_EQ(picture.pixelsOffset, picture.flagBOffset + picture.flagBSize);
    EXPECT_EQ(picture.pixelsSize % 2, 0u);
    // One bit for each flag byte, and one flag byte for eight pixels of a line.
    std::size_t flagABits = static_cast<std::size_t>(picture.width / 8 * picture.height);
    // Rounded up to whole bytes, then to an even count. A picture 240 wide and 175 high has 30 *
    // 175 = 5250 bits, so 657 bytes, stored as 658.
    EXPECT_EQ(picture.flagBOffset - picture.flagAOffset, ((flagABits + 7) / 8 + 1) & ~std::size_t{1});
    EXPECT_EQ(file.size(), picture.headerOffset + picture.pixelsOffset + picture.pixelsSize);
    // Nothing left over in the counted blocks but flag B's one padding byte.
    EXPECT_LE(picture.flagBSize - picture.flagBUsed, 1u);
    EXPECT_EQ(picture.pixelsUsed, picture.pixelsSize);
}

// The decoded edges are compared with the fitted rectangle, not the requested one, as the file can
// only hold edges on the grid.
void expectRoundTrip(const Screen& screen, MagRectangle requested) {
    MagRectangle fitted;
    ASSERT_TRUE(fitMagRectangle(requested, fitted));
    std::vector<std::uint8_t> file = encodeMag(screen.planes.data(), kDefaultPalette, fitted, "", "tevo");
    testkit::MagPicture picture;
    std::string error;
    ASSERT_EQ(testkit::decodeMag(file, picture, error), 0) << error;
    expectWellFormed(file, picture);
    ASSERT_EQ(picture.left, fitted.left);
    ASSERT_EQ(picture.top, fitted.top);
    ASSERT_EQ(picture.right, fitted.right);
    ASSERT_EQ(picture.bottom, fitted.bottom);
    ASSERT_EQ(picture.width, fitted.right - fitted.left + 1);
    EXPECT_EQ(magtest::differenceFromScreen(picture, screen), "");
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(picture.level(k, 0), kDefaultPalette[k].red);
        EXPECT_EQ(picture.level(k, 1), kDefaultPalette[k].green);
        EXPECT_EQ(picture.level(k, 2), kDefaultPalette[k].blue);
    }
}

TEST(MagWriter, RoundTripsRectanglesThroughTheDecoder) {
    Screen screen = magtest::texturedScreen(7);
    const MagRectangle rectangles[] = {
        {0, 0, 639, 399},      // the whole screen
        {3, 1, 9, 2},          // odd pixel edges, widened to 0..15
        {101, 37, 333, 211},   // odd everywhere
        {632, 0, 639, 399},    // the right edge, one column
        {0, 399, 639, 399},    // the bottom line
        {-5, -5, 4, 4},        // off the top left corner
        {600, 390, 900, 900},  // off the bottom right corner
        {7, 200, 8, 230},      // two pixels straddling a column boundary
    };
    for (const MagRectangle& r : rectangles) {
        SCOPED_TRACE(std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
                     std::to_string(r.bottom));
        expectRoundTrip(screen, r);
    }
}

TEST(MagWriter, CompressesAFlatScreenToAlmostNothing) {
    Screen screen;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x) screen.set(x, y, 9);
    std::vector<std::uint8_t> file = encodeMag(screen.planes.data(), kDefaultPalette, {0, 0, 639, 399}, "", "tevo");
    testkit::MagPicture picture;
    std::string error;
    ASSERT_EQ(testkit::decodeMag(file, picture, error), 0) << error;
    EXPECT_EQ(picture.pixelsSize, 2u);  // one literal unit, the rest copies
    // Flag A's size is fixed by the picture, 80 * 400 / 8 = 4000 bytes. Flag B stays small because
    // flags equal to those of the line above become zero and are left out.
    EXPECT_LT(file.size(), 4500u);      // flag A (4000 bytes) dominates
    expectRoundTrip(screen, {0, 0, 639, 399});
}

TEST(MagWriter, KeepsTheTextAreaClean) {
    Screen screen;
    const std::string longName = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string sjisName = "ABCDEFGHIJKLMNOPQ\x95\x5C";  // a double-byte character across byte 18
    // The name field is 20 bytes, with at most 18 taken from the name and spaces after them. A cut
    // at 18 would leave 95h without its second byte, so the whole character goes and 17 letters
    // remain. The third name is built with a length, since a plain literal would end at its
    // leading null, which must turn into a space.
    for (const auto& [name, comment, field] :
         {std::tuple{longName,
                     std::string("a\x1A"
                                 "b"),
                     std::string("ABCDEFGHIJKLMNOPQR  ")},
          std::tuple{sjisName, std::string("x"), std::string("ABCDEFGHIJKLMNOPQ   ")},
          std::tuple{std::string("\0ab", 3), std::string(), std::string(" ab                 ")}}) {
        std::vector<std::uint8_t> file = encodeMag(screen.planes.data(), kDefaultPalette, {0, 0, 7, 0}, name, comment);
        testkit::MagPicture picture;
        std::string error;
        ASSERT_EQ(testkit::decodeMag(file, picture, error), 0) << error;
        EXPECT_EQ(picture.userField, field);
        // The comment starts at byte 32 and is followed by 1Ah, so an odd length puts the header
        // at an even offset.
        EXPECT_EQ(picture.comment.size() % 2, 1u);
        // 1Ah marks the end of the comment, so one inside it would make a reader look for the
        // header too early.
        EXPECT_EQ(picture.comment.find('\x1A'), std::string::npos);
        expectWellFormed(file, picture);
    }
}

}  // namespace

// The loaders from the file on: headers, palette registers, palette files,
// the -I lines and what they report.
#include "decode/decode_fixture.h"

#include <array>

#include "decode/tg2.h"
#include "display/palette.h"
#include "driver/driver.h"
#include "messages.h"
#include "output/palette_file.h"
#include "support/builders.h"

namespace decodetest {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Colours = testkit::Palette;

// Entry i is (i, 15 - i, i / 2 + 3), so entry 6 is (6, 9, 6). Every component stays within 0 to 15
// and no two entries are equal, so an entry that lands in the wrong place shows up in a
// comparison.
Colours testColours() {
    Colours colours;
    for (std::uint8_t i = 0; i < 16; ++i)
        colours[i] = {i, static_cast<std::uint8_t>(15 - i), static_cast<std::uint8_t>(i / 2 + 3)};
    // Replaces (5, 10, 5) from the loop. The three components now differ and two of them are odd,
    // which makes both a swapped order and the rounding at a tone of 50 visible.
    colours[5] = {15, 8, 3};
    return colours;
}

// Headers whose bytes and bits that are never read are set.
Bytes pdHeader(const char* tag, int widthBytes, int height, int originColumn, int originRow, const Colours& colours) {
    const std::string h = testkit::pdHeader({tag, widthBytes, height, originColumn, originRow, colours, true});
    return Bytes(h.begin(), h.end());
}

// Takes the width in pixels, where pdHeader takes it in bytes.
Bytes nkHeader(int widthPixels, int height, const Colours& colours) {
    const std::string h = testkit::nkHeader({widthPixels, height, colours, true});
    return Bytes(h.begin(), h.end());
}

Bytes joined(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Sixteen entries give 48 bytes, ordered red, green, blue. The division drops the fraction: 15 at
// 50 percent gives 7, and 3 gives 1. At 100 percent the values come out unchanged, which is what
// the palette file tests compare with.
Bytes paletteBytes(const Colours& colours, int tonePercent = 100) {
    Bytes bytes;
    for (const PaletteEntry& e : colours) {
        for (int c : {e.red, e.green, e.blue}) bytes.push_back(static_cast<std::uint8_t>(c * tonePercent / 100));
    }
    return bytes;
}

// Returns a copy, so a test can keep the registers from before a load and compare them afterwards.
Bytes paletteRegisters() { return Bytes(machinePaletteRegisters(), machinePaletteRegisters() + 48); }

Colours tg2Colours() {
    Colours colours;
    std::copy(Tg2Palette, Tg2Palette + 16, colours.begin());
    return colours;
}

// The loader takes its palette path from a global and reports through globals, which tests change.
// SetUp therefore gives them known values before each test, after the base fixture has done its
// own setup.
class Loader : public DecodeTest {
protected:
    void SetUp() override {
        DecodeTest::SetUp();
        palettePath = "PIC.RGB";
        paletteFileWritten = false;
    }
    CurrentDirectory dir_;
};

TEST_F(Loader, PdPictureDrawnWithPaletteAndInfo) {
    // Only the info lines are asked for. The palette file option stays unset, which is why PIC.RGB
    // must not exist at the end.
    options.info = true;
    const Bytes body = hexBytes("73 5A 93 11 22");
    CurrentDirectory::writeFile("PIC.ASK", joined(pdHeader("-PD2-", 5, 7, 10, 20, testColours()), body));
    int status = 0;
    const std::string out = capturedOutput([&] { status = loadFile("PIC.ASK", PictureKind::Ask); });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "Type     : -PD2-\nSize     :  40 *   7\n\n");
    EXPECT_EQ(askType, PictureType::Pd2);
    EXPECT_EQ(imageState.widthBytes, 5);
    EXPECT_EQ(imageState.height, 7);
    EXPECT_EQ(imageState.originColumn, 10);
    EXPECT_EQ(imageState.originRow, 20);
    EXPECT_EQ(paletteRegisters(), paletteBytes(testColours()));
    // Rows count from the origin: 20, 23 and 24 are rows 0, 3 and 4 of the picture, in its first
    // column at byte 10.
    EXPECT_EQ(planeByte(0, 20, 10), 0x5A);
    EXPECT_EQ(planeByte(0, 23, 10), 0x11);
    EXPECT_EQ(planeByte(0, 24, 10), 0x22);
    EXPECT_EQ(sourceBlock(), nullptr);
    EXPECT_FALSE(std::filesystem::exists("PIC.RGB"));
}

TEST_F(Loader, TypeLinesForEachVariant) {
    // The size line gives pixels, eight for each width byte, padded to three places. An NK width
    // of 13 pixels holds one whole byte and so prints as 8. These files end with their header at
    // the latest, and still load with status 0.
    options.info = true;
    const struct {
        Bytes header;
        const char* out;
    } cases[] = {
        {pdHeader("-PD1-", 80, 400, 0, 0, testColours()), "Type     : -PD1-\nSize     : 640 * 400\n\n"},
        {pdHeader("-PD3-", 1, 1, 0, 0, testColours()), "Type     : -PD3-\nSize     :   8 *   1\n\n"},
        {nkHeader(640, 400, testColours()), "Type     : X68K\nSize     : 640 * 400\n\n"},
        {nkHeader(13, 2, testColours()), "Type     : X68K\nSize     :   8 *   2\n\n"},
        // Shorter than its header: the missing bytes read 0.
        {hexBytes("4E 4B"), "Type     : X68K\nSize     :   0 *   0\n\n"},
    };
    for (const auto& c : cases) {
        CurrentDirectory::writeFile("PIC.ASK", c.header);
        EXPECT_EQ(capturedOutput([] { EXPECT_EQ(loadFile("PIC.ASK", PictureKind::Ask), 0); }), c.out);
    }
}

// Shorter than its header: the fields present are taken, the missing bytes
// read 0, and nothing is drawn; so too with a width of 0. The palette is
// shown all the same.
TEST_F(Loader, ShortHeaderOrZeroWidthDrawsNothing) {
    options.info = true;
    // The word 1234h has 2 in bits 11 to 15, 8 in bits 6 to 10 and 26 in bits 1 to 5, for green,
    // red and blue. Halved to four bits they give red 4, green 1, blue 13. Colour 1 starts at
    // register 3.
    Bytes nkRegisters(48, 0);
    nkRegisters[3] = 4;  // colour 1 from the one word present, 1234h
    nkRegisters[4] = 1;
    nkRegisters[5] = 13;
    // The two formats order their bytes differently: the PD height 03 00 is 3 with the low byte
    // first, while the NK width 00 20 is 32 with the high byte first. The last case has a complete
    // header and a body, so only its width of 0 keeps it from drawing.
    const struct {
        Bytes file;
        const char* out;
        Bytes registers;
    } cases[] = {
        {hexBytes("2D 50 44 33 2D 02 03 00 AA AA AA AA 05"), "Type     : -PD3-\nSize     :  16 *   3\n\n",
         Bytes(48, 0)},
        {hexBytes("4E 4B 00 20 00 05 FF FF FF FF 12 34"), "Type     : X68K\nSize     :  32 *   5\n\n", nkRegisters},
        {joined(pdHeader("-PD1-", 0, 3, 5, 2, testColours()), hexBytes("80 03 11 22 33")),
         "Type     : -PD1-\nSize     :   0 *   3\n\n", paletteBytes(testColours())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        // A nonzero pattern, so that even a drawn zero byte would be noticed.
        fillPlanes(0x3C);
        CurrentDirectory::writeFile("PIC.ASK", c.file);
        EXPECT_EQ(capturedOutput([] { EXPECT_EQ(loadFile("PIC.ASK", PictureKind::Ask), 0); }), c.out);
        EXPECT_EQ(paletteRegisters(), c.registers);
        EXPECT_EQ(machinePlaneBytes(), Bytes(kPlaneCount * kPlaneBytes, 0x3C));
    }
}

TEST_F(Loader, NkHeaderFields) {
    Colours colours = testColours();
    colours[0] = {9, 9, 9};  // has no word in the file
    // 13 pixels make one byte column. Its three rows in plane 0 take 11, 22 and 33, and the next
    // value goes to the top of plane 1.
    CurrentDirectory::writeFile("PIC.ASK", joined(nkHeader(13, 3, colours), hexBytes("11 22 33 33 01")));
    EXPECT_EQ(loadFile("PIC.ASK", PictureKind::Ask), 0);
    EXPECT_EQ(askType, PictureType::Nk);
    EXPECT_EQ(imageState.widthBytes, 1);
    EXPECT_EQ(imageState.height, 3);
    // The colour without a word must come out black, not as the 9, 9, 9 given to the header
    // builder.
    colours[0] = {0, 0, 0};
    EXPECT_EQ(paletteRegisters(), paletteBytes(colours));
    EXPECT_EQ(planeByte(0, 0, 0), 0x11);
    EXPECT_EQ(planeByte(0, 1, 0), 0x22);
    EXPECT_EQ(planeByte(0, 2, 0), 0x33);
    EXPECT_EQ(planeByte(1, 0, 0), 0x33);
}

// Unknown tags: the message and its line feed; nothing drawn, palette and
// rectangle as they were.
TEST_F(Loader, UnknownHeadersRejected) {
    // A valid picture is loaded first to leave a known type, rectangle and palette. The rejected
    // files below must not disturb them.
    const Bytes before = joined(pdHeader("-PD1-", 3, 4, 5, 6, testColours()), hexBytes("03"));
    CurrentDirectory::writeFile("OLD.ASK", before);
    ASSERT_EQ(loadFile("OLD.ASK", PictureKind::Ask), 0);
    // Filled after the good load, which may itself draw, and before the rejected ones.
    fillPlanes(0x3C);
    const Bytes registers = paletteRegisters();
    const std::string message = consoleText(kNotAskLine) + consoleText("\n");
    const Bytes body = hexBytes("80 02 11 22");
    for (const char* tag : {"-PD4-", "-pd1-", "-PD1_", "NX---", "nK---", "XK---", "N", "-PD", ""}) {
        SCOPED_TRACE(tag);
        const std::size_t length = std::strlen(tag);
        Bytes file(tag, tag + length);
        // Five-character tags get filler and a body, so the tag itself is the cause of the
        // rejection and not a short file. The shorter tags are the whole file, and the last one
        // makes an empty file.
        if (length == 5) file = joined(joined(Bytes(tag, tag + 5), Bytes(43, 0x01)), body);
        CurrentDirectory::writeFile("PIC.ASK", file);
        int status = 0;
        EXPECT_EQ(capturedOutput([&] { status = loadFile("PIC.ASK", PictureKind::Ask); }), message);
        EXPECT_EQ(status, -1);
        EXPECT_EQ(askType, PictureType::Pd1);
        EXPECT_EQ(imageState.widthBytes, 3);
        EXPECT_EQ(imageState.originRow, 6);
        EXPECT_EQ(paletteRegisters(), registers);
        EXPECT_EQ(machinePlaneBytes(), Bytes(kPlaneCount * kPlaneBytes, 0x3C));
        EXPECT_EQ(sourceBlock(), nullptr);
    }
}

// The palette file holds the palette as the header gives it; the registers
// get it at the tone.
TEST_F(Loader, PaletteFileAndToneForAsk) {
    options.paletteFile = true;
    options.tonePercent = 50;
    CurrentDirectory::writeFile("PIC.ASK", joined(pdHeader("-PD1-", 1, 1, 0, 0, testColours()), hexBytes("01")));
    EXPECT_EQ(capturedOutput([] { EXPECT_EQ(loadFile("PIC.ASK", PictureKind::Ask), 0); }), "");
    EXPECT_EQ(CurrentDirectory::readFile("PIC.RGB"), paletteBytes(testColours()));
    EXPECT_TRUE(paletteFileWritten);
    EXPECT_EQ(paletteRegisters(), paletteBytes(testColours(), 50));
    // Colour 5 begins at register 5 * 3 = 15.
    EXPECT_EQ(machinePaletteRegisters()[15], 7);  // (15, 8, 3) at 50: (7, 4, 1)
    EXPECT_EQ(machinePaletteRegisters()[16], 4);
    EXPECT_EQ(machinePaletteRegisters()[17], 1);
}

// A TG2 file brings no palette or size of its own: even an empty one loads, with the palette from
// Tg2Palette and a size of 320 * 400. The file gets that palette at full tone, the registers get
// it at 40 percent.
TEST_F(Loader, Tg2PaletteFileInfoAndEmptyBody) {
    options.paletteFile = true;
    options.info = true;
    options.tonePercent = 40;
    palettePath = "CG01.RGB";
    fillPlanes(0x77);
    CurrentDirectory::writeFile("CG01.TG2", {});
    int status = -1;
    EXPECT_EQ(capturedOutput([&] { status = loadFile("CG01.TG2", PictureKind::Tg2); }),
              "Type     : TG2\nSize     : 320 * 400\n\n");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(CurrentDirectory::readFile("CG01.RGB"), paletteBytes(tg2Colours()));
    EXPECT_EQ(paletteRegisters(), paletteBytes(tg2Colours(), 40));
    EXPECT_EQ(machinePlaneBytes(), Bytes(kPlaneCount * kPlaneBytes, 0x77));
    EXPECT_EQ(imageState.widthBytes, 40);
    EXPECT_EQ(imageState.height, 400);
}

// No such directory, or a directory in the file's place: it cannot be
// created, and the picture is drawn all the same.
TEST_F(Loader, PaletteFileNotCreated) {
    options.paletteFile = true;
    std::filesystem::create_directory("DIR.RGB");
    CurrentDirectory::writeFile("PIC.TG2", hexBytes("FF 03"));
    for (const char* path : {"MISSING/PIC.RGB", "DIR.RGB"}) {
        SCOPED_TRACE(path);
        palettePath = path;
        // Cleared on each pass, or the byte drawn for the first path would satisfy the check for
        // the second.
        planeByte(0, 2, 0) = 0;
        int status = -1;
        EXPECT_EQ(capturedOutput([&] { status = loadFile("PIC.TG2", PictureKind::Tg2); }),
                  consoleText(kPaletteOpenFailed));
        EXPECT_EQ(status, 0);
        EXPECT_FALSE(paletteFileWritten);
        EXPECT_EQ(planeByte(0, 2, 0), 0xFF);
    }
    EXPECT_TRUE(std::filesystem::is_directory("DIR.RGB"));
}

// A failed load touches neither the screen nor the palette registers.
TEST_F(Loader, FailedLoadDrawsNothing) {
    // With the info lines on, the exact output comparisons also show that a failed load prints its
    // error and no type or size.
    options.info = true;
    CurrentDirectory::writeFile("PIC.TG2", hexBytes("FF 03"));
    CurrentDirectory::writeFile("PIC.ASK", joined(pdHeader("-PD1-", 1, 1, 0, 0, testColours()), hexBytes("01")));
    const std::string readError = consoleText(kReadError);
    // The size passed is 3 but the file has 2 bytes, so the read comes up short. The negative size
    // further down fails earlier, at the allocation, with a different message.
    EXPECT_EQ(capturedOutput([] { EXPECT_EQ(loadFile("PIC.TG2", PictureKind::Tg2, 3), -1); }), readError);
    EXPECT_EQ(capturedOutput([] { EXPECT_EQ(loadFile("PIC.ASK", PictureKind::Ask, 60), -1); }), readError);
    EXPECT_EQ(capturedOutput([] { EXPECT_EQ(loadFile("PIC.ASK", PictureKind::Ask, -15), -1); }),
              consoleText(kAllocationFailed) + consoleText("\n"));
    EXPECT_EQ(paletteRegisters(), Bytes(48, 0));
    EXPECT_EQ(machinePlaneBytes(), Bytes(kPlaneCount * kPlaneBytes, 0));
    EXPECT_EQ(imageState.widthBytes, 0);
}

// A whole screen of PD literals is a file of 128,640 bytes, read and
// decoded as one sequence.
TEST_F(Loader, PictureOverSixtyFourKilobytes) {
    Bytes file = pdHeader("-PD1-", 80, 400, 0, 0, testColours());
    // Laid out as the planes are, row by row within each plane, while the file runs down each
    // column, through planes 0 to 3, before the next column.
    Bytes expected(kPlaneCount * kPlaneBytes);
    for (int column = 0; column < 80; ++column) {
        for (int plane = 0; plane < 4; ++plane) {
            file.push_back(0x80);
            file.push_back(0x00);  // the count: the height
            for (int row = 0; row < 400; ++row) {
                // The sum wraps at 256: column 79, plane 3, row 399 gives 651, stored as 139.
                // Neighbouring rows, columns and planes thus differ, and a shifted byte is caught.
                const auto v = static_cast<std::uint8_t>(column * 3 + plane * 5 + row);
                file.push_back(v);
                expected[static_cast<std::size_t>(plane) * kPlaneBytes + static_cast<std::size_t>(row * 80 + column)] =
                    v;
            }
        }
    }
    // Guards the premise of the test: 80 columns of 4 planes at 402 bytes each make 128,640 bytes
    // after the header.
    ASSERT_GT(file.size(), 65536u);
    CurrentDirectory::writeFile("BIG.ASK", file);
    EXPECT_EQ(loadFile("BIG.ASK", PictureKind::Ask), 0);
    // Compares through a helper whose text is empty when the planes agree, so a failure does not
    // print both arrays.
    EXPECT_EQ(firstPlaneDifference(machinePlaneBytes(), expected), "");
}

}  // namespace
}  // namespace decodetest

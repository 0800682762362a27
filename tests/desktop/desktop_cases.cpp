/*
 * Builds in memory the files that the desktop front ends are tried on: good pictures, damaged ones
 * that still show something, and files to be refused with a given error. The good ones come from
 * the samples directory and from a bundle that tevo unpacks in a sandbox. The others are samples
 * cut short or extended, short texts, or a header built here with a pseudo-random body. Seeds are
 * fixed, so the built bodies are the same in each run. The tables carry names and bytes only;
 * writing them to disk is left to the caller.
 */
#include "desktop/desktop_cases.h"

#include <cstdint>

#include <gtest/gtest.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "desktop/indexed_picture.h"
#include "support/e2e.h"

namespace desktop_test {

namespace {

// A PD file: the header fields as a PD file stores them, then the body.
std::string pdFile(const char* tag, int widthBytes, int height, int originColumn, int originRow,
                   const std::string& body) {
    // 48 bytes are 16 of fields and 16 colours of two bytes each. Fields not set below stay 0, as
    // does colour 0.
    std::string file(48, '\0');
    // The tag must have exactly five characters: replace puts in the whole string, and another
    // length would shift every field behind it.
    file.replace(0, 5, tag);
    file[5] = static_cast<char>(widthBytes);
    file[6] = static_cast<char>(height & 0xFF);
    // Height and row are stored low byte first. A row of FFF0h becomes F0 FF, which is -16 as a
    // signed 16-bit number.
    file[7] = static_cast<char>(height >> 8 & 0xFF);
    file[12] = static_cast<char>(originColumn);
    file[13] = static_cast<char>(originRow & 0xFF);
    file[14] = static_cast<char>(originRow >> 8 & 0xFF);
    for (int i = 1; i < 16; ++i) {
        file[static_cast<std::size_t>(16 + 2 * i)] = static_cast<char>(i);  // green i
        // For i = 3 the pair is 03 C5: 15 - 3 = 12 gives the high digit C, and 21 & 15 gives 5. No
        // two colours come out equal.
        file[static_cast<std::size_t>(17 + 2 * i)] = static_cast<char>((15 - i) << 4 | (i * 7 & 15));
    }
    return file + body;
}

// Unlike the PD header, this one stores its numbers high byte first, and the width is in pixels.
// It has 40 bytes, the last 30 of them fifteen colour words; there is no origin to pass.
std::string nkFile(int width, int height, const std::string& body) {
    std::string file(40, '\0');
    file.replace(0, 2, "NK");
    file[2] = static_cast<char>(width >> 8 & 0xFF);
    file[3] = static_cast<char>(width & 0xFF);
    file[4] = static_cast<char>(height >> 8 & 0xFF);
    file[5] = static_cast<char>(height & 0xFF);
    for (int i = 0; i < 15; ++i) {
        // The mask keeps 16 bits: i = 1 gives 37BFh, while i = 14 overflows and wraps to 332Ah.
        const int word = (i * 0x1357 + 0x2468) & 0xFFFF;
        file[static_cast<std::size_t>(10 + 2 * i)] = static_cast<char>(word >> 8);
        file[static_cast<std::size_t>(11 + 2 * i)] = static_cast<char>(word & 0xFF);
    }
    return file + body;
}

// A linear congruential generator modulo 2^32. Bits 16 to 23 are taken because the lowest bits of
// such a generator repeat after short periods. Seed 1 gives 41C67EA6h and so the first byte C6h.
std::string noise(std::size_t size, std::uint32_t seed) {
    std::string bytes(size, '\0');
    for (char& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<char>(seed >> 16);
    }
    return bytes;
}

// Bytes that nothing takes for text or for another format: the type comes from the name.
std::string tooLarge() {
    // Grows four bytes at a time and ends one to four bytes past the limit. The literal has no
    // zero byte, which would end the appended text early.
    std::string bytes;
    while (bytes.size() <= desktop::kLargestPictureFile) bytes += "\x01\x02\x03\x80";
    return bytes;
}

std::string sample(const char* name) { return e2e::readHostFile(e2e::sourcePath(std::string("samples/") + name)); }

}  // namespace

std::vector<Sample> samplePictures() {
    std::vector<Sample> samples;
    for (const char* name : {"GRADIENT.ASK", "LINES.ASK", "TESTCARD.ASK", "PORTRAIT.TG2"}) {
        samples.push_back({name, e2e::readHostFile(e2e::sourcePath(std::string("samples/") + name)),
                           std::string(name).ends_with(".TG2") ? "pc98-tg2" : "pc98-ask"});
    }
    e2e::Sandbox box;
    box.writeFile("BUNDLE.FLK", e2e::readHostFile(e2e::sourcePath("samples/BUNDLE.FLK")));
    const e2e::RunResult run = box.tevo({"--monitor=off", "-X", "BUNDLE.FLK"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    for (const char* name : {"EMBLEM.ASK", "BARS.ASK", "NIGHT.TG2"}) {
        std::string bytes = box.readFile(name);
        // The bundle's TG2 member has a lower-case name and may be extracted under it; the sample
        // is listed in capitals either way.
        if (bytes.empty()) bytes = box.readFile("night.tg2");
        EXPECT_FALSE(bytes.empty()) << name << " was not extracted";
        samples.push_back({name, bytes, std::string(name).ends_with(".TG2") ? "pc98-tg2" : "pc98-ask"});
    }
    return samples;
}

// The cuts lie behind the headers, so a rectangle is still known. EDGE.ASK reaches column 90 of 80
// and row 450 of 400; ABOVE.ASK starts at row -16, which leaves 48 of its 64 rows on the screen.
// NK.TG2 would pass for an NK header of FFFFh by FFFFh if its first bytes decided.
std::vector<DamagedPicture> damagedPictures() {
    return {
        {"a body cut in the middle", "CUT.ASK", sample("GRADIENT.ASK").substr(0, 2000)},
        {"an NK body cut short", "CUTNK.ASK", sample("TESTCARD.ASK").substr(0, 3001)},
        {"a TG2 cut short", "CUT.TG2", sample("PORTRAIT.TG2").substr(0, 1234)},
        {"bytes behind the body", "TAIL.ASK", sample("LINES.ASK") + noise(3000, 7)},
        {"a body of noise", "NOISE.ASK", pdFile("-PD2-", 30, 200, 5, 20, noise(6000, 1))},
        {"a rectangle past the right and bottom edges", "EDGE.ASK", pdFile("-PD1-", 20, 100, 70, 350, noise(4000, 2))},
        {"a rectangle above the top", "ABOVE.ASK", pdFile("-PD3-", 10, 64, 3, 0xFFF0, noise(4000, 3))},
        {"the widest, tallest rectangle", "HUGE.ASK", pdFile("-PD1-", 255, 0x7FFF, 0, 0, noise(20000, 4))},
        {"an NK picture 13 pixels wide", "NARROW.ASK", nkFile(13, 50, noise(500, 5))},
        {"an NK picture wider than the screen", "WIDE.ASK", nkFile(0x7FF8, 0x7FFF, noise(9000, 6))},
        {"text named .TG2", "TEXT.TG2", "This is a note, not a picture.\n"},
        {"a TG2 beginning with NK", "NK.TG2", "NK\xFF\xFF\xFF\xFF" + noise(2000, 8)},
    };
}

// The header cuts are one byte short of the full 48 and 40. Column 80 is the first one right of
// the screen, as 80 bytes of 8 pixels make 640.
std::vector<RefusedFile> refusedFiles() {
    return {
        {"no ASK tag", "TEXT.ASK", "This is a note, not a picture.\n", GDK_PIXBUF_ERROR_UNKNOWN_TYPE,
         "not an ASK picture"},
        {"a tag of no variant", "PD4.ASK", pdFile("-PD4-", 4, 4, 0, 0, noise(100, 9)), GDK_PIXBUF_ERROR_UNKNOWN_TYPE,
         "not an ASK picture"},
        {"a tag in lower case", "LOWER.ASK", pdFile("-pd1-", 4, 4, 0, 0, noise(100, 9)), GDK_PIXBUF_ERROR_UNKNOWN_TYPE,
         "not an ASK picture"},
        {"a PD header cut off", "SHORT.ASK", sample("LINES.ASK").substr(0, 47), GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
         "ends inside the picture's header"},
        {"an NK header cut off", "SHORTNK.ASK", sample("TESTCARD.ASK").substr(0, 39), GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
         "ends inside the picture's header"},
        {"a width of 0", "EMPTY.ASK", pdFile("-PD1-", 0, 100, 0, 0, noise(100, 10)), GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
         "no pixels on the 640 x 400 screen"},
        {"a rectangle right of the screen", "RIGHT.ASK", pdFile("-PD1-", 8, 100, 80, 0, noise(100, 11)),
         GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "no pixels"},
        {"an NK height of 0", "FLAT.ASK", nkFile(640, 0, noise(100, 12)), GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "no pixels"},
        {"a file over 16 MiB", "BIG.TG2", tooLarge(), GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "too large"},
    };
}

}  // namespace desktop_test

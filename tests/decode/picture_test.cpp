// The in-memory core: the same screens as tevo's run, on any thread, with
// nothing left behind and errors as values.
#include "decode/picture_core.h"

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "machine/machine.h"
#include "state/screen_pixels.h"
#include "support/e2e.h"

namespace {

// 64-bit FNV-1a over the planes and on to the end of the palette registers; bytes behind those do
// not count. Changing the range or the constants invalidates every hash in kSamples.
std::uint64_t screenHash(const PictureScreen& screen) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < kPaletteRegistersOffset + kPaletteRegistersBytes; ++i) {
        h ^= screen.bytes[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

// `kind` is what the caller asks for, `type` what the decoder finds in the bytes: the three Ask
// samples come out as Pd1, Pd2 and Nk.
struct Sample {
    const char* file;
    PictureKind kind;
    PictureType type;
    PictureRect rect;
    std::uint64_t screenHash;  // as tevo leaves a new machine (the golden samples)
};

const Sample kSamples[] = {
    {"GRADIENT.ASK", PictureKind::Ask, PictureType::Pd1, {0, 0, 640, 400}, 0x9dddeb7e976bbe9dull},
    {"LINES.ASK", PictureKind::Ask, PictureType::Pd2, {80, 40, 480, 320}, 0x280286c7ddd402ccull},
    {"PORTRAIT.TG2", PictureKind::Tg2, PictureType::Tg2, {0, 0, 320, 400}, 0x438bc149953ae506ull},
    {"TESTCARD.ASK", PictureKind::Ask, PictureType::Nk, {0, 0, 640, 400}, 0x2e0705109314d862ull},
};

std::string sampleBytes(const char* file) { return e2e::readHostFile(e2e::sourcePath(std::string("samples/") + file)); }

// Passes the length along with the bytes, so zeros inside a picture do not end it.
DecodedPicture decodeString(const std::string& bytes, PictureKind kind, PictureScreen& screen) {
    return decodePicture(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), kind, screen);
}

TEST(PictureCore, DrawsTheSamplesAsTevoDoes) {
    for (const Sample& s : kSamples) {
        SCOPED_TRACE(s.file);
        PictureScreen screen;
        const DecodedPicture picture = decodeString(sampleBytes(s.file), s.kind, screen);
        EXPECT_EQ(picture.error, PictureError::None);
        EXPECT_TRUE(picture.drawn);
        EXPECT_EQ(picture.type, s.type);
        EXPECT_EQ(picture.rect.width, s.rect.width);
        EXPECT_EQ(picture.rect.height, s.rect.height);
        // Each sample lies wholly on the screen (LINES.ASK ends at 80 + 480 = 560 of 640), so
        // clipping must leave the width as it is.
        EXPECT_EQ(picture.clip.width, s.rect.width);
        EXPECT_EQ(screenHash(screen), s.screenHash);
        // Three register bytes a colour: colour 5 is at 15, 16 and 17.
        for (int i = 0; i < 16; ++i) {
            // The registers hold red, green, blue, the order of the machine file.
            EXPECT_EQ(screen.paletteRegisters()[3 * i], picture.palette[i].red);
            EXPECT_EQ(screen.paletteRegisters()[3 * i + 1], picture.palette[i].green);
            EXPECT_EQ(screen.paletteRegisters()[3 * i + 2], picture.palette[i].blue);
        }
    }
}

TEST(PictureCore, SeparateScreensOnSeparateThreads) {
    std::vector<std::string> bytes;
    for (const Sample& s : kSamples) bytes.push_back(sampleBytes(s.file));
    // One counter for each thread, sized before the first one starts: a thread writes only its own
    // element, so no lock is needed, and the counters are read only after the joins.
    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // `t` is captured by value because the loop goes on changing it while the thread runs; the
        // sample bytes are shared and only read.
        threads.emplace_back([&, t] {
            auto screen = std::make_unique<PictureScreen>();
            for (int round = 0; round < 10; ++round) {
                for (std::size_t i = 0; i < bytes.size(); ++i) {
                    // The hashes belong to a new machine, so the screen is blanked before each
                    // decode; nothing an earlier sample left outside a smaller rectangle can then
                    // count.
                    std::memset(screen->bytes, 0, sizeof screen->bytes);
                    decodeString(bytes[i], kSamples[i].kind, *screen);
                    if (screenHash(*screen) != kSamples[i].screenHash) ++mismatches[t];
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

TEST(PictureCore, ErrorsAreValuesAndTouchNothing) {
    struct Case {
        std::string bytes;
        PictureKind kind;
        PictureError error;
    } cases[] = {
        {"", PictureKind::Ask, PictureError::NotAsk},
        {"-PD4-" + std::string(60, '\0'), PictureKind::Ask, PictureError::NotAsk},
        {"N", PictureKind::Ask, PictureError::NotAsk},
    };
    for (const Case& c : cases) {
        PictureScreen screen;
        // A nonzero filler, so that even clearing the screen before the error is noticed would
        // show.
        std::memset(screen.bytes, 0x5A, sizeof screen.bytes);
        const DecodedPicture picture = decodeString(c.bytes, c.kind, screen);
        EXPECT_EQ(picture.error, c.error);
        EXPECT_FALSE(picture.drawn);
        EXPECT_STRNE(picture.message, "");
        // ASSERT leaves the test at the first changed byte, where EXPECT would report every one of
        // them.
        for (std::size_t i = 0; i < sizeof screen.bytes; ++i) ASSERT_EQ(screen.bytes[i], 0x5A) << "byte " << i;
    }
    // A TG2 has no signature: even no bytes at all make a (blank) picture.
    PictureScreen screen;
    const DecodedPicture empty = decodeString("", PictureKind::Tg2, screen);
    EXPECT_EQ(empty.error, PictureError::None);
    EXPECT_TRUE(empty.drawn);
}

// The values set here differ from what TESTCARD.ASK would leave: it is 640 pixels, or 80 byte
// columns, wide and of type Nk, against a width of 7 and Pd2. A decode that worked on the shared
// records without putting them back would therefore be seen.
TEST(PictureCore, LeavesTheThreadsRecordsAndMachineAsTheyWere) {
    useMemoryMachine();
    std::uint8_t* const machine = machineBytes();
    machinePlanes()[123] = 0x77;
    imageState.widthBytes = 7;
    imageState.palette[3].green = 9;
    planeCursor.offset = 4321;
    askType = PictureType::Pd2;

    PictureScreen screen;
    decodeString(sampleBytes("TESTCARD.ASK"), PictureKind::Ask, screen);

    // Compares the address, not the contents: the same block of memory must still be the machine,
    // not an equal copy.
    EXPECT_EQ(machineBytes(), machine);
    EXPECT_EQ(machinePlanes()[123], 0x77);
    EXPECT_EQ(imageState.widthBytes, 7);
    EXPECT_EQ(imageState.palette[3].green, 9);
    EXPECT_EQ(planeCursor.offset, 4321);
    EXPECT_EQ(askType, PictureType::Pd2);
    // Clears the made-up values so that they do not reach a later test in this process.
    resetPictureState();
}

TEST(PictureCore, IndicesOfAnyRectangleFollowThePlanes) {
    PictureScreen screen;
    decodeString(sampleBytes("TESTCARD.ASK"), PictureKind::Ask, screen);
    // The whole screen, a rectangle that starts inside a byte (pixel 3), and the last eight pixels
    // of the last line, where a read too far would leave the plane's visible part.
    for (const PictureRect rect :
         {PictureRect{0, 0, 640, 400}, PictureRect{3, 5, 29, 7}, PictureRect{632, 399, 8, 1}}) {
        // Rows are packed at the rectangle's own width, not the screen's: in the 29 by 7 case
        // pixel (31, 11) is the last entry, 6 * 29 + 28 = 202.
        std::vector<std::uint8_t> indices(static_cast<std::size_t>(rect.width * rect.height));
        screenIndices(screen, rect, indices.data());
        int wrong = 0;
        for (int y = 0; y < rect.height; ++y) {
            for (int x = 0; x < rect.width; ++x) {
                // Mismatches are counted and checked once for each rectangle, since the full
                // screen has 256,000 pixels that could each report a failure.
                wrong += indices[static_cast<std::size_t>(y * rect.width + x)] !=
                         pixelIndexAt(screen.planes(), rect.left + x, rect.top + y);
            }
        }
        EXPECT_EQ(wrong, 0) << rect.left << "," << rect.top;
    }
}

}  // namespace

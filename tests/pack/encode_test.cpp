// tevo-pack encode against the real tevo: what it writes, tevo draws back
// exactly (pixels, and the palette as --png writes it); what does not fit is
// refused with a message that says why and how to fix it, and nothing is
// written.
#include <gtest/gtest.h>

#include <filesystem>

#include "pack/pack_support.h"
#include "pack/png_input.h"
#include "samples/sample_support.h"

namespace {

using packtest::Image;
using packtest::Rgb;

// `to` is the value given to --to and `out` the name of the file written. The four ASK variants
// share one extension, so the name alone cannot tell them apart and the tests pass --to for each.
struct Variant {
    const char* to;
    const char* out;
};
constexpr Variant kAskVariants[] = {{"nk", "OUT.ASK"}, {"pd1", "OUT.ASK"}, {"pd2", "OUT.ASK"}, {"pd3", "OUT.ASK"}};

// The palette --png writes: the picture's 16 entries; an indexed input's
// own entries first, black behind them.
std::vector<Rgb> paddedPalette(const std::vector<Rgb>& palette) {
    // Works on a copy, so the image's own palette stays as it was. A palette of 2 entries gains 14
    // black ones; resize would also cut a longer one down to 16.
    std::vector<Rgb> padded = palette;
    padded.resize(16, Rgb{});
    return padded;
}

// The ASSERTs leave only this helper, not the test that called it, so a loop in the caller goes on
// with its next case after a failure here. Pixels are compared as RGB, which holds for input with
// and without a palette.
void expectSame(const packtest::RoundTrip& trip, const Image& image) {
    ASSERT_EQ(trip.pack.exitCode, 0) << trip.pack.err;
    ASSERT_TRUE(trip.drawn) << trip.tevo.out << trip.tevo.err;
    EXPECT_EQ(trip.back.width, image.width);
    EXPECT_EQ(trip.back.height, image.height);
    EXPECT_TRUE(trip.back.pixels == image.pixels);
    // An NK picture may have had to put black first, and then says so.
    if (image.indexed && trip.pack.err.find("note: colour 0 of an NK picture is black") == std::string::npos) {
        // Checked only for an indexed input whose entries kept their numbers. When the NK note was
        // printed the order has changed on purpose, and the calling test must compare the palette
        // itself, as NkPutsBlackFirst does.
        EXPECT_TRUE(trip.back.palette == paddedPalette(image.palette));
    }
}

// A linear congruential step that wraps modulo 2^32 and updates the seed in place. The low bits of
// such a generator repeat after short periods, so the lowest 8 are dropped before the caller takes
// a remainder.
std::uint32_t nextRandom(std::uint32_t& seed) {
    seed = seed * 1664525 + 1013904223;
    return seed >> 8;
}

// Pictures at the codings' limits, each indexed over a 16-colour palette.
struct Shape {
    // `indexAt` is a plain function pointer, so a shape's lambda cannot capture anything: the
    // colour number must follow from x and y alone.
    const char* name;
    int width, height;
    int (*indexAt)(int x, int y);
};
// Widths are multiples of 8, which the ASK formats require, while heights may be odd. 640 x 400
// fills the screen and 8 x 1 is a single column of 8 pixels on one line.
const Shape kShapes[] = {
    {"flat", 640, 400, [](int, int) { return 5; }},
    {"noise", 640, 400,
     [](int x, int y) {
         // Each pixel seeds its own generator from its position, so the noise is the same in every
         // run and a failure can be repeated.
         std::uint32_t s = static_cast<std::uint32_t>(y * 640 + x) * 2654435761u;
         return static_cast<int>(nextRandom(s) % 16);
     }},
    {"one-pixel columns", 640, 400, [](int x, int) { return x % 2 ? 15 : 0; }},
    {"one-pixel lines", 640, 400, [](int, int y) { return y % 2 ? 9 : 6; }},
    {"small", 8, 1, [](int x, int) { return x == 7 ? 3 : 12; }},
    {"tall and odd", 56, 399, [](int x, int y) { return (x / 3 + y / 5) % 16; }},
};

TEST(Encode, ShapesRoundTripInEveryAskVariant) {
    const std::vector<Rgb> palette = packtest::gridPalette();
    for (const Shape& shape : kShapes) {
        const Image image = packtest::indexedImage(shape.width, shape.height, palette, shape.indexAt);
        for (const Variant& v : kAskVariants) {
            SCOPED_TRACE(std::string(shape.name) + " as " + v.to);
            // A new sandbox for each variant, so that an OUT.ASK or a PNG left by the previous one
            // cannot be taken for this one's result.
            e2e::Sandbox box;
            expectSame(packtest::roundTrip(box, image, {std::string("--to=") + v.to}, v.out), image);
        }
    }
}

// A PD picture keeps its place: off the origin, in the far corner, and
// across the full height; tevo's PNG is the rectangle alone, so the
// pattern the screen held around it must not leak in.
TEST(Encode, PdPicturesAtTheirPlace) {
    const std::vector<Rgb> palette = packtest::gridPalette(16, 3);
    const struct {
        // Two of the places end exactly on the screen's edge: 632 + 8 = 640 and 399 + 1 = 400. The
        // last two cover the full height of the right half and the full width of the lower half.
        int x, y, width, height;
    } places[] = {{8, 1, 24, 7}, {632, 399, 8, 1}, {320, 0, 320, 400}, {0, 200, 640, 200}};
    for (const auto& p : places) {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        const Image image =
            packtest::indexedImage(p.width, p.height, palette, [](int x, int y) { return (x * 7 + y * 3) % 16; });
        e2e::Sandbox box;
        const std::string at = "--at=" + std::to_string(p.x) + "," + std::to_string(p.y);
        expectSame(packtest::roundTrip(box, image, {"--to=pd2", at}, "OUT.ASK"), image);
        // On the screen: the picture at its place, the pattern around it.
        std::string planes;
        // The four planes are joined into one string because pixelColour reads a pixel's colour
        // number out of all of them together.
        for (int q = 0; q < 4; ++q) planes += box.plane(q);
        // The same pattern that roundTripFile puts into the machine before tevo draws, so it shows
        // what each pixel outside the picture must still be.
        const std::string before = samples::patternPlanes();
        // Wrong pixels are counted and checked once after the loops; an EXPECT for each pixel
        // could print up to 256,000 failures.
        long misplaced = 0, outside = 0;
        for (int y = 0; y < 400; ++y) {
            for (int x = 0; x < 640; ++x) {
                const auto* now = reinterpret_cast<const std::uint8_t*>(planes.data());
                // The bounds are half open: a picture 24 wide at x 8 covers columns 8 to 31, and
                // column 32 already belongs to the pattern.
                const bool in = x >= p.x && x < p.x + p.width && y >= p.y && y < p.y + p.height;
                // Compares colour numbers, not RGB, so two entries that look alike would still
                // count as different. Screen positions are turned into picture positions first:
                // for the 24 x 7 picture at 8,1, screen pixel 10,2 is index (2 - 1) * 24 + (10 -
                // 8) = 26.
                if (in && samples::pixelColour(now, x, y) !=
                              image.indices[static_cast<std::size_t>((y - p.y) * p.width + (x - p.x))]) {
                    ++misplaced;
                }
                if (!in && samples::pixelColour(now, x, y) !=
                               samples::pixelColour(reinterpret_cast<const std::uint8_t*>(before.data()), x, y)) {
                    ++outside;
                }
            }
        }
        EXPECT_EQ(misplaced, 0);
        EXPECT_EQ(outside, 0);
    }
}

TEST(Encode, Tg2RoundTripsInItsPalette) {
    const std::vector<Rgb> palette = packtest::tg2Palette();
    for (const Shape& shape : kShapes) {
        // Skips the shapes narrower than a TG2 picture. The others lend only their pattern, since
        // the image below is made at 320 x 400 whatever size the shape gives.
        if (shape.width < 320) continue;
        const Image image = packtest::indexedImage(320, 400, palette, shape.indexAt);
        SCOPED_TRACE(shape.name);
        e2e::Sandbox box;
        // The variant from the extension alone.
        const packtest::RoundTrip trip = packtest::roundTrip(box, image, {}, "OUT.TG2");
        expectSame(trip, image);
        EXPECT_NE(trip.pack.out.find("TG2, 320 x 400"), std::string::npos) << trip.pack.out;
    }
}

// An RGB PNG (no palette to keep): the colours numbered as they appear,
// black first for NK, which holds only black and 15 others.
TEST(Encode, RgbInputGivesThePixels) {
    std::vector<Rgb> palette = packtest::gridPalette();
    // With black moved to entry 15, the first pixel has another colour and black first appears at
    // 15,0. Numbering by appearance alone would therefore not give black the number 0 that NK
    // needs.
    std::rotate(palette.begin(), palette.begin() + 1, palette.end());  // black last
    Image image = packtest::indexedImage(64, 16, palette, [](int x, int y) { return (x + y) % 16; });
    // Makes pngBytes write the RGB pixels without a palette, and makes expectSame skip the palette
    // check, as there is no stored order to compare with.
    image.indexed = false;
    for (const Variant& v : kAskVariants) {
        SCOPED_TRACE(v.to);
        e2e::Sandbox box;
        expectSame(packtest::roundTrip(box, image, {std::string("--to=") + v.to}, v.out), image);
    }
}

// The other kinds of PNG a user may have: grey, and 16 bits a sample (on the
// grid at c x 4369), made by ImageMagick from an indexed picture.
TEST(Encode, GreyAndSixteenBitPngs) {
    // Steps of 17 run from 0 to 255 and put every grey on the 4-bit grid, so the picture can be
    // encoded without changing a colour.
    std::vector<Rgb> greys;
    for (int c = 0; c < 16; ++c)
        greys.push_back(
            {static_cast<std::uint8_t>(c * 17), static_cast<std::uint8_t>(c * 17), static_cast<std::uint8_t>(c * 17)});
    const Image image = packtest::indexedImage(40, 12, greys, [](int x, int y) { return (x + 3 * y) % 16; });
    const struct {
        const char* what;
        const char* options;
        int colourType;  // of the PNG made
        int bitDepth;    // 0: any (ImageMagick picks 4 or 8 bits for grey)
    } cases[] = {{"grey", "-define png:color-type=0 MADE.png", 0, 0}, {"16-bit RGB", "PNG48:MADE.png", 2, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::Sandbox box;
        box.writeFile("IN.png", packtest::pngBytes(image));
        const std::string command = "cd " + box.dir() + " && convert IN.png " + c.options;
        ASSERT_EQ(std::system(command.c_str()), 0);
        const std::string made = box.readFile("MADE.png");
        // Bytes 24 and 25 are read below. In a PNG, 8 bytes of signature, the first chunk's length
        // and type, and the width and height come before them, which puts the bit depth at 24 and
        // the colour type at 25.
        ASSERT_GT(made.size(), 26u);
        // Proves that ImageMagick made the kind of PNG this case is about; had it kept a palette,
        // the round trip would pass without testing anything new.
        EXPECT_EQ(made[25], c.colourType);
        if (c.bitDepth) {
            EXPECT_EQ(made[24], c.bitDepth);
        }
        // The converted PNG has no palette, so the expected image is marked as not indexed and
        // only its size and pixels are compared.
        Image rgb = image;
        rgb.indexed = false;
        expectSame(packtest::roundTripFile(box, "MADE.png", {"--to=pd1"}, "OUT.ASK"), rgb);
    }
}

// Every sample through tevo --png, back through tevo-pack into every format
// that holds it, and through tevo again: the same PNG.
TEST(Encode, EverySampleComesBackThroughEveryFormatThatHoldsIt) {
    e2e::Sandbox box;
    const e2e::RunResult first =
        box.tevo({"--monitor=off", "--png=first", e2e::sourcePath("samples") + "/*.ASK",
                  e2e::sourcePath("samples") + "/*.TG2", e2e::sourcePath("samples") + "/*.FLK"});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    // Counts the PNGs found, so that the loop cannot pass by finding none. The total is fixed at
    // the end of the test and has to change when a sample is added that yields another picture.
    int pictures = 0;
    // Members' PNGs lie in a directory named after their archive.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(box.path("first"))) {
        if (entry.is_directory()) continue;
        bool ok = false;
        const Image image = packtest::readPngFile(entry.path().string(), &ok);
        ASSERT_TRUE(ok && image.indexed) << entry.path();
        ++pictures;
        // Counts the formats that accepted this picture. Refusals are allowed below, and without
        // this count a tevo-pack that refused everything would pass.
        int held = 0;
        for (const char* to : {"nk", "pd1", "pd2", "pd3", "tg2"}) {
            SCOPED_TRACE(entry.path().filename().string() + " as " + to);
            e2e::Sandbox trip;
            const std::string out = std::string(to) == "tg2" ? "OUT.TG2" : "OUT.ASK";
            const packtest::RoundTrip result = packtest::roundTrip(trip, image, {std::string("--to=") + to}, out);
            // Exit code 1 is a refusal and is accepted if it offers a way to make the picture fit
            // and leaves no output. Any other code but 0 falls through to expectSame and fails
            // there.
            if (result.pack.exitCode == 1) {
                EXPECT_NE(result.pack.err.find("To make it fit"), std::string::npos) << result.pack.err;
                EXPECT_FALSE(trip.exists(out));
                continue;
            }
            ++held;
            expectSame(result, image);
        }
        EXPECT_GE(held, 1);
    }
    EXPECT_EQ(pictures, 7);
}

// One input that encode must refuse: `args` are the options, and `says` is a part of the error
// output that names the particular reason, so that a refusal on other grounds does not pass.
struct RefusedCase {
    const char* what;
    Image image;
    std::vector<std::string> args;
    const char* out;
    const char* says;  // in the message
};

// Changes the copy's RGB pixel but not its palette index, which is why `indexed` has to be
// cleared: pngBytes would otherwise write the old indices and the new colour would be lost.
Image withPixel(Image image, int x, int y, Rgb colour) {
    image.pixels[static_cast<std::size_t>(y * image.width + x)] = colour;
    image.indexed = false;
    return image;
}

TEST(Encode, RefusedInputsSayWhyAndHow) {
    const std::vector<Rgb> palette = packtest::gridPalette();
    // Each line of this image uses all 16 colours, so one pixel of a new colour makes it the 17th,
    // and replacing a pixel removes none of the others.
    const Image small = packtest::indexedImage(16, 4, palette, [](int x, int) { return x % 16; });
    std::vector<Rgb> nonBlack;
    // Green stays at 17, so no entry is black, and the red steps keep all 16 distinct and on the
    // 4-bit grid.
    for (int i = 0; i < 16; ++i) nonBlack.push_back({static_cast<std::uint8_t>(17 * i), 17, 34});
    const RefusedCase cases[] = {
        {"17 colours",
         withPixel(small, 3, 2, {0x11, 0x11, 0x11}),
         {"--to=pd1"},
         "OUT.ASK",
         "the 17th, #111111, first at 3,2"},
        {"off the 4-bit grid",
         withPixel(small, 5, 1, {0x12, 0x00, 0x00}),
         {"--to=pd1"},
         "OUT.ASK",
         "#120000 (first at 5,1) is not on the 4-bit grid"},
        {"an unused palette entry off the grid",
         packtest::indexedImage(8, 1, {{0, 0, 0}, {1, 2, 3}}, [](int, int) { return 0; }),
         {"--to=pd1"},
         "OUT.ASK",
         "palette entry 1, #010203"},
        {"TG2 colour off its palette",
         withPixel(packtest::indexedImage(320, 400, packtest::tg2Palette(), [](int, int) { return 1; }), 10, 20,
                   {0x11, 0x22, 0x33}),
         {},
         "OUT.TG2",
         "#112233 (first at 10,20) is not one of the 16 colours of the TG2 palette"},
        {"TG2 size",
         packtest::indexedImage(320, 200, packtest::tg2Palette(), [](int, int) { return 0; }),
         {},
         "OUT.TG2",
         "is 320 x 200 pixels; a TG2 picture is exactly 320 x 400"},
        {"TG2 placed",
         packtest::indexedImage(320, 400, packtest::tg2Palette(), [](int, int) { return 0; }),
         {"--at=8,0"},
         "OUT.TG2",
         "always drawn at 0,0"},
        {"width off the 8-pixel columns",
         packtest::indexedImage(13, 2, palette, [](int, int) { return 0; }),
         {},
         "OUT.ASK",
         "extend it to 16 pixels"},
        {"wider than the screen",
         packtest::indexedImage(648, 2, palette, [](int, int) { return 0; }),
         {"--to=pd1"},
         "OUT.ASK",
         "648 x 2 pixels: it reaches 648,2, past the 640 x 400 screen"},
        {"taller than the screen",
         packtest::indexedImage(8, 401, palette, [](int, int) { return 0; }),
         {"--to=pd1"},
         "OUT.ASK",
         "past the 640 x 400 screen"},
        {"placed past the screen", small, {"--to=pd3", "--at=632,0"}, "OUT.ASK", "placed at 632,0: it reaches 648,4"},
        {"placed between columns", small, {"--to=pd3", "--at=12,0"}, "OUT.ASK", "a multiple of 8, such as 8"},
        {"NK placed", small, {"--to=nk", "--at=8,8"}, "OUT.ASK", "an NK picture is always drawn at 0,0"},
        {"NK palette of 16 in use, none black",
         packtest::indexedImage(16, 1, nonBlack, [](int x, int) { return x; }),
         {},
         "OUT.ASK",
         "uses all 16 entries of its palette and none is black"},
        {"NK with 16 colours and no black",
         [&] {
             // The same picture as in the case above but written as RGB, where no palette entry
             // can be named and the message has to speak of the colours instead.
             Image i = packtest::indexedImage(16, 1, nonBlack, [](int x, int) { return x; });
             i.indexed = false;
             return i;
         }(),
         {},
         "OUT.ASK",
         "black and at most 15 others"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::Sandbox box;
        const packtest::RoundTrip trip = packtest::roundTrip(box, c.image, c.args, c.out);
        EXPECT_EQ(trip.pack.exitCode, 1);
        EXPECT_NE(trip.pack.err.find(c.says), std::string::npos) << trip.pack.err;
        // The first and the last newline differ only if there are at least two. With no newline
        // both searches give npos, which is equal, and the check fails as it should.
        EXPECT_NE(trip.pack.err.find("\n"), trip.pack.err.rfind("\n")) << "a second line with the way to fix it";
        EXPECT_FALSE(box.exists(c.out));
        // Counting the directory's entries also catches a temporary file left behind under a name
        // the test does not know.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(box.dir()), {}), 1) << "only IN.png";
    }
}

// An indexed PNG whose entry 0 is not black still makes an NK picture:
// entry 0 changes places with the palette's black, or moves to an entry no
// pixel uses, and a note says so.
TEST(Encode, NkPutsBlackFirst) {
    const std::vector<Rgb> palette = packtest::gridPalette();
    std::vector<Rgb> blackThird = palette;
    // Black now sits at entry 3. The swap that encode makes undoes this one, so the palette tevo
    // shows is the original again.
    std::swap(blackThird[0], blackThird[3]);
    // Entries 1 to 8 of the grid palette: eight colours, none of them black. The image uses all
    // eight, so entry 8 is the first that is free to take the colour displaced by black.
    const std::vector<Rgb> noBlack(palette.begin() + 1, palette.begin() + 9);
    const struct {
        const char* what;
        packtest::Image image;
        const char* note;
        std::vector<Rgb> shown;  // the palette tevo shows
    } cases[] = {
        {"black at entry 3", packtest::indexedImage(16, 2, blackThird, [](int x, int) { return x; }),
         "changes places with its black, entry 3", palette},
        {"no black", packtest::indexedImage(16, 2, noBlack, [](int x, int) { return x % 8; }),
         "moves to the unused entry 8",
         [&] {
             // The expected result of the move: the old entry 0 is appended as entry 8 and black
             // takes its place. paddedPalette then fills entries 9 to 15 with black.
             std::vector<Rgb> p = noBlack;
             p.push_back(p[0]);
             p[0] = {};
             return p;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::Sandbox box;
        const packtest::RoundTrip trip = packtest::roundTrip(box, c.image, {}, "OUT.ASK");
        expectSame(trip, c.image);
        EXPECT_NE(trip.pack.err.find(c.note), std::string::npos) << trip.pack.err;
        // expectSame leaves the palette out when the note is printed, so the new order is checked
        // here.
        EXPECT_TRUE(trip.back.palette == paddedPalette(c.shown));
    }
}

// The ImageMagick line a refusal suggests makes the picture fit.
TEST(Encode, SuggestedReductionMakesItFit) {
    e2e::Sandbox box;
    Image image = packtest::indexedImage(64, 8, packtest::gridPalette(), [](int x, int) { return x % 16; });
    // The first line gets 64 colours, red 0 to 252 in steps of 4. They are too many, and their
    // green of 3 is off the 4-bit grid as well, so the suggested command has to cure both.
    for (int x = 0; x < 64; ++x) image.pixels[static_cast<std::size_t>(x)] = {static_cast<std::uint8_t>(x * 4), 3, 200};
    image.indexed = false;
    const packtest::RoundTrip refused = packtest::roundTrip(box, image, {"--to=pd1"}, "OUT.ASK");
    ASSERT_EQ(refused.pack.exitCode, 1);
    const std::size_t at = refused.pack.err.find("convert IN.png");
    ASSERT_NE(at, std::string::npos) << refused.pack.err;
    // Takes the command from where it starts to the end of its line, so that it runs just as a
    // user would copy it.
    const std::string command = refused.pack.err.substr(at, refused.pack.err.find('\n', at) - at);
    // Runs in the sandbox because the command names IN.png, the file roundTrip wrote there, by its
    // bare name. It is expected to leave its result in FIXED.png.
    ASSERT_EQ(std::system(("cd " + box.dir() + " && " + command).c_str()), 0) << command;
    EXPECT_EQ(box.run("tevo-pack", {"encode", "--to=pd1", "FIXED.png", "OUT.ASK"}).exitCode, 0);
}

TEST(Encode, UsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"pack"},
        {"encode", "IN.png"},
        {"encode", "IN.png", "OUT.ASK", "MORE"},
        {"encode", "--to=pd4", "IN.png", "OUT.ASK"},
        {"encode", "--at=8", "IN.png", "OUT.ASK"},
        {"encode", "--at=8,400", "IN.png", "OUT.ASK"},
        {"encode", "--to", "IN.png", "OUT.ASK"},
        {"encode", "--as=X", "IN.png", "OUT.ASK"},
        {"encode", "--to=tg2", "IN.png", "OUT.ASK"},
        {"encode", "--to=pd1", "IN.png", "OUT.tg2"},
        {"encode", "IN.png", "OUT.PIC"},
        {"list"},
        {"create", "OUT.FLK"},
        {"remove", "A.FLK"},
        {"extract", "A.FLK", "DIR", "MORE"},
    };
    e2e::Sandbox box;
    // A valid input, so that exit code 2 can come only from the arguments and not from a file that
    // is absent or unreadable.
    box.writeFile("IN.png", packtest::pngBytes(
                                packtest::indexedImage(8, 1, packtest::gridPalette(), [](int, int) { return 0; })));
    for (const auto& args : cases) {
        const e2e::RunResult run = box.run("tevo-pack", args);
        EXPECT_EQ(run.exitCode, 2) << (args.empty() ? "" : args[0]) << " " << run.err;
        EXPECT_NE(run.err.find("Usage: tevo-pack"), std::string::npos);
    }
    EXPECT_FALSE(box.exists("OUT.ASK"));
    // Help that was asked for goes to standard output with exit code 0; the usage text after a
    // mistake goes to standard error with 2.
    for (const char* asked : {"--help", "-h"}) {
        const e2e::RunResult help = box.run("tevo-pack", {"encode", asked});
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_NE(help.out.find("tevo-pack encode [--like=ORIGINAL] [--to=nk|pd1|pd2|pd3|tg2] [--at=X,Y] IN.png OUT"),
                  std::string::npos);
    }
    EXPECT_EQ(box.run("tevo-pack", {"-h"}).exitCode, 0);
    // An unknown command names the nearest one, when one is near.
    const std::pair<std::string, std::string> typos[] = {
        {"encod", "; did you mean encode?"},
        {"lsit", "; did you mean list?"},
        {"ext", "; did you mean extract?"},
        {"rm", ""},
        {"frobnicate", ""},
    };
    for (const auto& [typed, suggestion] : typos) {
        const e2e::RunResult run = box.run("tevo-pack", {typed});
        EXPECT_EQ(run.exitCode, 2);
        // Compares the whole first line, so an unwanted suggestion for "rm" or "frobnicate" fails
        // too. The lines after it are left open.
        EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), "tevo-pack: unknown command " + typed + suggestion + "\n");
    }
    const e2e::RunResult version = box.run("tevo-pack", {"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "tevo-pack " TEVO_VERSION "\n");
}

// An output that cannot be written leaves everything as it was; a link at
// the output's name is replaced, never followed.
TEST(Encode, OutputsWrittenWholeOrNotAtAll) {
    e2e::Sandbox box;
    const Image image = packtest::indexedImage(8, 1, packtest::gridPalette(), [](int, int) { return 1; });
    box.writeFile("IN.png", packtest::pngBytes(image));
    // A directory under the output's name makes the write fail even though the input is good.
    box.makeDirectory("OUT.ASK");
    EXPECT_EQ(box.run("tevo-pack", {"encode", "IN.png", "OUT.ASK"}).exitCode, 1);
    EXPECT_EQ(box.run("tevo-pack", {"encode", "IN.png", "missing/OUT.ASK"}).exitCode, 1);
    box.writeFile("target", "keep");
    // The link leads to a file with known content. Writing through it would change "keep";
    // replacing it leaves the target alone and puts a regular file at the link's name.
    std::filesystem::create_symlink(box.path("target"), box.path("LINK.ASK"));
    EXPECT_EQ(box.run("tevo-pack", {"encode", "IN.png", "LINK.ASK"}).exitCode, 0);
    EXPECT_EQ(box.readFile("target"), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(box.path("LINK.ASK")));
    EXPECT_EQ(box.readFile("LINK.ASK").substr(0, 2), "NK");
    box.writeFile("NOT.png", "GIF89a");
    const e2e::RunResult notPng = box.run("tevo-pack", {"encode", "NOT.png", "OUT2.ASK"});
    EXPECT_EQ(notPng.exitCode, 1);
    EXPECT_NE(notPng.err.find("not a PNG"), std::string::npos);
    const std::string whole = packtest::pngBytes(
        packtest::indexedImage(64, 64, packtest::gridPalette(), [](int x, int y) { return (x * y) % 16; }));
    // Half of the file still has its PNG signature, so this reaches the decoder and gets another
    // message than NOT.png, which fails at its first bytes.
    box.writeFile("CUT.png", whole.substr(0, whole.size() / 2));
    const e2e::RunResult cut = box.run("tevo-pack", {"encode", "CUT.png", "OUT2.ASK"});
    EXPECT_EQ(cut.exitCode, 1);
    EXPECT_NE(cut.err.find("cannot be read as a PNG"), std::string::npos) << cut.err;
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(box.dir())) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    // The full list shows that neither OUT2.ASK nor a temporary file remains from the failed runs.
    // OUT.ASK is the directory made above, and "target" comes last because lower case sorts after
    // upper case.
    EXPECT_EQ(left, (std::vector<std::string>{"CUT.png", "IN.png", "LINK.ASK", "NOT.png", "OUT.ASK", "target"}));
}

// NK runs of one pair take the fewest bytes the tokens allow: 2 for a
// single pair, 3 for a single doubled byte, 4 up to 255 pairs, 6 up to
// 32,767, then another token for the rest.
TEST(EncodeSizes, NkRunsTakeTheFewestBytes) {
    // Longer runs add up from their tokens: 32,768 pairs are 32,767 in 6 bytes and one more in 2,
    // or in 3 if doubled, giving 8 or 9. 64,000 pairs are 32,767 and 31,233, each 6 bytes, giving
    // 12.
    const struct {
        int pairs;
        bool doubled;  // the pair's two bytes equal
        std::size_t body;
    } cases[] = {
        {1, false, 2},    {1, true, 3},      {2, false, 4},    {255, true, 4},           {256, false, 6},
        {32767, true, 6}, {32768, false, 8}, {32768, true, 9}, {32767 + 255, false, 10}, {32767 + 256, false, 12},
        {64000, true, 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.pairs) + (c.doubled ? " doubled" : ""));
        pack::Bytes sequence;
        for (int i = 0; i < c.pairs; ++i)
            sequence.insert(sequence.end(), {0x5A, static_cast<std::uint8_t>(c.doubled ? 0x5A : 0x33)});
        pack::Bytes body;
        // Calls the encoder directly on an empty `body`, so the size counts the tokens alone,
        // without a file header. The length passed is in bytes, twice the number of pairs.
        pack::encodeNkPairs(sequence.data(), sequence.size(), body);
        EXPECT_EQ(body.size(), c.body);
    }
}

}  // namespace

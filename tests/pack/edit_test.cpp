// The edit loop: pictures out as PNG and back in, unchanged or edited,
// through the real programs; the encoder's size against codings it would
// not choose itself.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "output/png_encode.h"
#include "pack/edit.h"
#include "pack/pack_support.h"
#include "samples/sample_support.h"
#include "support/builders.h"

namespace {

std::string screenOf(const e2e::Sandbox& box) { return box.machine().substr(0, 4 * kPlaneBytes + 48); }

// Planes and palette registers after tevo draws files on a cleared screen, one after the other.
std::string drawn(const std::vector<std::string>& files) {
    e2e::Sandbox box;
    std::vector<std::string> args = {"--monitor=off", "-C"};
    for (const std::string& f : files) {
        box.writeFile(f.substr(f.rfind('/') + 1), e2e::readHostFile(f));
        args.push_back(f.substr(f.rfind('/') + 1));
    }
    box.tevo({"--monitor=off", "-C"});
    args.erase(args.begin() + 1);  // only the first clear
    EXPECT_EQ(box.tevo(args).exitCode, 0);
    return screenOf(box);
}

std::string pdFile(const testkit::PdHeader& header, const std::string& body) {
    return testkit::pdHeader(header) + body;
}

// Hand-made codings tevo-pack would not choose. Each is a file, or the
// second member of an archive whose first member it copies from.
struct Fixture {
    const char* name;
    std::string first;  // the member drawn before it, or ""
    std::string bytes;
};

std::vector<Fixture> fixtures() {
    std::vector<Fixture> list;
    testkit::PdHeader header{"-PD2-", 4, 16, 10, 20};
    for (int i = 0; i < 16; ++i)
        header.palette[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(15 - i), 7};
    // Plane 0 literal, plane 1 a copy of it, plane 2 the previous plane
    // inverted, plane 3 plane 1 inverted; every run a separate opcode.
    std::string copies;
    for (int column = 0; column < 4; ++column) {
        copies += std::string("\x80\x10", 2);
        for (int row = 0; row < 16; ++row) copies += static_cast<char>(row * 17 + column * 5);
        copies += std::string("\xA8\xA8\xF8\xF8\xD4\xDC", 6);
    }
    list.push_back({"COPIES.ASK", "", pdFile(header, copies)});
    // The whole body as literal runs of 255.
    testkit::PdHeader wide{"-PD1-", 16, 100, 0, 100};
    wide.palette = header.palette;
    std::string literal;
    const int total = 4 * 16 * 100;
    for (int at = 0; at < total; at += 255) {
        const int n = std::min(255, total - at);
        literal += std::string("\x80", 1) + static_cast<char>(n);
        for (int k = 0; k < n; ++k) literal += static_cast<char>((at + k) * 7919 % 251);
    }
    list.push_back({"LITERAL.ASK", "", pdFile(wide, literal)});
    // A PD picture that takes what the picture before it left: planes 0
    // and 1 swapped, plane 2 as it was, plane 3 inverted in place.
    std::string leftover;
    for (int column = 0; column < 4; ++column) leftover += std::string("\xC0\x00\xE0\x00\xA0\x00\xB0\x00", 8);
    list.push_back({"LEFTOVER.ASK", pdFile(header, copies), pdFile(header, leftover)});
    return list;
}

TEST(EditLoop, FixturesCodedAgainKeepTheBound) {
    for (const Fixture& f : fixtures()) {
        SCOPED_TRACE(f.name);
        pack::Original first, original;
        std::string why;
        const pack::Bytes firstBytes(f.first.begin(), f.first.end()), bytes(f.bytes.begin(), f.bytes.end());
        if (!f.first.empty()) {
            ASSERT_EQ(pack::drawOriginal(firstBytes, PictureKind::Ask, "FIRST.ASK", nullptr, first, why), 0);
        }
        ASSERT_EQ(pack::drawOriginal(bytes, PictureKind::Ask, f.name, f.first.empty() ? nullptr : first.after.data(),
                                     original, why),
                  0)
            << why;
        // Its own PNG, as tevo --png writes it, coded anew.
        pack::Bytes png;
        ASSERT_EQ(encodePicturePng(original.after.data(), original.clip, original.identity.palette, png, why), 0);
        pack::PngImage image;
        ASSERT_EQ(pack::readPngBytes(png.data(), png.size(), image, why), 0);
        pack::EditRequest request;
        request.original = &original;
        request.before = original.before.data();
        request.recode = true;
        pack::EditResult result;
        pack::Refusal refusal;
        ASSERT_EQ(pack::encodeEdited(image, request, result, refusal), 0) << refusal.why;
        std::printf("%-14s original %6zu bytes, coded again %6zu (%s)\n", f.name, bytes.size(), result.bytes.size(),
                    result.readsScreen ? "reading the screen before" : "on its own");
        EXPECT_LE(result.bytes.size() * 100, bytes.size() * 105);
        pack::Original again;
        ASSERT_EQ(pack::drawOriginal(result.bytes, PictureKind::Ask, f.name, original.before.data(), again, why), 0);
        EXPECT_TRUE(again.after == original.after);
        EXPECT_TRUE(again.identity == original.identity);
    }
}

// Every sample through tevo --png and tevo-pack encode: the same variant,
// place and registers, drawn exactly as the original; the sizes printed.
TEST(EditLoop, SamplesRoundTripThroughPng) {
    for (const char* sample : {"TESTCARD.ASK", "GRADIENT.ASK", "LINES.ASK", "PORTRAIT.TG2"}) {
        SCOPED_TRACE(sample);
        e2e::Sandbox box;
        const std::string original = e2e::readHostFile(e2e::sourcePath(std::string("samples/") + sample));
        box.writeFile(sample, original);
        ASSERT_EQ(box.tevo({"--monitor=off", "--png=out", sample}).exitCode, 0);
        const e2e::RunResult run =
            box.run("tevo-pack", {"encode", std::string("out/") + sample + ".png", std::string("N") + sample});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::string coded = box.readFile(std::string("N") + sample);
        std::printf("%-14s original %6zu bytes, coded again %6zu\n", sample, original.size(), coded.size());
        EXPECT_LE(coded.size() * 100, original.size() * 105);
        EXPECT_EQ(drawn({box.path(sample)}), drawn({box.path(std::string("N") + sample)}));
    }
}

// Editors keep the identity in a text chunk of their own choosing: every
// kind gives the original's variant and place, and the same strict parser.
TEST(EditLoop, IdentityIsReadFromEveryKindOfTextChunk) {
    e2e::Sandbox box;
    box.writeFile("LINES.ASK", e2e::readHostFile(e2e::sourcePath("samples/LINES.ASK")));
    ASSERT_EQ(box.tevo({"--monitor=off", "--png=out", "LINES.ASK"}).exitCode, 0);
    const std::string png = box.readFile("out/LINES.ASK.png");
    pack::PngImage image;
    std::string why;
    ASSERT_EQ(pack::readPngBytes(reinterpret_cast<const std::uint8_t*>(png.data()), png.size(), image, why), 0);
    ASSERT_NE(image.identityText, "");
    for (const char* kind : {"tEXt", "zTXt", "iTXt", "iTXt compressed"}) {
        SCOPED_TRACE(kind);
        box.writeFile("IN.png", packtest::withIdentityChunk(png, kind, image.identityText));
        const e2e::RunResult run = box.run("tevo-pack", {"encode", "IN.png", "OUT.ASK"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find("-PD2-, 480 x 320 at 80,40"), std::string::npos) << run.out;
        EXPECT_EQ(box.readFile("OUT.ASK").size(), 8657u);
        box.writeFile("IN.png", packtest::withIdentityChunk(png, kind, image.identityText + " "));
        const e2e::RunResult bad = box.run("tevo-pack", {"encode", "IN.png", "BAD.ASK"});
        EXPECT_EQ(bad.exitCode, 1);
        EXPECT_NE(bad.err.find("IN.png: the picture identity is malformed: name is missing"), std::string::npos)
            << bad.err;
    }
}

TEST(EditLoop, UnpackRepackIsByteIdenticalAndAnEditShows) {
    e2e::Sandbox box;
    const std::string bundle = e2e::readHostFile(e2e::sourcePath("samples/BUNDLE.FLK"));
    box.writeFile("BUNDLE.FLK", bundle);
    ASSERT_EQ(box.run("tevo-pack", {"unpack", "BUNDLE.FLK", "work"}).exitCode, 0);
    EXPECT_NE(box.readFile("work/manifest.txt").find("member\tnight.tg2\tpng\tNIGHT.TG2.png"), std::string::npos);
    const e2e::RunResult same = box.run("tevo-pack", {"repack", "work", "SAME.FLK"});
    ASSERT_EQ(same.exitCode, 0) << same.err;
    EXPECT_TRUE(box.readFile("SAME.FLK") == bundle);
    // Unpacking again into a directory with files in it is refused.
    EXPECT_EQ(box.run("tevo-pack", {"unpack", "BUNDLE.FLK", "work"}).exitCode, 1);

    // Text drawn with ImageMagick, +antialias: no new shades.
    const std::string emblem = box.path("work/EMBLEM.ASK.png");
    const std::string command =
        "convert " + emblem + " +antialias -fill '#FFFFFF' -draw 'rectangle 2,2 20,10' " + emblem;
    ASSERT_EQ(std::system(command.c_str()), 0);
    const e2e::RunResult edited = box.run("tevo-pack", {"repack", "work", "EDITED.FLK"});
    ASSERT_EQ(edited.exitCode, 0) << edited.err;
    e2e::Sandbox parts;
    parts.writeFile("A.FLK", bundle);
    parts.writeFile("B.FLK", box.readFile("EDITED.FLK"));
    parts.makeDirectory("a");
    parts.makeDirectory("b");
    ASSERT_EQ(parts.run("tevo-pack", {"extract", "A.FLK", "a"}).exitCode, 0);
    ASSERT_EQ(parts.run("tevo-pack", {"extract", "B.FLK", "b"}).exitCode, 0);
    for (const char* member : {"READ.ME", "BARS.ASK", "NIGHT.TG2"}) {
        EXPECT_TRUE(parts.readFile(std::string("a/") + member) == parts.readFile(std::string("b/") + member)) << member;
    }
    EXPECT_FALSE(parts.readFile("a/EMBLEM.ASK") == parts.readFile("b/EMBLEM.ASK"));
    // tevo shows the edit: the rectangle is white (register 15 of the emblem is white or a new one).
    ASSERT_EQ(box.tevo({"--monitor=off", "-C"}).exitCode, 0);
    ASSERT_EQ(box.tevo({"--monitor=off", "--png=shown", "EDITED.FLK"}).exitCode, 0);
    const samples::PngPicture shown = samples::readPng(box.path("shown/EDITED.FLK/EMBLEM.ASK.png"));
    ASSERT_TRUE(shown.ok);
    const std::size_t at = (5 * static_cast<std::size_t>(shown.width) + 10) * 3;
    EXPECT_EQ(shown.rgb[at], 255);
    EXPECT_EQ(shown.rgb[at + 1], 255);
    EXPECT_EQ(shown.rgb[at + 2], 255);
}

// An editor that reorders the palette (ImageMagick sorts and drops entries)
// and drops the identity: --like maps every colour back to its register.
TEST(EditLoop, ReorderedPaletteMapsBack) {
    e2e::Sandbox box;
    box.writeFile("LINES.ASK", e2e::readHostFile(e2e::sourcePath("samples/LINES.ASK")));
    ASSERT_EQ(box.tevo({"--monitor=off", "--png=out", "LINES.ASK"}).exitCode, 0);
    const std::string command =
        "convert " + box.path("out/LINES.ASK.png") + " -strip -flop -flop PNG8:" + box.path("re.png");
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(samples::pngText(box.path("re.png"), kIdentityKey), "");
    const e2e::RunResult run = box.run("tevo-pack", {"encode", "--like=LINES.ASK", "re.png", "BACK.ASK"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("unchanged"), std::string::npos) << run.out;
    EXPECT_TRUE(box.readFile("BACK.ASK") == box.readFile("LINES.ASK"));
}

TEST(EditLoop, NewColoursTakeFreeRegistersOrAreRefusedWithTheRemap) {
    e2e::Sandbox box;
    box.writeFile("LINES.ASK", e2e::readHostFile(e2e::sourcePath("samples/LINES.ASK")));
    ASSERT_EQ(box.tevo({"--monitor=off", "--png=out", "LINES.ASK"}).exitCode, 0);
    // A shade no register holds, then a gradient of many.
    ASSERT_EQ(std::system(("convert " + box.path("out/LINES.ASK.png") + " -fill '#112233' -draw 'point 3,4' " +
                           box.path("one.png"))
                              .c_str()),
              0);
    const e2e::RunResult one = box.run("tevo-pack", {"encode", "--like=LINES.ASK", "one.png", "ONE.ASK"});
    if (one.exitCode == 0) {
        EXPECT_NE(one.err.find("new colour #112233 (first at 3,4) takes palette register"), std::string::npos)
            << one.err;
    } else {
        EXPECT_NE(one.err.find("no palette register holds"), std::string::npos) << one.err;
    }
    ASSERT_EQ(std::system(("convert -size 64x32 gradient:red-blue -depth 4 " + box.path("many.png")).c_str()), 0);
    const e2e::RunResult many =
        box.run("tevo-pack", {"encode", "--like=LINES.ASK", "--at=0,0", "many.png", "MANY.ASK"});
    EXPECT_EQ(many.exitCode, 1);
    EXPECT_NE(many.err.find("tevo-pack palette --like=LINES.ASK PALETTE.png"), std::string::npos) << many.err;
    EXPECT_NE(many.err.find("-remap PALETTE.png"), std::string::npos) << many.err;
    EXPECT_NE(many.err.find("+antialias"), std::string::npos) << many.err;
    EXPECT_FALSE(box.exists("MANY.ASK"));
    // The suggested remap makes it fit.
    ASSERT_EQ(box.run("tevo-pack", {"palette", "--like=LINES.ASK", "PALETTE.png"}).exitCode, 0);
    ASSERT_EQ(
        std::system(("cd " + box.dir() + " && convert many.png -dither None -remap PALETTE.png FIXED.png").c_str()), 0);
    EXPECT_EQ(box.run("tevo-pack", {"encode", "--like=LINES.ASK", "--at=0,0", "FIXED.png", "MANY.ASK"}).exitCode, 0);
}

// Every command that reads an archive refuses a file that is none (a
// picture; a directory whose names hold control bytes) the same way: said,
// exit 1, nothing on standard output, none of its bytes on the terminal,
// nothing written.
TEST(EditLoop, EveryArchiveCommandRefusesWhatIsNoArchive) {
    std::string escaped = e2e::readHostFile(e2e::sourcePath("samples/BUNDLE.FLK"));
    escaped[5] = '\x1B';  // EMBLEM.ASK's second letter
    const struct {
        const char* file;
        std::string bytes;
        const char* why;
    } files[] = {
        {"LINES.ASK", e2e::readHostFile(e2e::sourcePath("samples/LINES.ASK")), "lies outside the file"},
        {"ESCAPED.FLK", escaped, "its directory holds names no archive has"},
    };
    for (const auto& f : files) {
        const std::string file = f.file, member = file + "/" + (file == "LINES.ASK" ? "X" : "EMBLEM.ASK");
        const std::vector<std::vector<std::string>> commands = {
            {"list", file},
            {"add", file, "NEW.ASK"},
            {"unpack", file, "work"},
            {"remove", file, "EMBLEM.ASK"},
            {"extract", file, "out"},
            {"encode", "--like=" + member, "IN.png", "OUT.ASK"},
            {"palette", "--like=" + member, "PALETTE.png"},
        };
        for (const std::vector<std::string>& command : commands) {
            SCOPED_TRACE(file + " " + command[0]);
            e2e::Sandbox box;
            box.writeFile(file, f.bytes);
            box.writeFile("NEW.ASK", e2e::readHostFile(e2e::sourcePath("samples/GRADIENT.ASK")));
            box.writeFile("IN.png", packtest::pngBytes(packtest::indexedImage(8, 1, packtest::gridPalette(2),
                                                                              [](int x, int) { return x & 1; })));
            box.makeDirectory("out");
            const e2e::RunResult run = box.run("tevo-pack", command);
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err.rfind("tevo-pack: " + file + ": it is not a .FLK archive: ", 0), 0u) << run.err;
            EXPECT_NE(run.err.find(f.why), std::string::npos) << run.err;
            for (char c : run.err) EXPECT_TRUE(c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F));
            EXPECT_EQ(box.readFile(file), f.bytes);
            EXPECT_TRUE(std::filesystem::is_empty(box.path("out")));
            EXPECT_FALSE(box.exists("work") || box.exists("OUT.ASK") || box.exists("PALETTE.png"));
        }
    }
}

TEST(EditLoop, RefusalsOfWhatWouldFailLater) {
    e2e::Sandbox box;
    box.writeFile("BUNDLE.FLK", e2e::readHostFile(e2e::sourcePath("samples/BUNDLE.FLK")));
    box.writeFile("BARS.ASK", "\x89PNG\r\n\x1A\nnot a picture");
    EXPECT_EQ(box.run("tevo-pack", {"add", "BUNDLE.FLK", "BARS.ASK"}).exitCode, 1);
    const e2e::RunResult add = box.run("tevo-pack", {"add", "BUNDLE.FLK", "BARS.ASK", "--raw"});
    EXPECT_EQ(add.exitCode, 0) << add.err;
    box.writeFile("TEXT.ASK", "hello");
    const e2e::RunResult create = box.run("tevo-pack", {"create", "NEW.FLK", "TEXT.ASK"});
    EXPECT_EQ(create.exitCode, 1);
    EXPECT_NE(create.err.find("no ASK picture"), std::string::npos) << create.err;
    EXPECT_FALSE(box.exists("NEW.FLK"));
    EXPECT_EQ(box.run("tevo-pack", {"create", "NEW.FLK", "TEXT.ASK", "--raw"}).exitCode, 0);
    // TG2 refusal offers the palette to remap to.
    ASSERT_EQ(std::system(("convert -size 320x400 xc:'#123456' " + box.path("odd.png")).c_str()), 0);
    const e2e::RunResult tg2 = box.run("tevo-pack", {"encode", "odd.png", "ODD.TG2"});
    EXPECT_EQ(tg2.exitCode, 1);
    EXPECT_NE(tg2.err.find("tevo-pack palette --tg2 PALETTE.png"), std::string::npos) << tg2.err;
}

}  // namespace

// The encoders against the real tevo: every sample picture, and pictures
// made to reach the coding's limits, drawn into a machine that held a
// pattern, compared pixel for pixel through the machine file and --png.
#include <gtest/gtest.h>

#include "samples/sample_support.h"
#include "state/identity.h"

namespace {

using samplegen::PictureKind;
using samplegen::SamplePicture;

// Both ASK codings fall under the default, so the file name tells tevo only ASK or TG2; whether PD
// or NK is inside has to come from the bytes.
std::string pictureFileName(const SamplePicture& picture) {
    switch (picture.kind) {
        case PictureKind::Tg2:
            return "PICTURE.TG2";
        default:
            return "PICTURE.ASK";
    }
}

// Draws picture through tevo as a file of its own and checks the planes
// inside and outside its rectangle and the PNG it wrote.
void expectRoundTrip(const SamplePicture& picture) {
    SCOPED_TRACE(picture.name);
    pack::Bytes bytes;
    // A failed ASSERT returns from this function only, so a caller that loops over pictures still
    // goes on to its next one.
    ASSERT_EQ(samplegen::encodeSamplePicture(picture, bytes), 0);
    e2e::Sandbox box;
    // The machine starts with a pattern rather than a black screen: a black area that was never
    // drawn, or a stray write of zeros outside the rectangle, would not show against zero planes.
    const std::string before = samples::patternPlanes();
    box.writeFile("machine.vm", samples::machineWithPlanes(before));
    box.writeFile(pictureFileName(picture), samples::asString(bytes));
    const e2e::RunResult run = box.tevo({"--monitor=off", "--png=out/new", pictureFileName(picture)});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const samples::PlaneDiff diff = samples::comparePlanes(box, picture, before);
    // comparePlanes gives -1 for both counts when a plane is not kPlaneBytes long, so these
    // comparisons with 0 also catch a missing or short machine file.
    EXPECT_EQ(diff.inside, 0);
    EXPECT_EQ(diff.outside, 0);
    const samples::PngPicture png = samples::readPng(box.path("out/new/" + pictureFileName(picture) + ".png"));
    // The result is -1 for a PNG that cannot be read or has another size than the rectangle, and
    // otherwise the number of differing pixels; only 0 passes.
    EXPECT_EQ(samples::comparePng(png, picture), 0);
    EXPECT_EQ(png.bitDepth, 4);
    EXPECT_EQ(png.colourType, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(png.paletteEntries, 16);
    PictureIdentity identity;
    std::string why;
    const std::string text = samples::pngText(box.path("out/new/" + pictureFileName(picture) + ".png"), kIdentityKey);
    ASSERT_EQ(parseIdentity(text, identity, why), 0) << why << ": " << text;
    EXPECT_EQ(identity.name, pictureFileName(picture));
    // Two enums named PictureKind meet here. The generator's tells PD from NK while the identity's
    // has one Ask for both, so they are compared only by whether each says Tg2.
    EXPECT_EQ(identity.kind == ::PictureKind::Tg2, picture.kind == PictureKind::Tg2);
    if (picture.kind == PictureKind::AskPd) {
        // The variant is a digit character: '1' adds 0 and gives Pd1, '2' adds 1 and gives the
        // enumerator after it. This holds only while the PD types stay consecutive and in order in
        // PictureType.
        EXPECT_EQ(identity.type,
                  static_cast<PictureType>(static_cast<int>(PictureType::Pd1) + (picture.pd.variant - '1')));
        // The rectangle counts columns in bytes of 8 pixels and the identity counts pixels, so
        // origin column 3 is left 24; rows are the same in both.
        EXPECT_EQ(identity.left, picture.rect.originColumn * 8);
        EXPECT_EQ(identity.top, picture.rect.originRow);
    }
    // For a TG2 picture this is the fixed Tg2Palette and not picture.palette, so the identity must
    // carry the palette the picture is shown with.
    const PaletteEntry* palette = samples::paletteOf(picture);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(identity.palette[i].red, palette[i].red) << i;
        EXPECT_EQ(identity.palette[i].green, palette[i].green) << i;
        EXPECT_EQ(identity.palette[i].blue, palette[i].blue) << i;
    }
}

TEST(SampleFiles, CommittedSamplesAreWhatTheGeneratorMakes) {
    e2e::Sandbox box;
    // The generator is run as a program and called as a library below; its output, the library's
    // bytes and the committed samples must all agree.
    const e2e::RunResult run = box.run("tevo-samplegen", {"made/here"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<samplegen::SampleFile> files;
    ASSERT_EQ(samplegen::makeSampleFiles(files), 0);
    // Without a fixed count the loop below would pass on an empty list. The number has to change
    // along with the set of generated files.
    ASSERT_EQ(files.size(), 5u);
    for (const samplegen::SampleFile& file : files) {
        // Comparing inside EXPECT_TRUE leaves the binary contents out of a failure message, which
        // then names just the file.
        EXPECT_TRUE(box.readFile("made/here/" + file.name) == samples::asString(file.bytes)) << file.name;
        EXPECT_TRUE(e2e::readHostFile(e2e::sourcePath("samples/" + file.name)) == samples::asString(file.bytes))
            << "samples/" << file.name << " differs from the generator's output: run tevo-samplegen samples";
    }
}

TEST(SampleFiles, LinesUsesEveryPdCoding) {
    for (const SamplePicture& picture : samplegen::samplePictures()) {
        // The first match ends the test with the return below, so FAIL is reached only when no
        // sample has this name and the checks cannot be skipped unnoticed.
        if (picture.name != "LINES.ASK") continue;
        pack::Bytes bytes;
        pack::PdStats stats;
        ASSERT_EQ(pack::encodeAskPd(picture.planes.data(), picture.palette, picture.rect, picture.pd, bytes, &stats),
                  0);
        // Each of the 16 counters must be above zero. A change to the LINES picture or to the
        // encoder's choices that leaves one coding unused fails here, even if the picture still
        // decodes correctly.
        for (int group = 0; group < 16; ++group) EXPECT_GT(stats.groups[group], 0) << "group " << group;
        EXPECT_GT(stats.copyLeft[1], 0);
        EXPECT_GT(stats.copyLeft[2], 0);
        return;
    }
    FAIL() << "no LINES.ASK among the samples";
}

TEST(RoundTrip, EverySamplePicture) {
    for (const SamplePicture& picture : samplegen::samplePictures()) expectRoundTrip(picture);
}

// Pictures at the coding's limits: a nearly empty screen (NK long counts,
// split at 32,767 pairs; PD counts of the height, 400; TG2 runs of 255) and
// noise (literals of every length, pairs of equal bytes, single 00h and FFh).
SamplePicture syntheticPicture(PictureKind kind, bool noise, pack::Rectangle rect) {
    // Fills the whole screen from a fixed seed, so each run tests the same bytes and a failure can
    // be repeated. The rectangle is only recorded: bytes outside it are filled too, but they are
    // not part of what should be drawn.
    SamplePicture p;
    p.name = std::string(kind == PictureKind::AskPd   ? "PD"
                         : kind == PictureKind::AskNk ? "NK"
                                                      : "TG2") +
             (noise ? " noise" : " sparse");
    p.kind = kind;
    p.rect = rect;
    // Starts at 1 because an NK file does not store entry 0, which keeps its default. The channels
    // stay within 0 to 15: entry 3 gets red 3, green 12 and blue 21 % 16 = 5.
    for (int i = 1; i < 16; ++i) {
        p.palette[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(15 - i),
                        static_cast<std::uint8_t>(i * 7 % 16)};
    }
    std::uint32_t seed = 2024;
    for (std::size_t i = 0; i < p.planes.size(); ++i) {
        // A linear congruential step that relies on unsigned 32-bit wraparound. The value is taken
        // from the top byte because the low bits of such a generator repeat after short periods.
        seed = seed * 1664525 + 1013904223;
        const std::uint8_t value = static_cast<std::uint8_t>(seed >> 24);
        if (noise) {
            // Mostly random, with short runs of 00h, FFh and repeats mixed in.
            p.planes[i] = (seed >> 8) % 5 == 0 ? ((seed >> 12) & 1 ? 0xFF : 0x00) : value;
            // Overrides the choice above for about one byte in seven, which makes pairs of equal
            // bytes; i > 0 keeps the first byte from reading before the array.
            if ((seed >> 16) % 7 == 0 && i > 0) p.planes[i] = p.planes[i - 1];
        } else if (seed % 9973 == 0) {
            p.planes[i] = value;
        }
    }
    return p;
}

TEST(RoundTrip, PicturesAtTheCodingLimits) {
    const pack::Rectangle full{0, 0, 80, 400};
    // TG2 covers byte columns 0 to 39 only, so its cases use this rectangle and the right half of
    // the screen must keep the pattern.
    const pack::Rectangle half{0, 0, 40, 400};
    // Covers columns 3 to 52 and rows 7 to 306, which leaves screen on all four sides where a
    // stray write would be counted.
    const pack::Rectangle odd{3, 7, 50, 300};
    const SamplePicture cases[] = {
        syntheticPicture(PictureKind::AskPd, false, full), syntheticPicture(PictureKind::AskPd, true, odd),
        syntheticPicture(PictureKind::AskNk, false, full), syntheticPicture(PictureKind::AskNk, true, full),
        syntheticPicture(PictureKind::Tg2, false, half),   syntheticPicture(PictureKind::Tg2, true, half),
    };
    for (const SamplePicture& picture : cases) expectRoundTrip(picture);
}

TEST(RoundTrip, NkRunsAreSplitBelowTheLongCountLimit) {
    SamplePicture black = syntheticPicture(PictureKind::AskNk, false, {0, 0, 80, 400});
    // Clears the few bytes the sparse picture sets, so that a single run of zeros spans all
    // 128,000 bytes.
    std::fill(black.planes.begin(), black.planes.end(), 0);
    pack::Bytes bytes;
    ASSERT_EQ(samplegen::encodeSamplePicture(black, bytes), 0);
    // 64,000 pairs of 00h: 32,767 and 31,233 in two long tokens.
    const pack::Bytes body(bytes.begin() + 40, bytes.end());
    // The header left out is 40 bytes: 10, then 15 palette entries of 2. Each token ends in its
    // count, high byte first: 7FFFh is 32,767 and 7A01h is 31,233, together 64,000.
    EXPECT_EQ(body, (pack::Bytes{0, 0, 0, 0, 0x7F, 0xFF, 0, 0, 0, 0, 0x7A, 0x01}));
    expectRoundTrip(black);
}

// A member's PNG: under its archive's name, the member's name upper-cased as the walk shows it.
std::string memberPng(const std::string& archive, const std::string& name) {
    std::string upper = name;
    // The cast to unsigned char is required: std::toupper is undefined for negative values other
    // than EOF, which a plain char above 7Fh can be.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return "png/" + archive + "/" + upper + ".png";
}

TEST(RoundTrip, ArchiveMembersThroughPng) {
    std::vector<samplegen::SampleFile> files;
    ASSERT_EQ(samplegen::makeSampleFiles(files), 0);
    e2e::Sandbox box;
    for (const samplegen::SampleFile& file : files) {
        if (file.name == "BUNDLE.FLK") box.writeFile(file.name, samples::asString(file.bytes));
    }
    const e2e::RunResult run = box.tevo({"--monitor=off", "--png=png", "BUNDLE.FLK"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // READ.ME is no picture: the walk must report it as skipped, write no PNG for it and still end
    // with exit code 0.
    EXPECT_NE(run.out.find("-->READ.ME ...skip"), std::string::npos) << run.out;
    EXPECT_FALSE(box.exists("png/BUNDLE.FLK/READ.ME.png"));
    int members = 0;
    for (const SamplePicture& picture : samplegen::samplePictures()) {
        if (picture.archive != "BUNDLE.FLK") continue;
        ++members;
        SCOPED_TRACE(picture.name);
        EXPECT_EQ(samples::comparePng(samples::readPng(box.path(memberPng("BUNDLE.FLK", picture.name))), picture), 0);
    }
    // Guards the loop: if the archive name in the samples changed, no member would be compared and
    // the test would pass without checking anything.
    EXPECT_EQ(members, 3);
}

// -X gives back every member of the sample archive as the encoder made it,
// with the fill to its 16-byte unit.
TEST(RoundTrip, ArchiveMembersExtracted) {
    e2e::Sandbox box;
    // Reads the committed archive rather than a generated one;
    // CommittedSamplesAreWhatTheGeneratorMakes is what ties the two together.
    box.writeFile("BUNDLE.FLK", e2e::readHostFile(e2e::sourcePath("samples/BUNDLE.FLK")));
    const e2e::RunResult run = box.tevo({"--monitor=off", "-X", "BUNDLE.FLK"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    int members = 0;
    for (const SamplePicture& picture : samplegen::samplePictures()) {
        if (picture.archive != "BUNDLE.FLK") continue;
        ++members;
        pack::Bytes bytes;
        ASSERT_EQ(samplegen::encodeSamplePicture(picture, bytes), 0);
        // Rounds up to the next multiple of 16, as the archive does: 100 bytes become 115 / 16 *
        // 16 = 112, and 96 stay 96.
        bytes.resize((bytes.size() + 15) / 16 * 16, 0);
        std::string name = picture.name;
        for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_TRUE(box.readFile(name) == samples::asString(bytes)) << name;
    }
    EXPECT_EQ(members, 3);
    // rfind with position 0 can match only at the start, so this tests a prefix; the text that
    // follows and the zero fill are left open.
    EXPECT_EQ(box.readFile("READ.ME").rfind("tevo sample archive\r\n", 0), 0u);
}

// The builder's offset fields in each byte order, and mixed, as the walker
// reads them: every member found whole.
TEST(RoundTrip, ArchiveByteOrders) {
    using pack::FlkOrder;
    std::vector<SamplePicture> pictures;
    for (const SamplePicture& picture : samplegen::samplePictures()) {
        if (picture.archive == "BUNDLE.FLK" || picture.name == "LINES.ASK") pictures.push_back(picture);
    }
    // The four pictures match the four orders of each case. orders[i] is indexed by picture below,
    // so a fifth would read past the array.
    ASSERT_EQ(pictures.size(), 4u);
    const struct {
        const char* what;
        FlkOrder orders[4];
        FlkOrder end;
    } cases[] = {
        {"little-endian", {FlkOrder::Little, FlkOrder::Little, FlkOrder::Little, FlkOrder::Little}, FlkOrder::Little},
        {"big-endian", {FlkOrder::Big, FlkOrder::Big, FlkOrder::Big, FlkOrder::Big}, FlkOrder::Big},
        {"mixed", {FlkOrder::Little, FlkOrder::Both, FlkOrder::Big, FlkOrder::Big}, FlkOrder::Big},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<pack::FlkMember> members;
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            pack::Bytes bytes;
            ASSERT_EQ(samplegen::encodeSamplePicture(pictures[i], bytes), 0);
            members.push_back({pictures[i].name, bytes, c.orders[i]});
        }
        pack::Bytes archive;
        // The end entry has a byte order of its own, and true asks the builder to verify that a
        // reader would find the members where it put them.
        ASSERT_EQ(pack::buildFlk(members, {c.end, true}, archive), 0);
        e2e::Sandbox box;
        box.writeFile("ORDERS.FLK", samples::asString(archive));
        const e2e::RunResult run = box.tevo({"--monitor=off", "--png=png", "ORDERS.FLK"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        for (const SamplePicture& picture : pictures) {
            SCOPED_TRACE(picture.name);
            EXPECT_EQ(samples::comparePng(samples::readPng(box.path(memberPng("ORDERS.FLK", picture.name))), picture),
                      0);
        }
    }
    // A mix the walker would misread is refused rather than built.
    // (B's little-endian reading is 0 and C's is positive: B would be read from the start.)
    std::vector<pack::FlkMember> misread = {{"A.TG2", pack::Bytes(32, 1), FlkOrder::Little},
                                            {"B.TG2", pack::Bytes(32, 2), FlkOrder::Big},
                                            {"C.TG2", pack::Bytes(32, 3), FlkOrder::Little}};
    pack::Bytes archive;
    // Each member is 32 bytes, two units, so B starts at unit 2 and C at unit 4. B stores its
    // offset only in the big-endian half, which is why its little-endian reading is 0.
    EXPECT_EQ(pack::buildFlk(misread, {}, archive), -1);
}

}  // namespace

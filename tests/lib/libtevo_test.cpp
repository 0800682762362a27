// libtevo through its C interface, as a program that links it sees it: the
// pictures of every sample and archive member equal tevo's own PNGs, the
// screens equal tevo's machine, the refusals say why, and the shared
// object exports its interface only.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lib/tevo.h"
#include "pack/png_input.h"
#include "support/e2e.h"
#include "support/process.h"
#include "samples/sample_support.h"

namespace {

// The deleters let the tests hold the library's objects in unique_ptr, so a failed ASSERT, which
// returns from the test at once, still frees them.
struct PictureFree {
    void operator()(tevo_picture* p) const { tevo_picture_free(p); }
};
using PicturePtr = std::unique_ptr<tevo_picture, PictureFree>;
struct ScreenFree {
    void operator()(tevo_screen* s) const { tevo_screen_free(s); }
};
using ScreenPtr = std::unique_ptr<tevo_screen, ScreenFree>;
struct ArchiveFree {
    void operator()(tevo_archive* a) const { tevo_archive_free(a); }
};
using ArchivePtr = std::unique_ptr<tevo_archive, ArchiveFree>;

std::string sample(const std::string& name) { return e2e::readHostFile(e2e::sourcePath("samples/" + name)); }

// ThreadsAgree loads its files in this order and uses one index for both lists, so a name and its
// bytes stay paired.
const char* const kPictureSamples[] = {"GRADIENT.ASK", "LINES.ASK", "TESTCARD.ASK", "PORTRAIT.TG2"};

// The kind is left to the library, so the name matters: a TG2 picture has no signature and is
// recognised by its name, while an ASK picture is also found with a null name. A refusal gives an
// empty pointer, with the reason in error if one was passed.
PicturePtr decode(const std::string& bytes, const char* name, tevo_screen* screen = nullptr, unsigned flags = 0,
                  tevo_error* error = nullptr) {
    return PicturePtr(tevo_decode(bytes.data(), bytes.size(), TEVO_KIND_AUTO, name, screen, flags, error));
}

// "" when the picture has the PNG's size, indices and palette (each
// register as c x 17), else the first difference.
std::string differenceFromPng(const tevo_picture& picture, const std::string& pngPath) {
    pack::PngImage png;
    std::string why;
    if (pack::readPngFile(pngPath, png, why) != 0) return pngPath + ": " + why;
    // The comparison is by colour index, not by final colour, so a true-colour PNG cannot be
    // compared. The check also guards the sixteen palette reads below.
    if (!png.indexed || png.palette.size() != 16) return "the PNG has no 16-entry palette";
    // The sizes must agree before the pixel loop, which runs over the PNG's count and reads the
    // picture's pixels with the same index.
    if (png.width != picture.width || png.height != picture.height) {
        return "size " + std::to_string(picture.width) + " x " + std::to_string(picture.height) + ", the PNG's " +
               std::to_string(png.width) + " x " + std::to_string(png.height);
    }
    for (int i = 0; i < 16; ++i) {
        const tevo_colour& c = picture.identity.palette[i];
        const pack::Rgba& p = png.palette[static_cast<std::size_t>(i)];
        // A 4-bit component times 17 fills 8 bits evenly: 0 stays 0, 7 becomes 119 and 15 becomes
        // 255.
        if (p[0] != c.red * 17 || p[1] != c.green * 17 || p[2] != c.blue * 17) {
            return "register " + std::to_string(i) + " differs from the PNG's palette";
        }
    }
    for (std::size_t i = 0; i < png.index.size(); ++i) {
        if (png.index[i] != picture.pixels[i]) return "pixel " + std::to_string(i) + " differs";
    }
    return "";
}

// "" when the picture's identity is, in its text form, the one tevo wrote
// into its PNG, and that text parses back to the same record.
std::string identityDifference(const tevo_picture& picture, const std::string& pngPath) {
    const std::string png = samples::pngText(pngPath, TEVO_IDENTITY_KEY);
    tevo_error error;
    char* text = tevo_identity_format(&picture.identity, &error);
    if (!text) return error.message;
    // Copied so that the library's text can be released here, before any of the returns below.
    const std::string ours = text;
    tevo_free(text);
    if (ours != png) return "ours: " + ours + "\ntevo's: " + png;
    // By now both texts are equal, so parsing the PNG's text also tests what this library
    // formatted.
    tevo_identity* back = tevo_identity_parse(png.c_str(), &error);
    if (!back) return error.message;
    const tevo_identity& a = *back;
    const tevo_identity& b = picture.identity;
    // Compared field by field because name is a pointer: the two records hold equal text at
    // different addresses, which a memcmp of the whole struct would report as a difference.
    const bool same = a.version == b.version && a.kind == b.kind && a.variant == b.variant && a.left == b.left &&
                      a.top == b.top && std::memcmp(a.palette, b.palette, sizeof a.palette) == 0 &&
                      std::strcmp(a.name, b.name) == 0;
    // Freed only after the comparison, since a refers into this record.
    tevo_identity_free(back);
    return same ? "" : "the parsed record differs";
}

TEST(Libtevo, SamplesAreTheirTevoPngs) {
    // The variant, place and size are written out here as well, so an error that tevo and the
    // library had in common would still be noticed.
    const struct {
        const char* name;
        tevo_variant variant;
        int left, top, width, height;
    } expected[] = {
        {"GRADIENT.ASK", TEVO_VARIANT_PD1, 0, 0, 640, 400},
        {"LINES.ASK", TEVO_VARIANT_PD2, 80, 40, 480, 320},
        {"TESTCARD.ASK", TEVO_VARIANT_NK, 0, 0, 640, 400},
        {"PORTRAIT.TG2", TEVO_VARIANT_TG2, 0, 0, 320, 400},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        e2e::Sandbox box;
        box.writeFile(e.name, sample(e.name));
        // The run leaves its picture as out/<name>.png in the sandbox, the reference for both
        // comparisons below.
        const e2e::RunResult run = box.tevo({"--monitor=off", "--png=out", e.name});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        tevo_error error;
        // The name is passed with directories in front, and the identity must keep only the last
        // part: some/dir/LINES.ASK becomes LINES.ASK.
        const PicturePtr picture =
            decode(sample(e.name), (std::string("some/dir/") + e.name).c_str(), nullptr, 0, &error);
        ASSERT_TRUE(picture) << error.message;
        EXPECT_EQ(error.status, TEVO_OK);
        EXPECT_EQ(differenceFromPng(*picture, box.path(std::string("out/") + e.name + ".png")), "");
        EXPECT_EQ(identityDifference(*picture, box.path(std::string("out/") + e.name + ".png")), "");
        const tevo_identity& id = picture->identity;
        EXPECT_EQ(id.version, TEVO_IDENTITY_VERSION);
        EXPECT_EQ(id.kind, e.variant == TEVO_VARIANT_TG2 ? TEVO_KIND_TG2 : TEVO_KIND_ASK);
        EXPECT_EQ(id.variant, e.variant);
        EXPECT_STREQ(id.name, e.name);
        // The place appears twice, in the identity and in the picture itself, and both must agree
        // with the table. Comparing vectors prints all six numbers when one is wrong.
        EXPECT_EQ((std::vector<int>{id.left, id.top, picture->left, picture->top, picture->width, picture->height}),
                  (std::vector<int>{e.left, e.top, e.left, e.top, e.width, e.height}));
        // No TEVO_DECODE_SCREEN flag was given, so there is no copy of the whole screen.
        EXPECT_EQ(picture->screen, nullptr);
    }
}

// The archive as tevo lists it, and its pictures drawn one after another
// on one screen, as tevo draws them on its machine.
TEST(Libtevo, ArchiveMembersAreTevosListAndPngs) {
    e2e::Sandbox box;
    box.writeFile("BUNDLE.FLK", sample("BUNDLE.FLK"));
    // The list is kept as text and compared with the one rebuilt from the library's member
    // records, so names, offsets, lengths, kinds and order are all checked at once.
    const e2e::RunResult list = box.tevo({"--list", "BUNDLE.FLK"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    const e2e::RunResult run = box.tevo({"--monitor=off", "--png=out", "BUNDLE.FLK"});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const std::string bytes = sample("BUNDLE.FLK");
    tevo_error error;
    const ArchivePtr archive(tevo_archive_open(bytes.data(), bytes.size(), &error));
    ASSERT_TRUE(archive) << error.message;
    std::string listed;
    // One screen serves the whole loop, and the members are decoded in archive order. A fresh
    // screen for each would lose what earlier members left behind, which the PNGs of a single tevo
    // run can contain.
    const ScreenPtr screen(tevo_screen_new(nullptr));
    for (std::size_t i = 0; i < tevo_archive_count(archive.get()); ++i) {
        const tevo_member* m = tevo_archive_member(archive.get(), i);
        const char* kind = m->kind == TEVO_KIND_ASK ? "ask" : m->kind == TEVO_KIND_TG2 ? "tg2" : "other";
        // One line for each member in the form tevo prints: path, offset, length and kind,
        // separated by tabs.
        listed += std::string("BUNDLE.FLK/") + m->name + "\t" + std::to_string(m->offset) + "\t" +
                  std::to_string(m->length) + "\t" + kind + "\n";
        size_t size = 0;
        const unsigned char* data = tevo_archive_read(archive.get(), i, &size, &error);
        ASSERT_NE(data, nullptr) << error.message;
        // The bytes handed out must be exactly the member's slice of the archive file.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size),
                  bytes.substr(static_cast<std::size_t>(m->offset), static_cast<std::size_t>(m->length)));
        const PicturePtr picture(tevo_archive_decode(archive.get(), i, screen.get(), 0, &error));
        // A member of another kind can be read but not decoded. It is still in the list above, and
        // the loop goes on to the next.
        if (m->kind == TEVO_KIND_OTHER) {
            EXPECT_FALSE(picture);
            EXPECT_EQ(error.status, TEVO_ERROR_NOT_PICTURE);
            continue;
        }
        ASSERT_TRUE(picture) << m->name << ": " << error.message;
        EXPECT_STREQ(picture->identity.name, m->name);
        const std::string png = box.path(std::string("out/BUNDLE.FLK/") + m->name + ".png");
        EXPECT_EQ(differenceFromPng(*picture, png), "") << m->name;
        EXPECT_EQ(identityDifference(*picture, png), "") << m->name;
    }
    EXPECT_EQ(listed, list.out);
    // The name as stored keeps its lower case, while the member's name is NIGHT.TG2.
    EXPECT_STREQ(tevo_archive_member(archive.get(), 3)->stored_name, "night.tg2");
    // Index 3 is the last member, so 4 is the first index out of range and gives null.
    EXPECT_EQ(tevo_archive_member(archive.get(), 4), nullptr);
}

// A screen the caller keeps sees what earlier pictures left, as tevo's
// machine does within a run: planes and registers alike.
TEST(Libtevo, ScreenKeepsWhatEarlierPicturesDrew) {
    e2e::Sandbox box;
    for (const char* name : {"GRADIENT.ASK", "LINES.ASK"}) box.writeFile(name, sample(name));
    // Both files go into one run, in the same order as the two decodes below; the order decides
    // what lies around the smaller second picture.
    const e2e::RunResult run = box.tevo({"--monitor=off", "GRADIENT.ASK", "LINES.ASK"});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const ScreenPtr screen(tevo_screen_new(nullptr));
    // The returned picture is dropped and freed at once. What matters is the drawing it leaves on
    // the screen.
    decode(sample("GRADIENT.ASK"), "GRADIENT.ASK", screen.get());
    // LINES.ASK covers only 480 x 320 at 80,40, so the border around it still shows GRADIENT.ASK.
    // The flag asks for the whole screen to be copied into the picture.
    const PicturePtr lines = decode(sample("LINES.ASK"), "LINES.ASK", screen.get(), TEVO_DECODE_SCREEN);
    ASSERT_TRUE(lines);
    ASSERT_NE(lines->screen, nullptr);
    // One byte for each pixel: 640 x 400 gives 256000.
    std::vector<unsigned char> pixels(TEVO_SCREEN_WIDTH * TEVO_SCREEN_HEIGHT);
    tevo_screen_pixels(screen.get(), pixels.data());
    EXPECT_EQ(std::memcmp(pixels.data(), lines->screen, pixels.size()), 0);
    std::string planes[4];
    for (int p = 0; p < 4; ++p) planes[p] = box.plane(p);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        unsigned index = 0;
        // Each plane holds one bit of every pixel's colour index, eight pixels to a byte with the
        // leftmost in the top bit. Pixel 10 is bit 5 of byte 1 in each plane, and plane p supplies
        // bit p of the index.
        for (int p = 0; p < 4; ++p) index |= (static_cast<unsigned char>(planes[p][i / 8]) >> (7 - i % 8) & 1u) << p;
        // Counted instead of checked one by one, so a wrong screen gives one failure and not
        // thousands.
        differing += index != pixels[i];
    }
    EXPECT_EQ(differing, 0u);
    tevo_colour registers[16];
    tevo_screen_registers(screen.get(), registers);
    // Sixteen registers of three one-byte components make 48 bytes, compared as they lie in
    // memory.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(registers), 48), box.paletteRegisters());

    tevo_screen_clear(screen.get());
    tevo_screen_pixels(screen.get(), pixels.data());
    // A cleared screen has colour index 0 at every pixel.
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0), static_cast<long>(pixels.size()));
}

// Makes a picture header with only its tag, size and place set, the rest zero. Width and column
// count units of 8 pixels, height and row are low byte first: width 8 and column 80 mean 64 pixels
// wide at x 640. The tag must be five characters long, or the fields after it would shift.
std::string pdHeader(const char* tag, int widthBytes, int height, int column, int row) {
    std::string h(48, '\0');
    h.replace(0, 5, tag);
    h[5] = static_cast<char>(widthBytes);
    h[6] = static_cast<char>(height & 0xFF);
    h[7] = static_cast<char>(height >> 8);
    h[12] = static_cast<char>(column);
    h[13] = static_cast<char>(row & 0xFF);
    h[14] = static_cast<char>(row >> 8);
    return h;
}

TEST(Libtevo, DecodingRefusalsSayWhy) {
    // Each case pairs an input with the status it must give and a part of the message. Some of
    // them name a kind outright, which makes the library judge the bytes as that format whatever
    // the name says.
    const struct {
        const char* what;
        std::string bytes;
        tevo_kind kind;
        const char* name;
        tevo_status status;
        const char* message;
    } cases[] = {
        {"text named .ASK", "a note, not a picture", TEVO_KIND_AUTO, "NOTE.ASK", TEVO_ERROR_NOT_PICTURE,
         "not an ASK picture"},
        {"a TG2 without its name", sample("PORTRAIT.TG2"), TEVO_KIND_AUTO, "PORTRAIT.BIN", TEVO_ERROR_NOT_PICTURE,
         "a TG2 picture has no signature"},
        {"a tag in lower case", pdHeader("-pd1-", 4, 4, 0, 0), TEVO_KIND_ASK, nullptr, TEVO_ERROR_NOT_PICTURE,
         "not an ASK picture"},
        {"no bytes", "", TEVO_KIND_ASK, nullptr, TEVO_ERROR_NOT_PICTURE, "not an ASK picture"},
        {"a width of 0", pdHeader("-PD1-", 0, 100, 0, 0), TEVO_KIND_ASK, nullptr, TEVO_ERROR_EMPTY, "0 x 100 at 0,0"},
        {"right of the screen", pdHeader("-PD2-", 8, 100, 80, 0), TEVO_KIND_AUTO, nullptr, TEVO_ERROR_EMPTY,
         "64 x 100 at 640,0"},
        {"an archive's kind", sample("BUNDLE.FLK"), TEVO_KIND_FLK, nullptr, TEVO_ERROR_ARGUMENT, "no picture kind"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tevo_error error;
        tevo_picture* picture = tevo_decode(c.bytes.data(), c.bytes.size(), c.kind, c.name, nullptr, 0, &error);
        EXPECT_EQ(picture, nullptr);
        // Does nothing for the expected null, which the library's free must accept, and releases
        // the picture if one was made after all.
        tevo_picture_free(picture);
        EXPECT_EQ(error.status, c.status);
        EXPECT_NE(std::strstr(error.message, c.message), nullptr) << error.message;
        // Without an error record: the same answer, nothing written.
        EXPECT_EQ(tevo_decode(c.bytes.data(), c.bytes.size(), c.kind, c.name, nullptr, 0, nullptr), nullptr);
    }
    // A picture cut in its palette or body draws as tevo draws it.
    const PicturePtr cut = decode(sample("LINES.ASK").substr(0, 30), "CUT.ASK");
    // Thirty bytes still hold the size and place fields, which end at byte 14, so the picture
    // keeps its full width although its data is missing.
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->width, 480);
    EXPECT_TRUE(decode(sample("PORTRAIT.TG2").substr(0, 100), "CUT.TG2"));
}

// An archive whose directory points outside its bytes: every member is
// still listed, and only reading one that is not there fails.
TEST(Libtevo, ArchiveRefusalsSayWhy) {
    tevo_error error;
    // Too short to be an archive at all. The message has to give the size that was found.
    const std::string shortFile(100, 'x');
    EXPECT_EQ(tevo_archive_open(shortFile.data(), shortFile.size(), &error), nullptr);
    EXPECT_EQ(error.status, TEVO_ERROR_NOT_ARCHIVE);
    EXPECT_NE(std::strstr(error.message, "100 bytes"), nullptr) << error.message;

    std::string bytes = sample("BUNDLE.FLK");
    // BARS.ASK takes 1312 bytes from 5280 and so would end at 6592, past the 6000 that remain. The
    // archive must still open with all four members listed.
    bytes.resize(6000);  // BARS.ASK and NIGHT.TG2 are cut off
    const ArchivePtr archive(tevo_archive_open(bytes.data(), bytes.size(), &error));
    ASSERT_TRUE(archive) << error.message;
    ASSERT_EQ(tevo_archive_count(archive.get()), 4u);
    size_t size = 0;
    EXPECT_NE(tevo_archive_read(archive.get(), 0, &size, &error), nullptr);
    // Indices count from 0 but the message counts from 1, so index 2 is reported as member 3.
    EXPECT_EQ(tevo_archive_read(archive.get(), 2, &size, &error), nullptr);
    EXPECT_EQ(error.status, TEVO_ERROR_OUTSIDE);
    EXPECT_NE(std::strstr(error.message, "member 3, BARS.ASK, lies outside the archive (1312 bytes at 5280 of 6000)"),
              nullptr)
        << error.message;
    // Decoding must report a missing member in the same way as reading does.
    EXPECT_EQ(tevo_archive_decode(archive.get(), 3, nullptr, 0, &error), nullptr);
    EXPECT_EQ(error.status, TEVO_ERROR_OUTSIDE);
    // With four members, index 9 names none of them. That is the caller's mistake and has a status
    // of its own, apart from a member whose bytes are missing.
    EXPECT_EQ(tevo_archive_decode(archive.get(), 9, nullptr, 0, &error), nullptr);
    EXPECT_EQ(error.status, TEVO_ERROR_ARGUMENT);
}

TEST(Libtevo, IdentityTextRefusalsSayWhy) {
    tevo_error error;
    // An unknown version is to be named as the reason, although the text also lacks most of its
    // fields.
    EXPECT_EQ(tevo_identity_parse("version=2 kind=ask", &error), nullptr);
    EXPECT_EQ(error.status, TEVO_ERROR_IDENTITY);
    EXPECT_NE(std::strstr(error.message, "of version 2"), nullptr) << error.message;
    // 81 is one more than 8 x 10. The palette has the length of sixteen three-digit entries with
    // commas, 63 characters, but its middle is filled with x, so the expected message requires
    // that left is the field complained of.
    const std::string moved = "version=1 kind=ask variant=PD2 left=81 top=40 palette=" + std::string("000,") +
                              std::string(14 * 4, 'x') + "000 name=A.ASK";
    EXPECT_EQ(tevo_identity_parse(moved.c_str(), &error), nullptr);
    EXPECT_NE(std::strstr(error.message, "left is not a multiple of 8"), nullptr) << error.message;
    // The signature is enough to decode the file without a name, which leaves the identity's name
    // null. The text form needs a name, so formatting this record is refused.
    const PicturePtr picture = decode(sample("LINES.ASK"), nullptr);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->identity.name, nullptr);
    EXPECT_EQ(tevo_identity_format(&picture->identity, &error), nullptr);
    EXPECT_EQ(error.status, TEVO_ERROR_ARGUMENT);
}

// Every file of the fuzz corpus, and every sample cut short, through each
// call: a picture or an error with its reason, never a crash.
TEST(Libtevo, HostileFilesGiveErrors) {
    std::vector<std::string> inputs;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(e2e::sourcePath("fuzz/corpus"))) {
        if (entry.is_regular_file()) inputs.push_back(e2e::readHostFile(entry.path()));
    }
    // Makes sure the corpus was really found; without it a missing or nearly empty directory would
    // leave little to test.
    ASSERT_GT(inputs.size(), 30u);
    for (const char* name : {"GRADIENT.ASK", "TESTCARD.ASK", "PORTRAIT.TG2", "BUNDLE.FLK"}) {
        const std::string bytes = sample(name);
        // At most 40 cuts of each sample, evenly spread and starting with no bytes at all. A file
        // of 4000 bytes is cut at 0, 101, 202 and so on; its full length is not among them.
        for (std::size_t n = 0; n < bytes.size(); n += 1 + bytes.size() / 40) inputs.push_back(bytes.substr(0, n));
    }
    int pictures = 0, refusals = 0;
    // Shared by all inputs, so each one is also drawn over whatever the earlier ones left.
    const ScreenPtr screen(tevo_screen_new(nullptr));
    for (const std::string& bytes : inputs) {
        // Naming the kind outright takes an input to each decoder even when its signature or name
        // would not.
        for (const tevo_kind kind : {TEVO_KIND_ASK, TEVO_KIND_TG2, TEVO_KIND_AUTO}) {
            tevo_error error;
            const PicturePtr p(
                tevo_decode(bytes.data(), bytes.size(), kind, "HOSTILE", screen.get(), TEVO_DECODE_SCREEN, &error));
            if (p) {
                ++pictures;
            } else {
                ++refusals;
                EXPECT_NE(error.message[0], '\0');
            }
        }
        // Opened without an error record, so that path is tried with damaged input too. Bytes that
        // are no archive give null, and the loop below then does not run.
        const ArchivePtr archive(tevo_archive_open(bytes.data(), bytes.size(), nullptr));
        for (std::size_t i = 0; archive && i < tevo_archive_count(archive.get()); ++i) {
            tevo_error error;
            const PicturePtr p(tevo_archive_decode(archive.get(), i, screen.get(), 0, &error));
            p ? ++pictures : ++refusals;
        }
    }
    // Both outcomes must be frequent. A library that refused everything, or accepted everything,
    // would otherwise pass.
    EXPECT_GT(pictures, 100);
    EXPECT_GT(refusals, 100);
}

// Encoding a decoded picture with its identity gives a file that decodes
// to the same picture, in the same variant and place.
TEST(Libtevo, EncodingWithTheIdentityGivesThePictureBack) {
    for (const char* name : kPictureSamples) {
        SCOPED_TRACE(name);
        const PicturePtr picture = decode(sample(name), name);
        ASSERT_TRUE(picture);
        size_t size = 0;
        tevo_error error;
        unsigned char* bytes =
            tevo_encode(&picture->identity, picture->pixels, picture->width, picture->height, &size, &error);
        ASSERT_NE(bytes, nullptr) << error.message;
        // Copied so that the library's buffer can be freed before the checks, some of which leave
        // the test.
        const std::string file(reinterpret_cast<const char*>(bytes), size);
        tevo_free(bytes);
        // What is compared is the decoded picture, not the file: the encoder may pack the same
        // pixels into other bytes than the sample has.
        const PicturePtr back = decode(file, name);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->identity.variant, picture->identity.variant);
        // The palette is sixteen registers of three bytes, 48 in all.
        EXPECT_EQ(std::memcmp(&back->identity.palette, &picture->identity.palette, 48), 0);
        EXPECT_EQ((std::vector<int>{back->left, back->top, back->width, back->height}),
                  (std::vector<int>{picture->left, picture->top, picture->width, picture->height}));
        EXPECT_EQ(std::memcmp(back->pixels, picture->pixels, static_cast<std::size_t>(back->width * back->height)), 0);
    }
}

TEST(Libtevo, EncodingRefusalsSayWhy) {
    // Real identities serve as the starting points. Each case below changes them or the size, so
    // that the reason for the refusal is known. The copies share the originals' name pointer, so
    // both pictures are kept until the end.
    const PicturePtr tg2 = decode(sample("PORTRAIT.TG2"), "PORTRAIT.TG2");
    const PicturePtr pd = decode(sample("LINES.ASK"), "LINES.ASK");
    ASSERT_TRUE(tg2 && pd);
    // Large enough for the largest size in the table, 640 x 400, and filled with a colour that is
    // valid in every case.
    std::vector<unsigned char> pixels(640 * 400, 1);
    const struct {
        const char* what;
        tevo_identity identity;
        int width, height;
        unsigned char firstPixel;
        const char* message;
    } cases[] = {
        {"a TG2 of another size", tg2->identity, 640, 400, 1, "a TG2 picture is 320 x 400 at 0,0, not 640 x 400"},
        {"a TG2 palette changed",
         [&] {
             tevo_identity id = tg2->identity;
             // Flipping the lowest bit always changes the value and keeps it within 0 to 15, so
             // the range check is not what refuses it.
             id.palette[5].green ^= 1;
             return id;
         }(),
         320, 400, 1, "register 5 differs from the fixed TG2 palette"},
        {"an NK off the corner",
         [&] {
             tevo_identity id = pd->identity;
             id.variant = TEVO_VARIANT_NK;
             // Colour 0 is made black, as the NK variant requires, which leaves the place 80,40 as
             // the reason.
             id.palette[0] = {0, 0, 0};
             return id;
         }(),
         480, 320, 1, "an NK picture is drawn at 0,0, not at 80,40"},
        {"an NK whose colour 0 is not black",
         [&] {
             tevo_identity id = pd->identity;
             id.variant = TEVO_VARIANT_NK;
             // Moved to the corner, which leaves the colour of register 0 as the reason.
             id.left = id.top = 0;
             id.palette[0] = {1, 2, 3};
             return id;
         }(),
         480, 320, 1, "register 0 of an NK picture is black"},
        {"a PD between columns",
         [&] {
             tevo_identity id = pd->identity;
             // 84 lies in the middle of the column that starts at 80.
             id.left = 84;
             return id;
         }(),
         480, 320, 1, "whole 8-pixel column"},
        {"a PD of ragged width", pd->identity, 477, 320, 1, "whole number of 8-pixel columns wide, not 477"},
        {"a PD past the screen", pd->identity, 600, 320, 1, "600 x 320 at 80,40 reaches past the 640 x 400 screen"},
        {"a 17th colour", pd->identity, 480, 320, 16, "the pixel at 0,0 has colour 16"},
        {"a component of 16",
         [&] {
             tevo_identity id = pd->identity;
             // The first value that does not fit in 4 bits.
             id.palette[7].blue = 16;
             return id;
         }(),
         480, 320, 1, "register 7 has a component above 15"},
        {"an ASK kind with the TG2 variant",
         [&] {
             tevo_identity id = tg2->identity;
             id.kind = TEVO_KIND_ASK;
             return id;
         }(),
         320, 400, 1, "names no format"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The buffer is shared by all cases, so the first pixel is set anew each time; otherwise
        // the 16 of one case would reach the next.
        pixels[0] = c.firstPixel;
        // An arbitrary mark: a refused call must leave the caller's size as it was.
        size_t size = 12345;
        tevo_error error;
        EXPECT_EQ(tevo_encode(&c.identity, pixels.data(), c.width, c.height, &size, &error), nullptr);
        EXPECT_EQ(error.status, TEVO_ERROR_ENCODE);
        EXPECT_NE(std::strstr(error.message, c.message), nullptr) << error.message;
        EXPECT_EQ(size, 12345u);
    }
    size_t size = 0;
    tevo_error error;
    // A width of 0 and a missing identity are errors of the call itself and have another status
    // than a picture that the format cannot hold.
    EXPECT_EQ(tevo_encode(&pd->identity, pixels.data(), 0, 320, &size, &error), nullptr);
    EXPECT_EQ(error.status, TEVO_ERROR_ARGUMENT);
    EXPECT_EQ(tevo_encode(nullptr, pixels.data(), 8, 8, &size, &error), nullptr);
    EXPECT_EQ(error.status, TEVO_ERROR_ARGUMENT);
}

// Decoding, archive reading and encoding on eight threads at once give
// what one thread gives.
// A file written whole or not at all: over a file its mode kept, over a
// link the link replaced (its target untouched), into no directory refused
// with nothing made.
TEST(Libtevo, WriteFileReplacesWholeAndFollowsNoLink) {
    e2e::Sandbox box;
    box.writeFile("OLD.ASK", "old");
    box.writeFile("TARGET", "target");
    // A mode set on purpose, so that the check after the write can tell whether the new content
    // took it over.
    std::filesystem::permissions(box.path("OLD.ASK"), std::filesystem::perms(0640));
    // The target is relative and so means the TARGET beside the link.
    std::filesystem::create_symlink("TARGET", box.path("LINK.ASK"));
    const std::string bytes = sample("LINES.ASK");
    tevo_error error;
    // The three situations in turn: an existing file, a symbolic link and a name that is still
    // free.
    for (const char* name : {"OLD.ASK", "LINK.ASK", "NEW.ASK"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(tevo_write_file(box.path(name).c_str(), bytes.data(), bytes.size(), &error), TEVO_OK)
            << error.message;
        EXPECT_EQ(box.readFile(name), bytes);
    }
    EXPECT_EQ(std::filesystem::status(box.path("OLD.ASK")).permissions(), std::filesystem::perms(0640));
    EXPECT_FALSE(std::filesystem::is_symlink(box.path("LINK.ASK")));
    EXPECT_EQ(box.readFile("TARGET"), "target");
    // The directory NO does not exist. The message must carry the path together with the system's
    // own reason.
    EXPECT_EQ(tevo_write_file(box.path("NO/X.ASK").c_str(), bytes.data(), bytes.size(), &error), TEVO_ERROR_WRITE);
    EXPECT_NE(std::strstr(error.message, "NO/X.ASK: No such file or directory"), nullptr) << error.message;
    EXPECT_EQ(tevo_write_file(nullptr, bytes.data(), bytes.size(), &error), TEVO_ERROR_ARGUMENT);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(box.dir())) ++files;
    // The four are OLD.ASK, TARGET, LINK.ASK and NEW.ASK.
    EXPECT_EQ(files, 4u);  // no temporary left
}

TEST(Libtevo, ThreadsAgree) {
    std::vector<std::string> files;
    // The pixels of each sample decoded before any thread starts, the reference for all of them.
    std::vector<std::vector<unsigned char>> alone;
    for (const char* name : kPictureSamples) {
        files.push_back(sample(name));
        const PicturePtr p = decode(files.back(), name);
        alone.emplace_back(p->pixels, p->pixels + p->width * p->height);
    }
    const std::string bundle = sample("BUNDLE.FLK");
    // Each thread writes only its own string, and the vector keeps its size while they run, so no
    // lock is needed. An empty string means success.
    std::vector<std::string> failures(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < failures.size(); ++t) {
        // t is captured by value because the loop changes it while the threads run; everything
        // else is shared by reference and outlives the threads.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 6 && failures[t].empty(); ++round) {
                // The threads start on different samples and move on each round, so different
                // formats are at work together. Thread 3 in round 2 takes 5 % 4 = 1, LINES.ASK;
                // six rounds cover all four.
                const std::size_t k = (t + static_cast<std::size_t>(round)) % files.size();
                const PicturePtr p = decode(files[k], kPictureSamples[k]);
                size_t size = 0;
                // A failed decode gives null here and again for back, so every failure ends in the
                // one check below.
                unsigned char* bytes =
                    p ? tevo_encode(&p->identity, p->pixels, p->width, p->height, &size, nullptr) : nullptr;
                const PicturePtr back =
                    bytes ? decode(std::string(reinterpret_cast<char*>(bytes), size), kPictureSamples[k]) : nullptr;
                tevo_free(bytes);
                if (!back ||
                    std::vector<unsigned char>(back->pixels, back->pixels + back->width * back->height) != alone[k])
                    failures[t] = kPictureSamples[k];
                // Each thread opens an archive of its own over the same shared bytes, which are
                // only read.
                const ArchivePtr archive(tevo_archive_open(bundle.data(), bundle.size(), nullptr));
                if (!archive || std::string(tevo_archive_member(archive.get(), 3)->name) != "NIGHT.TG2")
                    failures[t] = "the archive's names";
            }
        });
    }
    // All threads must have ended before the results are read.
    for (std::thread& thread : threads) thread.join();
    for (const std::string& f : failures) EXPECT_EQ(f, "");
}

// linked: a program over the library; a sanitized library in a program
// that is not needs the runtimes first.
std::string runTool(const std::vector<std::string>& argv, const std::string& dir = "", bool linked = false) {
    testkit::Options o;
    o.argv = argv;
    o.workingDirectory = dir;
    // Error output is collected with the rest, so a failing tool's own message appears in the
    // test's report.
    o.errorsWithOutput = true;
    if (linked && *TEVO_SANITIZER_PRELOAD) o.env.emplace_back("LD_PRELOAD", TEVO_SANITIZER_PRELOAD);
    const testkit::Result r = testkit::run(o);
    // An EXPECT, so the caller still gets the output of a tool that failed and can report more.
    EXPECT_EQ(r.exitCode, 0) << argv[0] << ": " << r.out;
    return r.out;
}

TEST(Libtevo, OnlyTheInterfaceIsExported) {
    // Checks the number and the text that the header had at compile time against those the linked
    // library gives at run time.
    EXPECT_EQ(tevo_version(), static_cast<unsigned>(TEVO_VERSION_NUMBER));
    EXPECT_STREQ(tevo_version_string(), TEVO_VERSION_STRING);
    const std::string names = runTool({"nm", "-D", "--defined-only", "--format=just-symbols", TEVO_LIBRARY_FILE});
    std::size_t count = 0;
    // One symbol on each line. The step to end + 1 relies on the newline that closes every line,
    // the last one included.
    for (std::size_t at = 0, end; at < names.size(); at = end + 1) {
        end = names.find('\n', at);
        const std::string name = names.substr(at, end - at);
        if (name.empty() || name == "TEVO_1") continue;  // the version node
        ++count;
        // rfind from position 0 can match only at the start, so this is a test for the prefix.
        EXPECT_EQ(name.rfind("tevo_", 0), 0u) << name;
    }
    // A lower bound, so that an empty listing does not pass as a clean interface.
    EXPECT_GE(count, 20u);
    // The SONAME is what programs record when they link, so a change here would break those
    // already built.
    EXPECT_NE(runTool({"objdump", "-p", TEVO_LIBRARY_FILE}).find("SONAME               libtevo.so.1\n"),
              std::string::npos);
}

// The README's example, built as its reader would: the library installed
// with cmake --install into a prefix of its own, compiled with the flags
// of the installed pkg-config file, and run on a sample.
TEST(Libtevo, ReadmeExampleBuildsWithPkgConfigAndRuns) {
    const std::string readme = e2e::readHostFile(e2e::sourcePath("README.md"));
    const std::size_t start = readme.find("```c\n");
    ASSERT_NE(start, std::string::npos);
    // The 5 is the length of the opening fence with its newline; the first C block in the README
    // is the one taken.
    const std::size_t end = readme.find("```\n", start + 5);
    ASSERT_NE(end, std::string::npos);
    e2e::Sandbox box;
    box.writeFile("example.c", readme.substr(start + 5, end - start - 5));
    runTool({"cmake", "--install", TEVO_BUILD_DIR, "--prefix", box.path("prefix"), "--component", "libtevo"});
    std::string pcDir;
    // The library directory below the prefix depends on the system, so both usual places are
    // tried.
    for (const char* dir : {"prefix/lib/pkgconfig", "prefix/lib/x86_64-linux-gnu/pkgconfig"}) {
        if (box.exists(std::string(dir) + "/tevo.pc")) pcDir = box.path(dir);
    }
    ASSERT_NE(pcDir, "");
    // The example must compile as C99 without a single warning. The rpath stores the installed
    // library's directory in the program, so it is found at run time without further settings.
    const std::string command = "PKG_CONFIG_PATH=" + pcDir +
                                " && export PKG_CONFIG_PATH && cc -std=c99 -Wall -Wextra -Werror -o example example.c "
                                "$(pkg-config --cflags --libs tevo) -Wl,-rpath,$(pkg-config --variable=libdir tevo)";
    runTool({"sh", "-c", command}, box.dir());
    box.writeFile("LINES.ASK", sample("LINES.ASK"));
    const std::string out = runTool({box.path("example"), "LINES.ASK"}, box.dir(), true);
    // The same variant, size and place as in the table of SamplesAreTheirTevoPngs. The version is
    // written out, so this line has to change with the library's version.
    EXPECT_EQ(out.substr(0, out.find('\n')), "LINES.ASK: PD2 480 x 320 at 80,40, 16 colours, libtevo 1.1.0");
    // The picture's first line, through its palette.
    EXPECT_NE(out.find("pixel 0,0: colour"), std::string::npos) << out;
    // A file that is no picture: the library's sentence, exit code 1.
    box.writeFile("NOTE.ASK", "a note");
    // Run directly and not through runTool, which expects exit code 0.
    testkit::Options o;
    o.argv = {box.path("example"), "NOTE.ASK"};
    o.workingDirectory = box.dir();
    o.errorsWithOutput = true;
    if (*TEVO_SANITIZER_PRELOAD) o.env.emplace_back("LD_PRELOAD", TEVO_SANITIZER_PRELOAD);
    const testkit::Result refused = testkit::run(o);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.out.find("NOTE.ASK: not an ASK picture"), std::string::npos) << refused.out;
}

}  // namespace

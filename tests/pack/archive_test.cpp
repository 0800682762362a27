// tevo-pack's archives against the real tevo: what create, add and remove
// make, tevo reads back member for member; the format's limits are refused
// before anything is written; extract gives what tevo -X gives.
#include <gtest/gtest.h>

#include <filesystem>

#include "pack/pack_support.h"
#include "support/builders.h"

namespace {

std::string filled(const std::string& data) { return testkit::filled(data); }

// Member files named M00.BIN ... in the sandbox, each of a length of its own
// (0 for the first) and bytes no other member has.
std::vector<std::string> writeMembers(const e2e::Sandbox& box, int count, std::size_t step = 23) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "M%02d.BIN", i);
        std::string data;
        for (std::size_t k = 0; k < static_cast<std::size_t>(i) * step; ++k) data += static_cast<char>(i * 7 + k % 13);
        box.writeFile(name, data);
        names.push_back(name);
    }
    return names;
}

// tevo -X of the archive into a directory of its own: name -> bytes.
std::map<std::string, std::string> extractedByTevo(const e2e::Sandbox& box, const std::string& archive) {
    std::filesystem::remove_all(box.path("x"));
    box.makeDirectory("x");
    e2e::RunOptions options;
    options.workingDirectory = box.path("x");
    const e2e::RunResult run = box.tevo({"--monitor=off", "-X", "../" + archive}, options);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(box.path("x"))) {
        files[e.path().filename().string()] = e2e::readHostFile(e.path().string());
    }
    return files;
}

std::vector<std::string> listedNames(const std::string& listing) {
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at < listing.size()) {
        const std::size_t end = listing.find('\n', at);
        names.push_back(listing.substr(at, listing.find(' ', at) - at));
        at = end == std::string::npos ? listing.size() : end + 1;
    }
    return names;
}

TEST(Archive, ThirtyOneMembersWithAnEmptyOneReadBackByTevo) {
    e2e::Sandbox box;
    std::vector<std::string> args{"create", "ALL.FLK"};
    const std::vector<std::string> names = writeMembers(box, 31);
    args.insert(args.end(), names.begin(), names.end());
    const e2e::RunResult run = box.run("tevo-pack", args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto extracted = extractedByTevo(box, "ALL.FLK");
    ASSERT_EQ(extracted.size(), 31u);
    for (const std::string& name : names) EXPECT_TRUE(extracted.at(name) == filled(box.readFile(name))) << name;
    EXPECT_EQ(extracted.at("M00.BIN"), "");

    // list: name, offset in the file, length with the fill.
    const e2e::RunResult list = box.run("tevo-pack", {"list", "ALL.FLK"});
    ASSERT_EQ(list.exitCode, 0);
    EXPECT_EQ(listedNames(list.out), names);
    EXPECT_NE(list.out.find(
                  "M00.BIN           512        0\nM01.BIN           512       32\nM02.BIN           544       48\n"),
              std::string::npos)
        << list.out;

    // A 32nd member is refused, and the archive stays as it was.
    const std::string before = box.readFile("ALL.FLK");
    box.writeFile("M31.BIN", "x");
    const e2e::RunResult more = box.run("tevo-pack", {"add", "ALL.FLK", "M31.BIN"});
    EXPECT_EQ(more.exitCode, 1);
    EXPECT_NE(more.err.find("at most 31 members; this one would have 32"), std::string::npos) << more.err;
    EXPECT_TRUE(box.readFile("ALL.FLK") == before);
    args.push_back("M31.BIN");
    args[1] = "MORE.FLK";
    EXPECT_EQ(box.run("tevo-pack", args).exitCode, 1);
    EXPECT_FALSE(box.exists("MORE.FLK"));
}

// The offset field is a signed 16-bit count of 16-byte units: members of
// 32,767 units in all are the most an archive holds.
TEST(Archive, LargestOffset) {
    e2e::Sandbox box;
    const packtest::Image last =
        packtest::indexedImage(320, 400, packtest::tg2Palette(), [](int x, int y) { return (x ^ y) % 16; });
    box.writeFile("IN.png", packtest::pngBytes(last));
    ASSERT_EQ(box.run("tevo-pack", {"encode", "IN.png", "LAST.TG2"}).exitCode, 0);
    const std::size_t lastUnits = (box.readFile("LAST.TG2").size() + 15) / 16;
    const std::size_t bigUnits = 32767 - lastUnits;
    box.writeFile("BIG.BIN", std::string(bigUnits * 16, 'b'));
    const e2e::RunResult made = box.run("tevo-pack", {"create", "MAX.FLK", "BIG.BIN", "LAST.TG2"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(box.readFile("MAX.FLK").size(), 512u + 32767u * 16u);
    // tevo finds the last member at the end of the offset range and draws it.
    const e2e::RunResult shown = box.tevo({"--monitor=off", "--png=png", "MAX.FLK"});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    bool ok = false;
    const packtest::Image back = packtest::readPngFile(packtest::singlePng(box.path("png/MAX.FLK")), &ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(back.pixels == last.pixels);

    // One byte more is one unit too many.
    box.writeFile("BIG.BIN", std::string(bigUnits * 16 + 1, 'b'));
    const e2e::RunResult over = box.run("tevo-pack", {"create", "OVER.FLK", "BIG.BIN", "LAST.TG2"});
    EXPECT_EQ(over.exitCode, 1);
    EXPECT_NE(over.err.find("at most 524272"), std::string::npos) << over.err;
    EXPECT_FALSE(box.exists("OVER.FLK"));
}

TEST(Archive, ReplaceAddAndRemoveKeepTheOtherMembers) {
    e2e::Sandbox box;
    const std::vector<std::string> names = writeMembers(box, 4, 37);
    ASSERT_EQ(box.run("tevo-pack", {"create", "A.FLK", names[0], names[1], names[2], names[3]}).exitCode, 0);
    const auto original = extractedByTevo(box, "A.FLK");

    // Replacing M02 under another file's name (any case) keeps its place.
    box.writeFile("new.dat", std::string(100, 'N'));
    const e2e::RunResult replaced = box.run("tevo-pack", {"add", "A.FLK", "new.dat", "--as=m02.bin"});
    ASSERT_EQ(replaced.exitCode, 0) << replaced.err;
    EXPECT_EQ(listedNames(box.run("tevo-pack", {"list", "A.FLK"}).out), names);
    auto now = extractedByTevo(box, "A.FLK");
    EXPECT_EQ(now.at("M02.BIN"), filled(std::string(100, 'N')));
    for (const char* kept : {"M00.BIN", "M01.BIN", "M03.BIN"}) EXPECT_TRUE(now.at(kept) == original.at(kept)) << kept;

    // A new name goes last, under its own 8.3 name.
    const e2e::RunResult added = box.run("tevo-pack", {"add", "A.FLK", "new.dat"});
    ASSERT_EQ(added.exitCode, 0) << added.err;
    EXPECT_EQ(listedNames(box.run("tevo-pack", {"list", "A.FLK"}).out),
              (std::vector<std::string>{"M00.BIN", "M01.BIN", "M02.BIN", "M03.BIN", "NEW.DAT"}));

    const e2e::RunResult removed = box.run("tevo-pack", {"remove", "A.FLK", "M01.bin"});
    ASSERT_EQ(removed.exitCode, 0) << removed.err;
    now = extractedByTevo(box, "A.FLK");
    EXPECT_EQ(now.size(), 4u);
    EXPECT_EQ(now.count("M01.BIN"), 0u);
    for (const char* kept : {"M00.BIN", "M03.BIN"}) EXPECT_TRUE(now.at(kept) == original.at(kept)) << kept;

    // Refusals leave the archive as it was.
    const std::string before = box.readFile("A.FLK");
    const e2e::RunResult missing = box.run("tevo-pack", {"remove", "A.FLK", "M01.BIN"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("no member M01.BIN"), std::string::npos) << missing.err;
    box.writeFile("big.bin", std::string(32767 * 16, 'x'));
    EXPECT_EQ(box.run("tevo-pack", {"add", "A.FLK", "big.bin"}).exitCode, 1);
    EXPECT_TRUE(box.readFile("A.FLK") == before);
}

// An archive from elsewhere, its offsets big-endian and a name in lower
// case: listed as tevo names the members, and repacked with every other
// member's bytes as they were.
TEST(Archive, ForeignArchivesAreReadByTevosRule) {
    e2e::Sandbox box;
    const std::string archive = testkit::packArchive(
        {{"cg01.ask", std::string(40, 'a')}, {"READ.ME", "text"}, {"ABCDEFGH.TG2", std::string(16, 'c')}},
        testkit::Order::Big);
    box.writeFile("OLD.FLK", archive);
    const e2e::RunResult list = box.run("tevo-pack", {"list", "OLD.FLK"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(list.out,
              "CG01.ASK          512       48\nREAD.ME           560       16\nABCDEFGH.TG2      576       16\n");
    const auto original = extractedByTevo(box, "OLD.FLK");
    ASSERT_EQ(box.run("tevo-pack", {"remove", "OLD.FLK", "read.me"}).exitCode, 0);
    const auto now = extractedByTevo(box, "OLD.FLK");
    EXPECT_EQ(now.size(), 2u);
    EXPECT_EQ(now.at("CG01.ASK"), original.at("CG01.ASK"));
    EXPECT_EQ(now.at("ABCDEFGH.TG2"), original.at("ABCDEFGH.TG2"));

    // A member that lies outside the file, or no archive at all: refused.
    std::string damaged = archive;
    damaged.resize(570);
    box.writeFile("BAD.FLK", damaged);
    const e2e::RunResult bad = box.run("tevo-pack", {"list", "BAD.FLK"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("member 2, READ.ME, lies outside the file (16 bytes at 560 of 570)"), std::string::npos)
        << bad.err;
    box.writeFile("SHORT.FLK", "tiny");
    EXPECT_EQ(box.run("tevo-pack", {"list", "SHORT.FLK"}).exitCode, 1);
    EXPECT_EQ(box.readFile("BAD.FLK"), damaged);
}

TEST(Archive, NamesInTheirEightThreeForm) {
    e2e::Sandbox box;
    const struct {
        const char* file;
        bool fits;
    } cases[] = {
        {"toolong12.ask", false},  {"name.long", false}, {"a.b.c", false},
        {"with space.ask", false}, {"semi;.ask", false}, {".hidden", false},
        {"ABCDEFGH.TG2", true},    {"noext", true},      {"pic.a", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        box.writeFile(c.file, "data");
        const e2e::RunResult run = box.run("tevo-pack", {"create", "N.FLK", c.file});
        EXPECT_EQ(run.exitCode, c.fits ? 0 : 1) << run.err;
        if (!c.fits) {
            EXPECT_NE(run.err.find("is not an 8.3 name"), std::string::npos) << run.err;
            EXPECT_NE(run.err.find("--as=NAME"), std::string::npos) << run.err;
        }
    }
    // --as gives such a file a name (--raw: its bytes are no ASK picture); two
    // members of one name (in any case) are refused.
    ASSERT_EQ(box.run("tevo-pack", {"create", "N.FLK", "noext"}).exitCode, 0);
    EXPECT_EQ(box.run("tevo-pack", {"add", "N.FLK", "toolong12.ask", "--as=short.ask", "--raw"}).exitCode, 0);
    EXPECT_EQ(listedNames(box.run("tevo-pack", {"list", "N.FLK"}).out),
              (std::vector<std::string>{"NOEXT", "SHORT.ASK"}));
    box.writeFile("NoExt", "other");
    const e2e::RunResult twice = box.run("tevo-pack", {"create", "T.FLK", "noext", "pic.a", "NoExt"});
    EXPECT_EQ(twice.exitCode, 1);
    EXPECT_NE(twice.err.find("two members would be named NOEXT"), std::string::npos) << twice.err;
    EXPECT_FALSE(box.exists("T.FLK"));
}

// extract writes what tevo -X writes: the same names, the same bytes.
TEST(Archive, ExtractIsTevoX) {
    e2e::Sandbox box;
    box.writeFile("BUNDLE.FLK", e2e::readHostFile(e2e::sourcePath("samples/BUNDLE.FLK")));
    const auto byTevo = extractedByTevo(box, "BUNDLE.FLK");
    ASSERT_EQ(byTevo.size(), 4u);
    // A missing directory is made; one whose parent is missing is not.
    EXPECT_EQ(box.run("tevo-pack", {"extract", "BUNDLE.FLK", "no/out"}).exitCode, 1);
    EXPECT_FALSE(box.exists("no"));
    ASSERT_EQ(box.run("tevo-pack", {"extract", "BUNDLE.FLK", "out"}).exitCode, 0);
    std::map<std::string, std::string> byPack;
    for (const auto& e : std::filesystem::directory_iterator(box.path("out"))) {
        byPack[e.path().filename().string()] = e2e::readHostFile(e.path().string());
    }
    EXPECT_TRUE(byPack == byTevo);
    // And back: an archive of the extracted files is the sample's, but for the
    // lower-case name tevo-pack does not keep.
    std::vector<std::string> args{"create", "AGAIN.FLK"};
    for (const char* name : {"EMBLEM.ASK", "READ.ME", "BARS.ASK", "NIGHT.TG2"})
        args.push_back(std::string("out/") + name);
    ASSERT_EQ(box.run("tevo-pack", args).exitCode, 0);
    EXPECT_TRUE(extractedByTevo(box, "AGAIN.FLK") == byTevo);

    // Nothing is extracted where a member would land on another or on the archive.
    box.writeFile("TWICE.FLK", testkit::packArchive({{"A.TXT", "one"}, {"a.txt", "two"}}, testkit::Order::Little));
    const e2e::RunResult twice = box.run("tevo-pack", {"extract", "TWICE.FLK", "new"});
    EXPECT_EQ(twice.exitCode, 1);
    EXPECT_FALSE(box.exists("new"));  // refused before the directory is made
    EXPECT_NE(twice.err.find("members 1 and 2 are both named A.TXT"), std::string::npos) << twice.err;
    EXPECT_FALSE(box.exists("A.TXT"));
    const std::string self =
        testkit::packArchive({{"B.TXT", "b"}, {"SELF.FLK", "overwritten"}}, testkit::Order::Little);
    box.writeFile("SELF.FLK", self);
    const e2e::RunResult onItself = box.run("tevo-pack", {"extract", "SELF.FLK"});
    EXPECT_EQ(onItself.exitCode, 1);
    EXPECT_NE(onItself.err.find("would replace the archive itself"), std::string::npos) << onItself.err;
    EXPECT_FALSE(box.exists("B.TXT"));
    EXPECT_TRUE(box.readFile("SELF.FLK") == self);
}

// Two members whose Shift-JIS names differ but are one name on the host
// (ED40h and FA5Ch are both U+7E8A): neither tevo -X nor tevo-pack lets the
// second replace the first. tevo -X keeps the first and refuses the second
// (exit 2); tevo-pack refuses the archive before writing anything (exit 1).
TEST(Archive, TwoMembersOfOneHostNameLoseNothing) {
    const std::string first = std::string(15, '\0') + "1", second = std::string(15, '\0') + "2";
    const std::string archive =
        testkit::packArchive({{"\xED\x40.BIN", first}, {"\xFA\x5C.BIN", second}}, testkit::Order::Little);
    struct Case {
        std::string program;
        std::vector<std::string> args;
        int exitCode;
        std::string kept;  // what the one host name holds afterwards ("" nothing)
    };
    const std::vector<Case> cases = {
        {"tevo", {"-X", "TWO.FLK"}, 2, first},
        {"tevo-pack", {"extract", "TWO.FLK"}, 1, ""},
    };
    for (const Case& c : cases) {
        e2e::Sandbox box;
        box.writeFile("TWO.FLK", archive);
        const e2e::RunResult r = box.run(c.program, c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.program << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find("members 1 and 2 are both named \u7e8a.BIN here"), std::string::npos) << c.program << "\n"
                                                                                                   << r.err;
        EXPECT_EQ(box.readFile("\u7e8a.BIN"), c.kept) << c.program;
    }
}

// The whole way a user goes: a sample out as PNG, changed, coded back in
// every variant, bundled, and shown by tevo exactly as changed.
TEST(Archive, ChangedSampleBackThroughEveryVariantAndABundle) {
    e2e::Sandbox box;
    ASSERT_EQ(box.tevo({"--monitor=off", "--png=first", e2e::sourcePath("samples/TESTCARD.ASK")}).exitCode, 0);
    bool ok = false;
    packtest::Image image = packtest::readPngFile(packtest::singlePng(box.path("first")), &ok);
    ASSERT_TRUE(ok);
    // The change: a band in colour 7 across the middle.
    for (int y = 190; y < 210; ++y) {
        for (int x = 100; x < 540; ++x) {
            const std::size_t i = static_cast<std::size_t>(y * image.width + x);
            image.indices[i] = 7;
            image.pixels[i] = image.palette[7];
        }
    }
    box.writeFile("CHANGED.png", packtest::pngBytes(image));
    std::vector<std::string> bundle{"create", "BUNDLE.FLK"};
    for (const char* to : {"nk", "pd1", "pd2", "pd3"}) {
        const std::string out = std::string("CARD_") + to + ".ASK";
        const e2e::RunResult run = box.run("tevo-pack", {"encode", std::string("--to=") + to, "CHANGED.png", out});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        bundle.push_back(out);
    }
    ASSERT_EQ(box.run("tevo-pack", bundle).exitCode, 0);
    const e2e::RunResult shown = box.tevo({"--monitor=off", "--png=shown", "BUNDLE.FLK"});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    int pngs = 0;
    for (const auto& e : std::filesystem::directory_iterator(box.path("shown/BUNDLE.FLK"))) {
        SCOPED_TRACE(e.path().filename().string());
        ++pngs;
        const packtest::Image back = packtest::readPngFile(e.path().string(), &ok);
        ASSERT_TRUE(ok);
        EXPECT_TRUE(back.pixels == image.pixels);
        EXPECT_TRUE(back.palette == image.palette);
    }
    EXPECT_EQ(pngs, 4);
}

}  // namespace

// The archive walker in process: directory rules, member names, extraction.
#include "archive/flk.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "support/builders.h"
#include "driver/driver.h"
#include "driver/option_pass.h"
#include "machine/console.h"
#include "host/dos_files.h"
#include "machine/machine.h"
#include "state/run.h"
#include "messages.h"
#include "support/e2e.h"

namespace {

namespace fs = std::filesystem;
using testkit::Member;
using testkit::Order;
using testkit::RawEntry;

// The console writes the program's Shift-JIS in the locale's codeset.
std::string host(const std::string& sjis) { return sjisToHost(sjis); }

FlkEntry entryOf(const RawEntry& raw) {
    FlkEntry entry;
    std::string bytes = testkit::entryBytes(raw);
    std::memcpy(&entry, bytes.data(), sizeof entry);
    return entry;
}

TEST(FlkDirectory, ReadsSignedCountsInEitherByteOrder) {
    struct Case {
        RawEntry raw;
        std::int32_t little, big;
    };
    const Case cases[] = {
        {{"A", 0x0001, 0x0000}, 16, 0},
        {{"A", 0x1234, 0x5678}, 0x1234 * 16, 0x5678 * 16},  // each order reads only its half
        {{"A", 0x7FFF, 0x7FFF}, 32767 * 16, 32767 * 16},
        {{"A", 0x8000, 0x8000}, -32768 * 16, -32768 * 16},
        {{"A", 0xFFFF, 0xFFFF}, -16, -16},
    };
    for (const Case& c : cases) {
        FlkEntry e = entryOf(c.raw);
        EXPECT_EQ(entryOffset(e, ByteOrder::LittleEndian), c.little);
        EXPECT_EQ(entryOffset(e, ByteOrder::BigEndian), c.big);
    }
}

TEST(FlkDirectory, ChoosesTheByteOrderPerMember) {
    struct Case {
        RawEntry entry, next;
        ByteOrder order;
        std::int32_t length;
    };
    const Case cases[] = {
        {{"A", 2, 0}, {"B", 5, 0}, ByteOrder::LittleEndian, 48},
        {{"A", 0, 2}, {"B", 0, 5}, ByteOrder::BigEndian, 48},    // little-endian halves zero
        {{"A", 3, 2}, {"B", 3, 9}, ByteOrder::BigEndian, 112},   // little-endian gives 0
        {{"A", 3, 9}, {"B", 1, 2}, ByteOrder::BigEndian, -112},  // taken whatever it is
        {{"A", 3, 3}, {"B", 3, 3}, ByteOrder::BigEndian, 0},     // equal offsets
        {{"A", 0xFFFF, 0}, {"B", 1, 0}, ByteOrder::LittleEndian, 32},
    };
    for (const Case& c : cases) {
        FlkEntry e = entryOf(c.entry), n = entryOf(c.next);
        ByteOrder order = memberByteOrder(e, n);
        EXPECT_EQ(order, c.order);
        EXPECT_EQ(memberLength(e, n, order), c.length);
    }
}

TEST(FlkDirectory, BuildsMemberPaths) {
    struct Case {
        std::string name, drive, path;
    };
    const Case cases[] = {
        {"cg01.ask", "", "CG01.ASK"},
        {"ABCDEFGH.TG2", "", "ABCDEFGH.TG2"},  // all 12 bytes
        {"ABCDEFGHIJ.A", "", "ABCDEFGH.A"},    // the base name cut to 8
        {"AB.CDEFGHIJ", "", "AB.CDE"},         // the extension cut to 4 with its dot
        {"  pic.tg2", "", "PIC.TG2"},          // leading blanks skipped
        {"a.b.tg2", "", "A.B.TG2"},            // split at the last dot
        {"README", "", "README"},
        {"NAME.", "", "NAME."},
        {"cg01.ask", "B:", "B:CG01.ASK"},
        {"\x83\x61.ask", "", "\x83\x61.ASK"},  // a double-byte character keeps its second byte
    };
    for (const Case& c : cases) EXPECT_EQ(memberPath(entryOf({c.name}), c.drive), c.path) << c.name;
}

// The split's result is kept (drive and directory dropped, so nothing
// leaves the target directory); only what the host cannot carry or show is
// mended, and a leading dot.
TEST(FlkDirectory, MakesHostileMemberNamesSafe) {
    struct Case {
        std::string name, path;
    };
    const Case cases[] = {
        {"..\\EVIL.ASK", "EVIL.ASK"},  // no parent directory
        {"../../x.tg2", "X.TG2"},
        {"A/B.TG2", "B.TG2"},
        {"/etc/passwd", "PASSWD"},
        {"C:AUTOEXEC.B", "AUTOEXEC.B"},  // no drive
        {"c:x.tg2", "X.TG2"},
        {"a:b:c.tg2", "B_C.TG2"},  // a ":" left would read as a drive
        {"..", ""},                // no name: its create fails
        {".", ""},
        {"...", "_.."},  // no hidden file
        {".PROFILE", "_PRO"},
        {"A\x01"
         "B\x1F.TG2",
         "A_B_.TG2"},  // control bytes
        {"A\x7F.ASK", "A_.ASK"},
        {"*?.tg2", "*?.TG2"},  // legal names here
        {"A?<>|\".ASK", "A?<>|\".ASK"},
        {"X.A/K", "K"},
        {"X.\\SK", "SK"},
        {"\x95\x5C.ASK", "\x95\x5C.ASK"},  // 5Ch as a second byte is part of the character
        {"\x85\x40.TG2", "__.TG2"},        // a double-byte code with no character
        {"\x95", "_"},                     // a lead byte with no second byte
        {"\xFF\x80.TG2", "__.TG2"},
        {"\xB1\xB2.TG2", "\xB1\xB2.TG2"},  // half-width katakana
    };
    for (const Case& c : cases) EXPECT_EQ(memberPath(entryOf({c.name}), ""), c.path) << c.name;
}

// Runs walkArchive in a fresh directory and keeps what it wrote.
class ArchiveWalk : public ::testing::Test {
protected:
    void SetUp() override {
        useMemoryMachine();
        resetOptions();
        resetPictureState();
        resetRun();
        previous_ = fs::current_path();
        fs::current_path(box_.dir());
    }
    void TearDown() override { fs::current_path(previous_); }

    int walk(const std::string& archive, const std::string& prefix = "") {
        ::testing::internal::CaptureStdout();
        int status = walkArchive(archive, prefix, options.extract, showPicture);
        consoleFlush();
        out_ = ::testing::internal::GetCapturedStdout();
        return status;
    }
    int extract(const std::string& bytes, const std::string& prefix = "") {
        box_.writeFile("T.FLK", bytes);
        options.extract = true;
        return walk("T.FLK", prefix);
    }
    // Files in the directory but the archive.
    std::vector<std::string> written() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(box_.dir()))
            if (e.path().filename() != "T.FLK") names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::string extractLine(const std::string& path, unsigned long length) {
        char line[256];
        std::snprintf(line, sizeof line, kMemberExtractFormat, path.c_str(), length);
        return line;
    }

    e2e::Sandbox box_;
    fs::path previous_;
    std::string out_;
};

const std::vector<Member> kMembers = {
    {"cg01.ask", std::string("ASK body \0\x01\x02", 12) + std::string(40, 'a')},
    {"CG02.TG2", std::string(16, 'T')},
    {"READ.ME", "hello\r\n\x1A"},
};

TEST_F(ArchiveWalk, ExtractsEveryMemberByteForByteInEitherOrder) {
    for (Order order : {Order::Little, Order::Big}) {
        SCOPED_TRACE(order == Order::Little ? "little-endian" : "big-endian");
        ASSERT_EQ(extract(testkit::packArchive(kMembers, order)), 0);
        EXPECT_EQ(out_, host(extractLine("CG01.ASK", 64) + extractLine("CG02.TG2", 16) + extractLine("READ.ME", 16)));
        EXPECT_EQ(written(), (std::vector<std::string>{"CG01.ASK", "CG02.TG2", "READ.ME"}));
        for (const Member& m : kMembers) {
            std::string name = m.name == "cg01.ask" ? "CG01.ASK" : m.name;
            EXPECT_EQ(box_.readFile(name), testkit::filled(m.data)) << name;
            fs::remove(box_.path(name));
        }
    }
}

TEST_F(ArchiveWalk, TakesTheByteOrderOfEachMember) {
    // Member A reads little-endian (units 0..1); B's little-endian length is 0, so
    // it reads big-endian (units 4..6); C little-endian again (units 2..4).
    std::string data = testkit::numberedUnits(8);
    ASSERT_EQ(extract(testkit::rawArchive({{"A", 0, 9}, {"B", 2, 4}, {"C", 2, 7}, {"", 5, 0}}, data)), 0);
    EXPECT_EQ(out_, host(extractLine("A", 32) + extractLine("B", 48) + extractLine("C", 48)));
    EXPECT_EQ(box_.readFile("A"), data.substr(0, 32));
    EXPECT_EQ(box_.readFile("B"), data.substr(64, 48));
    EXPECT_EQ(box_.readFile("C"), data.substr(32, 48));
}

TEST_F(ArchiveWalk, Takes31MembersAndEntry31AsTheirEnd) {
    std::vector<RawEntry> entries;
    for (int k = 0; k < 31; ++k) {
        char name[8];
        std::snprintf(name, sizeof name, "M%d", k);
        entries.push_back({name, static_cast<std::uint16_t>(k), 0});
    }
    entries.push_back({"NOTAMEMB.ASK", 32, 0});  // named, yet only the end of member 30
    std::string data = testkit::numberedUnits(40);
    ASSERT_EQ(extract(testkit::rawArchive(entries, data)), 0);
    EXPECT_EQ(written().size(), 31u);
    EXPECT_EQ(box_.readFile("M0"), data.substr(0, 16));
    EXPECT_EQ(box_.readFile("M30"), data.substr(30 * 16, 32));
    EXPECT_EQ(out_.find("NOTAMEMB"), std::string::npos);
}

TEST_F(ArchiveWalk, StopsAtTheFirstEmptyName) {
    std::string data = testkit::numberedUnits(4);
    ASSERT_EQ(extract(testkit::rawArchive({{"", 0, 0}, {"B", 1, 0}, {"", 2, 0}}, data)), 0);
    EXPECT_EQ(out_, "");
    EXPECT_TRUE(written().empty());
    ASSERT_EQ(extract(testkit::rawArchive({{"A", 0, 0}, {"", 1, 0}, {"C", 2, 0}, {"", 3, 0}}, data)), 0);
    EXPECT_EQ(written(), std::vector<std::string>{"A"});
}

TEST_F(ArchiveWalk, ExtractsAZeroLengthMemberAsAnEmptyFile) {
    ASSERT_EQ(extract(testkit::rawArchive({{"EMPTY.TG2", 3, 3}, {"", 3, 3}}, testkit::numberedUnits(4))), 0);
    EXPECT_EQ(out_, host(extractLine("EMPTY.TG2", 0)));
    EXPECT_TRUE(box_.exists("EMPTY.TG2"));
    EXPECT_EQ(box_.readFile("EMPTY.TG2"), "");
}

TEST_F(ArchiveWalk, StartsAtNegativeCounts) {
    // FFFFh: 16 bytes before the data, inside the directory; the read position
    // can go there.
    std::string archive = testkit::rawArchive({{"BACK", 0xFFFF, 0}, {"", 1, 0}}, testkit::numberedUnits(2));
    ASSERT_EQ(extract(archive), 0);
    EXPECT_EQ(box_.readFile("BACK"), archive.substr(496, 32));
    // 8000h: far before the start of the archive.
    ASSERT_EQ(extract(testkit::rawArchive({{"FAR", 0x8000, 0}, {"", 1, 0}}, testkit::numberedUnits(2))), -1);
    EXPECT_EQ(out_, host(kSeekError));
    EXPECT_FALSE(box_.exists("FAR"));
}

TEST_F(ArchiveWalk, GivesUpOnAShortOrMissingArchive) {
    EXPECT_EQ(extract(testkit::rawArchive({{"A", 0, 0}, {"", 1, 0}}, "").substr(0, 511)), -1);
    EXPECT_EQ(out_, host(kHeaderReadError));
    options.extract = false;
    EXPECT_EQ(walk("NONE.FLK"), -1);
    char line[256];
    std::snprintf(line, sizeof line, kArchiveOpenFormat, "NONE.FLK");
    EXPECT_EQ(out_, host(line));
}

TEST_F(ArchiveWalk, ReportsANegativeLengthAsNoMemory) {
    ASSERT_EQ(extract(testkit::rawArchive({{"NEG", 5, 5}, {"LATER", 3, 3}, {"", 9, 9}}, testkit::numberedUnits(9))),
              -1);
    EXPECT_EQ(out_, host(extractLine("NEG", 4294967264ul) + kAllocationFailed));
    EXPECT_TRUE(written().empty());
}

TEST_F(ArchiveWalk, KeepsAnExistingFileWhenTheMemberCannotBeRead) {
    box_.writeFile("CG01.ASK", "the user's own file");
    box_.writeFile("OTHER.TG2", "another");
    // The second member reaches past the end of the archive.
    std::string archive =
        testkit::rawArchive({{"OTHER.TG2", 0, 0}, {"cg01.ask", 1, 0}, {"", 40, 0}}, testkit::numberedUnits(3));
    ASSERT_EQ(extract(archive), -1);
    EXPECT_EQ(out_, host(extractLine("OTHER.TG2", 16) + extractLine("CG01.ASK", 624) + kBodyReadError));
    EXPECT_EQ(box_.readFile("CG01.ASK"), "the user's own file");
    EXPECT_EQ(box_.readFile("OTHER.TG2"), archive.substr(512, 16));             // replaced whole
    EXPECT_EQ(written(), (std::vector<std::string>{"CG01.ASK", "OTHER.TG2"}));  // no temporary file left
}

TEST_F(ArchiveWalk, KeepsAnExistingFileWhenAWriteFails) {
    box_.writeFile("BIG.ASK", "the user's own file");
    std::string archive = testkit::packArchive({{"BIG.ASK", std::string(40000, 'b')}}, Order::Little);
    box_.writeFile("T.FLK", archive);
    options.extract = true;
    // Files may not grow beyond 20,000 bytes: the second piece is cut short.
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    small.rlim_cur = 20000;
    setrlimit(RLIMIT_FSIZE, &small);
    int status = walk("T.FLK");
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(out_, host(extractLine("BIG.ASK", 40000) + kWriteError));
    EXPECT_EQ(box_.readFile("BIG.ASK"), "the user's own file");
    EXPECT_EQ(written(), std::vector<std::string>{"BIG.ASK"});
}

TEST_F(ArchiveWalk, MemberNameTakenByADirectoryCannotBeCreated) {
    box_.makeDirectory("CG01.ASK");
    ASSERT_EQ(extract(testkit::packArchive(kMembers, Order::Little)), -1);
    char message[64];
    std::snprintf(message, sizeof message, kWriteOpenFormat, "CG01.ASK");
    EXPECT_EQ(out_, host(message));
    EXPECT_TRUE(fs::is_directory(box_.path("CG01.ASK")));
    EXPECT_EQ(written(), std::vector<std::string>{"CG01.ASK"});
}

TEST_F(ArchiveWalk, WritesHostileNamesInsideTheTargetDirectory) {
    box_.makeDirectory("sub");
    std::string archive = testkit::rawArchive(
        {{"../OUT.ASK", 0, 0}, {".HIDDEN", 1, 0}, {"/tmp/X", 2, 0}, {"..", 3, 0}, {"LATER", 4, 0}, {"", 5, 0}},
        testkit::numberedUnits(5));
    box_.writeFile("sub/T.FLK", archive);
    fs::current_path(box_.path("sub"));
    options.extract = true;
    // ".." leaves no name: its create fails, which ends the walk.
    ASSERT_EQ(walk("T.FLK"), -1);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(box_.path("sub"))) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"OUT.ASK", "T.FLK", "X", "_HID"}));
    EXPECT_EQ(written(), std::vector<std::string>{"sub"});  // nothing in the parent
    char failed[64];
    std::snprintf(failed, sizeof failed, kWriteOpenFormat, "");
    EXPECT_EQ(out_, host(extractLine("OUT.ASK", 16) + extractLine("_HID", 16) + extractLine("X", 16) + failed));
}

// A start past the end of the archive: the seek is taken, as on DOS, and
// only a read fails; a member of no bytes reads nothing and loads.
TEST_F(ArchiveWalk, AMemberPastTheEndFailsOnlyItsRead) {
    const std::string archive =
        testkit::rawArchive({{"EMPTY.TG2", 50, 0}, {"GONE.TG2", 50, 0}, {"", 51, 0}}, testkit::numberedUnits(1));
    box_.writeFile("T.FLK", archive);
    ASSERT_EQ(walk("T.FLK"), 0);
    std::size_t empty = out_.find(host("-->EMPTY.TG2\n")), gone = out_.find(host("-->GONE.TG2\n"));
    ASSERT_NE(empty, std::string::npos) << out_;
    ASSERT_NE(gone, std::string::npos) << out_;
    EXPECT_EQ(out_.substr(empty, gone - empty), host("-->EMPTY.TG2\n"));  // loaded, no message
    EXPECT_NE(out_.find(host("リードエラーが発生しました。"), gone), std::string::npos) << out_;

    ASSERT_EQ(extract(archive), -1);
    EXPECT_EQ(out_, host(extractLine("EMPTY.TG2", 0) + extractLine("GONE.TG2", 16) + kBodyReadError));
    EXPECT_EQ(box_.readFile("EMPTY.TG2"), "");
    EXPECT_FALSE(box_.exists("GONE.TG2"));
}

TEST_F(ArchiveWalk, ShowsPicturesAndSkipsOtherMembers) {
    box_.writeFile("T.FLK",
                   testkit::packArchive({{"readme.doc", "x"}, {"cg01.ask", "x"}, {"PIC.TG2", "x"}, {"X.TG2X", "x"}},
                                        Order::Little));
    ASSERT_EQ(walk("T.FLK"), 0);
    // The loaders' own messages come between the lines; "X.TG2X" is cut to
    // the extension ".TG2" and so is a picture.
    std::size_t at = 0;
    for (const auto& [format, name] : {std::pair{kMemberSkipFormat, "README.DOC"},
                                       {kMemberShowFormat, "CG01.ASK"},
                                       {kMemberShowFormat, "PIC.TG2"},
                                       {kMemberShowFormat, "X.TG2"}}) {
        char line[64];
        std::snprintf(line, sizeof line, format, name);
        at = out_.find(host(line), at);
        ASSERT_NE(at, std::string::npos) << line << " in " << out_;
    }
    EXPECT_EQ(palettePath, "X.RGB");
    EXPECT_TRUE(written().empty());  // nothing extracted
}

TEST_F(ArchiveWalk, SeeksAlsoForASkippedMember) {
    box_.writeFile("T.FLK", testkit::rawArchive({{"READ.ME", 0x8000, 0}, {"", 1, 0}}, testkit::numberedUnits(1)));
    EXPECT_EQ(walk("T.FLK"), -1);
    EXPECT_EQ(out_, host(kSeekError));
}

}  // namespace

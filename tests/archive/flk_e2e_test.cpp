// tevo on archives end to end: showing, -X into the current directory and
// onto drives of the drive table.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "decode/tg2.h"
#include "host/dos_files.h"
#include "messages.h"
#include "support/e2e.h"
#include "support/builders.h"

namespace {

using testkit::Member;
using testkit::Order;

// The program's Shift-JIS texts as the UTF-8 console shows them.
std::string utf8(const std::string& sjis) { return sjisToHost(sjis); }

// Fills one of the message formats that take a single string. The text stays Shift-JIS, so callers
// join the pieces first and pass the whole through utf8() before comparing. Anything past 511
// bytes would be cut off.
std::string formatted(const char* format, const char* text) {
    char line[512];
    std::snprintf(line, sizeof line, format, text);
    return line;
}

// The length expected here is the stored one, rounded up to whole 16-byte units, not the size of
// the data given to packArchive.
std::string extractLine(const std::string& path, unsigned long length) {
    char line[512];
    std::snprintf(line, sizeof line, kMemberExtractFormat, path.c_str(), length);
    return line;
}

// None of the sizes is a multiple of 16, so each member has to be filled up: 73 bytes become 80,
// 20 become 32 and 8 become 16. The names mix lower and upper case, while the tests expect
// capitals throughout.
const std::vector<Member> kBundle = {
    {"cg01.tg2", std::string(70, '\x11') + std::string(3, '\0')},
    {"PIC.ASK", "not really a picture"},
    {"read.me", std::string("line\r\n\x1A\xFF", 8)},
};

TEST(ArchiveRun, ExtractsIntoTheCurrentDirectory) {
    e2e::Sandbox box;
    box.writeFile("LITTLE.FLK", testkit::packArchive(kBundle, Order::Little));
    // 20000 is exactly 1250 units of 16, so this member needs no filling and is compared with the
    // bare string below.
    box.writeFile("big.flk", testkit::packArchive({{"OTHER.DAT", std::string(20000, 'o')}}, Order::Big));
    e2e::RunResult r = box.tevo({"--monitor=off", "-X", "*.flk"});
    EXPECT_EQ(r.exitCode, 0);
    // The whole output is compared, so any extra message fails the test. BIG.FLK has to come first
    // although LITTLE.FLK was written first.
    EXPECT_EQ(r.out, utf8(formatted(kNameLineFormat, "BIG.FLK") + extractLine("OTHER.DAT", 20000) +
                          formatted(kNameLineFormat, "LITTLE.FLK") + extractLine("CG01.TG2", 80) +
                          extractLine("PIC.ASK", 32) + extractLine("READ.ME", 16)));
    EXPECT_EQ(box.readFile("CG01.TG2"), testkit::filled(kBundle[0].data));
    EXPECT_EQ(box.readFile("PIC.ASK"), testkit::filled(kBundle[1].data));
    EXPECT_EQ(box.readFile("READ.ME"), testkit::filled(kBundle[2].data));
    EXPECT_EQ(box.readFile("OTHER.DAT"), std::string(20000, 'o'));
}

TEST(ArchiveRun, ExtractsOntoADriveOfTheDriveTable) {
    // The three spellings must act alike: lower case, a slash for the dash, and a directory after
    // the drive, which is dropped. Each pass gets a new sandbox, so files from an earlier pass
    // cannot satisfy the checks.
    for (const std::string prefix : {"-XB:", "-xb:\\OUT\\", "/XB:"}) {
        SCOPED_TRACE(prefix);
        e2e::Sandbox box;
        box.makeDirectory("disk");
        box.writeFile("T.FLK", testkit::packArchive(kBundle, Order::Little));
        e2e::RunResult r = box.tevo({"--monitor=off", "--drive=B:" + box.path("disk"), prefix, "t.flk"});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, utf8(formatted(kNameLineFormat, "T.FLK") + extractLine("B:CG01.TG2", 80) +
                              extractLine("B:PIC.ASK", 32) + extractLine("B:READ.ME", 16)));
        EXPECT_EQ(box.readFile("disk/CG01.TG2"), testkit::filled(kBundle[0].data));
        EXPECT_EQ(box.readFile("disk/READ.ME"), testkit::filled(kBundle[2].data));
        EXPECT_FALSE(box.exists("CG01.TG2"));
        EXPECT_FALSE(box.exists("disk/OUT"));
    }
}

TEST(ArchiveRun, GivesUpWhenTheDriveDoesNotExist) {
    e2e::Sandbox box;
    box.writeFile("T.FLK", testkit::packArchive(kBundle, Order::Little));
    // Naming the archive twice shows that the failure ends only one walk: each prints its archive
    // line and the failed create of the first member, and never reaches PIC.ASK.
    e2e::RunResult r = box.tevo({"--monitor=off", "-XQ:", "T.FLK", "T.FLK"});
    EXPECT_EQ(r.exitCode, 2);  // the walk ends; the run goes on with the next argument, and fails
    std::string once = formatted(kNameLineFormat, "T.FLK") + formatted(kWriteOpenFormat, "Q:CG01.TG2");
    EXPECT_EQ(r.out, utf8(once + once));
}

TEST(ArchiveRun, ShowsPictureMembersAndSkipsTheOthers) {
    e2e::Sandbox box;
    box.writeFile("T.FLK", testkit::packArchive(kBundle, Order::Big));
    e2e::RunResult r = box.tevo({"--monitor=off", "-R", "T.FLK"}, [] {
        e2e::RunOptions o;
        o.closeInput = true;
        return o;
    }());
    // The run counts as failed, yet the walk must still reach READ.ME after the refused picture.
    EXPECT_EQ(r.exitCode, 2);
    std::string out = r.out;
    std::size_t at = 0;
    // Each search starts where the previous line was found, which fixes the order but lets other
    // messages stand between. The assertion stops the test before a failed search could serve as a
    // start.
    for (const std::string& line : {formatted(kNameLineFormat, "T.FLK"), formatted(kMemberShowFormat, "CG01.TG2"),
                                    formatted(kMemberShowFormat, "PIC.ASK"), formatted(kMemberSkipFormat, "READ.ME")}) {
        at = out.find(utf8(line), at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << out;
    }
    // The TG2 member was drawn and wrote its palette file under the member's
    // base name; the ASK member was refused before any palette was written.
    EXPECT_EQ(box.readFile("CG01.RGB").size(), 48u);
    EXPECT_FALSE(box.exists("PIC.RGB"));
    EXPECT_FALSE(box.exists("CG01.TG2"));
}

TEST(ArchiveRun, ShowsAZeroLengthTg2MemberAsAnEmptyPicture) {
    e2e::Sandbox box;
    // Both little-endian counts are 2, giving length 0, so the big-endian counts are taken; they
    // are 0 and 0, so the member is empty either way.
    box.writeFile("T.FLK", testkit::rawArchive({{"EMPTY.TG2", 2, 0}, {"", 2, 0}}, testkit::numberedUnits(2)));
    e2e::RunOptions run;
    run.closeInput = true;
    e2e::RunResult r = box.tevo({"--monitor=off", "-C", "T.FLK"}, run);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, utf8(formatted(kNameLineFormat, "T.FLK") + formatted(kMemberShowFormat, "EMPTY.TG2")));
    std::string registers = box.paletteRegisters();
    ASSERT_EQ(registers.size(), 48u);
    // Colour k takes bytes 3k to 3k+2 in the order red, green, blue; the last, k = 15, ends at
    // byte 47.
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(registers[static_cast<std::size_t>(3 * k)], Tg2Palette[k].red);
        EXPECT_EQ(registers[static_cast<std::size_t>(3 * k + 1)], Tg2Palette[k].green);
        EXPECT_EQ(registers[static_cast<std::size_t>(3 * k + 2)], Tg2Palette[k].blue);
    }
    EXPECT_EQ(box.plane(0), std::string(32000, '\0'));  // cleared, nothing drawn
}

}  // namespace

namespace {

// A member stored as ".TG2" is a TG2 picture by its extension, and is
// shown; only the names of files written after it take the "_" mend (a
// leading "." would hide them): its -X copy, its .RGB, its PNG.
TEST(FlkMembers, AStoredExtensionDecidesEvenWhenTheFileNameIsMended) {
    e2e::Sandbox box;
    // The explicit length is needed because of the zero byte: without it the string would end
    // after two bytes.
    const std::string picture = std::string("\x12\x34\x00\x03", 4);
    box.writeFile("X.FLK", testkit::packArchive({{".TG2", picture}}, Order::Little));
    e2e::RunResult r = box.tevo({"--monitor=off", "-R", "--png=out", "x.flk"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("-->_TG2\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("...skip"), std::string::npos) << r.out;
    // The mended name has no dot left, so .RGB is added to all of it rather than replacing an
    // extension.
    EXPECT_EQ(box.readFile("_TG2.RGB").size(), 48u);
    EXPECT_TRUE(box.exists("out/X.FLK/_TG2.png"));
    // Same sandbox as before: showing wrote only the palette and the PNG, and this run adds the
    // 16-byte copy.
    r = box.tevo({"--monitor=off", "-X", "x.flk"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(box.readFile("_TG2"), testkit::filled(picture));
    r = box.tevo({"--list", "x.flk"});
    // The search is case-sensitive, so the capitals in the member's name cannot satisfy it.
    EXPECT_NE(r.out.find("tg2"), std::string::npos) << r.out;
}

}  // namespace

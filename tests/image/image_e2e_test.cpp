// tevo on disk images made by mtools and dosfstools and wrapped into each
// container: as drives, walked as folders, refused when written, and
// hostile ones.
#include "image/image_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <sys/stat.h>

namespace {

using image_test::Bytes;
using testkit::writeBytes;

struct Container {
    const char* name;
    const char* file;
    std::function<Bytes()> make;
    const char* suffix;  // after the path in --drive
};

Bytes twoDisks() {
    Bytes other = testkit::wrapD88(Bytes(1261568, 0));
    Bytes both = other;
    Bytes second = testkit::wrapD88(image_test::floppy());
    both.insert(both.end(), second.begin(), second.end());
    return both;
}

const Container kContainers[] = {
    {"raw", "GAME.HDM", [] { return image_test::floppy(); }, ""},
    {"d88", "GAME.D88", [] { return testkit::wrapD88(image_test::floppy()); }, ""},
    {"d88_160", "GAME.D98", [] { return testkit::wrapD88(image_test::floppy(), true); }, ""},
    {"d88_second", "TWO.D88", twoDisks, "@2"},
    {"fdi", "GAME.FDI", [] { return testkit::wrapFdi(image_test::floppy()); }, ""},
    {"nfd0", "GAME.NFD", [] { return testkit::wrapNfd0(image_test::floppy()); }, ""},
    {"nfd1", "R1.NFD", [] { return testkit::wrapNfd1(image_test::floppy(), 1); }, ""},
    {"hdi", "HARD.HDI", [] { return testkit::wrapHdi(image_test::hardDisk()); }, ""},
    {"nhd", "HARD.NHD", [] { return testkit::wrapNhd(image_test::hardDisk()); }, ""},
    {"raw_hd", "HARD.IMG", [] { return image_test::hardDisk(); }, ":raw"},
};

void PrintTo(const Container& c, std::ostream* os) { *os << c.name; }

// The planes and palette a run left.
std::string screenOf(const e2e::Sandbox& box) {
    return box.plane(0) + box.plane(1) + box.plane(2) + box.plane(3) + box.paletteRegisters();
}

class Containers : public testing::TestWithParam<Container> {
protected:
    void SetUp() override {
        ASSERT_FALSE(image_test::floppy().empty()) << "mtools made no floppy";
        ASSERT_FALSE(image_test::hardDisk().empty()) << "mkfs.fat made no hard disk";
        writeBytes(box.path(GetParam().file), GetParam().make());
        box.makeDirectory("host");
        box.makeDirectory("host/CG");
        for (const auto& f : image_test::content().files)
            box.writeFile("host/" + image_test::hostName(f.path), f.bytes);
    }
    std::string drive() const { return std::string("--drive=A:") + GetParam().file + GetParam().suffix; }
    e2e::Sandbox box;
};

// Every picture drawn from the image's drive equals the same file drawn
// from a host folder, plane for plane; subdirectories, the case-blind
// path and the Shift-JIS names (one with a second byte 5Ch) resolve.
TEST_P(Containers, PicturesFromTheDriveEqualThoseFromAHostFolder) {
    const std::pair<const char*, const char*> kPictures[] = {
        {"a:\\testcard.ask", "host/TESTCARD.ASK"},         {"A:/cg/Lines.ASK", "host/CG/LINES.ASK"},
        {"A:\\\xE7\xB5\xB5.ASK", "host/\xE7\xB5\xB5.ASK"}, {"A:\\CG\\\xE8\xA1\xA8.TG2", "host/CG/\xE8\xA1\xA8.TG2"},
        {"A:PORTRAIT.TG2", "host/PORTRAIT.TG2"},
    };
    for (auto [onImage, onHost] : kPictures) {
        auto fromImage = box.tevo({"--monitor=off", "-C", drive(), onImage});
        ASSERT_EQ(fromImage.exitCode, 0) << onImage << "\n" << fromImage.out << fromImage.err;
        std::string imageScreen = screenOf(box);
        auto fromHost = box.tevo({"--monitor=off", "-C", onHost});
        ASSERT_EQ(fromHost.exitCode, 0) << fromHost.err;
        EXPECT_TRUE(imageScreen == screenOf(box)) << onImage;
        EXPECT_EQ(e2e::nameLines(fromImage.out), e2e::nameLines(fromHost.out));
    }
    // Named as a file, the image is walked like a folder (the first disk, or
    // the first DOS partition; a raw hard disk only through --drive).
    if (std::string(GetParam().suffix).empty()) {
        auto walk = box.tevo({"--monitor=off", "--list", "--recursive", GetParam().file});
        EXPECT_EQ(walk.exitCode, 0) << walk.err;
        EXPECT_NE(walk.out.find("/CG/LINES.ASK\t0\t8747\task"), std::string::npos) << walk.out;
    }
    auto search = box.tevo({"--monitor=off", "-I", drive(), "A:*.ASK", "a:\\cg\\*.*"});
    EXPECT_EQ(search.exitCode, 0) << search.err;
    EXPECT_EQ(e2e::nameLines(search.out),
              (std::vector<std::string>{"TESTCARD.ASK", "\xE7\xB5\xB5.ASK", "LINES.ASK", "\xE8\xA1\xA8.TG2"}));
}

// -X from the image's archive into a host drive works; into the image it
// is refused as a write-protected disk refuses it, and the image is left
// as it was, to the byte and the modification time.
TEST_P(Containers, ExtractsFromTheImageAndRefusesToWriteOnIt) {
    box.makeDirectory("x");
    auto out = box.tevo({"--monitor=off", drive(), "--drive=B:x", "-XB:", "A:BUNDLE.FLK"});
    EXPECT_EQ(out.exitCode, 0) << out.out << out.err;
    EXPECT_EQ(box.readFile("x/EMBLEM.ASK"), box.readFile("host/BUNDLE.FLK").substr(512, 4496));

    const std::string image = box.path(GetParam().file);
    struct stat before {};
    ASSERT_EQ(stat(image.c_str(), &before), 0);
    const Bytes bytes = testkit::readBytes(image);
    auto refused = box.tevo({"--monitor=off", "--console=raw", drive(), "-XA:", "A:BUNDLE.FLK"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.out.find("\"A:EMBLEM.ASK\" ライトオープンエラー"),
              std::string::npos)
        << refused.out;                                          // the write-open message
    EXPECT_EQ(refused.out.find("BARS.ASK"), std::string::npos);  // the archive's walk ended
    struct stat after {};
    ASSERT_EQ(stat(image.c_str(), &after), 0);
    EXPECT_EQ(testkit::readBytes(image), bytes);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

INSTANTIATE_TEST_SUITE_P(Images, Containers, testing::ValuesIn(kContainers),
                         [](const testing::TestParamInfo<Container>& info) { return std::string(info.param.name); });

class ImageWalk : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(image_test::floppy().empty());
        box.makeDirectory("DISKS");
        writeBytes(box.path("DISKS/GAME.D88"), testkit::wrapD88(image_test::floppy()));
    }
    e2e::Sandbox box;
};

// An image named as a file argument is walked like a folder: its pictures
// and archives in sorted order, subdirectories with --recursive, PNGs
// mirroring the disk under out/GAME.D88/, each equal to the PNG of the
// same file from a host folder.
TEST_F(ImageWalk, ShowsEveryPictureInSortedOrderAndMirrorsTheDiskInPngs) {
    auto flat = box.tevo({"--monitor=off", "DISKS/game.d88"});
    EXPECT_EQ(flat.exitCode, 0) << flat.err;
    EXPECT_EQ(e2e::nameLines(flat.out),
              (std::vector<std::string>{"BUNDLE.FLK", "PORTRAIT.TG2", "TESTCARD.ASK", "\xE7\xB5\xB5.ASK"}));
    auto walk = box.tevo({"--monitor=off", "-C", "--png=out", "--recursive", "DISKS/*.*"});
    EXPECT_EQ(walk.exitCode, 0) << walk.err;
    EXPECT_EQ(e2e::nameLines(walk.out).size(), 6u);
    for (const char* png : {"BUNDLE.FLK/EMBLEM.ASK.png", "BUNDLE.FLK/NIGHT.TG2.png", "TESTCARD.ASK.png",
                            "\xE7\xB5\xB5.ASK.png", "CG/LINES.ASK.png", "CG/\xE8\xA1\xA8.TG2.png"})
        EXPECT_TRUE(box.exists(std::string("out/GAME.D88/") + png)) << png;

    box.makeDirectory("host");
    box.writeFile("host/LINES.ASK", image_test::content().picture("CG/LINES.ASK"));
    box.writeFile("host/TESTCARD.ASK", image_test::content().picture("TESTCARD.ASK"));
    auto host = box.tevo({"--monitor=off", "-C", "--png=hostout", "host"});
    EXPECT_EQ(host.exitCode, 0) << host.err;
    EXPECT_EQ(box.readFile("out/GAME.D88/CG/LINES.ASK.png"), box.readFile("hostout/LINES.ASK.png"));
    EXPECT_EQ(box.readFile("out/GAME.D88/TESTCARD.ASK.png"), box.readFile("hostout/TESTCARD.ASK.png"));
}

// --json: the image as "path", the path on the disk as "inside"; --list
// lists the disk's files and the members of its archives.
TEST_F(ImageWalk, ReportsTheImageAsPathAndThePathOnTheDiskAsInside) {
    auto json = box.tevo({"--monitor=off", "--json", "--recursive", "DISKS/GAME.D88"});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    std::vector<std::string> inside;
    for (std::size_t at = 0; at < json.out.size();) {
        std::size_t end = json.out.find('\n', at);
        auto line = nlohmann::json::parse(json.out.substr(at, end - at));
        EXPECT_EQ(line["path"], "DISKS/GAME.D88");
        inside.push_back(line["inside"]);
        at = end + 1;
    }
    EXPECT_EQ(inside, (std::vector<std::string>{"BUNDLE.FLK/EMBLEM.ASK", "BUNDLE.FLK/BARS.ASK", "BUNDLE.FLK/NIGHT.TG2",
                                                "BUNDLE.FLK", "PORTRAIT.TG2", "TESTCARD.ASK", "\xE7\xB5\xB5.ASK",
                                                "CG/LINES.ASK", "CG/\xE8\xA1\xA8.TG2"}));
    auto list = box.tevo({"--list", "DISKS/GAME.D88"});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_NE(list.out.find("BUNDLE.FLK/READ.ME\t5008\t272\tother\n"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("README.TXT\t0\t15\tother\n"), std::string::npos) << list.out;
}

// A D88 file of several disks is walked disk by disk, the N-th but the
// first as IMAGE@N; a disk that holds no volume is named and fails alone.
TEST_F(ImageWalk, WalksEveryDiskOfAD88File) {
    Bytes set = testkit::wrapD88(image_test::floppy());
    for (const Bytes& disk : {testkit::wrapD88(Bytes(1261568, 0)), testkit::wrapD88(image_test::floppy())})
        set.insert(set.end(), disk.begin(), disk.end());
    writeBytes(box.path("DISKS/SET.D88"), set);
    auto run = box.tevo({"--monitor=off", "-C", "--png=out", "--json", "DISKS/SET.D88"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("tevo: DISKS/SET.D88:@2: D88: no FAT volume"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("\"path\":\"DISKS/SET.D88\",\"inside\":\"@3/TESTCARD.ASK\""), std::string::npos) << run.out;
    EXPECT_EQ(box.readFile("out/SET.D88@3/TESTCARD.ASK.png"), box.readFile("out/SET.D88/TESTCARD.ASK.png"));
    EXPECT_FALSE(box.readFile("out/SET.D88/TESTCARD.ASK.png").empty());
}

// A file with an image extension that no container accepts is named in a
// note and counts as failed; other extensions stay silent.
TEST_F(ImageWalk, AnImageNoContainerAcceptsFails) {
    box.writeFile("DISKS/FAKE.HDM", std::string(1000, 'x'));
    box.writeFile("DISKS/NOTES.BIN", std::string(1261568, '\0'));
    auto run = box.tevo({"--monitor=off", "DISKS"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("FAKE.HDM: no disk-image container accepts it"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("NOTES.BIN"), std::string::npos);
    EXPECT_EQ(e2e::nameLines(run.out).size(), 4u);  // GAME.D88's pictures all the same
}

// IMAGE@N takes the N-th DOS partition of a hard disk; the first by
// default; a table without a DOS partition is named.
TEST(HardDiskPartitions, AtNTakesTheNthDosPartition) {
    e2e::Sandbox box;
    const Bytes first =
        testkit::makeHardDiskVolume(box.dir(), {{"FIRST.ASK", image_test::content().picture("TESTCARD.ASK")}}, 100);
    const Bytes second =
        testkit::makeHardDiskVolume(box.dir(), {{"SECOND.TG2", image_test::content().picture("PORTRAIT.TG2")}}, 120);
    ASSERT_FALSE(first.empty() || second.empty());
    Bytes disk = testkit::makeHardDisk(std::vector<Bytes>{first, second});
    testkit::writeBytes(box.path("HARD.HDI"), testkit::wrapHdi(disk));
    auto byDefault = box.tevo({"--monitor=off", "--drive=A:HARD.HDI", "A:*.*"});
    EXPECT_EQ(e2e::nameLines(byDefault.out), std::vector<std::string>{"FIRST.ASK"}) << byDefault.err;
    auto two = box.tevo({"--monitor=off", "--drive=A:HARD.HDI@2", "A:*.*"});
    EXPECT_EQ(e2e::nameLines(two.out), std::vector<std::string>{"SECOND.TG2"}) << two.err;
    auto three = box.tevo({"--monitor=off", "--drive=A:HARD.HDI@3", "A:*.*"});
    EXPECT_EQ(three.exitCode, 1);
    EXPECT_NE(three.err.find("HDI: the disk has 2 DOS partitions, not 3"), std::string::npos) << three.err;

    for (std::size_t entry : {512u, 544u}) disk[entry + 1] = 0x44;  // FreeBSD
    testkit::writeBytes(box.path("HARD.HDI"), testkit::wrapHdi(disk));
    auto none = box.tevo({"--monitor=off", "--drive=A:HARD.HDI", "A:*.*"});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_NE(none.err.find("HDI: it has no DOS partition"), std::string::npos) << none.err;
}

}  // namespace

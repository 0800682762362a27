// tevo-pack image-put: a file replaced or added on a FAT image in every
// container, the container's layout and every other byte kept, and the
// refusals leaving the image as it was.
#include "image/image_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

namespace {

using image_test::Bytes;

struct Wrapping {
    const char* name;
    const char* file;
    std::function<Bytes(const Bytes&)> wrap;  // the raw volume's disk into the container
    bool hardDisk = false;
    const char* suffix = "";
};

Bytes secondOfTwo(const Bytes& raw) {
    Bytes both = testkit::wrapD88(Bytes(1261568, 0));
    Bytes second = testkit::wrapD88(raw);
    both.insert(both.end(), second.begin(), second.end());
    return both;
}

const Wrapping kWrappings[] = {
    {"raw", "GAME.HDM", [](const Bytes& r) { return r; }},
    {"d88", "GAME.D88", [](const Bytes& r) { return testkit::wrapD88(r); }},
    {"d88_second", "TWO.D88", secondOfTwo, false, "@2"},
    {"fdi", "GAME.FDI", [](const Bytes& r) { return testkit::wrapFdi(r); }},
    {"nfd0", "GAME.NFD", [](const Bytes& r) { return testkit::wrapNfd0(r); }},
    {"nfd1", "R1.NFD", [](const Bytes& r) { return testkit::wrapNfd1(r, 1); }},
    {"hdi", "HARD.HDI", [](const Bytes& r) { return testkit::wrapHdi(r); }, true},
    {"nhd", "HARD.NHD", [](const Bytes& r) { return testkit::wrapNhd(r); }, true},
};

void PrintTo(const Wrapping& w, std::ostream* os) { *os << w.name; }

class ImagePut : public testing::TestWithParam<Wrapping> {
protected:
    void SetUp() override { ASSERT_FALSE(disk().empty()); }
    const Bytes& disk() const { return GetParam().hardDisk ? image_test::hardDisk() : image_test::floppy(); }
    e2e::RunResult put(const std::string& image, const std::string& file, const std::string& as) {
        e2e::RunOptions options;
        options.env = {{"SOURCE_DATE_EPOCH", "946684800"}};
        return box.run("tevo-pack", {"image-put", image, file, "--as=" + as}, options);
    }
    e2e::Sandbox box;
};

// The same puts on the bare disk and on the container give the same disk
// inside: the container's headers and tables are kept, and nothing but
// the volume's changed sectors differs. The bare disk is then checked by
// the tools that made it.
TEST_P(ImagePut, ChangesOnlyTheVolumeAndKeepsTheContainersLayout) {
    const Wrapping& w = GetParam();
    testkit::writeBytes(box.path("bare.img"), disk());
    const std::string image = std::string(w.file) + w.suffix;
    testkit::writeBytes(box.path(w.file), w.wrap(disk()));
    box.writeFile("NEW.FLK", image_test::content().picture("TESTCARD.ASK"));
    box.writeFile("CG01.ASK", std::string(70000, '\x5A'));  // more clusters than one, in a subdirectory
    const std::string bareName = w.hardDisk ? "bare.img:raw" : "bare.img";
    for (const std::string& name : {image, bareName}) {
        const std::string file = name.substr(0, name.find_first_of("@:"));
        auto replaced = put(name, "NEW.FLK", "bundle.flk");
        EXPECT_EQ(replaced.exitCode, 0) << replaced.err;
        EXPECT_EQ(replaced.out, file + ": replaced bundle.flk\n");
        auto added = put(name, "CG01.ASK", "CG\\CG01.ASK");
        EXPECT_EQ(added.exitCode, 0) << added.err;
        EXPECT_EQ(added.out, file + ": added CG\\CG01.ASK\n");
    }
    EXPECT_TRUE(testkit::readBytes(box.path(w.file)) == w.wrap(testkit::readBytes(box.path("bare.img"))));

    // The tools read the bare disk back: the files, and a sound FAT.
    const std::string bare = box.path("bare.img");
    std::string volume = bare;
    if (w.hardDisk) {
        Bytes b = testkit::readBytes(bare);
        testkit::writeBytes(box.path("part.img"), Bytes(b.begin() + 8 * 17 * 512, b.end()));
        volume = box.path("part.img");
    }
    testkit::Options mtype;
    mtype.argv = {"mtype", "-i", volume, "::CG/CG01.ASK"};
    EXPECT_EQ(testkit::run(mtype).out, box.readFile("CG01.ASK"));
    testkit::Options fsck;
    fsck.argv = {"fsck.fat", "-n", volume};
    // (It takes the Japanese name with a second byte 5Ch for a bad one.)
    auto checked = testkit::run(fsck);
    for (const char* fault : {"chain", "shared", "differ", "Reclaim", "lost", "Free cluster", "Orphan"})
        EXPECT_EQ(checked.out.find(fault), std::string::npos) << checked.out;

    // And tevo shows the new picture from the image.
    auto shown = box.tevo({"--monitor=off", "-I", "--drive=A:" + image, "A:BUNDLE.FLK"});
    EXPECT_EQ(shown.exitCode, 2);  // an ASK where an archive is expected
    auto list = box.tevo({"--list", "--drive=A:" + image, "A:\\CG\\*.*"});
    EXPECT_NE(list.out.find("CG01.ASK\t0\t70000\task"), std::string::npos) << list.out << list.err;
}

INSTANTIATE_TEST_SUITE_P(Images, ImagePut, testing::ValuesIn(kWrappings),
                         [](const testing::TestParamInfo<Wrapping>& info) { return std::string(info.param.name); });

// Everything is checked before anything is written: the image keeps its
// bytes and its modification time.
TEST(ImagePutRefusals, LeaveTheImageAsItWas) {
    ASSERT_FALSE(image_test::floppy().empty());
    e2e::Sandbox box;
    Bytes damaged = image_test::floppy();
    const std::size_t testcard = image_test::findEntry(damaged, image_test::kRoot, 192 * 32, "TESTCARDASK");
    damaged[testcard + 0x1E] = 0x10;  // larger than its chain
    box.writeFile("BIG.BIN", std::string(1300 * 1024, 'x'));
    box.writeFile("SMALL.ASK", "tiny");
    const struct {
        const char* file;
        const char* as;
        const char* error;
        bool damagedDisk;
    } kRefusals[] = {
        {"BIG.BIN", "BIG.BIN", "not enough room on the disk: the file needs 1331200 bytes", false},
        {"SMALL.ASK", "NOPE\\X.ASK", "the disk has no directory NOPE", false},
        {"SMALL.ASK", "NAMETOOLONG.ASK", "a name is 1 to 8 characters", false},
        {"SMALL.ASK", "A B.ASK", "a name holds no blank", false},
        {"SMALL.ASK", "CG", "CG is a directory on the disk", false},
        {"SMALL.ASK", "NEW.ASK", "the disk is damaged (TESTCARD.ASK: it claims", true},
    };
    for (const auto& r : kRefusals) {
        testkit::writeBytes(box.path("GAME.D88"), testkit::wrapD88(r.damagedDisk ? damaged : image_test::floppy()));
        struct stat before {};
        ASSERT_EQ(stat(box.path("GAME.D88").c_str(), &before), 0);
        const Bytes bytes = testkit::readBytes(box.path("GAME.D88"));
        auto run = box.run("tevo-pack", {"image-put", "GAME.D88", r.file, std::string("--as=") + r.as});
        EXPECT_EQ(run.exitCode, 1) << r.as;
        EXPECT_NE(run.err.find(r.error), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("the image is unchanged"), std::string::npos) << run.err;
        struct stat after {};
        ASSERT_EQ(stat(box.path("GAME.D88").c_str(), &after), 0);
        EXPECT_TRUE(testkit::readBytes(box.path("GAME.D88")) == bytes) << r.as;
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << r.as;
    }
}

}  // namespace

// The host-file service on a real directory, with unnamed temporary files
// and without them (as on a file system that has none).
#include "host/host_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/e2e.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;

// Runs each case with both kinds of temporary file.
class HostFileTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { hostFileForceNamedTemporaries(GetParam()); }
    void TearDown() override {
        hostFileForceNamedTemporaries(false);
        hostFileSetNoClobber(false);
    }
    std::string path(const std::string& name) const { return box.path(name); }
    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(box.dir())) out.insert(e.path().filename().string());
        return out;
    }
    int writeWhole(const std::string& name, const std::string& bytes, HostFileOptions options = {}) const {
        return hostFileWriteWhole(path(name), bytes.data(), bytes.size(), options);
    }
    mode_t modeOf(const std::string& name) const {
        struct stat st {};
        lstat(path(name).c_str(), &st);
        return st.st_mode & 07777;
    }
    e2e::Sandbox box;
};

TEST_P(HostFileTest, NeverWritesThroughALinkAtTheTarget) {
    box.writeFile("victim", "keep me");
    fs::create_symlink(path("victim"), path("F"));
    fs::create_symlink(path("nowhere"), path("G"));  // a link to nothing: not created through it
    for (const char* name : {"F", "G"}) {
        ASSERT_EQ(writeWhole(name, "picture"), 0) << name;
        EXPECT_FALSE(fs::is_symlink(path(name))) << name;
        EXPECT_EQ(box.readFile(name), "picture") << name;
    }
    EXPECT_EQ(box.readFile("victim"), "keep me");
    EXPECT_FALSE(fs::exists(path("nowhere")));
}

TEST_P(HostFileTest, ReplacedFileKeepsItsModeNewFileTakesTheUmask) {
    for (mode_t mode : {0600, 0640, 0755}) {
        box.writeFile("old", "old");
        chmod(path("old").c_str(), mode);
        ASSERT_EQ(writeWhole("old", "new"), 0);
        EXPECT_EQ(modeOf("old"), mode);
        EXPECT_EQ(box.readFile("old"), "new");
    }
    mode_t mask = umask(0);
    umask(mask);
    ASSERT_EQ(writeWhole("fresh", "new"), 0);
    EXPECT_EQ(modeOf("fresh"), 0666 & ~mask);
}

TEST_P(HostFileTest, NothingNamedStaysButTheCommittedFile) {
    std::set<std::string> before = names();
    HostFile* f = hostFileCreate(path("A.RGB"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(hostFileWrite(f, "x", 1), 0);
    if (GetParam()) {
        EXPECT_EQ(names().size(), before.size() + 1);  // a hidden name while it is written ...
        hostFileRemoveTemporaries();                   // ... that a signal handler removes
    }
    EXPECT_EQ(names(), before);
    hostFileAbandon(f);
    EXPECT_EQ(names(), before);

    // A commit that cannot put the file in place leaves nothing either.
    f = hostFileCreate(path("B.RGB"));
    ASSERT_NE(f, nullptr);
    fs::create_directory(path("B.RGB"));
    EXPECT_EQ(hostFileCommit(f), -1);
    EXPECT_EQ(errno, EISDIR);
    fs::remove(path("B.RGB"));
    EXPECT_EQ(names(), before);

    // Names of the longest length: the temporary one is never longer.
    std::string longest(255 - 4, 'n');
    ASSERT_EQ(writeWhole(longest + ".png", "png"), 0) << std::strerror(errno);
    EXPECT_EQ(box.readFile(longest + ".png"), "png");
    ASSERT_EQ(writeWhole(longest + ".png", "again"), 0) << std::strerror(errno);
    before.insert(longest + ".png");
    EXPECT_EQ(names(), before);
}

TEST_P(HostFileTest, RefusesAFileTheRunUsesAndADirectory) {
    box.writeFile("machine.vm", "machine");
    int fd = open(path("machine.vm").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    hostFileNoteInUse(fd);
    fs::create_hard_link(path("machine.vm"), path("OTHER.VM"));
    fs::create_symlink(path("machine.vm"), path("LINK.VM"));
    for (const char* name : {"machine.vm", "OTHER.VM"}) {
        EXPECT_EQ(writeWhole(name, "member"), -1) << name;
        EXPECT_EQ(errno, EBUSY) << name;
    }
    EXPECT_EQ(writeWhole("LINK.VM", "member"), 0);  // the link is replaced, not followed
    EXPECT_EQ(box.readFile("machine.vm"), "machine");
    hostFileForgetInUse(fd);
    close(fd);
    EXPECT_EQ(writeWhole("OTHER.VM", "member"), 0);
    EXPECT_EQ(box.readFile("machine.vm"), "machine");

    box.makeDirectory("DIR.RGB");
    EXPECT_EQ(writeWhole("DIR.RGB", "x"), -1);
    EXPECT_EQ(errno, EISDIR);
}

TEST_P(HostFileTest, NoClobberKeepsOnlyWhatWasThereBefore) {
    box.writeFile("before", "before");
    HostFileOptions keep;
    keep.noClobber = true;
    EXPECT_EQ(writeWhole("before", "new", keep), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(box.readFile("before"), "before");
    // A file of this process's own may be written again.
    ASSERT_EQ(writeWhole("mine", "one", keep), 0);
    EXPECT_EQ(writeWhole("mine", "two", keep), 0);
    EXPECT_EQ(box.readFile("mine"), "two");
    hostFileSetNoClobber(true);
    EXPECT_EQ(writeWhole("before", "new"), -1);
    EXPECT_EQ(box.readFile("before"), "before");
}

INSTANTIATE_TEST_SUITE_P(Temporaries, HostFileTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Named" : "Unnamed"; });

// A directory the user cannot write holding a file the user can: the file
// is written in place. Run as another user when we are root (root writes
// every directory).
TEST(HostFileInPlace, WritesAWritableFileInADirectoryThatTakesNone) {
    e2e::Sandbox box;
    const std::string dir = box.path("ro");
    fs::create_directory(dir);
    chmod(box.dir().c_str(), 0711);  // the other user reaches ro/
    const uid_t user = geteuid() == 0 ? 65534 : geteuid();
    for (const char* name : {"MINE.RGB", "SHORT.RGB"}) {
        std::string p = dir + "/" + name;
        box.writeFile(std::string("ro/") + name, "an older and longer file");
        ASSERT_EQ(chown(p.c_str(), user, user), 0);
    }
    box.writeFile("ro/THEIRS.RGB", "not yours");
    chmod((dir + "/THEIRS.RGB").c_str(), 0666);
    ASSERT_EQ(chown(dir.c_str(), user, user), 0);
    chmod(dir.c_str(), 0555);

    testkit::Options asUser;
    if (geteuid() == 0) asUser.user = user;
    testkit::Result r = testkit::runBody(
        [&] {
            int failures = 0;
            if (hostFileWriteWhole(dir + "/MINE.RGB", "new", 3) != 0) failures |= 1;
            HostFile* f = hostFileCreate(dir + "/SHORT.RGB");
            if (!f || hostFileWrite(f, "abc", 3) != 0) failures |= 2;
            if (f) hostFileAbandon(f);  // nothing reached the file
            // Another user's file (root's, when we ran as root) is not
            // written. Run as ourselves, THEIRS.RGB is our own file: there
            // is no other user's file to try.
            const bool theirsIsAnotherUsers = getuid() == 0 || user == 65534;
            if (theirsIsAnotherUsers && (hostFileWriteWhole(dir + "/THEIRS.RGB", "x", 1) == 0 || errno != EACCES))
                failures |= 4;
            if (hostFileWriteWhole(dir + "/NEW.RGB", "x", 1) == 0 || errno != EACCES) failures |= 8;
            return failures;
        },
        asUser);
    chmod(dir.c_str(), 0755);
    ASSERT_LT(r.exitCode, 128) << "ended by a signal";
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(box.readFile("ro/MINE.RGB"), "new");
    EXPECT_EQ(box.readFile("ro/SHORT.RGB"), "an older and longer file");
    EXPECT_EQ(box.readFile("ro/THEIRS.RGB"), "not yours");
    EXPECT_FALSE(box.exists("ro/NEW.RGB"));
}

}  // namespace

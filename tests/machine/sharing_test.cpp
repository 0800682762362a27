// Programs that share a machine, a folder or /tmp at the same moment:
// nothing is lost, and where one must wait it is told so clearly.
#include "support/builders.h"
#include "support/e2e.h"
#include "support/hostile.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testkit::contains;
using testkit::kTg2;

std::vector<std::string> pictureNames(int n) {
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) {
        std::string name = "P";
        name.append(std::to_string(100 + i)).append(".TG2");
        names.push_back(name);
    }
    return names;
}

// While one tevo holds the machine (waiting for a key), others started at
// once are refused, each with the message, touching nothing; once it has
// ended, tevos started together all run, one after another.
TEST(Sharing, SeveralTevosOnOneMachineAtOnce) {
    e2e::Sandbox box;
    box.writeFile("A.TG2", kTg2);
    box.writeFile("B.TG2", kTg2);
    e2e::RunOptions waiting;
    waiting.keepInputOpen = true;
    testkit::Process holder(box.command("tevo", {"--monitor=off", "-K", "A.TG2"}, waiting));
    ASSERT_NE(holder.readUntil("\"A.TG2\"").find("\"A.TG2\""), std::string::npos);
    const std::string machine = box.machine();
    std::vector<std::unique_ptr<testkit::Process>> others;
    for (int i = 0; i < 5; ++i) {
        testkit::Options o = box.command("tevo", {"--monitor=off", "-R", "B.TG2"});
        o.nullInput = true;
        others.push_back(std::make_unique<testkit::Process>(o));
    }
    for (auto& other : others) {
        testkit::Result r = other->finish();
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(contains(r.err, "another tevo is running")) << r.err;
    }
    EXPECT_FALSE(box.exists("B.RGB"));
    EXPECT_EQ(box.machine(), machine);
    ASSERT_TRUE(holder.write(" "));
    EXPECT_EQ(holder.wait(), 0);

    others.clear();
    for (int i = 0; i < 5; ++i) {
        testkit::Options o = box.command("tevo", {"--monitor=off", "--png=out" + std::to_string(i), "B.TG2"});
        o.nullInput = true;
        others.push_back(std::make_unique<testkit::Process>(o));
    }
    for (int i = 0; i < 5; ++i) {
        testkit::Result r = others[static_cast<std::size_t>(i)]->finish();
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(box.exists("out" + std::to_string(i) + "/B.TG2.png")) << i;
    }
}

// tevo writing PNGs and palette files, the monitor taking snapshots of the
// same machine, and tevo-pack building and taking apart archives in the
// same folder, all at once: every file each of them wrote is whole, and no
// temporary is left.
TEST(Sharing, TevoBesideTheMonitorAndTevoPack) {
    e2e::Sandbox box;
    const std::vector<std::string> names = pictureNames(60);
    std::vector<std::string> args = {"--monitor=off", "-R", "--png=out"};
    for (const std::string& name : names) {
        box.writeFile(name, kTg2);
        args.push_back(name);
    }
    ASSERT_EQ(box.tevo({"-C"}).exitCode, 0);
    testkit::Options o = box.command("tevo", args);
    o.nullInput = true;
    testkit::Process tevo(o);
    box.makeDirectory("apart");
    int snapshots = 0, archives = 0;
    while (tevo.poll() < 0 || snapshots < 3) {
        const std::string snap = "snap" + std::to_string(snapshots % 3) + ".png";
        EXPECT_EQ(box.run("tevo-monitor", {"--snapshot=" + snap}).exitCode, 0);
        ++snapshots;
        EXPECT_EQ(box.run("tevo-pack", {"create", "ALL.FLK", names[0], names[1], names[2]}).exitCode, 0);
        EXPECT_EQ(box.run("tevo-pack", {"extract", "ALL.FLK", "apart"}).exitCode, 0);
        ++archives;
        if (snapshots > 200) break;
    }
    EXPECT_EQ(tevo.wait(), 0);
    for (const std::string& name : names) {
        EXPECT_EQ(box.readFile(name.substr(0, name.size() - 4) + ".RGB").size(), 48u) << name;
        EXPECT_TRUE(box.exists("out/" + name + ".png")) << name;
    }
    EXPECT_EQ(box.run("tevo-pack", {"list", "ALL.FLK"}).exitCode, 0);
    EXPECT_EQ(box.readFile("apart/" + names[0]), testkit::filled(kTg2));  // with its fill bytes
    for (const std::string& dir : {box.dir(), box.path("out"), box.path("apart")}) {
        for (const auto& e : fs::directory_iterator(dir)) EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
    }
    EXPECT_GE(archives, 1);
}

// Two users on one /tmp (the default place without TEVO_MACHINE and
// XDG_RUNTIME_DIR): each gets a machine folder of their own, both run at
// the same moment, and a folder that one user made in the other's name is
// refused, not used.
TEST(Sharing, TwoUsersShareTmp) {
    if (geteuid() != 0) GTEST_SKIP() << "two users need root to start them";
    e2e::Sandbox box;
    const std::string tmp = box.path("tmp");
    fs::create_directory(tmp);
    chmod(box.dir().c_str(), 0755);
    chmod(tmp.c_str(), 01777);  // as /tmp
    box.writeFile("A.TG2", kTg2);
    chmod(box.path("A.TG2").c_str(), 0644);
    auto as = [&](uid_t user, const std::vector<std::string>& args) {
        testkit::Options o = box.command("tevo", args);
        const std::string id = std::to_string(user);
        o.argv.insert(o.argv.begin(), {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"});
        o.env.emplace_back("TEVO_MACHINE", std::nullopt);
        o.env.emplace_back("XDG_RUNTIME_DIR", std::nullopt);
        o.env.emplace_back("TMPDIR", tmp);
        o.keepInputOpen = true;
        return o;
    };
    testkit::Process first(as(65534, {"--monitor=off", "-K", "A.TG2"}));
    testkit::Process second(as(65533, {"--monitor=off", "-K", "A.TG2"}));
    EXPECT_NE(first.readUntil("\"A.TG2\"").find("\"A.TG2\""), std::string::npos);
    EXPECT_NE(second.readUntil("\"A.TG2\"").find("\"A.TG2\""), std::string::npos);
    ASSERT_TRUE(first.write(" "));
    ASSERT_TRUE(second.write(" "));
    EXPECT_EQ(first.wait(), 0);
    EXPECT_EQ(second.wait(), 0);
    for (uid_t user : {65534u, 65533u}) {
        const std::string dir = tmp + "/tevo-" + std::to_string(user);
        struct stat st {};
        ASSERT_EQ(lstat(dir.c_str(), &st), 0) << dir;
        EXPECT_EQ(st.st_uid, user);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        ASSERT_EQ(lstat((dir + "/pc98.vm").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, user);
    }

    // One user's folder made by the other first: refused, left as it was.
    fs::remove_all(tmp + "/tevo-65534");
    ASSERT_EQ(mkdir((tmp + "/tevo-65534").c_str(), 0700), 0);
    ASSERT_EQ(chown((tmp + "/tevo-65534").c_str(), 65533, 65533), 0);
    testkit::Options o = as(65534, {"--monitor=off", "A.TG2"});
    o.keepInputOpen = false;
    o.nullInput = true;
    testkit::Result r = testkit::run(o);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.err, "cannot use the machine directory " + tmp + "/tevo-65534")) << r.err;
    EXPECT_TRUE(fs::is_empty(tmp + "/tevo-65534"));
}

}  // namespace

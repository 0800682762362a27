// Every file tevo, magdsave and tevo-monitor write: never through a planted
// link, never over a file the run uses, never a temporary left behind (not
// even after SIGKILL), a replaced file's mode kept, and a writable file in a
// directory that takes no new file written in place.
#include <filesystem>
#include <random>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/hostile.h"
#include "support/process.h"
#include "support/builders.h"

namespace fs = std::filesystem;
using testkit::contains;

namespace {

using testkit::kTg2;

// The hidden names in dir, as one text ("" when there are none).
std::string hiddenFiles(const std::string& dir) {
    std::string hidden;
    for (const std::string& name : testkit::listDirectory(dir))
        if (name[0] == '.') hidden += name + " ";
    return hidden;
}
bool hasHiddenFiles(const std::string& dir) { return !hiddenFiles(dir).empty(); }

mode_t modeOf(const std::string& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// Runs build/bin/<program> in dir as user (when not -1), with its output on
// pipes; with killAfterUs >= 0 the child gets signal after that long.
e2e::RunResult spawn(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                     const std::string& machine, uid_t user = static_cast<uid_t>(-1), int killAfterUs = -1,
                     int signal = SIGKILL) {
    testkit::Options o;
    o.argv = {e2e::binPath(program)};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.nullInput = true;
    o.env = e2e::childEnvironment(machine);
    o.workingDirectory = dir;
    o.user = user;
    if (killAfterUs >= 0) {
        o.signal = signal;
        o.signalAfterUs = killAfterUs;
    }
    return testkit::run(o);
}

}  // namespace

// A link planted where an output goes (or, for the monitor, where its old
// partial file went) is replaced, never written through.
TEST(WrittenFiles, NoOutputFollowsAPlantedLink) {
    struct Case {
        std::string program;
        std::vector<std::string> args;
        std::vector<std::string> links;  // the output first
    };
    const std::vector<Case> cases = {
        {"tevo", {"-R", "a.tg2"}, {"A.RGB"}},
        {"tevo", {"-X", "x.flk"}, {"M.TG2"}},
        {"tevo", {"--png=out", "a.tg2"}, {"out/A.TG2.png"}},
        {"tevo", {"-M", "a.tg2"}, {"A.MAG"}},
        {"tevo-monitor", {"--snapshot=S.png"}, {"S.png", "S.png.part"}},
    };
    for (const Case& c : cases) {
        e2e::Sandbox box;
        box.writeFile("A.TG2", kTg2);
        box.writeFile("X.FLK", testkit::packArchive({{"M.TG2", kTg2}}, testkit::Order::Little));
        box.makeDirectory("out");
        ASSERT_EQ(box.tevo({"-C"}).exitCode, 0);  // the monitor needs a machine
        for (std::size_t i = 0; i < c.links.size(); ++i) {
            box.writeFile("victim" + std::to_string(i), "keep me");
            fs::create_symlink(box.path("victim" + std::to_string(i)), box.path(c.links[i]));
        }
        e2e::RunResult r = box.run(c.program, c.args);
        EXPECT_EQ(r.exitCode, 0) << c.args[0] << r.err;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(box.path(c.links[0])))) << c.args[0];
        EXPECT_FALSE(box.readFile(c.links[0]).empty()) << c.args[0];
        for (std::size_t i = 0; i < c.links.size(); ++i)
            EXPECT_EQ(box.readFile("victim" + std::to_string(i)), "keep me") << c.args[0] << " " << c.links[i];
        EXPECT_FALSE(hasHiddenFiles(box.dir())) << c.args[0];
    }
}

TEST(WrittenFiles, AReplacedOutputKeepsItsMode) {
    for (const auto& [args, output] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"-R", "a.tg2"}, "A.RGB"}, {{"-X", "x.flk"}, "M.TG2"}, {{"--png=.", "a.tg2"}, "A.TG2.png"}}) {
        e2e::Sandbox box;
        box.writeFile("A.TG2", kTg2);
        box.writeFile("X.FLK", testkit::packArchive({{"M.TG2", kTg2}}, testkit::Order::Little));
        box.writeFile(output, "old");
        chmod(box.path(output).c_str(), 0600);
        EXPECT_EQ(box.tevo(args).exitCode, 0) << output;
        EXPECT_NE(box.readFile(output), "old") << output;
        EXPECT_EQ(modeOf(box.path(output)), 0600u) << output;
    }
}

// The longest base name whose PNG name (NAME.TG2.png) the file system still takes.
TEST(WrittenFiles, PngOfALongBaseName) {
    e2e::Sandbox box;
    const std::string base(247, 'L');
    box.writeFile(base + ".TG2", kTg2);
    e2e::RunResult r = box.tevo({"-R", "--png=.", base + ".tg2"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(box.exists(base + ".TG2.png")) << r.err;
    EXPECT_TRUE(box.exists(base + ".RGB"));
}

// Killed at random moments while extracting or writing PNGs: no name stays
// behind but whole outputs. SIGKILL where every output is new (there is no
// linking an unnamed file over an existing name: a replacement is linked
// under a hidden name and renamed over the old file, which a SIGKILL between
// the two would leave); SIGTERM where every output replaces an older one.
TEST(WrittenFiles, KillsLeaveNothingNamed) {
    e2e::Sandbox box;
    std::vector<testkit::Member> members;
    for (char c = 'A'; c < 'A' + 31; ++c)
        members.push_back({std::string(1, c) + ".BIN", std::string(512 * 1024 - 16, 'm')});
    box.writeFile("BIG.FLK", testkit::packArchive(members, testkit::Order::Little));
    members.clear();
    const std::string fullTg2 = std::string("\x00\x00\x00\x00", 4) + std::string(64000, '\x5a');
    for (char c = 'A'; c < 'A' + 31; ++c) members.push_back({std::string(1, c) + ".TG2", fullTg2});
    box.writeFile("PICS.FLK", testkit::packArchive(members, testkit::Order::Little));
    box.makeDirectory("again");
    std::mt19937 random(12345);
    int run = 0;
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"-X", "../big.flk"}, {"--png=png", "-R", "../pics.flk"}}) {
        for (int kill = 0; kill < 15; ++kill) {
            const int afterUs = static_cast<int>(random() % 200000);
            for (int signal : {SIGKILL, SIGTERM}) {
                const std::string dir = signal == SIGKILL ? "new" + std::to_string(run++) : "again";
                box.makeDirectory(dir);
                spawn("tevo", args, box.path(dir), box.machineFile(), static_cast<uid_t>(-1), afterUs, signal);
                for (const std::string& d : {dir, dir + "/png"}) {
                    if (fs::exists(box.path(d))) {
                        ASSERT_EQ(hiddenFiles(box.path(d)), "")
                            << args[0] << " after " << afterUs << " us, signal " << signal;
                    }
                }
            }
        }
    }
}

// A member named like the machine file or like its own archive is refused
// as its file could not be created; the machine and the archive stay.
TEST(WrittenFiles, ExtractionNeverReplacesAFileTheRunUses) {
    e2e::Sandbox box;
    ASSERT_EQ(box.tevo({"-C"}).exitCode, 0);
    const std::string machineBefore = box.machine();
    const std::string own = testkit::packArchive({{"OWN.FLK", kTg2}, {"B.TG2", kTg2}}, testkit::Order::Little);
    box.writeFile("OWN.FLK", own);
    box.writeFile("VM.FLK", testkit::packArchive({{"MACHINE.VM", "x"}, {"C.TG2", kTg2}}, testkit::Order::Little));
    box.writeFile("D.TG2", kTg2);
    e2e::RunResult r = box.tevo({"-X", "own.flk", "vm.flk", "d.tg2"});
    EXPECT_EQ(r.exitCode, 2) << r.err;  // the two members failed
    EXPECT_TRUE(contains(r.out, "\"OWN.FLK\" ライトオープンエラーです。\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "\"MACHINE.VM\" ライトオープンエラーです。\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "\"D.TG2\"\n")) << r.out;  // the run goes on
    EXPECT_EQ(box.readFile("OWN.FLK"), own);
    EXPECT_EQ(box.machine().size(), machineBefore.size());
    EXPECT_EQ(box.machine().substr(128048, 16), machineBefore.substr(128048, 16));  // magic, version, size
    EXPECT_EQ(box.tevo({"d.tg2"}).exitCode, 0);                                     // the machine is still one
}

// As a plain "wb" would: a writable file of one's own in a directory one
// cannot write is written in place (run as another user when root).
TEST(WrittenFiles, WritableFileInAnUnwritableDirectory) {
    e2e::Sandbox box;
    const uid_t user = geteuid() == 0 ? 65534 : geteuid();
    chmod(box.dir().c_str(), 0711);
    const std::string home = box.path("home"), ro = box.path("ro");
    fs::create_directory(home);
    fs::create_directory(ro);
    box.writeFile("ro/A.TG2", kTg2);
    box.writeFile("ro/X.FLK", testkit::packArchive({{"M.TG2", kTg2}}, testkit::Order::Little));
    box.writeFile("ro/A.RGB", "an older palette file, longer than 48 bytes ............");
    box.writeFile("ro/M.TG2", "old member");
    for (const std::string& p : {home, ro, ro + "/A.RGB", ro + "/M.TG2"}) ASSERT_EQ(chown(p.c_str(), user, user), 0);
    chmod(ro.c_str(), 0555);
    e2e::RunResult r = spawn("tevo", {"-R", "a.tg2"}, ro, home + "/machine.vm", user);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.find("パレットファイル"), std::string::npos) << r.out;
    EXPECT_EQ(box.readFile("ro/A.RGB").size(), 48u);
    r = spawn("tevo", {"-X", "x.flk"}, ro, home + "/machine.vm", user);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.find("ライトオープンエラー"), std::string::npos) << r.out;
    EXPECT_EQ(box.readFile("ro/M.TG2"), testkit::filled(kTg2));
    chmod(ro.c_str(), 0755);
}

// Past the file-size limit a write fails as on a full disk, with the write-error
// message; it does not kill tevo (SIGXFSZ is ignored, for the saver too).
TEST(WrittenFiles, PastTheFileSizeLimitAWriteFails) {
    e2e::Sandbox box;
    ASSERT_EQ(box.tevo({"-C"}).exitCode, 0);
    box.writeFile("X.FLK", testkit::packArchive({{"BIG.BIN", std::string(200000, 'b')}, {"M.TG2", kTg2}},
                                                testkit::Order::Little));
    e2e::RunOptions limited;
    limited.keepInputOpen = true;
    limited.fileSizeLimitBytes = 150000;  // above the machine file's size
    limited.ignoreFileSizeSignal = false;
    e2e::RunResult r = box.tevo({"-X", "x.flk"}, limited);
    EXPECT_NE(r.exitCode, 128 + SIGXFSZ);
    EXPECT_TRUE(contains(r.out, "ライトエラーが発生しました。\n")) << r.out;
    EXPECT_FALSE(box.exists("BIG.BIN"));
    EXPECT_FALSE(hasHiddenFiles(box.dir()));
}

// A read-only file of one's own is never replaced, whatever writes it: the
// program says it could not write it, and goes on where it goes on after a
// failed write. Run as a normal user (root may write every file).
TEST(WrittenFiles, AReadOnlyFileIsNeverReplaced) {
    struct Case {
        std::string program;
        std::vector<std::string> args;
        std::string readOnly;  // the file that must stay
        std::string said;      // on standard output or error
        int exitCode;
        std::string written;  // what the run still writes ("" none)
        std::string notWritten = "";
    };
    const std::vector<Case> cases = {
        {"tevo", {"-R", "a.tg2"}, "A.RGB", testkit::kPaletteOpenFailed, 2, ""},
        // The walk ends at the member it cannot write.
        {"tevo", {"-X", "x.flk"}, "M.TG2", "\"M.TG2\" ライトオープンエラーです。\n", 2, "", "N.TG2"},
        {"tevo",
         {"--png=out", "a.tg2", "b.tg2"},
         "out/A.TG2.png",
         "tevo: cannot write out/A.TG2.png: Permission denied\n",
         2,
         "out/B.TG2.png"},
        {"tevo-pack",
         {"create", "OUT.FLK", "A.TG2"},
         "OUT.FLK",
         "tevo-pack: cannot write OUT.FLK: Permission denied\n",
         1,
         ""},
        // Refused before the first member is written.
        {"tevo-pack",
         {"extract", "X.FLK", "dir"},
         "dir/N.TG2",
         "tevo-pack: cannot write dir/N.TG2: Permission denied\n",
         1,
         "",
         "dir/M.TG2"},
    };
    for (const Case& c : cases) {
        e2e::Sandbox box;
        box.writeFile("A.TG2", kTg2);
        box.writeFile("B.TG2", kTg2);
        box.writeFile("X.FLK", testkit::packArchive({{"M.TG2", kTg2}, {"N.TG2", kTg2}}, testkit::Order::Little));
        box.makeDirectory("out");
        box.makeDirectory("dir");
        box.writeFile(c.readOnly, "keep me");
        box.giveToNormalUser();
        chmod(box.path(c.readOnly).c_str(), 0444);
        e2e::RunOptions asUser;
        asUser.asNormalUser = true;
        e2e::RunResult r = box.run(c.program, c.args, asUser);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.program << " " << c.args[0] << "\n" << r.out << r.err;
        EXPECT_TRUE(contains(r.out + r.err, c.said)) << c.program << " " << c.args[0] << "\n" << r.out << r.err;
        EXPECT_EQ(box.readFile(c.readOnly), "keep me") << c.readOnly;
        if (!c.written.empty()) {
            EXPECT_TRUE(box.exists(c.written)) << c.written;
        }
        if (!c.notWritten.empty()) {
            EXPECT_FALSE(box.exists(c.notWritten)) << c.notWritten;
        }
        EXPECT_FALSE(hasHiddenFiles(box.dir()));
    }
}

// Root passes every permission check, and so still replaces a read-only file.
TEST(WrittenFiles, RootStillReplacesAReadOnlyFile) {
    if (geteuid() != 0) GTEST_SKIP() << "only root writes a read-only file";
    e2e::Sandbox box;
    box.writeFile("A.TG2", kTg2);
    box.writeFile("A.RGB", "an older palette file");
    chmod(box.path("A.RGB").c_str(), 0444);
    e2e::RunResult r = box.tevo({"-R", "a.tg2"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(box.readFile("A.RGB").size(), 48u);
    EXPECT_EQ(modeOf(box.path("A.RGB")), 0444u);
}

// Where the file system has neither unnamed files nor the exclusive rename
// (NFS), --no-clobber puts a file in place with a second link: the
// temporary name is removed after it, and a file that was there is kept.
TEST(WrittenFiles, NoClobberWithoutUnnamedFilesOrExclusiveRenameLeavesNoTemporary) {
    e2e::Sandbox box;
    box.writeFile("A.TG2", kTg2);
    box.writeFile("B.TG2", kTg2);
    box.writeFile("X.FLK", testkit::packArchive({{"M.TG2", kTg2}}, testkit::Order::Little));
    box.makeDirectory("out");
    box.writeFile("out/B.TG2.png", "there before");
    e2e::RunOptions nfs;
    nfs.env = {{"LD_PRELOAD", TEVO_NFS_SHIM}, {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
    e2e::RunResult r = box.tevo({"--no-clobber", "-R", "--png=out", "a.tg2", "b.tg2", "x.flk"}, nfs);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    r = box.tevo({"--no-clobber", "-X", "x.flk"}, nfs);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    for (const char* name : {"A.RGB", "B.RGB", "M.TG2", "out/A.TG2.png", "out/X.FLK/M.TG2.png"})
        EXPECT_TRUE(box.exists(name)) << name;
    EXPECT_EQ(box.readFile("out/B.TG2.png"), "there before");
    EXPECT_EQ(hiddenFiles(box.dir()), "");
    EXPECT_EQ(hiddenFiles(box.path("out")), "");
    EXPECT_EQ(hiddenFiles(box.path("out/X.FLK")), "");
}

namespace {

std::string bootPrefix() { return e2e::readHostFile("/proc/sys/kernel/random/boot_id").substr(0, 8); }

std::string startTimeOf(pid_t pid) {
    std::string stat = e2e::readHostFile("/proc/" + std::to_string(pid) + "/stat");
    std::size_t at = stat.rfind(')');
    for (int field = 2; field < 22 && at != std::string::npos; ++field) at = stat.find(' ', at + 1);
    return at == std::string::npos ? "" : stat.substr(at + 1, stat.find(' ', at + 1) - at - 1);
}

// The id of a process that has ended.
pid_t endedProcess() {
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

}  // namespace

// A writer killed between making its hidden name and renaming it leaves a
// whole file there: the next writer into that folder removes it, when it is
// its own user's and of this boot, and its process is gone (or the id is
// now another process's), and says so. Anything else stays.
TEST(WrittenFiles, ATemporaryOfAKilledWriterIsRemovedByTheNextOne) {
    e2e::Sandbox box;
    box.writeFile("A.TG2", kTg2);
    const std::string boot = bootPrefix();
    ASSERT_EQ(boot.size(), 8u);
    const std::string dead = std::to_string(endedProcess());
    const std::string me = std::to_string(getpid()), myStart = startTimeOf(getpid());
    ASSERT_FALSE(myStart.empty());
    const std::string otherBoot = boot == "00000000" ? "11111111" : "00000000";
    struct Left {
        std::string name;
        bool removed;
        bool otherUser = false;
        bool directory = false;
    };
    std::vector<Left> left = {
        {".tevo-" + boot + "-" + dead + "-12345-abc123", true},
        {".tevo-" + boot + "-" + me + "-1" + myStart + "-abc123", true},  // the id taken by another process
        {".tevo-" + boot + "-" + me + "-" + myStart + "-abc123", false},  // a writer still at work
        {".tevo-" + otherBoot + "-" + dead + "-12345-abc123", false},
        {".tevo-" + boot + "-" + dead + "-12345-abc124", false, true},
        {".tevo-" + boot + "-" + dead + "-12345-abc125", false, false, true},
        {".tevo-" + boot + "-" + dead + "-12345-abc12", false},  // not a name tevo makes
        {".tevo-abcdefghij", false},
        {".tevo-" + boot + "-" + dead + "-12345-abc123x", false},
    };
    if (geteuid() != 0) std::erase_if(left, [](const Left& l) { return l.otherUser; });  // only root gives files away
    for (const Left& l : left) {
        if (l.directory) {
            box.makeDirectory(l.name);
        } else {
            box.writeFile(l.name, "a whole picture");
        }
        if (l.otherUser) {
            ASSERT_EQ(chown(box.path(l.name).c_str(), 65534, 65534), 0);
        }
    }
    e2e::RunResult r = box.tevo({"-R", "a.tg2"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    for (const Left& l : left) {
        EXPECT_EQ(box.exists(l.name), !l.removed) << l.name;
        EXPECT_EQ(contains(r.err, "tevo: removed " + box.path(l.name) + ", a temporary file"), l.removed)
            << l.name << "\n"
            << r.err;
    }
    EXPECT_EQ(box.readFile("A.RGB").size(), 48u);
}

// The folders --png makes below DIR (an archive's) are made and entered
// without following a link: one planted there sends no PNG elsewhere, and
// the PNGs below it fail with a message while the run goes on. DIR itself
// is the user's choice, and may be a link.
TEST(WrittenFiles, PngFoldersBelowTheDirectoryNeverFollowALink) {
    e2e::Sandbox box;
    box.writeFile("A.TG2", kTg2);
    box.writeFile("X.FLK", testkit::packArchive({{"M.TG2", kTg2}, {"N.TG2", kTg2}}, testkit::Order::Little));
    box.makeDirectory("elsewhere");
    box.makeDirectory("real");
    fs::create_directory_symlink(box.path("real"), box.path("out"));
    fs::create_directory_symlink(box.path("elsewhere"), box.path("real/X.FLK"));
    for (const char* jobs : {"--jobs=1", "--jobs=4"}) {
        e2e::RunResult r = box.tevo({"--png=out", jobs, "x.flk", "a.tg2"});
        EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
        for (const char* member : {"M", "N"}) {
            const std::string said = std::string("tevo: cannot write out/X.FLK/") + member +
                                     ".TG2.png: out/X.FLK is a symbolic link, which is not followed\n";
            EXPECT_TRUE(contains(r.err, said)) << r.err;
        }
        EXPECT_TRUE(fs::is_empty(box.path("elsewhere")));
        EXPECT_TRUE(box.exists("real/A.TG2.png"));  // through the link the user chose
        fs::remove(box.path("real/A.TG2.png"));
    }
}

// The flushes of a run, seen through strace: a file that replaces one has its
// data on the disk before the rename over it (a power cut leaves the old file
// or the new one); a new file is not flushed, as it can be made again.
TEST(WrittenFiles, OnlyAReplacementIsFlushedAndBeforeItsRename) {
    if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace here";
    e2e::Sandbox box;
    box.writeFile("A.TG2", kTg2);
    box.writeFile("X.FLK", testkit::packArchive({{"M.TG2", kTg2}, {"N.TG2", kTg2}}, testkit::Order::Little));
    ASSERT_EQ(box.tevo({"-C"}).exitCode, 0);  // the machine file, made beforehand
    auto tracedRun = [&](const std::string& log) {
        testkit::Options o;
        o.argv = {"strace",
                  "-f",
                  "-qq",
                  "-o",
                  box.path(log),
                  "-e",
                  "trace=fsync,fdatasync,rename,renameat,renameat2",
                  e2e::binPath("tevo"),
                  "-R",
                  "-X",
                  "--png=out",
                  "a.tg2",
                  "x.flk"};
        o.nullInput = true;
        o.env = e2e::childEnvironment(box.machineFile());
        // The leak checker cannot run under a tracer.
        o.env.emplace_back("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1");
        o.workingDirectory = box.dir();
        return testkit::run(o);
    };
    ASSERT_EQ(tracedRun("new.log").exitCode, 0);
    const std::string fresh = box.readFile("new.log");
    EXPECT_FALSE(contains(fresh, "fsync(") || contains(fresh, "fdatasync(")) << fresh;

    ASSERT_EQ(tracedRun("again.log").exitCode, 0);
    std::istringstream lines(box.readFile("again.log"));
    int flushes = 0, renames = 0;
    for (std::string line; std::getline(lines, line);) {
        if (contains(line, "fsync(") && !contains(line, "= -1")) ++flushes;
        if (contains(line, "rename") && !contains(line, "= -1")) {
            ++renames;
            EXPECT_GE(flushes, renames) << "renamed before its flush: " << line;
        }
    }
    EXPECT_EQ(renames, 4);  // A.RGB, A.TG2.png and the two members replaced
}

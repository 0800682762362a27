// The machine file: where it lies, how it is made, what is refused (and
// left exactly as it was), and one tevo at a time.
#include "machine/machine.h"

#include "support/e2e.h"
#include "support/process.h"
#include "machine/keyboard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// Opens the machine in a child with the environment given ("" unsets).
testkit::Result openIn(const std::map<std::string, std::string>& env) {
    // The variables are changed only inside the body, so what one call sets or unsets does not
    // reach the test process or the next call.
    return testkit::runBody([&] {
        for (const auto& [name, value] : env) {
            if (value.empty())
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
        // The exit code says whether the machine opened, and the path goes to standard output so
        // that a test can compare r.out with the place it expects.
        if (openMachine() != 0) return 1;
        std::printf("%s", machinePath());
        return 0;
    });
}

// Builds the bytes a fresh machine file must have: zeros everywhere except the MachineState at
// kMachineStateOffset, which has its magic, version and file size set. Tests compare the whole
// file with this, so a new machine that starts with any other non-zero field has to be described
// here too.
std::string expectedNewMachine() {
    std::string bytes(kMachineFileBytes, '\0');
    MachineState state{};
    std::memcpy(state.magic, kMachineMagic, sizeof state.magic);
    state.version = kMachineVersion;
    state.fileBytes = kMachineFileBytes;
    std::memcpy(bytes.data() + kMachineStateOffset, &state, sizeof state);
    return bytes;
}

TEST(MachineFile, CreatedZeroFilledWithItsMagic) {
    e2e::Sandbox dir;
    testkit::Result r = openIn({{"TEVO_MACHINE", dir.path("m.vm")}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, dir.path("m.vm"));
    EXPECT_EQ(dir.readFile("m.vm"), expectedNewMachine());
    struct stat st {};
    ASSERT_EQ(stat((dir.path("m.vm")).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // One entry in the directory means that making the machine left no temporary or lock file
    // beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.dir()), fs::directory_iterator()), 1);

    // Used again as it is.
    EXPECT_EQ(openIn({{"TEVO_MACHINE", dir.path("m.vm")}}).exitCode, 0);
    EXPECT_EQ(dir.readFile("m.vm"), expectedNewMachine());
}

TEST(MachineFile, RefusesWhatIsNotAMachineAndLeavesItAlone) {
    e2e::Sandbox dir;
    // Only one byte differs from a good machine and the size is right, so a check of the size
    // alone would let this case through.
    std::string badMagic = expectedNewMachine();
    badMagic[kMachineStateOffset] = 'X';
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"short", std::string(100, 'x')},
        {"long", std::string(kMachineFileBytes + 1, '\0')},
        {"magic", badMagic},
        {"zeros", std::string(kMachineFileBytes, '\0')},  // someone else's file, not a new machine
    };
    // Each file must come through with the bytes it had, so a refused file is neither reset,
    // resized nor repaired.
    for (const Case& c : cases) {
        dir.writeFile(c.name, c.bytes);
        testkit::Result r = openIn({{"TEVO_MACHINE", dir.path(c.name)}});
        EXPECT_EQ(r.exitCode, 1) << c.name;
        EXPECT_NE(r.err.find("is not a tevo machine file"), std::string::npos) << r.err;
        EXPECT_EQ(dir.readFile(c.name), c.bytes) << c.name;
    }
    // A link is not followed, not even to a good machine.
    ASSERT_EQ(openIn({{"TEVO_MACHINE", dir.path("good.vm")}}).exitCode, 0);
    // The target has just been opened with success, so the refusal can only come from the link
    // itself.
    fs::create_symlink(dir.path("good.vm"), dir.path("link.vm"));
    testkit::Result r = openIn({{"TEVO_MACHINE", dir.path("link.vm")}});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("symbolic link"), std::string::npos) << r.err;
    // Creating through this link would make nowhere.vm, which is why its absence is checked as
    // well as the exit code.
    fs::create_symlink(dir.path("nowhere.vm"), dir.path("dangling.vm"));
    EXPECT_EQ(openIn({{"TEVO_MACHINE", dir.path("dangling.vm")}}).exitCode, 1);
    EXPECT_FALSE(fs::exists(dir.path("nowhere.vm")));
    // A directory, and a place where nothing can be made.
    EXPECT_EQ(openIn({{"TEVO_MACHINE", dir.dir()}}).exitCode, 1);
    // The parent directory does not exist and is not made for a path given in TEVO_MACHINE; the
    // message has to name that path.
    r = openIn({{"TEVO_MACHINE", dir.path("missing/m.vm")}});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("missing/m.vm"), std::string::npos) << r.err;
}

TEST(MachineFile, RefusesAFileOfAnotherUser) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
    e2e::Sandbox dir;
    ASSERT_EQ(openIn({{"TEVO_MACHINE", dir.path("m.vm")}}).exitCode, 0);
    // The contents and mode stay those of a good machine, and root may normally open it whatever
    // the mode, so the refusal has to come from the check of the owner.
    ASSERT_EQ(chown((dir.path("m.vm")).c_str(), 65534, 65534), 0);
    testkit::Result r = openIn({{"TEVO_MACHINE", dir.path("m.vm")}});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("owned by another user"), std::string::npos) << r.err;
}

TEST(MachineFile, DefaultPlaceIsAPrivateDirectory) {
    e2e::Sandbox dir;
    // With TEVO_MACHINE unset, the runtime directory decides the place, and tevo makes its own
    // subdirectory there with access for the owner alone.
    testkit::Result r = openIn({{"TEVO_MACHINE", ""}, {"XDG_RUNTIME_DIR", dir.dir()}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, dir.path("tevo/pc98.vm"));
    struct stat st {};
    ASSERT_EQ(stat((dir.path("tevo")).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Without a runtime directory: one of the user's own in the temporary directory.
    r = openIn({{"TEVO_MACHINE", ""}, {"XDG_RUNTIME_DIR", ""}, {"TMPDIR", dir.dir()}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The directory name carries the effective user id, so user 1000 gets tevo-1000 and users
    // sharing a temporary directory do not meet.
    std::string own = dir.path(("tevo-" + std::to_string(geteuid())));
    EXPECT_EQ(r.out, own + "/pc98.vm");

    // Someone else's trap: a link or an open directory in its place is refused.
    e2e::Sandbox other;
    fs::remove_all(own);
    fs::create_symlink(other.dir(), own);
    r = openIn({{"TEVO_MACHINE", ""}, {"XDG_RUNTIME_DIR", ""}, {"TMPDIR", dir.dir()}});
    EXPECT_EQ(r.exitCode, 1);
    // Had the link been followed, pc98.vm would have appeared in the other sandbox.
    EXPECT_TRUE(fs::is_empty(other.dir()));
    // This removes the link and not the directory it points to, which frees the name for the next
    // case.
    fs::remove(own);
    fs::create_directory(own);
    // The mode is set in a step of its own because the umask may take bits away from a directory
    // as it is created.
    fs::permissions(own, fs::perms::all);
    r = openIn({{"TEVO_MACHINE", ""}, {"XDG_RUNTIME_DIR", ""}, {"TMPDIR", dir.dir()}});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("machine directory"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_empty(own));
}

TEST(MachineFile, OneRunAtATime) {
    e2e::Sandbox dir;
    // Set in the test process itself, because every child below inherits it and opens the same
    // file.
    setenv("TEVO_MACHINE", (dir.path("m.vm")).c_str(), 1);
    // The first run holds the machine until it ends; a second is refused
    // while others (the monitor, magdsave) still map it.
    testkit::Process first({.body =
                                [] {
                                    // The byte is sent whether or not the lock was obtained, so
                                    // reading "r" only shows that the attempt is over. Success is
                                    // checked by the exit code of first.wait() below.
                                    int rc = openMachine() == 0 && lockMachineForRun() == 0 ? 0 : 1;
                                    char c = 'r';
                                    [[maybe_unused]] ssize_t n = write(1, &c, 1);
                                    n = read(0, &c, 1);  // until the test is done
                                    return rc;
                                },
                            .keepInputOpen = true});
    ASSERT_EQ(first.readUntil("r"), "r");
    testkit::Result second = testkit::runBody([] { return openMachine() == 0 && lockMachineForRun() == 0 ? 0 : 1; });
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_NE(second.err.find("another tevo is running"), std::string::npos) << second.err;
    // Opening without lockMachineForRun must work while the first child holds the lock, since only
    // runs exclude each other.
    EXPECT_EQ(testkit::runBody([] { return openMachine(); }).exitCode, 0);
    ASSERT_TRUE(first.write("d"));
    EXPECT_EQ(first.wait(), 0);
    // The lock ended with the first process, so the same steps that were refused above now
    // succeed.
    EXPECT_EQ(testkit::runBody([] { return openMachine() == 0 && lockMachineForRun() == 0 ? 0 : 1; }).exitCode, 0);
    unsetenv("TEVO_MACHINE");
}

TEST(MachineFile, RacingCreatorsShareOneMachine) {
    e2e::Sandbox dir;
    setenv("TEVO_MACHINE", (dir.path("m.vm")).c_str(), 1);
    // All eight are started before any is waited for, so that their attempts to create the file
    // can overlap. A creator that loses the race must still end with 0, using the winner's file.
    std::vector<std::unique_ptr<testkit::Process>> creators;
    for (int i = 0; i < 8; ++i) {
        creators.push_back(
            std::make_unique<testkit::Process>(testkit::Options{.body = [] { return openMachine() == 0 ? 0 : 1; }}));
    }
    for (auto& creator : creators) EXPECT_EQ(creator->wait(), 0);
    EXPECT_EQ(dir.readFile("m.vm"), expectedNewMachine());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.dir()), fs::directory_iterator()), 1);
    unsetenv("TEVO_MACHINE");
}

TEST(MachineFile, AFullDiskIsAClearErrorNotACrash) {
    e2e::Sandbox box;
    std::string mount = "mount -t tmpfs -o size=64k tmpfs " + box.dir() + " 2>/dev/null";
    if (std::system(mount.c_str()) != 0) GTEST_SKIP() << "cannot mount a small file system here";
    // A machine copied by hand with holes, and a new one: neither fits.
    int fd = open(box.path("sparse.vm").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // Sets the full length without allocating blocks, so the file has a machine's size on a disk
    // that could not hold its contents.
    ASSERT_EQ(ftruncate(fd, kMachineFileBytes), 0);
    const std::string state = expectedNewMachine().substr(kMachineStateOffset, sizeof(MachineState));
    // With a valid state in place the file passes as a machine, which leaves the missing space as
    // the reason to refuse it.
    ASSERT_EQ(pwrite(fd, state.data(), state.size(), kMachineStateOffset), static_cast<ssize_t>(state.size()));
    close(fd);
    // 200 KiB is more than the 64 KiB file system holds, so no free block remains for filling the
    // holes or making new.vm.
    box.writeFile("fill", std::string(200 * 1024, 'f'));  // takes what there is
    for (const char* name : {"sparse.vm", "new.vm"}) {
        testkit::Result r = openIn({{"TEVO_MACHINE", box.path(name)}});
        EXPECT_EQ(r.exitCode, 1) << name;
        EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(box.path("new.vm")));
    // Unmounted while the sandbox still exists, so that the mount does not outlive the test.
    std::string unmount = "umount " + box.dir();
    EXPECT_EQ(std::system(unmount.c_str()), 0);
}

// Under a file-size limit below the machine's size a new machine cannot be
// made: tevo says which file and why, ends with 1 and leaves nothing, with
// unnamed files and without them (NFS, say).
TEST(MachineFile, ANewMachinePastTheFileSizeLimitIsAClearError) {
    for (bool unnamedFiles : {true, false}) {
        e2e::Sandbox box;
        box.writeFile("A.TG2", std::string("\x12\x34\x00\x03", 4));
        e2e::RunOptions limited;
        limited.fileSizeLimitBytes = 100 * 1024;
        // A write past the limit raises SIGXFSZ, whose default action ends the process. Exit code
        // 1 therefore shows that tevo dealt with the signal and reported the error itself.
        limited.ignoreFileSizeSignal = false;  // the program's own handling
        // The sanitizer's runtime refuses to start when another library is loaded ahead of it; the
        // option turns that check off for the preloaded shim.
        if (!unnamedFiles) limited.env = {{"LD_PRELOAD", TEVO_NFS_SHIM}, {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
        e2e::RunResult r = box.tevo({"--monitor=off", "a.tg2"}, limited);
        EXPECT_EQ(r.exitCode, 1) << unnamedFiles;
        std::string said = "tevo: cannot open or create the machine file ";
        said.append(box.machineFile()).append(": File too large");
        EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(box.dir())) names.push_back(e.path().filename().string());
        // The picture written at the start is the only name allowed, so a partly written machine
        // or a temporary would show up here.
        EXPECT_EQ(names, std::vector<std::string>{"A.TG2"}) << unnamedFiles;
    }
}

// Touching a mapped page that lies wholly behind the end of its file raises SIGBUS. The child
// shortens the machine after mapping it, then writes there, and must print a message before it
// ends by that signal, whether or not keyboardTakeBreak was called first.
TEST(MachineFile, CutShortWhileInUseIsSaidBeforeTheEnd) {
    e2e::Sandbox box;
    std::string machine = box.machineFile();
    for (bool tookBreak : {false, true}) {
#if defined(__SANITIZE_ADDRESS__)
        if (!tookBreak) continue;  // the sanitizer's own SIGBUS handler is left in place
#endif
        testkit::Result r = testkit::runBody([&] {
            setenv("TEVO_MACHINE", machine.c_str(), 1);
            // The child is meant to die by a signal, so core dumps are turned off to leave none
            // behind.
            rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            if (openMachine() != 0) return 1;
            if (tookBreak) keyboardTakeBreak();
            if (truncate(machine.c_str(), 4096) != 0) return 2;
            // The file now ends at byte 4096, so plane byte 100000 has no file behind it. Reaching
            // the return of 3 would mean that the store went unnoticed.
            machinePlanes()[100000] = 1;  // behind the new end
            return 3;
        });
        EXPECT_EQ(r.exitCode, 128 + SIGBUS) << tookBreak;
        EXPECT_NE(r.err.find("cut short"), std::string::npos) << r.err;
        // The file is 4096 bytes long now and would be refused as a machine; removing it lets the
        // next round create a new one.
        fs::remove(machine);
    }
}

}  // namespace

// The keyboard buffer shared between processes, and tevo-monitor on a
// virtual X display: started by tevo, keys typed in its window, the screen
// it shows, and its life beside tevo runs.
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "monitor_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace {

using monitor_test::Background;
using monitor_test::Image;
using monitor_test::kPictureA;
using monitor_test::kPictureB;
using monitor_test::waitFor;

// How long a step may take on a loaded host before it counts as failed; a
// step that works returns as soon as it is seen.
constexpr int kPatienceMs = 10000;

bool showsPictureA(const e2e::Sandbox& box) { return box.plane(0).substr(0, 1) == "\xF0"; }
bool showsPictureB(const e2e::Sandbox& box) { return box.plane(3).substr(0, 1) == "\xFF"; }

std::map<std::string, std::string> machineEnvironment(const e2e::Sandbox& box, const std::string& display) {
    return {{"TEVO_MACHINE", box.machineFile()}, {"LC_ALL", "C.UTF-8"}, {"DISPLAY", display}, {"WAYLAND_DISPLAY", ""}};
}

// This test program doubles as the other process that puts a key into a
// machine's keyboard buffer, as the monitor does: started again with
// TEVO_TEST_PUSH_KEY set, it does only that, before any test runs. (A
// forked copy would still hold the machine an earlier test opened.)
const bool kRunAsKeyPusher = [] {
    const char* key = std::getenv("TEVO_TEST_PUSH_KEY");
    if (!key) return false;
    if (openMachine() != 0) _exit(1);
    keyboardPush(static_cast<unsigned char>(std::atoi(key)));
    _exit(0);
}();

void pushKeyFromAnotherProcess(const e2e::Sandbox& box, unsigned char key) {
    int exitCode = -1;
    monitor_test::runTool({"/proc/self/exe"}, {{"TEVO_MACHINE", box.machineFile()}, {"TEVO_TEST_PUSH_KEY", std::to_string(key)}},
                          kPatienceMs, &exitCode);
    ASSERT_EQ(exitCode, 0);
}

// Starts tevo in the background with the arguments, its standard input an
// open pipe, so that it waits for keys from the machine.
void startTevo(Background& tevo, const e2e::Sandbox& box, const std::vector<std::string>& args,
               const std::string& display = "") {
    std::vector<std::string> argv{e2e::binPath("tevo")};
    argv.insert(argv.end(), args.begin(), args.end());
    monitor_test::startBackground(tevo, argv, machineEnvironment(box, display), box.dir(), box.path("tevo.log"));
}

// Repeats a key until seen() holds (a key that comes before tevo waits is
// flushed by the wait), each time giving tevo retryMs to react.
bool pushUntil(const e2e::Sandbox& box, unsigned char key, const std::function<bool()>& seen, int timeoutMs) {
    return waitFor([&] {
        if (seen()) return true;
        pushKeyFromAnotherProcess(box, key);
        return waitFor(seen, 300);
    }, timeoutMs);
}

TEST(KeyboardBuffer, KeysFromAnotherProcessDriveAWaitingTevo) {
    e2e::Sandbox box;
    box.writeFile("A.TG2", kPictureA);
    box.writeFile("B.TG2", kPictureB);
    Background tevo;
    startTevo(tevo, box, {"-K", "A.TG2", "B.TG2"});
    ASSERT_TRUE(waitFor([&] { return showsPictureA(box); }, kPatienceMs)) << box.readFile("tevo.log");
    EXPECT_EQ(tevo.poll(), -1) << "tevo did not wait for a key";

    EXPECT_TRUE(pushUntil(box, ' ', [&] { return showsPictureB(box); }, kPatienceMs));
    EXPECT_EQ(tevo.poll(), -1) << "tevo did not wait after the second picture";
    EXPECT_TRUE(pushUntil(box, kCtrlC, [&] { return tevo.poll() >= 0; }, kPatienceMs));
    EXPECT_EQ(tevo.wait(1000), 1) << box.readFile("tevo.log");
}

// A key typed ahead waits in the machine for the check after the first
// picture, as type-ahead does on DOS.
TEST(KeyboardBuffer, ACtrlCTypedAheadEndsTheRunAfterTheFirstPicture) {
    e2e::Sandbox box;
    box.writeFile("A.TG2", kPictureA);
    box.writeFile("B.TG2", kPictureB);
    ASSERT_EQ(box.tevo({"-C"}).exitCode, 0);  // makes the machine file
    pushKeyFromAnotherProcess(box, kCtrlC);
    e2e::RunResult r = box.tevo({"A.TG2", "B.TG2"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(showsPictureA(box));
    EXPECT_FALSE(showsPictureB(box));
}

// --- tevo-monitor on a virtual display ---

class MonitorWindow : public ::testing::Test {
protected:
    // Without the tools a developer's run skips these tests; CI must run
    // them, so there a missing tool fails.
    void SetUp() override {
        const bool inCi = std::getenv("CI") != nullptr;
        for (const char* tool : {"Xvfb", "xdotool", "import"}) {
            if (monitor_test::haveTool(tool)) continue;
            if (inCi) FAIL() << tool << " is not installed";
            GTEST_SKIP() << tool << " is not installed";
        }
        if (!display_.start(box_.path("xvfb.log"), "1600x1000x24")) {
            if (inCi) FAIL() << "Xvfb does not start: " << box_.readFile("xvfb.log");
            GTEST_SKIP() << "Xvfb does not start";
        }
        box_.writeFile("A.TG2", kPictureA);
        box_.writeFile("B.TG2", kPictureB);
    }
    void TearDown() override {
        std::int32_t pid = monitor_test::monitorPidOf(box_.machine());
        if (pid > 0) kill(pid, SIGKILL);
    }

    std::string tool(const std::vector<std::string>& argv, int* exitCode = nullptr) {
        return monitor_test::runTool(argv, {{"DISPLAY", display_.name}}, kPatienceMs, exitCode);
    }
    // The monitor windows' ids, one a line.
    std::string monitorWindows() { return tool({"xdotool", "search", "--name", "^tevo-monitor"}); }
    // The window once the monitor runs its frames (the heartbeat moves on
    // from the one its claim set): SDL may replace the first window it
    // makes when the renderer comes up, so one found earlier can be gone.
    std::string waitForWindow() {
        std::uint64_t claimed = 0;
        waitFor([&] {
            std::uint64_t now = monitor_test::monitorHeartbeatOf(box_.machine());
            if (claimed == 0) claimed = now;
            return claimed != 0 && now != claimed;
        }, kPatienceMs);
        std::string id;
        waitFor([&] { return !(id = monitorWindows()).empty(); }, kPatienceMs);
        return id.substr(0, id.find('\n'));
    }
    // Keys by X name, separated by blanks.
    void typeKeys(const std::string& window, const std::string& keys) {
        std::vector<std::string> argv{"xdotool", "windowfocus", "--sync", window, "key", "--clearmodifiers"};
        std::istringstream names(keys);
        for (std::string name; names >> name;) argv.push_back(name);
        tool(argv);
    }
    bool monitorAlive() {
        std::int32_t pid = monitor_test::monitorPidOf(box_.machine());
        return pid > 0 && kill(pid, 0) == 0;
    }

    // The X screen where the window lies, compared pixel by pixel with the
    // monitor's snapshot scaled by 2: the number of pixels that differ, -1
    // when there is nothing to compare.
    long differencesFromSnapshot(const std::string& window, const std::string& name) {
        std::istringstream geometry(tool({"xdotool", "getwindowgeometry", "--shell", window}));
        std::map<std::string, int> g;
        for (std::string line; std::getline(geometry, line);) {
            auto eq = line.find('=');
            if (eq != std::string::npos) g[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
        }
        if (g["WIDTH"] != 1280 || g["HEIGHT"] != 800) return -1;
        if (box_.run("tevo-monitor", {"--snapshot=" + box_.path(name + "-snapshot.png")}).exitCode != 0) return -1;
        tool({"import", "-window", "root", box_.path(name + "-screen.png")});
        Image screen, snapshot;
        if (!monitor_test::readPng(box_.path(name + "-screen.png"), screen) ||
            !monitor_test::readPng(box_.path(name + "-snapshot.png"), snapshot) || g["X"] + 1280 > screen.width ||
            g["Y"] + 800 > screen.height) {
            return -1;
        }
        long differences = 0;
        for (int y = 0; y < 800; ++y) {
            for (int x = 0; x < 1280; ++x) differences += screen.at(g["X"] + x, g["Y"] + y) != snapshot.at(x / 2, y / 2);
        }
        return differences;
    }
    // The window comes to show the machine as the snapshot does (it redraws
    // at 56 Hz; a loaded host may take longer).
    void expectScreenMatchesSnapshot(const std::string& window, const std::string& name) {
        long differences = -1;
        EXPECT_TRUE(waitFor([&] { return (differences = differencesFromSnapshot(window, name)) == 0; }, kPatienceMs))
            << name << ": " << differences << " pixels differ (-1: no screenshot)";
    }
    e2e::RunOptions withDisplay() const {
        e2e::RunOptions options;
        options.env["DISPLAY"] = display_.name;
        return options;
    }

    e2e::Sandbox box_;
    monitor_test::VirtualDisplay display_;
};

// The planes that tevo leaves on a fresh machine after drawing these
// sample pictures.
std::string planesAfterSamples(const std::vector<std::string>& samples) {
    e2e::Sandbox reference;
    std::vector<std::string> args{"--monitor=off"};
    for (const std::string& name : samples) {
        reference.writeFile(name, e2e::readHostFile(e2e::sourcePath("samples/" + name)));
        args.push_back(name);
    }
    EXPECT_EQ(reference.tevo(args).exitCode, 0);
    return reference.machine().substr(0, kPlaneCount * kPlaneBytes);
}

// On the samples: every colour of the test card, then a picture over part
// of it.
TEST_F(MonitorWindow, ShowsTheMachineTakesKeysAndOutlivesTevo) {
    const std::vector<std::string> samples{"TESTCARD.ASK", "PORTRAIT.TG2"};
    const std::string firstDrawn = planesAfterSamples({samples[0]});
    const std::string bothDrawn = planesAfterSamples(samples);
    auto shows = [&](const std::string& planes) { return box_.machine().substr(0, planes.size()) == planes; };
    for (const std::string& name : samples) box_.writeFile(name, e2e::readHostFile(e2e::sourcePath("samples/" + name)));

    Background tevo;
    startTevo(tevo, box_, {"-K", samples[0], samples[1]}, display_.name);
    std::string window = waitForWindow();
    ASSERT_FALSE(window.empty()) << "tevo started no monitor\n" << box_.readFile("tevo.log");
    ASSERT_TRUE(waitFor([&] { return shows(firstDrawn); }, kPatienceMs));
    EXPECT_TRUE(monitorAlive());
    expectScreenMatchesSnapshot(window, "first");

    // A key typed in the window goes on to the next picture; Ctrl-C ends tevo.
    EXPECT_TRUE(waitFor([&] { typeKeys(window, "space"); return waitFor([&] { return shows(bothDrawn); }, 1000); }, kPatienceMs));
    expectScreenMatchesSnapshot(window, "second");
    EXPECT_TRUE(waitFor([&] { typeKeys(window, "ctrl+c"); return waitFor([&] { return tevo.poll() >= 0; }, 1000); }, kPatienceMs));
    EXPECT_EQ(tevo.wait(1000), 1);

    // The monitor stays, shows the cleared screen, and the next run reuses it.
    EXPECT_TRUE(monitorAlive());
    std::int32_t pid = monitor_test::monitorPidOf(box_.machine());
    e2e::RunResult cleared = box_.tevo({"-C"}, withDisplay());
    EXPECT_EQ(cleared.exitCode, 0);
    expectScreenMatchesSnapshot(window, "cleared");
    EXPECT_TRUE(monitorAlive());
    e2e::RunResult again = box_.tevo({"A.TG2"}, withDisplay());
    EXPECT_EQ(again.exitCode, 0);
    expectScreenMatchesSnapshot(window, "again");
    EXPECT_EQ(monitor_test::monitorPidOf(box_.machine()), pid);
    EXPECT_EQ(monitorWindows(), window + "\n");

    // Its own key closes it and gives the machine up.
    typeKeys(window, "ctrl+F12");
    EXPECT_TRUE(waitFor([&] { return monitorWindows().empty(); }, kPatienceMs));
    EXPECT_TRUE(waitFor([&] { return monitor_test::monitorPidOf(box_.machine()) == 0; }, kPatienceMs));
}

// The monitor runs elsewhere than tevo: a relative machine path must still
// name the same file.
TEST_F(MonitorWindow, FindsTheMachineOfARelativePath) {
    Background tevo;
    std::vector<std::string> argv{e2e::binPath("tevo"), "A.TG2"};
    auto env = machineEnvironment(box_, display_.name);
    env["TEVO_MACHINE"] = "machine.vm";
    monitor_test::startBackground(tevo, argv, env, box_.dir(), box_.path("tevo.log"));
    EXPECT_EQ(tevo.wait(kPatienceMs), 0);
    EXPECT_FALSE(waitForWindow().empty());
    EXPECT_TRUE(waitFor([&] { return monitorAlive(); }, kPatienceMs));
}

// The keys typed in the window, as the machine's keyboard buffer holds them.
TEST_F(MonitorWindow, PutsTypedKeysIntoTheKeyboardBuffer) {
    Background monitor;
    monitor_test::startBackground(monitor, {e2e::binPath("tevo-monitor")}, machineEnvironment(box_, display_.name),
                                  box_.dir(), box_.path("monitor.log"));
    std::string window = waitForWindow();
    ASSERT_FALSE(window.empty()) << box_.readFile("monitor.log");
    tool({"xdotool", "windowfocus", "--sync", window, "type", "--delay", "20", "aZ5 ?"});
    typeKeys(window, "Return Escape BackSpace Tab Delete Up Down Left Right ctrl+c ctrl+z F11 F11");
    const std::string expected = "aZ5 ?\x0D\x1B\x08\x09\x7F\x0B\x0A\x08\x0C\x03\x1A";
    auto buffered = [&] {
        std::string m = box_.machine();
        std::uint32_t head = 0, tail = 0;
        std::memcpy(&head, m.data() + kMachineStateOffset + offsetof(MachineState, keyHead), 4);
        std::memcpy(&tail, m.data() + kMachineStateOffset + offsetof(MachineState, keyTail), 4);
        std::string keys;
        for (std::uint32_t i = head; i != tail && keys.size() < kKeyBufferSize; ++i) {
            keys += m[kMachineStateOffset + offsetof(MachineState, keys) + i % kKeyBufferSize];
        }
        return keys;
    };
    EXPECT_TRUE(waitFor([&] { return buffered() == expected; }, kPatienceMs)) << testing::PrintToString(buffered());
    typeKeys(window, "ctrl+F12");
    EXPECT_EQ(monitor.wait(kPatienceMs), 0);
    EXPECT_EQ(monitor_test::monitorPidOf(box_.machine()), 0);
}

// A machine file removed and made anew: the monitor follows the new one.
TEST_F(MonitorWindow, FollowsAMachineFileMadeAnew) {
    Background monitor;
    monitor_test::startBackground(monitor, {e2e::binPath("tevo-monitor")}, machineEnvironment(box_, display_.name),
                                  box_.dir(), box_.path("monitor.log"));
    ASSERT_FALSE(waitForWindow().empty()) << box_.readFile("monitor.log");
    ASSERT_TRUE(waitFor([&] { return monitor_test::monitorPidOf(box_.machine()) == monitor.pid; }, kPatienceMs));
    ASSERT_EQ(unlink(box_.machineFile().c_str()), 0);
    EXPECT_EQ(box_.tevo({"--monitor=off", "A.TG2"}).exitCode, 0);
    EXPECT_TRUE(waitFor([&] { return monitor_test::monitorPidOf(box_.machine()) == monitor.pid; }, kPatienceMs));
    std::string window = waitForWindow();
    ASSERT_FALSE(window.empty());
    expectScreenMatchesSnapshot(window, "anew");
    EXPECT_EQ(monitor.poll(), -1);
}

TEST_F(MonitorWindow, IsNotStartedWithMonitorOff) {
    e2e::RunResult r = box_.tevo({"--monitor=off", "A.TG2"}, withDisplay());
    EXPECT_EQ(r.exitCode, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(monitorWindows(), "");
    EXPECT_EQ(monitor_test::monitorPidOf(box_.machine()), 0);
}

}  // namespace

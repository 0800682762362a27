// The keyboard buffer shared between processes, and tevo-monitor on a
// virtual X display: started by tevo, keys typed in its window, the screen
// it shows, and its life beside tevo runs.
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "monitor_support.h"
#include "view/sharp_scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <ostream>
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
    monitor_test::runTool({"/proc/self/exe"},
                          {{"TEVO_MACHINE", box.machineFile()}, {"TEVO_TEST_PUSH_KEY", std::to_string(key)}},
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
    return waitFor(
        [&] {
            if (seen()) return true;
            pushKeyFromAnotherProcess(box, key);
            return waitFor(seen, 300);
        },
        timeoutMs);
}

TEST(KeyboardBuffer, KeysFromAnotherProcessDriveAWaitingTevo) {
    e2e::Sandbox box;
    box.writeFile("A.TG2", kPictureA);
    box.writeFile("B.TG2", kPictureB);
    Background tevo;
    startTevo(tevo, box, {"-K", "A.TG2", "B.TG2"});
    ASSERT_TRUE(waitFor([&] { return showsPictureA(box); }, kPatienceMs)) << box.readFile("tevo.log");
    EXPECT_EQ(tevo.poll(), -1) << "tevo did not wait for a key";

    EXPECT_TRUE(pushUntil(
        box, ' ', [&] { return showsPictureB(box); }, kPatienceMs));
    EXPECT_EQ(tevo.poll(), -1) << "tevo did not wait after the second picture";
    EXPECT_TRUE(pushUntil(
        box, kCtrlC, [&] { return tevo.poll() >= 0; }, kPatienceMs));
    EXPECT_EQ(tevo.wait(1000), 1) << box.readFile("tevo.log");
}

// A key typed while no tevo runs (into an idle monitor, say) goes to no
// later run, as such keys on the real machine go to the command prompt.
TEST(KeyboardBuffer, AKeyTypedBetweenRunsDoesNotReachTheNextRun) {
    e2e::Sandbox box;
    box.writeFile("A.TG2", kPictureA);
    box.writeFile("B.TG2", kPictureB);
    ASSERT_EQ(box.tevo({"-C"}).exitCode, 0);  // makes the machine file
    pushKeyFromAnotherProcess(box, kCtrlC);
    e2e::RunResult r = box.tevo({"A.TG2", "B.TG2"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(showsPictureB(box));
}

// --- tevo-monitor on a virtual display ---

// A window's place and size on the X screen.
struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Geometry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Geometry& g) {
    return out << g.width << "x" << g.height << "+" << g.x << "+" << g.y;
}

class MonitorWindow : public ::testing::Test {
protected:
    // The X screen's size and depth.
    virtual const char* screenGeometry() const { return "1600x1000x24"; }

    // Without the tools a developer's run skips these tests; CI must run
    // them, so there a missing tool fails.
    void SetUp() override {
        const bool inCi = std::getenv("CI") != nullptr;
        for (const char* tool : {"Xvfb", "xdotool", "import", "openbox", "xprop", "xwininfo"}) {
            if (monitor_test::haveTool(tool)) continue;
            if (inCi) FAIL() << tool << " is not installed";
            GTEST_SKIP() << tool << " is not installed";
        }
        if (!display_.start(box_.path("xvfb.log"), screenGeometry())) {
            if (inCi) FAIL() << "Xvfb does not start: " << box_.readFile("xvfb.log");
            GTEST_SKIP() << "Xvfb does not start";
        }
        box_.writeFile("A.TG2", kPictureA);
        box_.writeFile("B.TG2", kPictureB);
    }
    void TearDown() override {
        std::int32_t pid = monitor_test::monitorPidOf(box_.machine());
        if (pid > 0) kill(pid, SIGKILL);
        windowManager_.stop();
    }

    // Starts openbox and waits until it manages the screen.
    void startWindowManager() {
        monitor_test::startBackground(windowManager_, {"openbox"}, {{"DISPLAY", display_.name}}, box_.dir(),
                                      box_.path("openbox.log"));
        ASSERT_TRUE(waitFor(
            [&] {
                return tool({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") != std::string::npos;
            },
            kPatienceMs))
            << box_.readFile("openbox.log");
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
        waitFor(
            [&] {
                std::uint64_t now = monitor_test::monitorHeartbeatOf(box_.machine());
                if (claimed == 0) claimed = now;
                return claimed != 0 && now != claimed;
            },
            kPatienceMs);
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

    // Where the window's inside lies on the screen (xwininfo's absolute
    // corner: under a window manager's frame xdotool reports another).
    Geometry geometryOf(const std::string& window) {
        std::istringstream info(tool({"xwininfo", "-id", window}));
        Geometry g;
        auto number = [](const std::string& line, const char* label, int& value) {
            if (line.find(label) != std::string::npos) value = std::atoi(line.c_str() + line.find(':') + 1);
        };
        for (std::string line; std::getline(info, line);) {
            number(line, "Absolute upper-left X:", g.x);
            number(line, "Absolute upper-left Y:", g.y);
            number(line, "Width:", g.width);
            number(line, "Height:", g.height);
        }
        return g;
    }
    std::string titleOf(const std::string& window) { return tool({"xdotool", "getwindowname", window}); }
    bool screenshot(const std::string& name, Image& screen) {
        tool({"import", "-window", "root", box_.path(name + "-screen.png")});
        return monitor_test::readPng(box_.path(name + "-screen.png"), screen);
    }
    bool snapshot(const std::string& name, Image& image, const std::vector<std::string>& options = {}) {
        std::vector<std::string> args{"--snapshot=" + box_.path(name + "-snapshot.png")};
        args.insert(args.end(), options.begin(), options.end());
        return box_.run("tevo-monitor", args).exitCode == 0 &&
               monitor_test::readPng(box_.path(name + "-snapshot.png"), image);
    }

    // The X screen compared pixel by pixel with the monitor's snapshot
    // (taken with the options) enlarged by a whole scale at area's corner;
    // with barsAround, everything else on the screen must be black. The
    // number of pixels that differ, -1 when there is nothing to compare.
    long differencesFromSnapshot(const Geometry& area, const std::string& name,
                                 const std::vector<std::string>& options = {}, bool barsAround = false) {
        int scale = area.width / 640;
        Image screen, shot;
        if (scale < 1 || area.width != 640 * scale || area.height != 400 * scale || !snapshot(name, shot, options) ||
            !screenshot(name, screen) || area.x < 0 || area.y < 0 || area.x + area.width > screen.width ||
            area.y + area.height > screen.height) {
            return -1;
        }
        long differences = 0;
        for (int y = 0; y < screen.height; ++y) {
            for (int x = 0; x < screen.width; ++x) {
                int px = x - area.x;
                int py = y - area.y;
                if (px >= 0 && py >= 0 && px < area.width && py < area.height) {
                    differences += screen.at(x, y) != shot.at(px / scale, py / scale);
                } else if (barsAround) {
                    differences += screen.at(x, y) != 0;
                }
            }
        }
        return differences;
    }
    // The window comes to show the machine as the snapshot does (it redraws
    // at 56 Hz; a loaded host may take longer).
    void expectScreenMatchesSnapshot(const std::string& window, const std::string& name,
                                     const std::vector<std::string>& options = {}) {
        long differences = -1;
        EXPECT_TRUE(
            waitFor([&] { return (differences = differencesFromSnapshot(geometryOf(window), name, options)) == 0; },
                    kPatienceMs))
            << name << ": " << differences << " pixels differ (-1: no screenshot)";
    }
    // Full screen, sharply filled: the picture as large as the screen's
    // shape allows (each side rounded), centred, each pixel what the sharp
    // scaling makes of the snapshot, black around it.
    void expectFullScreenSharp(const std::string& window, const std::string& name, int width, int height) {
        Image screen, shot;
        ASSERT_TRUE(screenshot(name + "-size", screen));
        const Geometry whole{0, 0, screen.width, screen.height};
        EXPECT_TRUE(waitFor([&] { return geometryOf(window) == whole; }, kPatienceMs)) << geometryOf(window);
        const SharpArea area = sharpArea(screen.width, screen.height, false, true);
        EXPECT_EQ(area.width, width);
        EXPECT_EQ(area.height, height);
        ASSERT_TRUE(snapshot(name, shot));
        std::vector<std::uint32_t> opaque(shot.pixels.size());
        for (std::size_t i = 0; i < opaque.size(); ++i) opaque[i] = shot.pixels[i] | 0xFF000000u;
        std::vector<std::uint32_t> expected;
        sharpScale(opaque.data(), area.width, area.height, expected);
        long differences = -1;
        EXPECT_TRUE(waitFor(
            [&] {
                if (!screenshot(name, screen)) return false;
                differences = 0;
                for (int y = 0; y < screen.height; ++y) {
                    for (int x = 0; x < screen.width; ++x) {
                        const int px = x - area.x, py = y - area.y;
                        const bool inside = px >= 0 && py >= 0 && px < area.width && py < area.height;
                        const std::uint32_t want =
                            inside ? expected[static_cast<std::size_t>(py) * area.width + px] & 0xFFFFFF : 0;
                        differences += screen.at(x, y) != want;
                    }
                }
                return differences == 0;
            },
            kPatienceMs))
            << name << ": " << differences << " pixels differ";
    }
    // Starts tevo-monitor by itself with the options; its window.
    std::string startMonitor(Background& monitor, const std::vector<std::string>& options = {}) {
        std::vector<std::string> argv{e2e::binPath("tevo-monitor")};
        argv.insert(argv.end(), options.begin(), options.end());
        monitor_test::startBackground(monitor, argv, machineEnvironment(box_, display_.name), box_.dir(),
                                      box_.path("monitor.log"));
        return waitForWindow();
    }
    e2e::RunOptions withDisplay() const {
        e2e::RunOptions options;
        options.env["DISPLAY"] = display_.name;
        return options;
    }

    e2e::Sandbox box_;
    monitor_test::VirtualDisplay display_;
    Background windowManager_;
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
    EXPECT_TRUE(waitFor(
        [&] {
            typeKeys(window, "space");
            return waitFor([&] { return shows(bothDrawn); }, 1000);
        },
        kPatienceMs));
    expectScreenMatchesSnapshot(window, "second");
    EXPECT_TRUE(waitFor(
        [&] {
            typeKeys(window, "ctrl+c");
            return waitFor([&] { return tevo.poll() >= 0; }, 1000);
        },
        kPatienceMs));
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
    std::vector<std::string> argv{e2e::binPath("tevo"), "-K", "A.TG2"};
    auto env = machineEnvironment(box_, display_.name);
    env["TEVO_MACHINE"] = "machine.vm";
    monitor_test::startBackground(tevo, argv, env, box_.dir(), box_.path("tevo.log"));
    std::string window = waitForWindow();
    ASSERT_FALSE(window.empty());
    EXPECT_TRUE(waitFor([&] { return monitorAlive(); }, kPatienceMs));
    EXPECT_TRUE(waitFor(
        [&] {
            typeKeys(window, "space");
            return waitFor([&] { return tevo.poll() >= 0; }, 1000);
        },
        kPatienceMs));
    EXPECT_EQ(tevo.wait(1000), 0);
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
    auto buffered = [&] { return monitor_test::keyboardBufferOf(box_.machine()); };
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

// A batch job opens no window: the monitor starts for a run that shows
// pictures to a person (-K, or a terminal without --png, --json, --list,
// -X), with the window options of TEVO_MONITOR_OPTIONS.
TEST_F(MonitorWindow, StartsOnlyForARunThatShowsPicturesToAPerson) {
    e2e::RunOptions onTerminal = withDisplay();
    onTerminal.terminal = true;
    for (const std::vector<std::string>& batch : std::vector<std::vector<std::string>>{
             {"--png=out", "A.TG2"}, {"--json", "A.TG2"}, {"--list", "A.TG2"}, {"-X", "A.TG2"}}) {
        EXPECT_EQ(box_.tevo(batch, onTerminal).exitCode, 0) << batch[0];
    }
    EXPECT_EQ(box_.tevo({"A.TG2"}, withDisplay()).exitCode, 0);  // into a pipe
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(monitorWindows(), "");

    onTerminal.env["TEVO_MONITOR_OPTIONS"] = " --scale=2  --fit ";
    EXPECT_EQ(box_.tevo({"A.TG2"}, onTerminal).exitCode, 0);
    std::string window = waitForWindow();
    ASSERT_FALSE(window.empty());
    EXPECT_TRUE(waitFor([&] { return geometryOf(window).width == 1280; }, kPatienceMs)) << geometryOf(window);
    std::string cmdline =
        e2e::readHostFile("/proc/" + std::to_string(monitor_test::monitorPidOf(box_.machine())) + "/cmdline");
    EXPECT_NE(cmdline.find(std::string("--scale=2\0--fit", 16)), std::string::npos) << cmdline;
}

// A display number that no X server answers on.
std::string deadDisplay() {
    for (int n = 370;; ++n) {
        std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
        std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
        if (access(socket.c_str(), F_OK) != 0 && access(lock.c_str(), F_OK) != 0) return ":" + std::to_string(n);
    }
}

// A monitor that cannot show anything says so and leaves the machine to one
// that can; tevo goes on without it.
TEST_F(MonitorWindow, ADeadDisplayIsRefusedAndTheMachineLeftFree) {
    const std::string dead = deadDisplay();
    e2e::RunOptions deadDisplayOptions;
    deadDisplayOptions.env["DISPLAY"] = dead;
    e2e::RunResult monitor = box_.run("tevo-monitor", {}, deadDisplayOptions);
    EXPECT_EQ(monitor.exitCode, 1);
    EXPECT_NE(monitor.err.find("tevo-monitor: no display answers at DISPLAY=" + dead), std::string::npos)
        << monitor.err;
    EXPECT_EQ(monitor_test::monitorPidOf(box_.machine()), 0);

    e2e::RunResult tevo = box_.tevo({"-K", "A.TG2"}, deadDisplayOptions);
    EXPECT_EQ(tevo.exitCode, 0);
    EXPECT_EQ(tevo.err.find("monitor"), std::string::npos) << tevo.err;
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(monitor_test::monitorPidOf(box_.machine()), 0);

    EXPECT_EQ(box_.tevo({"-K", "B.TG2"}, withDisplay()).exitCode, 0);
    std::string window = waitForWindow();
    ASSERT_FALSE(window.empty());
    expectScreenMatchesSnapshot(window, "live");
}

// The title names the picture in work and the machine; F10 hides the text
// layer in the window only, as --snapshot --text=off does.
TEST_F(MonitorWindow, NamesThePictureInWorkAndHidesTheTextOnF10) {
    Background tevo;
    startTevo(tevo, box_, {"-K", "A.TG2", "B.TG2"}, display_.name);
    std::string window = waitForWindow();
    ASSERT_FALSE(window.empty()) << box_.readFile("tevo.log");
    ASSERT_TRUE(waitFor([&] { return showsPictureA(box_); }, kPatienceMs));
    auto titled = [&](const std::string& picture) {
        return waitFor(
            [&] {
                std::string title = titleOf(window);
                return title.find(" " + picture + " ") != std::string::npos &&
                       title.find(box_.machineFile()) != std::string::npos;
            },
            kPatienceMs);
    };
    EXPECT_TRUE(titled("A.TG2")) << titleOf(window);

    Image withText, withoutText;
    ASSERT_TRUE(snapshot("on", withText) && snapshot("off", withoutText, {"--text=off"}));
    ASSERT_NE(withText.pixels, withoutText.pixels) << "no text on the screen to hide";
    typeKeys(window, "F10");
    expectScreenMatchesSnapshot(window, "hidden", {"--text=off"});
    typeKeys(window, "F10");
    expectScreenMatchesSnapshot(window, "shown");

    EXPECT_TRUE(waitFor(
        [&] {
            typeKeys(window, "space");
            return waitFor([&] { return showsPictureB(box_); }, 1000);
        },
        kPatienceMs));
    EXPECT_TRUE(titled("B.TG2")) << titleOf(window);
    EXPECT_TRUE(waitFor(
        [&] {
            typeKeys(window, "ctrl+c");
            return waitFor([&] { return tevo.poll() >= 0; }, 1000);
        },
        kPatienceMs));
}

// A laptop's screen: the default window fits it whole, and full screen
// comes back to the same window.
class SmallScreen : public MonitorWindow {
protected:
    const char* screenGeometry() const override { return "1366x768x24"; }

    void fitsAndComesBackFromFullScreen() {
        box_.writeFile("TESTCARD.ASK", e2e::readHostFile(e2e::sourcePath("samples/TESTCARD.ASK")));
        ASSERT_EQ(box_.tevo({"--monitor=off", "TESTCARD.ASK"}).exitCode, 0);
        Background monitor;
        std::string window = startMonitor(monitor);
        ASSERT_FALSE(window.empty()) << box_.readFile("monitor.log");
        auto placedWhole = [](const Geometry& g) {
            return g.width == 640 && g.height == 400 && g.x >= 0 && g.y >= 0 && g.x + g.width <= 1366 &&
                   g.y + g.height <= 768;
        };
        EXPECT_TRUE(waitFor([&] { return placedWhole(geometryOf(window)); }, kPatienceMs)) << geometryOf(window);
        const Geometry placed = geometryOf(window);
        expectScreenMatchesSnapshot(window, "placed");

        // 1366 / 640 = 2.13 and 768 / 400 = 1.92: enlarged to 1280 x 800,
        // reduced once to 1229 x 768.
        typeKeys(window, "F11");
        expectFullScreenSharp(window, "full", 1229, 768);
        typeKeys(window, "F11");
        EXPECT_TRUE(waitFor([&] { return geometryOf(window) == placed; }, kPatienceMs)) << geometryOf(window);
        expectScreenMatchesSnapshot(window, "back");
    }
};

TEST_F(SmallScreen, FitsAndComesBackFromFullScreenWithoutAWindowManager) { fitsAndComesBackFromFullScreen(); }

TEST_F(SmallScreen, FitsAndComesBackFromFullScreenWithAWindowManager) {
    startWindowManager();
    fitsAndComesBackFromFullScreen();
}

// A screen where the window at scale 2 fits only without the window
// manager's frame: it takes scale 1, frame and all inside the screen.
class FramedScreen : public MonitorWindow {
protected:
    const char* screenGeometry() const override { return "1300x810x24"; }
};

TEST_F(FramedScreen, TheDefaultScaleLeavesRoomForTheFrame) {
    startWindowManager();
    Background monitor;
    std::string window = startMonitor(monitor);
    ASSERT_FALSE(window.empty()) << box_.readFile("monitor.log");
    Geometry g;
    EXPECT_TRUE(waitFor(
        [&] {
            g = geometryOf(window);
            return g.width == 640 && g.height == 400;
        },
        kPatienceMs))
        << g;
    std::istringstream extents(tool({"xprop", "-id", window, "_NET_FRAME_EXTENTS"}));
    std::string text((std::istreambuf_iterator<char>(extents)), std::istreambuf_iterator<char>());
    int left = 0, right = 0, top = 0, bottom = 0;
    ASSERT_EQ(std::sscanf(text.c_str() + text.find('=') + 1, "%d, %d, %d, %d", &left, &right, &top, &bottom), 4)
        << text;
    EXPECT_GE(g.x - left, 0);
    EXPECT_GE(g.y - top, 0);
    EXPECT_LE(g.x + g.width + right, 1300);
    EXPECT_LE(g.y + g.height + bottom, 810);
}

bool channelsWithin(std::uint32_t p, std::uint32_t a, std::uint32_t b, int slack) {
    for (int shift : {0, 8, 16}) {
        int v = static_cast<int>(p >> shift & 0xFF);
        int x = static_cast<int>(a >> shift & 0xFF);
        int y = static_cast<int>(b >> shift & 0xFF);
        if (v < std::min(x, y) - slack || v > std::max(x, y) + slack) return false;
    }
    return true;
}

// A screen larger than two whole scales of the picture.
class WideScreen : public MonitorWindow {
protected:
    const char* screenGeometry() const override { return "1920x1080x24"; }
};

TEST_F(WideScreen, FullScreenFillsTheScreenAndTheTallShapeScalesSharply) {
    box_.writeFile("TESTCARD.ASK", e2e::readHostFile(e2e::sourcePath("samples/TESTCARD.ASK")));
    ASSERT_EQ(box_.tevo({"--monitor=off", "TESTCARD.ASK"}).exitCode, 0);
    {
        Background monitor;
        std::string window = startMonitor(monitor);
        ASSERT_FALSE(window.empty()) << box_.readFile("monitor.log");
        EXPECT_TRUE(waitFor([&] { return geometryOf(window).width == 1280; }, kPatienceMs)) << geometryOf(window);
        typeKeys(window, "F11");
        expectFullScreenSharp(window, "full", 1728, 1080);
        typeKeys(window, "ctrl+F12");
        EXPECT_EQ(monitor.wait(kPatienceMs), 0);
    }

    // 4:3 at scale 2 is 1280 x 960: 2.4 lines a screen line. Each line
    // shown is a screen line or a blend of two neighbours, and every screen
    // line is shown whole once or twice (never three times, as uneven
    // nearest lines would be): no line lost, none blurred away, none wider.
    Background monitor;
    std::string window = startMonitor(monitor, {"--aspect=4:3"});
    ASSERT_FALSE(window.empty()) << box_.readFile("monitor.log");
    Geometry area;
    EXPECT_TRUE(waitFor([&] { return (area = geometryOf(window)).width == 1280 && area.height == 960; }, kPatienceMs))
        << area;
    Image screen, shot;
    ASSERT_TRUE(snapshot("tall", shot));
    auto sameLines = [&](int a, int b) {
        if (a < 0 || b > 399) return false;
        for (int x = 0; x < 640; ++x) {
            if (shot.at(x, a) != shot.at(x, b)) return false;
        }
        return true;
    };
    std::vector<int> shownWhole(400);
    int unexplained = 0;
    int unevenOrLost = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            if (!screenshot("tall", screen)) return false;
            std::fill(shownWhole.begin(), shownWhole.end(), 0);
            unexplained = 0;
            for (int r = 0; r < area.height; ++r) {
                const int lo = r * 400 / area.height;
                const int hi = std::min(lo + 1, 399);
                bool wholeLo = true, wholeHi = true, blend = true;
                for (int x = 0; x < area.width; ++x) {
                    std::uint32_t p = screen.at(area.x + x, area.y + r);
                    std::uint32_t a = shot.at(x / 2, lo);
                    std::uint32_t b = shot.at(x / 2, hi);
                    wholeLo = wholeLo && channelsWithin(p, a, a, 2);
                    wholeHi = wholeHi && channelsWithin(p, b, b, 2);
                    blend = blend && channelsWithin(p, a, b, 2);
                }
                if (wholeLo) ++shownWhole[static_cast<std::size_t>(lo)];
                if (wholeHi && hi != lo) ++shownWhole[static_cast<std::size_t>(hi)];
                unexplained += !blend;
            }
            unevenOrLost = 0;
            for (int n = 0; n < 400; ++n) {
                // A line like a neighbour is also whole where they blend.
                bool distinct = !sameLines(n - 1, n) && !sameLines(n, n + 1);
                int times = shownWhole[static_cast<std::size_t>(n)];
                unevenOrLost += times == 0 || (distinct && times > 2);
            }
            return unexplained == 0 && unevenOrLost == 0;
        },
        kPatienceMs))
        << unexplained << " lines are no blend of neighbours; " << unevenOrLost
        << " screen lines never shown whole or shown whole three times";
}

}  // namespace

namespace {

// tevo-monitor is the machine's monitor: it links no decoder. tevo-view,
// which shares its window code, decodes in memory.
TEST(Programs, TheMonitorLinksNoDecoderAndTheViewerDoes) {
    auto defines = [](const std::string& program, const std::string& symbol) {
        int code = -1;
        const std::string symbols =
            monitor_test::runTool({"nm", "-C", "--defined-only", e2e::binPath(program)}, {}, 20000, &code);
        EXPECT_EQ(code, 0) << program;
        return symbols.find(symbol) != std::string::npos;
    };
    EXPECT_FALSE(defines("tevo-monitor", "decodePicture("));
    EXPECT_FALSE(defines("tevo-monitor", "decodePdBody("));
    EXPECT_TRUE(defines("tevo-view", "decodePicture("));
    EXPECT_TRUE(defines("tevo-monitor", "presentScreenWindow("));
    EXPECT_TRUE(defines("tevo-view", "presentScreenWindow("));
}

}  // namespace

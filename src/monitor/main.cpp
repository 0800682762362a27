// tevo-monitor: shows the virtual PC-9801's screen in a window and feeds the
// keys typed there to its keyboard buffer; --snapshot writes the screen to a
// PNG file without a display.
#include "machine/machine.h"
#include "machine/monitor_presence.h"
#include "monitor/monitor.h"
#include "pages/tevo_monitor_page.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace {

// "--scale=3" with the name "--scale=" leaves "3" in value. An argument equal to the name gives an
// empty value and still returns true, so callers must deal with that; without a match value is
// untouched.
bool takeValue(std::string_view argument, std::string_view name, std::string_view& value) {
    if (argument.substr(0, name.size()) != name) return false;
    value = argument.substr(name.size());
    return true;
}

// 0 to go on, 1 after an error, 2 after --help or --version.
int parseArguments(int argc, char** argv, MonitorOptions& monitorOptions) {
    // Arguments take effect from left to right: "--scale=2 --scale=3" leaves 3, and --help or
    // --version ends the run unless a bad argument stands before it.
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        std::string_view value;
        if (argument == "--help" || argument == "-h") {
            std::fputs(tevo_monitor_page::kUsage, stdout);
            std::fputs(tevo_monitor_page::kHelpText, stdout);
            return 2;
        }
        if (argument == "--version") {
            std::printf("tevo-monitor %s\n", TEVO_VERSION);
            return 2;
        }
        if (takeValue(argument, "--scale=", value)) {
            int scale = 0;
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), scale);
            // from_chars stops at the first character it cannot use, so the end test is what
            // refuses "3x". An empty value or one too large for int comes back as an error. 0 is
            // refused too: the automatic scale is had only by leaving the option out.
            if (error != std::errc{} || end != value.data() + value.size() || scale < 1 || scale > kMaxMonitorScale) {
                std::fprintf(stderr, "tevo-monitor: --scale takes a whole number from 1 to %d\n", kMaxMonitorScale);
                return 1;
            }
            monitorOptions.scale = scale;
        } else if (takeValue(argument, "--aspect=", value)) {
            if (value != "1:1" && value != "4:3") {
                std::fprintf(stderr, "tevo-monitor: --aspect takes 1:1 or 4:3\n");
                return 1;
            }
            monitorOptions.aspect4x3 = value == "4:3";
        } else if (argument == "--fit") {
            monitorOptions.fit = true;
        } else if (takeValue(argument, "--text=", value)) {
            if (value != "on" && value != "off") {
                std::fprintf(stderr, "tevo-monitor: --text takes on or off\n");
                return 1;
            }
            monitorOptions.showText = value == "on";
        } else if (argument == "--terminal") {
            // The bare option leaves the kind of graphics to be detected; the branch below, whose
            // name includes "=", takes a kind that is spelled out.
            monitorOptions.terminal = TerminalGraphics::Detect;
        } else if (takeValue(argument, "--terminal=", value)) {
            if (value == "symbols")
                monitorOptions.terminal = TerminalGraphics::Symbols;
            else if (value == "sixels")
                monitorOptions.terminal = TerminalGraphics::Sixels;
            else if (value == "kitty")
                monitorOptions.terminal = TerminalGraphics::Kitty;
            else {
                std::fprintf(stderr, "tevo-monitor: --terminal takes symbols, sixels or kitty\n");
                return 1;
            }
        } else if (takeValue(argument, "--snapshot=", value) && !value.empty()) {
            // An empty path never gets here and is reported as an unknown argument, because main
            // reads an empty snapshotPath as no snapshot wanted.
            monitorOptions.snapshotPath = value;
        } else {
            std::fprintf(stderr, "tevo-monitor: unknown argument %s (see --help)\n", argv[i]);
            return 1;
        }
    }
    return 0;
}

// Needs the machine already open, since it composes straight from machineBytes(). Turns the -1 of
// writeScreenPng into exit code 1.
int writeSnapshot(const MonitorOptions& monitorOptions, TextFont& font) {
    std::vector<std::uint32_t> pixels(kScreenPixels);
    composeScreen(machineBytes(), font, pixels.data(), monitorOptions.showText);
    return writeScreenPng(monitorOptions.snapshotPath, pixels.data()) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    MonitorOptions monitorOptions;
    if (int parsed = parseArguments(argc, argv, monitorOptions); parsed != 0) return parsed == 2 ? 0 : 1;
    if (openMachine() != 0) return 1;
    TextFont font;
    // Not fatal: the run goes on without the font, with only this message.
    if (loadUnifont(font.unifont) != 0) {
        std::fprintf(stderr,
                     "tevo-monitor: no GNU Unifont .hex file found (package unifont); "
                     "the text screen is not drawn\n");
    }
    // Comes before the terminal test and the claim, so a snapshot needs neither display nor
    // terminal and works while another monitor is showing.
    if (!monitorOptions.snapshotPath.empty()) return writeSnapshot(monitorOptions, font);
    const bool inTerminal = monitorOptions.terminal != TerminalGraphics::None;
    // Both ends are needed: keys are read from the terminal and the screen is drawn on it.
    if (inTerminal && (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))) {
        std::fprintf(stderr, "tevo-monitor: --terminal needs a terminal on standard input and output\n");
        return 1;
    }
    // The display before the claim: a monitor that cannot show anything
    // must not keep the machine from one that can.
    bool claimed = !monitorIsShowing();
    // Another monitor may claim the machine between the test above and claimMonitor, so the claim
    // can still fail here. The display just opened is then closed again, and the run ends like one
    // that found a monitor from the start.
    if (claimed) {
        if (!inTerminal && openDisplay() != 0) return 1;
        claimed = claimMonitor() == 0;
        if (!claimed && !inTerminal) closeDisplay();
    }
    if (!claimed) {
        std::fprintf(stderr, "tevo-monitor: a monitor already shows %s (process %d)\n", machinePath(),
                     static_cast<int>(machineState().monitorPid));
        return 0;
    }
    int status = inTerminal ? runMonitorTerminal(monitorOptions, font) : runMonitorWindow(monitorOptions, font);
    // Claim and display are both given up before a restart, so the program starting again finds
    // neither held by this run.
    releaseMonitor();
    if (!inTerminal) closeDisplay();
    if (status == kMonitorRestart) {
        // Gets the original argv, so the same options apply again. It comes back only on failure,
        // which is why an error follows without a test.
        restartProgram(argv);
        std::fprintf(stderr, "tevo-monitor: cannot start again for the new machine file\n");
        return 1;
    }
    return status;
}

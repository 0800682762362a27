// tevo-monitor: shows the virtual PC-9801's screen in a window and feeds the
// keys typed there to its keyboard buffer; --snapshot writes the screen to a
// PNG file without a display.
#include "machine/machine.h"
#include "machine/monitor_presence.h"
#include "monitor/monitor.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kHelpText =
    "Usage: tevo-monitor [--scale=N] [--aspect=1:1|4:3] [--fit] [--text=on|off]\n"
    "       tevo-monitor --snapshot=FILE.png [--text=on|off]\n"
    "\n"
    "Shows the screen of the virtual PC-9801 that tevo draws on, live, at the\n"
    "machine's refresh of 56.42 Hz: the graphics through the palette registers\n"
    "and the text screen over them. Keys typed in the window go to the machine's\n"
    "keyboard, so a waiting tevo goes on. tevo starts the monitor by itself when\n"
    "a display is reachable (unless --monitor=off); it stays open after tevo ends.\n"
    "\n"
    "Options:\n"
    "  --scale=N          window pixels per screen pixel, 1 to 8 (default: the\n"
    "                     largest whose window fits the display)\n"
    "  --aspect=1:1       square pixels, a 640 x 400 picture (the default)\n"
    "  --aspect=4:3       stretched to the 4:3 shape of the period monitors\n"
    "  --fit              fill a resized or full-screen window; by default the\n"
    "                     picture keeps a whole scale, with black bars around it\n"
    "  --text=on|off      the text screen over the graphics (default on)\n"
    "  --snapshot=FILE    write the screen as shown (640 x 400 PNG) and exit;\n"
    "                     needs no display\n"
    "  --help             this text\n"
    "\n"
    "Keys in the window:\n"
    "  letters, digits, space and symbols   typed as their character codes;\n"
    "  other characters as Shift-JIS (? when they have no Shift-JIS form)\n"
    "  Enter 0Dh, Escape 1Bh, Backspace 08h, Tab 09h, Delete 7Fh\n"
    "  arrows up 0Bh, down 0Ah, left 08h, right 0Ch; Ctrl+letter its control\n"
    "  code (Ctrl-C 03h, which ends a waiting tevo)\n"
    "  F10                text screen shown and hidden (the machine keeps it)\n"
    "  F11                full screen on and off\n"
    "  Ctrl+F12           close the monitor (also the window's close button)\n"
    "\n"
    "The machine file: TEVO_MACHINE, else $XDG_RUNTIME_DIR/tevo/pc98.vm, else a\n"
    "private directory under the temporary directory (as for tevo).\n";

bool takeValue(std::string_view argument, std::string_view name, std::string_view& value) {
    if (argument.substr(0, name.size()) != name) return false;
    value = argument.substr(name.size());
    return true;
}

// 0 to go on, 1 after an error, 2 after --help.
int parseArguments(int argc, char** argv, MonitorOptions& options) {
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        std::string_view value;
        if (argument == "--help" || argument == "-h") {
            std::fputs(kHelpText, stdout);
            return 2;
        }
        if (takeValue(argument, "--scale=", value)) {
            int scale = 0;
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), scale);
            if (error != std::errc{} || end != value.data() + value.size() || scale < 1 || scale > kMaxMonitorScale) {
                std::fprintf(stderr, "tevo-monitor: --scale takes a whole number from 1 to %d\n", kMaxMonitorScale);
                return 1;
            }
            options.scale = scale;
        } else if (takeValue(argument, "--aspect=", value)) {
            if (value != "1:1" && value != "4:3") {
                std::fprintf(stderr, "tevo-monitor: --aspect takes 1:1 or 4:3\n");
                return 1;
            }
            options.aspect4x3 = value == "4:3";
        } else if (argument == "--fit") {
            options.fit = true;
        } else if (takeValue(argument, "--text=", value)) {
            if (value != "on" && value != "off") {
                std::fprintf(stderr, "tevo-monitor: --text takes on or off\n");
                return 1;
            }
            options.showText = value == "on";
        } else if (takeValue(argument, "--snapshot=", value) && !value.empty()) {
            options.snapshotPath = value;
        } else {
            std::fprintf(stderr, "tevo-monitor: unknown argument %s (see --help)\n", argv[i]);
            return 1;
        }
    }
    return 0;
}

int writeSnapshot(const MonitorOptions& options, TextFont& font) {
    std::vector<std::uint32_t> pixels(kScreenPixels);
    composeScreen(machineBytes(), font, pixels.data(), options.showText);
    return writeScreenPng(options.snapshotPath, pixels.data()) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    MonitorOptions options;
    if (int parsed = parseArguments(argc, argv, options); parsed != 0) return parsed == 2 ? 0 : 1;
    if (openMachine() != 0) return 1;
    TextFont font;
    if (loadUnifont(font.unifont) != 0) {
        std::fprintf(stderr, "tevo-monitor: no GNU Unifont .hex file found (package unifont); "
                             "the text screen is not drawn\n");
    }
    if (!options.snapshotPath.empty()) return writeSnapshot(options, font);
    // The display before the claim: a monitor that cannot show anything
    // must not keep the machine from one that can.
    bool claimed = !monitorIsShowing();
    if (claimed) {
        if (openDisplay() != 0) return 1;
        claimed = claimMonitor() == 0;
        if (!claimed) closeDisplay();
    }
    if (!claimed) {
        std::fprintf(stderr, "tevo-monitor: a monitor already shows %s (process %d)\n", machinePath(),
                     static_cast<int>(machineState().monitorPid));
        return 0;
    }
    int status = runMonitorWindow(options, font);
    releaseMonitor();
    closeDisplay();
    if (status == kMonitorRestart) {
        restartProgram(argv);
        std::fprintf(stderr, "tevo-monitor: cannot start again for the new machine file\n");
        return 1;
    }
    return status;
}

/*
 * Reads the "--" arguments and checks them before the run uses them. takeHostOptions walks the
 * arguments once and hands them to takeHostOption, which splits name from value and either fills
 * hostOptions or passes the setting straight to the console, the drive table, the file layer or
 * the environment. Settings therefore take effect in argument order, and the first refusal,
 * already reported on the way, ends the walk with -1. Rules that span several options are applied
 * after the walk, when their order no longer matters.
 */
#include "driver/host_options.h"

#include "display/platform.h"
#include "driver/option_pass.h"
#include "machine/console.h"
#include "host/dos_files.h"
#include "host/host_file.h"
#include "host/host_text.h"
#include "host/nearest_word.h"
#include "image/image_drive.h"
#include "pages/tevo_page.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// The arguments are the host's bytes; hostMessage shows their control bytes visibly.
int reportMalformed(std::string_view argument, const char* expected) {
    hostMessage("tevo: %s: expected %s\n", std::string(argument).c_str(), expected);
    return -1;
}

// --drive=X:HOSTDIR, or X:IMAGE[@N][:raw] (a disk image, read-only)
int takeDrive(std::string_view argument, std::string_view value) {
    constexpr const char* kForm =
        "--drive=X:HOSTDIR or X:IMAGE (a drive letter, \":\", a host directory or disk image)";
    // The shortest accepted value is three characters, such as "B:x"; testing the size first keeps
    // value[1] within the view.
    if (value.size() < 3 || value[1] != ':') return reportMalformed(argument, kForm);
    char letter = value[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z') return reportMalformed(argument, kForm);
    std::string place(value.substr(2));
    // The place is tried as a host directory first and as a disk image only when that mapping
    // fails, so the error shown for a bad place is the image mount's.
    if (dosMapDrive(letter, place) == 0) return 0;
    std::string error;
    std::vector<std::string> notes;
    int status = mountImageDrive(letter, place, error, notes);
    // Notes are shown even when the mount succeeds, and come before the error when it does not.
    for (const std::string& note : notes) hostMessage("tevo: %s\n", note.c_str());
    if (status != 0) hostMessage("tevo: %s: %s\n", std::string(argument).c_str(), error.c_str());
    return status;
}

int reportUnknown(std::string_view argument, std::string_view name) {
    std::string nearest = nearestHostOption(name);
    if (nearest.empty()) {
        hostMessage("tevo: %s: unknown option (see tevo --help)\n", std::string(argument).c_str());
    } else {
        hostMessage("tevo: %s: unknown option; did you mean %s?\n", std::string(argument).c_str(), nearest.c_str());
    }
    return -1;
}

// --view=terminal[:symbols|sixels|kitty]
int takeView(std::string_view argument, std::string_view value) {
    constexpr std::pair<std::string_view, TerminalView> kViews[] = {
        {"terminal", TerminalView::Detect},
        {"terminal:symbols", TerminalView::Symbols},
        {"terminal:sixels", TerminalView::Sixels},
        {"terminal:kitty", TerminalView::Kitty},
    };
    // Only a whole match counts: "terminal:" with nothing after it is refused, and
    // hostOptions.view keeps its earlier value.
    for (auto [name, graphics] : kViews) {
        if (value == name) {
            hostOptions.view = graphics;
            return 0;
        }
    }
    return reportMalformed(argument, "--view=terminal, --view=terminal:symbols, :sixels or :kitty");
}

// --jobs=N, 1..256.
int takeJobs(std::string_view argument, std::string_view value) {
    int jobs = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), jobs);
    // from_chars stops at the first character that is not a digit, so "8x" parses as 8 but leaves
    // end short of the value's end and is refused. "+4" and numbers too large for an int come back
    // as errors.
    if (value.empty() || error != std::errc{} || end != value.data() + value.size() || jobs < 1 || jobs > 256) {
        return reportMalformed(argument, "--jobs=N (a number of threads, 1 to 256)");
    }
    hostOptions.pngJobs = jobs;
    return 0;
}

// TEVO_MONITOR_OPTIONS: the window options of a monitor tevo starts,
// checked here, since the monitor runs detached and says nothing.
int takeMonitorOptions() {
    const char* text = std::getenv("TEVO_MONITOR_OPTIONS");
    std::string_view rest = text ? text : "";
    while (!rest.empty()) {
        const std::size_t start = rest.find_first_not_of(" \t");
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        // Without a further blank, find_first_of gives npos and the word is the whole remainder. A
        // word holds at least one character here, so rest shrinks on each pass and the loop ends.
        const std::string_view word = rest.substr(0, rest.find_first_of(" \t"));
        rest.remove_prefix(word.size());
        // "--scale=" is eight characters long, so a size of nine leaves exactly one digit at index
        // 8; "--scale=10" is refused.
        const bool known = word == "--fit" || word == "--aspect=1:1" || word == "--aspect=4:3" || word == "--text=on" ||
                           word == "--text=off" ||
                           (word.size() == 9 && word.starts_with("--scale=") && word[8] >= '1' && word[8] <= '8');
        if (!known) {
            hostMessage(
                "tevo: TEVO_MONITOR_OPTIONS: %s is not a window option of tevo-monitor "
                "(--scale=1..8, --aspect=1:1|4:3, --fit, --text=on|off)\n",
                std::string(word).c_str());
            return -1;
        }
        hostOptions.monitorArguments.emplace_back(word);
    }
    return 0;
}

int takeHostOption(std::string_view argument) {
    std::size_t equals = argument.find('=');
    bool hasValue = equals != std::string_view::npos;
    // The first "=" splits the argument, so "--png=a=b" has the value "a=b". Without one, substr
    // takes the whole argument as the name.
    std::string_view name = argument.substr(0, equals);
    std::string_view value = hasValue ? argument.substr(equals + 1) : std::string_view{};
    // Tests hasValue rather than an empty value, because "--list" and "--list=" both give an empty
    // one and the second is refused.
    auto flag = [&](bool& field) {
        if (hasValue) return reportMalformed(argument, (std::string(name) + " without a value").c_str());
        field = true;
        return 0;
    };
    if (name == "--png") {
        bool ok = false;
        // The directory is held in Shift-JIS, which is why the messages about PNG names convert it
        // back with sjisToHost.
        hostOptions.pngDirectory = hostToSjis(value, &ok);
        if (value.empty() || !ok)
            return reportMalformed(argument, "--png=DIR (a directory name with a Shift-JIS form)");
    } else if (name == "--jobs") {
        return takeJobs(argument, value);
    } else if (name == "--monitor") {
        if (value != "auto" && value != "off") return reportMalformed(argument, "--monitor=auto or --monitor=off");
        hostOptions.monitorAllowed = value == "auto";
    } else if (name == "--console") {
        if (value != "raw" && value != "ansi") return reportMalformed(argument, "--console=raw or --console=ansi");
        consoleSetMode(value == "raw" ? ConsoleMode::Raw : ConsoleMode::Ansi);
    } else if (name == "--view") {
        return takeView(argument, value);
    } else if (name == "--machine") {
        // memory: nothing kept, no monitor, no lock; else a machine file, as
        // TEVO_MACHINE names one (./memory for a file of that name).
        if (value.empty()) return reportMalformed(argument, "--machine=memory or --machine=FILE");
        // A later --machine replaces an earlier one: "memory" followed by a file clears
        // memoryMachine again, and the final 1 of setenv overwrites a TEVO_MACHINE inherited from
        // the environment.
        hostOptions.memoryMachine = value == "memory";
        if (!hostOptions.memoryMachine) setenv("TEVO_MACHINE", std::string(value).c_str(), 1);
    } else if (name == "--hires") {
        // The override is set only once flag has accepted the argument, so "--hires=1" changes
        // nothing.
        if (flag(hostOptions.highResolution) != 0) return -1;
        setHighResolutionOverride(true);
    } else if (name == "--drive") {
        return takeDrive(argument, value);
    } else if (name == "--no-clobber") {
        if (flag(hostOptions.noClobber) != 0) return -1;
        hostFileSetNoClobber(true);
    } else if (name == "--recursive") {
        return flag(hostOptions.recursive);
    } else if (name == "--json") {
        return flag(hostOptions.json);
    } else if (name == "--list") {
        return flag(hostOptions.list);
    } else if (name == "--help") {
        return flag(hostOptions.help);
    } else if (name == "--version") {
        return flag(hostOptions.version);
    } else {
        return reportUnknown(argument, name);
    }
    return 0;
}

}  // namespace

std::string nearestHostOption(std::string_view name) {
    // Both sides are compared without their leading dashes, which are put back on the result. The
    // min keeps substr from throwing on a name shorter than two characters.
    std::string_view words[std::size(tevo_page::kLongOptions)];
    std::size_t count = 0;
    for (std::string_view known : tevo_page::kLongOptions) words[count++] = known.substr(2);
    std::string best = nearestWord(name.substr(std::min<std::size_t>(2, name.size())), std::span(words, count));
    return best.empty() ? best : "--" + best;
}

int takeHostOptions(int argc, const char* const* argv) {
    if (takeMonitorOptions() != 0) return -1;
    // Stays at argc unless a "--" is found, whose index then marks where options stop.
    hostOptions.endOfOptions = argc;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument(argv[i]);
        if (argument == "--") {
            hostOptions.endOfOptions = i;
            break;
        }
        if (argument.starts_with("--") && takeHostOption(argument) != 0) return -1;
    }
    // The saver of -M and -E reads the screen from the machine file, which
    // a machine in memory does not have.
    for (int i = 1; hostOptions.memoryMachine && i < hostOptions.endOfOptions; ++i) {
        const char* a = argv[i];
        // This needs a second pass because --machine=memory may come after -M or -E. Reading a[1]
        // is in bounds: an option argument has at least its first character, so a[1] is at worst
        // the terminating zero.
        if (isOptionArgument(a) && (a[1] == 'M' || a[1] == 'm' || a[1] == 'E' || a[1] == 'e')) {
            hostMessage(
                "tevo: %s: the saver reads the screen from a machine file, and --machine=memory keeps "
                "none; give --machine=FILE instead\n",
                a);
            return -1;
        }
    }
    // Done after the walk, so --monitor=auto cannot turn the monitor back on, whichever side of
    // --machine=memory it stands.
    if (hostOptions.memoryMachine) hostOptions.monitorAllowed = false;
    return 0;
}

void printHelp() {
    printBannerAndUsage();
    // The help text goes directly to stdout, so the banner still held by the console has to go out
    // first to appear above it.
    consoleFlush();
    std::fputs(tevo_page::kHelpText, stdout);
}

/*
 * Runs the Qt reader programs and GIMP's console as child processes and turns their text output
 * into lines and fields that tests can compare. Both get an environment that points them to the
 * plug-ins of this build. Exit codes are handed back unchecked, so the caller has to look at them.
 */
#include "desktop/front_ends.h"

#include <sstream>

#include "desktop/desktop_support.h"
#include "support/process.h"

namespace desktop_test {

#ifdef TEVO_QT_MAJORS
// The macro is a string of majors parted by spaces: "5 6" gives two entries.
std::vector<std::string> qtMajors() {
    std::istringstream in(TEVO_QT_MAJORS);
    std::vector<std::string> majors;
    for (std::string major; in >> major;) majors.push_back(major);
    return majors;
}
#else
std::vector<std::string> qtMajors() { return {}; }
#endif

namespace {

// Empty fields between two separators are kept, so columns hold their places; a separator at the
// very end adds no part, and empty text gives none.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    return parts;
}

}  // namespace

QtRead readWithQt(const std::string& major, const std::vector<std::string>& args, const std::string& pluginPath) {
    std::vector<std::string> argv{e2e::binPath("qt" + major + "-read")};
    argv.insert(argv.end(), args.begin(), args.end());
    const DesktopWorld& desktop = world();
    auto env = childEnvironment(desktop.dataDir, desktop.loadersCache);
    env["QT_PLUGIN_PATH"] = pluginPath.empty() ? std::string(TEVO_BUILD_DIR) + "/qt" + major + "-plugins" : pluginPath;
    env["ASAN_OPTIONS"] = "detect_leaks=0";  // Qt's own plug-in loading is not ours to check
    QtRead read;
    read.run = runTool(argv, env);
    for (const std::string& line : split(read.run.out, '\n')) read.lines.push_back(split(line, '\t'));
    return read;
}

// command is built into the shell, hence the sh; it only looks the program up and does not start
// it.
bool haveGimp() { return runTool({"sh", "-c", "command -v gimp-console-2.10"}).exitCode == 0; }

GimpRun runGimp(const e2e::Sandbox& box, const std::vector<std::string>& commands) {
    box.makeDirectory("gimp");
    // GIMP itself expands ${gimp_plug_in_dir}, so its stock plug-ins stay available beside the
    // build's.
    box.writeFile("gimp/gimprc", "(plug-in-path \"${gimp_plug_in_dir}/plug-ins:" + std::string(TEVO_BUILD_DIR) +
                                     "/gimp-plug-ins\")\n");
    std::vector<std::string> argv{"gimp-console-2.10", "-i", "-d", "-f", "--console-messages"};
    for (const std::string& command : commands) {
        argv.push_back("-b");
        argv.push_back(command);
    }
    // Has to be the last batch command, because it ends the program.
    argv.push_back("-b");
    argv.push_back("(gimp-quit 0)");
    testkit::Options o;
    o.argv = argv;
    o.env = {{"GIMP2_DIRECTORY", box.path("gimp")},
             {"HOME", box.dir()},
             {"ASAN_OPTIONS", "detect_leaks=0"},
             {"LC_ALL", "C.UTF-8"}};
    o.timeoutMs = 120000;
    GimpRun gimp;
    gimp.run = testkit::run(o);
    // Messages are looked for in both streams; the line feed keeps the last line of one from
    // joining the first of the other.
    std::istringstream lines(gimp.run.out + "\n" + gimp.run.err);
    for (std::string line; std::getline(lines, line);) {
        // The prefix may stand anywhere in the line, since GIMP can put text of its own before it;
        // 5 is its length with the space.
        const std::size_t at = line.find("TEVO ");
        if (at != std::string::npos) gimp.messages.push_back(line.substr(at + 5));
    }
    return gimp;
}

}  // namespace desktop_test

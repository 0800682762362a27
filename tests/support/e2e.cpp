/*
 * Runs the built programs in a throwaway directory and reads back what they left there. A Sandbox
 * owns the directory; its command method turns RunOptions into testkit::Options, run hands these
 * to testkit::run, and the plane and palette readers cut pieces out of the machine file
 * afterwards. Other helpers parse name lines, drop root rights and build a Shift-JIS locale.
 */
#include "support/e2e.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <sys/resource.h>
#include <unistd.h>

namespace e2e {

namespace fs = std::filesystem;

std::string binPath(const std::string& program) { return std::string(TEVO_BIN_DIR) + "/" + program; }
std::string sourcePath(const std::string& relative) { return std::string(TEVO_SOURCE_DIR) + "/" + relative; }

// A name line starts and ends with a quote; other lines are skipped. Without terminalOutput a
// trailing "\r" stays on the line, so "A.MAG" followed by "\r\n" would not count.
std::vector<std::string> nameLines(const std::string& out, bool terminalOutput) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        // A last line without a newline is still examined; start then passes the end and the loop
        // stops.
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(start, end - start);
        if (terminalOutput && !line.empty() && line.back() == '\r') line.pop_back();
        // The length check keeps a lone quote, which is both first and last character, from
        // counting as a name.
        if (line.size() >= 2 && line.front() == '"' && line.back() == '"')
            names.push_back(line.substr(1, line.size() - 2));
        start = end + 1;
    }
    return names;
}

// nullopt stands for a variable to unset, so the child finds no display even where the test
// process has one.
std::vector<std::pair<std::string, std::optional<std::string>>> childEnvironment(const std::string& machineFile) {
    return {{"LC_ALL", "C.UTF-8"},
            {"TEVO_MACHINE", machineFile},
            {"DISPLAY", std::nullopt},
            {"WAYLAND_DISPLAY", std::nullopt}};
}

std::string shiftJisLocales() {
    // Removed by the process that made it only: children that run a piece
    // of a test end with exit, which destroys statics too.
    struct Locales {
        pid_t owner = getpid();
        // Held by pointer so that the destructor can decide whether to delete it. In a forked
        // child the process id differs, and the directory stays for the parent.
        Sandbox* box = new Sandbox;
        ~Locales() {
            if (getpid() == owner) delete box;
        }
    };
    static Locales locales;
    // Computed on the first call and then reused, a failure included. It is declared after locales
    // because its initializer needs the sandbox.
    static const std::string made = [] {
        if (std::system("command -v localedef >/dev/null 2>&1") != 0) return std::string();
        // localedef warns (and says so in its status) that Shift-JIS is not ASCII.
        std::string path = locales.box->path("ja_JP.SJIS");
        [[maybe_unused]] int status =
            std::system(("localedef -f SHIFT_JIS -i ja_JP " + path + " >/dev/null 2>&1").c_str());
        // Success is judged by whether the locale exists, not by localedef's status. The parent
        // directory is returned, as LOCPATH names the place where locales are looked up.
        return access(path.c_str(), F_OK) == 0 ? locales.box->dir() : std::string();
    }();
    return made;
}

// Reads all bytes unchanged. A missing file and an empty one both give "", so use exists to tell
// them apart.
std::string readHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

Sandbox::Sandbox() {
    std::string pattern = (fs::temp_directory_path() / "tevo-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, hence the writable buffer; afterwards pattern
    // holds the real name.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
}

Sandbox::~Sandbox() {
    std::error_code ec;
    // Make everything removable again (tests take write bits away).
    for (auto it = fs::recursive_directory_iterator(dir_, ec); it != fs::recursive_directory_iterator(); ++it) {
        // The iterator enters a directory when it advances, so giving rights back here first is
        // what lets it descend into a locked one.
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    // The iterator does not visit dir_ itself, and its entries cannot be removed without write
    // permission on it.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
}

// Creates the parent directories as needed and replaces any earlier contents.
void Sandbox::writeFile(const std::string& name, const std::string& bytes) const {
    fs::path p = path(name);
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Sandbox::readFile(const std::string& name) const { return readHostFile(path(name)); }

bool Sandbox::exists(const std::string& name) const { return fs::exists(path(name)); }

std::vector<std::string> asNormalUser(std::vector<std::string> argv) {
    if (geteuid() != 0) return argv;
    const std::string id = std::to_string(kNormalUser);
    // setpriv changes the ids and then executes the rest of the line, so the program and its
    // arguments stay at the end in their order.
    argv.insert(argv.begin(), {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"});
    return argv;
}

// Call this after the files are in place: what a root test process writes later belongs to root
// again.
void Sandbox::giveToNormalUser() const {
    if (geteuid() != 0) return;
    std::error_code ec;
    [[maybe_unused]] int rc = lchown(dir_.c_str(), kNormalUser, kNormalUser);
    for (auto it = fs::recursive_directory_iterator(dir_, ec); it != fs::recursive_directory_iterator(); ++it) {
        // lchown changes a symbolic link itself, not its target, so a link out of the sandbox
        // leaves the outside file alone.
        rc = lchown(it->path().c_str(), kNormalUser, kNormalUser);
    }
}

void Sandbox::makeDirectory(const std::string& name) const { fs::create_directories(path(name)); }

// Four planes of 32,000 bytes and 48 palette bytes make the 128,048 checked here. p must be 0 to
// 3; plane 3 starts at 96,000. A shorter or missing file gives "".
std::string Sandbox::plane(int p) const {
    std::string m = machine();
    if (m.size() < 128048) return {};
    return m.substr(static_cast<std::size_t>(p) * 32000, 32000);
}

std::string Sandbox::paletteRegisters() const {
    std::string m = machine();
    if (m.size() < 128048) return {};
    return m.substr(128000, 48);
}

testkit::Options Sandbox::command(const std::string& program, const std::vector<std::string>& args,
                                  const RunOptions& options) const {
    testkit::Options o;
    o.argv = {binPath(program)};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.input = options.input;
    o.closeInput = options.closeInput;
    o.keepInputOpen = options.keepInputOpen;
    o.terminal = options.terminal;
    o.errorsApart = options.errorsApart;
    o.workingDirectory = options.workingDirectory.empty() ? dir_ : options.workingDirectory;
    o.env = childEnvironment(machineFile());
    // The test's own variables come after the sandbox defaults.
    for (const auto& [k, v] : options.env) o.env.emplace_back(k, v);
    // Zero is a real limit; a negative value sets none.
    if (options.fileSizeLimitBytes >= 0) o.limits.emplace_back(RLIMIT_FSIZE, options.fileSizeLimitBytes);
    o.fileSizeSignalToProgram = !options.ignoreFileSizeSignal;
    o.signal = options.signal;
    o.signalWhenOutputHas = options.signalWhenOutputHas;
    // Done last, because the prefix must wrap the complete command line.
    if (options.asNormalUser) o.argv = asNormalUser(o.argv);
    return o;
}

RunResult Sandbox::run(const std::string& program, const std::vector<std::string>& args,
                       const RunOptions& options) const {
    return testkit::run(command(program, args, options));
}

}  // namespace e2e

// End-to-end helpers: a temporary directory with its own machine file, and
// the real programs run in it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/process.h"

#include <unistd.h>

namespace e2e {

using RunResult = testkit::Result;

// What testkit::Options says, for a program run in the sandbox.
struct RunOptions {
    std::string input;                       // standard input (a pipe; up to PIPE_BUF bytes there before the start)
    bool closeInput = false;                 // standard input closed instead
    bool keepInputOpen = false;              // no end of input until the program ends
    bool terminal = false;                   // standard input, output and error on a pseudo-terminal ...
    bool errorsApart = false;                // ... standard error on a pipe of its own
    std::map<std::string, std::string> env;  // added to the environment
    std::string workingDirectory;            // default: the sandbox directory
    long fileSizeLimitBytes = -1;            // RLIMIT_FSIZE (a write past it fails with EFBIG ...
    bool ignoreFileSizeSignal = true;        // ... unless this is false: SIGXFSZ to tevo's own handling)
    int signal = 0;                          // sent once ...
    std::string signalWhenOutputHas;         // ... standard output holds this text
    bool asNormalUser = false;               // as kNormalUser, under setpriv, when we are root
};

// The user a test runs a program as to see what root would not (root passes
// every permission check): nobody, in no group.
constexpr uid_t kNormalUser = 65534;
// The uid a program run with asNormalUser has.
inline uid_t normalUser() { return geteuid() == 0 ? kNormalUser : geteuid(); }
// argv run as kNormalUser with no supplementary groups, when we are root.
std::vector<std::string> asNormalUser(std::vector<std::string> argv);

// A fresh directory under the temporary directory, removed at the end,
// with TEVO_MACHINE pointing at machine.vm inside it.
class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::string& dir() const { return dir_; }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    std::string machineFile() const { return path("machine.vm"); }

    void writeFile(const std::string& name, const std::string& bytes) const;
    std::string readFile(const std::string& name) const;  // "" when missing
    bool exists(const std::string& name) const;
    void makeDirectory(const std::string& name) const;
    // Everything in the sandbox, and the sandbox, owned by normalUser().
    void giveToNormalUser() const;

    // Runs build/bin/<program> with the arguments, LC_ALL=C.UTF-8,
    // TEVO_MACHINE set, --monitor=off not implied.
    RunResult run(const std::string& program, const std::vector<std::string>& args,
                  const RunOptions& runOptions = {}) const;
    // The same run as a testkit::Options, for a child driven step by step.
    testkit::Options command(const std::string& program, const std::vector<std::string>& args,
                             const RunOptions& runOptions = {}) const;
    RunResult tevo(const std::vector<std::string>& args, const RunOptions& runOptions = {}) const {
        return run("tevo", args, runOptions);
    }

    // The machine file's bytes (empty when missing).
    std::string machine() const { return readFile("machine.vm"); }
    // A whole plane (32,000 bytes) and the 48 palette register bytes.
    std::string plane(int p) const;
    std::string paletteRegisters() const;

private:
    std::string dir_;
};

std::string binPath(const std::string& program);
std::string sourcePath(const std::string& relative);
std::string readHostFile(const std::string& path);

// The names on a run's name lines ("NAME.EXT" in quotes), in order; with
// terminalOutput, lines may end in "\r\n".
std::vector<std::string> nameLines(const std::string& out, bool terminalOutput = false);

// A directory for LOCPATH holding the locale ja_JP.SJIS (Shift-JIS), made
// once a process with localedef; empty when it cannot be made here.
std::string shiftJisLocales();

// The environment Sandbox::run gives a program: LC_ALL=C.UTF-8,
// TEVO_MACHINE, no display.
std::vector<std::pair<std::string, std::optional<std::string>>> childEnvironment(const std::string& machineFile);

}  // namespace e2e

// End-to-end helpers: a temporary directory with its own machine file, and
// the real programs run in it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace e2e {

struct RunResult {
    int exitCode = -1;   // the exit status, or 128 + signal
    std::string out;     // standard output, raw bytes
    std::string err;     // standard error, raw bytes
};

struct RunOptions {
    std::string input;                          // standard input (a pipe; up to PIPE_BUF bytes there before the start)
    bool closeInput = false;                    // standard input closed instead
    std::map<std::string, std::string> env;     // added to the environment
    std::string workingDirectory;               // default: the sandbox directory
};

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

    // Runs build/bin/<program> with the arguments, LC_ALL=C.UTF-8,
    // TEVO_MACHINE set, --monitor=off not implied.
    RunResult run(const std::string& program, const std::vector<std::string>& args,
                  const RunOptions& options = {}) const;
    RunResult tevo(const std::vector<std::string>& args, const RunOptions& options = {}) const {
        return run("tevo", args, options);
    }

    // The machine file's bytes (empty when missing).
    std::string machine() const { return readFile("machine.vm"); }
    // A whole plane (32,000 bytes) and the 48 palette register bytes.
    std::string plane(int p) const;
    std::string paletteRegisters() const;

private:
    std::string dir_;
};

// Reads a child's standard output and error pipes to their ends into
// result, and closes them.
void drain(int outFd, int errFd, RunResult& result);

std::string binPath(const std::string& program);
std::string sourcePath(const std::string& relative);
std::string readHostFile(const std::string& path);

// The names on a run's name lines ("NAME.EXT" in quotes), in order; with
// terminalOutput, lines may end in "\r\n".
std::vector<std::string> nameLines(const std::string& out, bool terminalOutput = false);

// execv's argument array over storage (which must outlive it).
std::vector<char*> argvOf(std::vector<std::string>& storage);
// In a child about to run tevo: the environment Sandbox::run gives it
// (LC_ALL=C.UTF-8, TEVO_MACHINE, no display).
void setChildEnvironment(const std::string& machineFile);

}  // namespace e2e

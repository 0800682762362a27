// The one way the tests start a child process: a program (or a piece of this
// test program run in a fork) with its standard input, output and error on
// pipes, a pseudo-terminal or a log file, its environment, working
// directory and resource limits, a signal sent once its output shows some
// text, and a time-out after which it is killed, so that a hung child fails
// its test instead of the whole suite.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>
#include <termios.h>

namespace testkit {

struct Result {
    int exitCode = -1;              // the exit status, 128 + signal, or -1 when the time-out killed it
    std::string out;                // standard output (the terminal's output on a terminal), raw bytes
    std::string err;                // standard error, raw bytes
    bool terminalRestored = false;  // on a terminal: its settings at the end equal those at the start
};

struct Options {
    std::vector<std::string> argv{};  // argv[0] a path, or a name looked up on PATH
    std::function<int()> body{};      // instead of argv: runs in the fork, which ends with exit(body())

    std::string input{};         // standard input's bytes (a pipe; up to PIPE_BUF are there before the start)
    bool closeInput = false;     // standard input closed instead
    bool keepInputOpen = false;  // the pipe stays open (no end of input) until the child ends
    bool nullInput = false;      // standard input /dev/null

    // Standard input and output on a new pseudo-terminal, the child's
    // controlling terminal; standard error too unless errorsApart.
    bool terminal = false;
    bool errorsApart = false;
    bool controllingTerminal = true;                       // false: a new session that has no controlling terminal
    unsigned short terminalRows = 0, terminalColumns = 0;  // the terminal's size, in cells ...
    unsigned short terminalWidthPixels = 0, terminalHeightPixels = 0;  // ... and in pixels

    std::string outputFile{};       // standard output and error appended to this file instead of pipes
    bool discardErrors = false;     // standard error to /dev/null
    bool errorsWithOutput = false;  // standard error on standard output's pipe, as a shell's 2>&1

    // Environment changes in the child, in order; no value removes the variable.
    std::vector<std::pair<std::string, std::optional<std::string>>> env{};
    std::string workingDirectory{};              // default: unchanged
    std::vector<std::pair<int, long>> limits{};  // setrlimit(resource, value); RLIMIT_FSIZE ignores SIGXFSZ too ...
    bool fileSizeSignalToProgram = false;        // ... unless this is set: the program's own handling then
    std::vector<int> keepDescriptors{};          // a program keeps these beside 0..2; all others close at exec
    uid_t user = static_cast<uid_t>(-1);         // the child's user and group, no other groups (root only)

    int signal = 0;                     // sent once ...
    std::string signalWhenOutputHas{};  // ... standard output holds this text,
    int signalAfterUs = -1;             // ... or this long after the start
    int timeoutMs = 60000;              // for the whole run, from the start
};

// A started child. The destructor kills it if it still runs.
class Process {
public:
    explicit Process(const Options& processOptions);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    int terminal() const { return master_; }  // the master side, or -1
    const termios& terminalAtStart() const { return initial_; }

    // Reads standard output (or the terminal) until text has arrived or
    // timeoutMs passed; what it read.
    std::string readUntil(const std::string& text, int timeoutMs = 5000);
    bool write(const std::string& bytes);  // to standard input, or to the terminal
    void closeInput();

    // The exit code, or -1 while it still runs.
    int poll();
    // Waits for the exit; -1 (and the child killed) after timeoutMs.
    int wait(int timeoutMs = 10000);
    void stop();  // kills it

    // Reads standard output and error to their ends, sending the signal when
    // asked to, waits for the exit (within the run's time-out) and closes
    // everything.
    Result finish();

private:
    void closeAll();

    Options options_;
    pid_t pid_ = -1;
    int exitCode_ = -1;
    int input_ = -1, out_ = -1, err_ = -1;
    int master_ = -1, slave_ = -1;
    termios initial_{};
    long long startUs_ = 0;
    long long deadlineMs_ = 0;
};

// Starts a child and finishes it.
Result run(const Options& processOptions);
// Runs body in a fork of this program (the machine file, the console and
// the keyboard are process-wide, so a case that changes them gets its own).
Result runBody(const std::function<int()>& body, Options processOptions = {});

// In a child of the caller's own (a shell a test plays, say): becomes what
// options describe, from the working directory on (the standard streams
// are the caller's).
[[noreturn]] void exec(const Options& processOptions);

// The exit code waitpid's status means: the status, or 128 + signal.
int exitCodeOf(int status);

}  // namespace testkit

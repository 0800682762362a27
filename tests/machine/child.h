// Running a piece of the machine in a child process: the machine file, the
// console and the keyboard are process-wide, so each case gets its own.
#pragma once

#include "support/e2e.h"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace child {

using Result = e2e::RunResult;  // exitCode: the body's result, or 128 + signal

struct Input {
    std::string bytes;        // written to the child's standard input, then closed
    bool closed = false;      // standard input closed instead
    bool keepOpen = false;    // the pipe stays open (no end of input) until the child ends
};
inline Input inputOf(std::string bytes) { Input i; i.bytes = std::move(bytes); return i; }
inline Input inputClosed() { Input i; i.closed = true; return i; }
inline Input inputKeptOpen() { Input i; i.keepOpen = true; return i; }

// Runs body in a fork with standard input, output and error on pipes; the
// child ends with body's result through an ordinary exit.
Result run(const std::function<int()>& body, const Input& input = {});

// A directory for LOCPATH holding the locale ja_JP.SJIS (Shift-JIS), made
// once a process with localedef; empty when it cannot be made here.
std::string shiftJisLocales();

// Runs body in a fork on a new pseudo-terminal (its controlling terminal,
// as standard input, output and error). The parent gets the master side.
struct Pty {
    pid_t pid = -1;
    int master = -1;
    termios initial{};  // the terminal's settings before the child started
};
Pty runOnPty(const std::function<int()>& body);
// Reads from the master until text has arrived or timeoutMs passed.
std::string readUntil(int master, const std::string& text, int timeoutMs = 5000);
// The exit code or 128 + signal; -1 (and the child killed) after timeoutMs.
int waitExit(pid_t pid, int timeoutMs = 10000);

inline int waitExit(pid_t pid, int timeoutMs) {
    int status = 0;
    for (int waitedMs = 0; waitpid(pid, &status, WNOHANG) == 0; waitedMs += 10) {
        if (waitedMs >= timeoutMs) {  // a hung child fails its test instead of the whole suite
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        usleep(10000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// An ordinary exit: what the program's atexit work does is under test too.
[[noreturn]] inline void finish(int code) {
    std::exit(code);
}

inline Result run(const std::function<int()>& body, const Input& input) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        if (input.closed) close(0);
        finish(body());
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    signal(SIGPIPE, SIG_IGN);
    if (!input.bytes.empty()) {
        [[maybe_unused]] ssize_t n = write(in[1], input.bytes.data(), input.bytes.size());
    }
    if (!input.keepOpen) close(in[1]);
    Result r;
    e2e::drain(out[0], err[0], r);
    if (input.keepOpen) close(in[1]);
    r.exitCode = waitExit(pid, 60000);
    return r;
}

inline Pty runOnPty(const std::function<int()>& body) {
    Pty p;
    int slave = -1;
    if (openpty(&p.master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
    tcgetattr(slave, &p.initial);
    p.pid = fork();
    if (p.pid == 0) {
        close(p.master);
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        for (int fd = 0; fd <= 2; ++fd) dup2(slave, fd);
        if (slave > 2) close(slave);
        // The test runner may ignore some signals; the child starts as a shell's would.
        for (int s : {SIGTERM, SIGHUP, SIGPIPE, SIGINT, SIGQUIT}) signal(s, SIG_DFL);
        finish(body());
    }
    close(slave);
    return p;
}

inline std::string shiftJisLocales() {
    // Removed by the process that made it only: the children of run() end
    // with exit, which destroys statics too.
    struct Locales {
        pid_t owner = getpid();
        e2e::Sandbox* box = new e2e::Sandbox;
        ~Locales() {
            if (getpid() == owner) delete box;
        }
    };
    static Locales locales;
    static const std::string made = [] {
        if (std::system("command -v localedef >/dev/null 2>&1") != 0) return std::string();
        // localedef warns (and says so in its status) that Shift-JIS is not ASCII.
        std::string path = locales.box->path("ja_JP.SJIS");
        [[maybe_unused]] int status = std::system(("localedef -f SHIFT_JIS -i ja_JP " + path + " >/dev/null 2>&1").c_str());
        return access(path.c_str(), F_OK) == 0 ? locales.box->dir() : std::string();
    }();
    return made;
}

inline std::string readUntil(int master, const std::string& text, int timeoutMs) {
    std::string got;
    char buffer[4096];
    while (got.find(text) == std::string::npos) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) break;
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

}  // namespace child

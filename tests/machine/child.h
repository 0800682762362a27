// Running a piece of the machine in a child process: the machine file, the
// console and the keyboard are process-wide, so each case gets its own.
#pragma once

#include "machine/console.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <sys/types.h>

namespace child {

struct Result {
    int exitCode = -1;  // the body's result, or 128 + signal
    std::string out;
    std::string err;
};

struct Input {
    std::string bytes;        // written to the child's standard input, then closed
    bool closed = false;      // standard input closed instead
    bool keepOpen = false;    // the pipe stays open (no end of input) until the child ends
};
inline Input inputOf(std::string bytes) { Input i; i.bytes = std::move(bytes); return i; }
inline Input inputClosed() { Input i; i.closed = true; return i; }
inline Input inputKeptOpen() { Input i; i.keepOpen = true; return i; }

// Runs body in a fork with standard input, output and error on pipes; the
// child ends with body's result after the console is flushed.
Result run(const std::function<int()>& body, const Input& input = {});

// Runs body in a fork on a new pseudo-terminal (its controlling terminal,
// as standard input, output and error). The parent gets the master side.
struct Pty {
    pid_t pid = -1;
    int master = -1;
};
Pty runOnPty(const std::function<int()>& body);
// Reads from the master until text has arrived or timeoutMs passed.
std::string readUntil(int master, const std::string& text, int timeoutMs = 5000);
int waitExit(pid_t pid);  // exit code or 128 + signal

// A fresh directory under the temporary directory, removed with everything
// in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;
private:
    std::string path_;
};

// Implementation.


inline int waitExit(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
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
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    char buffer[4096];
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? r.out : r.err).append(buffer, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    if (input.keepOpen) close(in[1]);
    r.exitCode = waitExit(pid);
    return r;
}

inline Pty runOnPty(const std::function<int()>& body) {
    Pty p;
    int slave = -1;
    if (openpty(&p.master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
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

inline TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tevo-machine-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    path_ = pattern;
}

inline TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

inline void TempDir::write(const std::string& name, const std::string& bytes) const {
    std::ofstream o(*this / name, std::ios::binary | std::ios::trunc);
    o.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string TempDir::read(const std::string& name) const {
    std::ifstream i(*this / name, std::ios::binary);
    std::ostringstream s;
    s << i.rdbuf();
    return s.str();
}

}  // namespace child

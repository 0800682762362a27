// Shared by the hostile suites: a small builder of pictures, and a child
// process with the knobs these cases need (limits, a terminal, a signal at
// a chosen moment).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "support/e2e.h"

namespace hostile {

// A PD picture: the header's fields, palette entry i = (i, i, 15 - i).
inline std::string pdPicture(int widthBytes, int height, int originColumn, int originRow, const std::string& body,
                             const char* tag = "-PD1-") {
    std::string s(tag, 5);
    s += static_cast<char>(widthBytes);
    s += static_cast<char>(height & 0xFF);
    s += static_cast<char>(height >> 8 & 0xFF);
    s += std::string(4, '\0');
    s += static_cast<char>(originColumn);
    s += static_cast<char>(originRow & 0xFF);
    s += static_cast<char>(originRow >> 8 & 0xFF);
    s += '\0';
    for (int i = 0; i < 16; ++i) {
        s += static_cast<char>(i);             // green in the low 4 bits
        s += static_cast<char>(i << 4 | (15 - i));  // red high, blue low
    }
    return s + body;
}

// The lines a run wrote that are name lines ("NAME.EXT" in quotes).
inline std::vector<std::string> nameLines(const std::string& out) { return e2e::nameLines(out, true); }

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every byte of the machine before the text screen: planes, palette
// registers and the machine's state.
inline std::string machineHead(const e2e::Sandbox& box) { return box.machine().substr(0, 131072); }

// Names of the files in dir, hidden ones included.
inline std::vector<std::string> listDirectory(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A directory that takes no more data: a small tmpfs, filled up once the
// test has put its files there, when this process may mount one (root);
// else a plain directory (the caller then limits the file size instead).
class FullDisk {
public:
    explicit FullDisk(const std::string& dir) : dir_(dir) {
        std::filesystem::create_directories(dir);
        mounted_ = geteuid() == 0 && mount("tevo-full", dir.c_str(), "tmpfs", 0, "size=64k") == 0;
    }
    void fill() const {
        if (!mounted_) return;
        std::ofstream filler(dir_ + "/FILLER.DAT", std::ios::binary);
        std::string block(4096, 'f');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
        }
    }
    ~FullDisk() {
        if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

private:
    std::string dir_;
    bool mounted_ = false;
};

struct ChildOptions {
    std::string workingDirectory;         // default: the sandbox
    long fileSizeLimitBytes = -1;         // RLIMIT_FSIZE (SIGXFSZ ignored ...
    bool ignoreFileSizeSignal = true;     // ... unless this is false: tevo's own handling then)
    bool terminal = false;                // standard input and output a pseudo-terminal
    int signalAfterOutput = 0;            // send this signal once ...
    std::string signalWhenOutputHas;      // ... standard output holds this text
    std::vector<std::pair<std::string, std::string>> env;
};

struct ChildResult {
    int exitCode = -1;  // exit status, or 128 + signal
    std::string out;    // standard output (the terminal's output with terminal)
    std::string err;
    bool terminalRestored = false;  // terminal: its settings after the run equal those before
};

inline bool sameTerminalSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

// Runs build/bin/tevo as Sandbox::run does, with the extra knobs. Standard
// input stays open (and empty) for the whole run unless it is a terminal.
// Gives up, killing the child, after 60 seconds.
inline ChildResult runTevo(const e2e::Sandbox& box, const std::vector<std::string>& args,
                           const ChildOptions& options) {
    ChildResult result;
    int in[2], out[2], err[2];
    int master = -1, slave = -1;
    termios before{};
    if (options.terminal) {
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return result;
        tcgetattr(slave, &before);
    }
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return result;
    std::string exe = e2e::binPath("tevo");
    std::vector<std::string> storage{exe};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv = e2e::argvOf(storage);
    std::string cwd = options.workingDirectory.empty() ? box.dir() : options.workingDirectory;
    std::string machine = box.machineFile();

    pid_t pid = fork();
    if (pid == 0) {
        if (options.terminal) {
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
            dup2(slave, 0);
            dup2(slave, 1);
        } else {
            dup2(in[0], 0);
            dup2(out[1], 1);
        }
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1], master, slave}) {
            if (fd > 2) close(fd);
        }
        if (chdir(cwd.c_str()) != 0) _exit(127);
        e2e::setChildEnvironment(machine);
        for (const auto& [k, v] : options.env) setenv(k.c_str(), v.c_str(), 1);
        if (options.fileSizeLimitBytes >= 0) {
            rlimit limit{static_cast<rlim_t>(options.fileSizeLimitBytes), static_cast<rlim_t>(options.fileSizeLimitBytes)};
            setrlimit(RLIMIT_FSIZE, &limit);
            // A write past the limit then fails with EFBIG, as on a full disk.
            signal(SIGXFSZ, options.ignoreFileSizeSignal ? SIG_IGN : SIG_DFL);
        }
        signal(SIGPIPE, SIG_DFL);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    int outFd = options.terminal ? master : out[0];
    if (options.terminal) close(out[0]);
    pollfd fds[2] = {{outFd, POLLIN, 0}, {err[0], POLLIN, 0}};
    bool signalled = options.signalAfterOutput == 0;
    int status = 0;
    bool exited = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    char buffer[65536];
    while (true) {
        int ready = poll(fds, 2, exited ? 0 : 50);
        bool gotData = false;
        for (int i = 0; i < 2 && ready > 0; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
                gotData = true;
            } else {
                fds[i].fd = -1;  // end of the pipe (or EIO of the terminal)
            }
        }
        if (!signalled && contains(result.out, options.signalWhenOutputHas)) {
            kill(pid, options.signalAfterOutput);
            signalled = true;
        }
        if (exited && !gotData) break;
        if (fds[0].fd < 0 && fds[1].fd < 0 && exited) break;
        if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
        if (!exited && std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            exited = true;
        }
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (options.terminal) {
        termios after{};
        tcgetattr(slave, &after);
        result.terminalRestored = sameTerminalSettings(before, after);
        close(slave);
        close(master);
    } else {
        close(out[0]);
    }
    close(in[1]);
    close(err[0]);
    return result;
}

}  // namespace hostile

// Helpers of the monitor tests: programs left running in the background, a
// virtual X display, host tools, PNG pixels, and machine files built here.
#pragma once

#include "machine/machine.h"
#include "support/e2e.h"

#include <gtest/gtest.h>

#include <png.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace monitor_test {

using Clock = std::chrono::steady_clock;

// Waits until done() holds, looking every 20 ms; false after timeoutMs.
inline bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A program started in the background: standard input a pipe kept open (so
// a waiting tevo waits for keys), output to files in the sandbox.
struct Background {
    pid_t pid = -1;
    int inputFd = -1;

    Background() = default;
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;
    ~Background() { stop(); }

    // The exit status (128 + signal), or -1 while it still runs.
    int poll() {
        if (pid < 0) return exitCode;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) != pid) return -1;
        pid = -1;
        exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return exitCode;
    }
    // Waits for the exit; -1 after timeoutMs (the program is then killed).
    int wait(int timeoutMs) {
        if (!waitFor([&] { return poll() >= 0; }, timeoutMs)) {
            stop();
            return -1;
        }
        return exitCode;
    }
    void stop() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
        if (inputFd >= 0) close(inputFd);
        inputFd = -1;
    }

    int exitCode = -1;
};

// Starts a program (a path) with the environment changes given (an empty
// value removes the variable); its output goes to logPath.
inline void startBackground(Background& b, const std::vector<std::string>& argv,
                            const std::map<std::string, std::string>& env, const std::string& workingDirectory,
                            const std::string& logPath) {
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    std::vector<std::string> storage = argv;
    std::vector<char*> args = e2e::argvOf(storage);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(input[0], 0);
        int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (log >= 0) {
            dup2(log, 1);
            dup2(log, 2);
        }
        close_range(3, ~0u, 0);
        if (chdir(workingDirectory.c_str()) != 0) _exit(127);
        for (const auto& [k, v] : env) {
            if (v.empty()) unsetenv(k.c_str());
            else setenv(k.c_str(), v.c_str(), 1);
        }
        signal(SIGPIPE, SIG_DFL);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(input[0]);
    ASSERT_GT(pid, 0);
    b.pid = pid;
    b.inputFd = input[1];
}

// Runs a host tool to its end (at most timeoutMs); its standard output, and
// the exit code through *exitCode when given.
inline std::string runTool(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                           int timeoutMs = 5000, int* exitCode = nullptr) {
    int out[2];
    if (pipe(out) != 0) return {};
    std::vector<std::string> storage = argv;
    std::vector<char*> args = e2e::argvOf(storage);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 2);
        close_range(3, ~0u, 0);
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[4096];
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
        pollfd p{out[0], POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, left) <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return text;
}

inline bool haveTool(const std::string& name) {
    int code = -1;
    runTool({"sh", "-c", "command -v " + name}, {}, 5000, &code);
    return code == 0;
}

// A virtual X display on a free number (Xvfb picks it), stopped at the end.
struct VirtualDisplay {
    Background server;
    std::string name;  // ":N"

    // Returns false (and names nothing) when Xvfb cannot start.
    bool start(const std::string& logPath, const std::string& geometry) {
        int ready[2];
        if (pipe(ready) != 0) return false;
        std::string fd = std::to_string(ready[1]);
        pid_t pid = fork();
        if (pid == 0) {
            int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (log >= 0) {
                dup2(log, 1);
                dup2(log, 2);
            }
            close(ready[0]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", geometry.c_str(), "-nolisten",
                   "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ready[1]);
        server.pid = pid;
        std::string number;
        char c = 0;
        pollfd p{ready[0], POLLIN, 0};
        while (::poll(&p, 1, 5000) > 0 && read(ready[0], &c, 1) == 1 && c != '\n') number += c;
        close(ready[0]);
        if (number.empty()) {
            server.stop();
            return false;
        }
        name = ":" + number;
        return true;
    }
};

// An RGB image (0xRRGGBB a pixel), from any PNG the file holds.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

inline bool readPng(const std::string& path, Image& image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
    png.format = PNG_FORMAT_RGB;
    std::vector<png_byte> bytes(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, bytes.data(), 0, nullptr)) return false;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        image.pixels[i] = static_cast<std::uint32_t>(bytes[3 * i] << 16 | bytes[3 * i + 1] << 8 | bytes[3 * i + 2]);
    }
    return true;
}

// The machine file's bytes as they stand in the in-memory machine.
inline std::string memoryMachineBytes() {
    return std::string(reinterpret_cast<const char*>(machineBytes()), kMachineFileBytes);
}

inline std::int32_t monitorPidOf(const std::string& machine) {
    std::int32_t pid = 0;
    if (machine.size() == kMachineFileBytes) {
        std::memcpy(&pid, machine.data() + kMachineStateOffset + offsetof(MachineState, monitorPid), sizeof pid);
    }
    return pid;
}

inline std::uint64_t monitorHeartbeatOf(const std::string& machine) {
    std::uint64_t ms = 0;
    if (machine.size() == kMachineFileBytes) {
        std::memcpy(&ms, machine.data() + kMachineStateOffset + offsetof(MachineState, monitorHeartbeatMs), sizeof ms);
    }
    return ms;
}

// The keys waiting in a machine's keyboard buffer, oldest first.
inline std::string keyboardBufferOf(const std::string& machine) {
    if (machine.size() != kMachineFileBytes) return {};
    std::uint32_t head = 0, tail = 0;
    std::memcpy(&head, machine.data() + kMachineStateOffset + offsetof(MachineState, keyHead), 4);
    std::memcpy(&tail, machine.data() + kMachineStateOffset + offsetof(MachineState, keyTail), 4);
    std::string keys;
    for (std::uint32_t i = head; i != tail && keys.size() < kKeyBufferSize; ++i) {
        keys += machine[kMachineStateOffset + offsetof(MachineState, keys) + i % kKeyBufferSize];
    }
    return keys;
}

// A TG2 body for the picture whose plane bytes byteAt gives (plane, byte
// column 0..39, line 0..399): literal bytes, 00h and FFh as runs.
inline std::string encodeTg2(const std::function<std::uint8_t(int, int, int)>& byteAt) {
    std::string out;
    int runByte = -1;
    int runLength = 0;
    auto endRun = [&] {
        if (runLength > 0) out += {static_cast<char>(runByte), static_cast<char>(runLength)};
        runLength = 0;
    };
    for (int plane = 0; plane < 4; ++plane) {
        for (int column = 0; column < 40; ++column) {
            for (int line = 0; line < 400; ++line) {
                std::uint8_t b = byteAt(plane, column, line);
                bool runs = b == 0x00 || b == 0xFF;
                if (!runs || b != runByte || runLength == 255) endRun();
                if (runs) {
                    runByte = b;
                    ++runLength;
                } else {
                    out += static_cast<char>(b);
                }
            }
        }
    }
    endRun();
    return out;
}

// Picture A: vertical stripes in plane 0; picture B: plane 3 full, a band of
// plane 2. Each shows from its first plane byte.
inline const std::string kPictureA = encodeTg2([](int p, int, int) { return p == 0 ? 0xF0 : 0x00; });
inline const std::string kPictureB = encodeTg2([](int p, int, int line) { return p == 3 ? 0xFF : p == 2 && line < 200 ? 0x3C : 0; });

}  // namespace monitor_test

// Helpers of the monitor tests: programs left running in the background, a
// virtual X display, host tools, PNG pixels, and machine files built here.
#pragma once

#include "machine/machine.h"
#include "support/builders.h"
#include "support/e2e.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <png.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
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
// a waiting tevo waits for keys), output to a log file.
struct Background {
    std::unique_ptr<testkit::Process> process;
    pid_t pid = -1;

    // The exit status (128 + signal), or -1 while it still runs.
    int poll() { return process ? process->poll() : -1; }
    // Waits for the exit; -1 after timeoutMs (the program is then killed).
    int wait(int timeoutMs) { return process ? process->wait(timeoutMs) : -1; }
    void stop() { process.reset(); }
};

// The environment changes given as testkit::Options takes them (an empty
// value removes the variable).
inline std::vector<std::pair<std::string, std::optional<std::string>>> changes(
    const std::map<std::string, std::string>& env) {
    std::vector<std::pair<std::string, std::optional<std::string>>> out;
    for (const auto& [k, v] : env) out.emplace_back(k, v.empty() ? std::nullopt : std::optional<std::string>(v));
    return out;
}

// Starts a program (a path, or a name on PATH) with the environment changes
// given; its output goes to logPath.
inline void startBackground(Background& b, const std::vector<std::string>& argv,
                            const std::map<std::string, std::string>& env, const std::string& workingDirectory,
                            const std::string& logPath) {
    b.process = std::make_unique<testkit::Process>(testkit::Options{.argv = argv,
                                                                    .keepInputOpen = true,
                                                                    .outputFile = logPath,
                                                                    .env = changes(env),
                                                                    .workingDirectory = workingDirectory,
                                                                    .timeoutMs = 3600 * 1000});
    b.pid = b.process->pid();
}

// Runs a host tool to its end (at most timeoutMs); its standard output, and
// the exit code through *exitCode when given (-1 when it was killed).
inline std::string runTool(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                           int timeoutMs = 5000, int* exitCode = nullptr) {
    testkit::Result r = testkit::run(
        {.argv = argv, .nullInput = true, .discardErrors = true, .env = changes(env), .timeoutMs = timeoutMs});
    if (exitCode) *exitCode = r.exitCode < 128 ? r.exitCode : -1;
    return r.out;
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
        server.process = std::make_unique<testkit::Process>(testkit::Options{
            .argv = {"Xvfb", "-displayfd", fd, "-screen", "0", geometry, "-nolisten", "tcp", "-noreset"},
            .nullInput = true,
            .outputFile = logPath,
            .keepDescriptors = {ready[1]},
            .timeoutMs = 3600 * 1000});
        server.pid = server.process->pid();
        close(ready[1]);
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

// A TG2 picture whose plane bytes byteAt gives (plane, byte column 0..39,
// line 0..399).
inline std::string encodeTg2(const std::function<std::uint8_t(int, int, int)>& byteAt) {
    std::vector<std::uint8_t> planes(4 * 32000);
    for (int plane = 0; plane < 4; ++plane) {
        for (int column = 0; column < 40; ++column) {
            for (int line = 0; line < 400; ++line)
                planes[static_cast<std::size_t>(plane * 32000 + line * 80 + column)] = byteAt(plane, column, line);
        }
    }
    return testkit::tg2File(planes.data());
}

// Picture A: vertical stripes in plane 0; picture B: plane 3 full, a band of
// plane 2. Each shows from its first plane byte.
inline const std::string kPictureA = encodeTg2([](int p, int, int) { return p == 0 ? 0xF0 : 0x00; });
inline const std::string kPictureB = encodeTg2([](int p, int, int line) {
    return p == 3 ? 0xFF : p == 2 && line < 200 ? 0x3C : 0;
});

}  // namespace monitor_test

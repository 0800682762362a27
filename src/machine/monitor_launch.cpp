// The monitor is started detached, in a session of its own, so it outlives
// tevo and no terminal signal reaches it; a double fork leaves no zombie.
#include "machine/monitor_launch.h"

#include "driver/host_options.h"
#include "machine/child_process.h"
#include "machine/machine.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::uint64_t monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

bool processIsAlive(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

bool presenceIsLive(std::int32_t pid, std::uint64_t heartbeatMs) {
    std::uint64_t now = monotonicMs();
    return processIsAlive(pid) && heartbeatMs <= now && now - heartbeatMs < kMonitorHeartbeatTimeoutMs;
}

// The identity of the machine file that claimMonitor saw mapped.
dev_t mappedDevice = 0;
ino_t mappedInode = 0;

std::atomic_ref<std::int32_t> monitorPid() { return std::atomic_ref<std::int32_t>(machineState().monitorPid); }
std::atomic_ref<std::uint64_t> monitorHeartbeat() {
    return std::atomic_ref<std::uint64_t>(machineState().monitorHeartbeatMs);
}

bool displayIsReachable() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

std::string monitorProgramPath() {
    std::string directory = runningProgramDirectory();
    if (directory.empty()) return {};
    std::string path = directory + "tevo-monitor";
    return access(path.c_str(), X_OK) == 0 ? path : std::string();
}

// The monitor runs from "/", so the machine path it gets must be absolute.
std::string absoluteMachinePath() {
    std::string path = machinePath();
    if (path.empty() || path[0] == '/') return path;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return {};
    return std::string(cwd) + "/" + path;
}

// Runs in the grandchild, between fork and exec: async-signal-safe calls only.
[[noreturn]] void execMonitor(const char* program, char* const* argv, char* const* envp) {
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        if (null > 2) close(null);
    }
    resetForExec();
    if (chdir("/") != 0) _exit(127);
    execve(program, argv, envp);
    _exit(127);
}

}  // namespace

bool monitorIsShowing() {
    return presenceIsLive(monitorPid().load(), monitorHeartbeat().load());
}

int claimMonitor() {
    struct stat st {};
    if (stat(machinePath(), &st) == 0) {
        mappedDevice = st.st_dev;
        mappedInode = st.st_ino;
    }
    std::int32_t self = getpid();
    std::int32_t holder = monitorPid().load();
    if (holder == self) return 0;
    if (holder != 0 && presenceIsLive(holder, monitorHeartbeat().load())) return -1;
    // Heartbeat first, so that a racing claimant sees a live holder.
    renewMonitorHeartbeat();
    return monitorPid().compare_exchange_strong(holder, self) ? 0 : -1;
}

void renewMonitorHeartbeat() { monitorHeartbeat().store(monotonicMs()); }

void releaseMonitor() {
    std::int32_t self = getpid();
    if (monitorPid().compare_exchange_strong(self, 0)) monitorHeartbeat().store(0);
}

bool machineFileReplaced() {
    struct stat st {};
    if (mappedInode == 0 || stat(machinePath(), &st) != 0) return false;
    return st.st_dev != mappedDevice || st.st_ino != mappedInode;
}

void restartProgram(char** argv) { execv("/proc/self/exe", argv); }

void startMonitorIfWanted() {
    if (!hostOptions.monitorAllowed || !displayIsReachable() || !machineBytes()) return;
    if (monitorIsShowing()) return;
    std::string program = monitorProgramPath();
    std::string machine = absoluteMachinePath();
    if (program.empty() || machine.empty()) return;

    std::string machineVariable = "TEVO_MACHINE=" + machine;
    std::vector<char*> envp = childEnvironment(machineVariable);
    char* argv[] = {program.data(), nullptr};

    pid_t child = fork();
    if (child < 0) return;
    if (child == 0) {
        setsid();
        pid_t grandchild = fork();
        if (grandchild == 0) execMonitor(program.c_str(), argv, envp.data());
        _exit(0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

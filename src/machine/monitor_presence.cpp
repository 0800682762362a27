// The monitor's presence in MachineState: a process id and a heartbeat the
// monitor renews while it shows the machine.
#include "machine/monitor_presence.h"

#include "machine/machine.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>

#include <sys/stat.h>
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

}  // namespace

bool monitorIsShowing() { return presenceIsLive(monitorPid().load(), monitorHeartbeat().load()); }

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

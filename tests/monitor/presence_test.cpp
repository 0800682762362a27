// The monitor's presence in the machine: who counts as showing it.
#include "machine/machine.h"
#include "machine/monitor_presence.h"
#include "monitor_support.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

// Heartbeats here are steady clock milliseconds, so the cases below hold only while
// monitorIsShowing() measures age on that same clock.
std::uint64_t nowMs() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// A process id that no process has.
std::int32_t deadPid() {
    testkit::Process gone({.body = [] { return 0; }});
    std::int32_t pid = gone.pid();
    // Waiting reaps the child; until then it would be a zombie that still holds its process id,
    // and a probe of that id could find it.
    gone.wait();
    return pid;
}

TEST(MonitorPresence, ALiveProcessWithAFreshHeartbeatShowsTheMachine) {
    struct Case {
        const char* name;
        std::int32_t pid;
        std::uint64_t heartbeatMs;
        bool showing;
    };
    const std::int32_t self = getpid();
    // Each false row breaks one condition and keeps the other good: a zero or dead pid comes with
    // a fresh heartbeat, a stale or future heartbeat with a live pid.
    const Case cases[] = {
        {"none", 0, nowMs(), false},
        {"alive and fresh", self, nowMs(), true},
        {"alive, heartbeat 3 s old", self, nowMs() - 3000, false},
        {"alive, heartbeat in the future", self, nowMs() + 60000, false},
        {"dead", deadPid(), nowMs(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useMemoryMachine();
        machineState().monitorPid = c.pid;
        machineState().monitorHeartbeatMs = c.heartbeatMs;
        EXPECT_EQ(monitorIsShowing(), c.showing);
    }
}

TEST(MonitorPresence, AClaimTakesAStaleMachineAndIsReleased) {
    useMemoryMachine();
    machineState().monitorPid = deadPid();
    // The heartbeat is fresh, so only the dead process makes this claim stale.
    machineState().monitorHeartbeatMs = nowMs();
    ASSERT_EQ(claimMonitor(), 0);
    EXPECT_EQ(machineState().monitorPid, getpid());
    EXPECT_TRUE(monitorIsShowing());
    releaseMonitor();
    EXPECT_EQ(machineState().monitorPid, 0);
    EXPECT_FALSE(monitorIsShowing());
}

TEST(MonitorPresence, ASecondMonitorLeavesTheMachineToTheFirst) {
    e2e::Sandbox box;
    useMemoryMachine();
    machineState().monitorPid = getpid();  // this test stands for the first monitor
    machineState().monitorHeartbeatMs = nowMs();
    // The other program runs as its own process, so it gets the in-memory state through the
    // machine file; the pid in it stays alive while this test waits.
    box.writeFile("machine.vm", monitor_test::memoryMachineBytes());
    e2e::RunResult r = box.run("tevo-monitor", {});
    // Giving way to a monitor that is already there counts as success, not as an error.
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.err.find("already shows"), std::string::npos) << r.err;
    EXPECT_EQ(monitor_test::monitorPidOf(box.machine()), getpid());
}

}  // namespace

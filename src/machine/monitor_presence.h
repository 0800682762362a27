// The monitor's presence in MachineState (monitorPid, monitorHeartbeatMs):
// tevo asks whether a monitor shows the machine; tevo-monitor claims,
// renews and releases it.
#pragma once

// A monitor shows the machine: its process lives and its heartbeat is
// younger than kMonitorHeartbeatTimeoutMs.
bool monitorIsShowing();
inline constexpr unsigned kMonitorHeartbeatTimeoutMs = 2000;

// For tevo-monitor: takes the machine for this process (0), or -1 when
// another live monitor shows it already.
int claimMonitor();
// Renews the heartbeat (each frame).
void renewMonitorHeartbeat();
// Gives the machine up at exit, if this process still holds it.
void releaseMonitor();
// True when the machine's path now names another file than the one this
// process mapped (removed and made anew): the mapping shows a dead machine.
bool machineFileReplaced();
// Runs this program again with the same arguments (to map the machine anew);
// returns only if that fails.
void restartProgram(char** argv);

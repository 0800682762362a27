// What the command runner and the monitor launcher both do to start a
// program of their own.
#pragma once

#include <string>

#include <sys/types.h>
#include <vector>

// The directory of the running program with its trailing "/"; empty when
// it cannot be read.
std::string runningProgramDirectory();

// environ with every TEVO_MACHINE entry replaced by machineVariable
// ("TEVO_MACHINE=..."), null-terminated; it points into machineVariable.
std::vector<char*> childEnvironment(std::string& machineVariable);

// In the child, between fork and exec (async-signal-safe): descriptors from
// 3 on closed, the signals tevo handles back to their defaults, none blocked.
void resetForExec();

// The child program being waited for (the saver), for a signal that ends
// tevo to end it too; 0 when none. runningChild is async-signal-safe.
void noteRunningChild(pid_t child);
pid_t runningChild();

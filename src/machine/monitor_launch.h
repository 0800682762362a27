// Starting tevo-monitor for this machine when a display is reachable.
#pragma once

#include <string>
#include <vector>

enum class MonitorStart {
    NotWanted,  // not allowed, or the run shows no picture to a person
    NoDisplay,  // wanted, but no display is reachable
    Showing,    // a monitor shows the machine (started now or before)
};

// Starts the monitor (with arguments, window options checked before) when
// allowed (tevo's --monitor), the run shows pictures to a person (keyWait,
// or standard output a terminal and no batch output asked for), a display
// is reachable and no monitor shows this machine yet. Silent either way.
MonitorStart startMonitorIfWanted(bool allowed, bool keyWait, bool batchOutput,
                                  const std::vector<std::string>& arguments);

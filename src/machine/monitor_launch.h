// Starting tevo-monitor for this machine when a display is reachable.
#pragma once

// Starts the monitor when allowed (tevo's --monitor), a display is
// reachable and no monitor shows this machine yet. Silent either way.
void startMonitorIfWanted(bool allowed);

// Starting tevo-monitor for this machine when a display is reachable.
#pragma once

// Starts the monitor unless --monitor=off was given, no display is
// reachable, or a monitor already shows this machine. Silent either way.
void startMonitorIfWanted();

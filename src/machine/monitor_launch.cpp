// First cut: replaced by the real implementation.
#include "machine/monitor_launch.h"
void startMonitorIfWanted() {}

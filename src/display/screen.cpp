// Screen set-up and teardown over the platform operations:
//   setUpScreen     BIOS byte 0501h, port 6Ah, int 18h 42h/40h, port 7Ch,
//                   console "\e[>1h\e[>5h", int 18h 0Dh (-T)
//   clearGraphics   port 7Ch/7Eh and the charger's read-modify-write stores
//   restoreScreen   console "\e[>1l\e[>5l", int 18h 0Ch (-T)
#include "display/screen.h"

#include "display/platform.h"
#include "machine/console.h"
#include "machine/machine.h"
#include "machine/monitor_launch.h"
#include "state/options.h"
#include "messages.h"

int setUpScreen() {
    if (isHighResolution()) {
        consolePutLine(kHighResolutionLine);
        return -1;
    }
    setAnalogMode();
    setGraphicsMode();
    startGraphicsDisplay();
    setChargerMode(kChargerOff);
    writeConsoleControl(kConsoleHide);
    if (options.textOff) stopTextDisplay();
    const bool batchOutput =
        !hostOptions.pngDirectory.empty() || hostOptions.json || hostOptions.list || options.extract;
    const MonitorStart monitor =
        startMonitorIfWanted(hostOptions.monitorAllowed, options.keyWait, batchOutput, hostOptions.monitorArguments);
    if (monitor == MonitorStart::NoDisplay && hostOptions.view == TerminalView::Off && consoleOnTerminal()) {
        hostMessage("tevo: no display; add --view=terminal to see the pictures here\n");
    }
    return 0;
}

// One pass of word stores to plane 0: the charger writes the tile bits, all
// zero, into the same bytes of every plane.
void clearGraphics() {
    disableInterrupts();
    setChargerMode(kChargerReadModifyWrite);
    setChargerTiles(0, 0, 0, 0);
    for (std::size_t offset = 0; offset < kPlaneBytes; offset += 2) {
        writePlaneWord(0, static_cast<std::uint16_t>(offset), 0xFFFF);
    }
    setChargerMode(kChargerOff);
    enableInterrupts();
}

void restoreScreen() {
    writeConsoleControl(kConsoleShow);
    if (options.textOff) startTextDisplay();
}

// Hardware map of the virtual PC-9801 (fields of MachineState, machine.h):
//   port 6Ah            analogMode
//   int 18h 42h/40h     graphicsMode, graphicsDisplayOn
//   int 18h 0Dh/0Ch     textHidden
//   port 7Ch / 7Eh      chargerMode / chargerTiles
//   ports A8h..AEh      paletteIndex, palette registers at 128,000
//   port A0h            retraceCount (paced by the host clock)
//   0000:0501h          biosByte0501
#include "display/platform.h"

#include "machine/console.h"
#include "machine/keyboard.h"
#include "machine/machine.h"

#include <chrono>
#include <thread>

namespace {

bool highResolutionOverride = false;

std::uint8_t* planeBytes(int plane) { return machinePlanes() + static_cast<std::size_t>(plane) * kPlaneBytes; }

}  // namespace

void setHighResolutionOverride(bool on) { highResolutionOverride = on; }

bool isHighResolution() { return highResolutionOverride || (machineState().biosByte0501 & 0x08) != 0; }

void setAnalogMode() { machineState().analogMode = 1; }
void setGraphicsMode() { machineState().graphicsMode = 1; }
void startGraphicsDisplay() { machineState().graphicsDisplayOn = 1; }
void stopTextDisplay() { machineState().textHidden = 1; }
void startTextDisplay() { machineState().textHidden = 0; }
void setChargerMode(std::uint8_t mode) { machineState().chargerMode = mode; }

void setChargerTiles(std::uint8_t t0, std::uint8_t t1, std::uint8_t t2, std::uint8_t t3) {
    MachineState& state = machineState();
    state.chargerTiles[0] = t0;
    state.chargerTiles[1] = t1;
    state.chargerTiles[2] = t2;
    state.chargerTiles[3] = t3;
}

// One process, no interrupt handlers: nothing can run between the two.
void disableInterrupts() {}
void enableInterrupts() {}

void writePlaneByte(int plane, std::uint16_t offset, std::uint8_t value) {
    if (static_cast<unsigned>(plane) >= kPlaneCount || offset >= kPlaneBytes) return;
    MachineState& state = machineState();
    if ((state.chargerMode & kChargerReadModifyWrite) == kChargerReadModifyWrite) {
        // The charger replaces the bits set in value by the tile bits, in
        // every plane; the plane addressed does not matter.
        for (int p = 0; p < kPlaneCount; ++p) {
            std::uint8_t& target = planeBytes(p)[offset];
            target = static_cast<std::uint8_t>((target & ~value) | (state.chargerTiles[p] & value));
        }
        return;
    }
    planeBytes(plane)[offset] = value;
}

std::uint8_t readPlaneByte(int plane, std::uint16_t offset) {
    if (static_cast<unsigned>(plane) >= kPlaneCount || offset >= kPlaneBytes) return 0;
    return planeBytes(plane)[offset];
}

void writePlaneWord(int plane, std::uint16_t offset, std::uint16_t value) {
    writePlaneByte(plane, offset, static_cast<std::uint8_t>(value & 0xFF));
    writePlaneByte(plane, static_cast<std::uint16_t>(offset + 1), static_cast<std::uint8_t>(value >> 8));
}

// The retrace bit is set at the start of every frame of the 56.42 Hz refresh,
// for a short blanking interval; the host clock stands in for the GDC, in the
// same phase for every process (the monitor draws just after it). A wait
// inside the blanking returns at once. The work between two waits (a palette
// upload) outlasts the blanking on the real machine, so a second wait in the
// same blanking sees the bit drop and waits for the next frame: a fade of
// twenty steps takes twenty frames, as it does there.
void waitVerticalRetrace() {
    using clock = std::chrono::steady_clock;
    static long long lastFrame = -1;
    const double framePeriodS = 1.0 / kRefreshHz;
    const double blankingS = framePeriodS / 20.0;
    const double nowS = std::chrono::duration<double>(clock::now().time_since_epoch()).count();
    long long frame = static_cast<long long>(nowS / framePeriodS);
    const double intoFrameS = nowS - framePeriodS * static_cast<double>(frame);
    if (intoFrameS >= blankingS || frame == lastFrame) {
        ++frame;
        const auto frameStart = std::chrono::duration<double>(framePeriodS * static_cast<double>(frame));
        std::this_thread::sleep_until(clock::time_point(std::chrono::duration_cast<clock::duration>(frameStart)));
    }
    lastFrame = frame;
    ++machineState().retraceCount;
}

void writeConsoleControl(std::string_view text) { consoleWriteControl(text); }

bool pollKey() { return keyboardPoll() == kCtrlC; }

bool waitKey() {
    keyboardFlush();
    return keyboardWait() == kCtrlC;
}

void flushKeys() { keyboardFlush(); }

void ignoreBreak() { keyboardTakeBreak(); }

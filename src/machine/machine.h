// The virtual PC-9801: one memory-mapped file shared by tevo, magdsave and
// tevo-monitor. The first 128,048 bytes are fixed (other tools read them):
//
//   offset    size        content
//   0         4 x 32,000  graphics planes 0..3 (blue, red, green, intensity)
//   128,000   48          analog palette registers, red, green, blue, 0..15
//   128,048   ...         MachineState below
//   131,072   8,192       the text screen (src/machine/text_screen.h)
//
// A zero-filled file is a valid machine: black screen, normal resolution,
// text screen shown, keyboard buffer empty, no monitor. See README.md in
// this folder for who touches which part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "state/screen.h"

inline constexpr std::size_t kPlanesOffset = 0;
inline constexpr std::size_t kPaletteRegistersOffset = 128000;
inline constexpr std::size_t kPaletteRegistersBytes = 48;
inline constexpr std::size_t kMachineStateOffset = 128048;
inline constexpr std::size_t kTextScreenOffset = 131072;
inline constexpr std::size_t kTextScreenBytes = 8192;
inline constexpr std::size_t kMachineFileBytes = kTextScreenOffset + kTextScreenBytes;

inline constexpr char kMachineMagic[8] = {'T', 'E', 'V', 'O', 'P', 'C', '9', '8'};
inline constexpr std::uint32_t kMachineVersion = 1;

inline constexpr std::uint32_t kKeyBufferSize = 256;  // a power of two

// The refresh of the 400-line mode, which paces waitVerticalRetrace.
inline constexpr double kRefreshHz = 56.42;

struct MachineState {
    // Written when the file is first used; a zero magic marks a new file.
    char magic[8];
    std::uint32_t version;
    std::uint32_t fileBytes;

    // BIOS data area byte 0000:0501h; bit 3 set = high-resolution machine.
    std::uint8_t biosByte0501;
    std::uint8_t analogMode;             // port 6Ah: 1 = 16-colour analog mode
    std::uint8_t graphicsMode;           // int 18h AH=42h: 1 = 640 x 400 colour
    std::uint8_t graphicsDisplayOn;      // int 18h AH=40h/41h
    std::uint8_t textHidden;             // int 18h AH=0Dh/0Ch (0 = shown)
    std::uint8_t chargerMode;            // port 7Ch
    std::uint8_t chargerTiles[4];        // port 7Eh, planes 0..3
    std::uint8_t paletteIndex;           // port A8h: the entry the next colour writes go to
    std::uint8_t functionKeyLineHidden;  // console "\e[>1h" / "\e[>1l"
    std::uint8_t cursorHidden;           // console "\e[>5h" / "\e[>5l"
    std::uint8_t reserved0[3];

    // Keyboard buffer: the monitor (or a test) puts at keyTail, tevo takes at
    // keyHead. Both counters only grow; accessed with atomic_ref.
    std::uint32_t keyHead;
    std::uint32_t keyTail;
    std::uint8_t keys[kKeyBufferSize];

    // The monitor showing this machine: its process id and a heartbeat it
    // renews while it runs (milliseconds of CLOCK_MONOTONIC).
    std::int32_t monitorPid;
    std::uint32_t reserved1;
    std::uint64_t monitorHeartbeatMs;

    // Vertical retraces seen so far, counted by whoever paces the machine.
    std::uint64_t retraceCount;

    // The name of the picture tevo works on (as its name line shows it, in
    // Shift-JIS), NUL-terminated; empty before the first. For the monitor's
    // title only.
    char pictureInWork[64];
};

static_assert(kPlanesOffset + kPlaneCount * kPlaneBytes == kPaletteRegistersOffset);
static_assert(kPaletteRegistersOffset + kPaletteRegistersBytes == kMachineStateOffset);
static_assert(kMachineStateOffset + sizeof(MachineState) <= kTextScreenOffset);
static_assert(kMachineFileBytes == 139264);

// Maps the machine file (TEVO_MACHINE, else $XDG_RUNTIME_DIR/tevo/pc98.vm,
// else a private directory under the temporary directory), creating it
// zero-filled when missing. Returns 0, or -1 after a message on stderr; a file
// of the wrong size or magic is refused and left untouched.
int openMachine();

// tevo takes the machine for its run: 0, or -1 after a message on stderr
// when another tevo runs on it (then exit 1 without touching it). A lock
// held a moment longer by a tevo that is ending is waited for, about a
// second at most. The lock ends with the process; magdsave and the monitor
// never take it.
int lockMachineForRun();
// Gives the run's lock up now, for a signal that ends the program
// (async-signal-safe): the kernel frees it only once the last thread and
// mapping of the process are gone.
void releaseMachineLock();

// As openMachine, but a missing file is an error, not a new machine (for
// tools that only read the screen, such as magdsave).
int openExistingMachine();

// Says on stderr that the machine file was cut short under the program,
// when it was: the page behind its end then raises SIGBUS. For a SIGBUS
// handler (async-signal-safe); openMachine installs one that ends with it.
void reportMachineFault();

// Runs on a private in-memory machine instead (tests, fuzzing, benchmarks).
void useMemoryMachine();

// Gives this thread a machine of its own in plain memory (kMachineFileBytes,
// laid out as the file), or with nullptr gives it back the process's machine.
// Returns the bytes it replaces (nullptr for the process's machine). The
// in-memory core decodes into such a screen.
std::uint8_t* attachThreadMachine(std::uint8_t* bytes);

// This thread's machine: its own, else the mapped file (openMachine or
// useMemoryMachine must then have succeeded).
std::uint8_t* machineBytes();
inline std::uint8_t* machinePlanes() { return machineBytes() + kPlanesOffset; }
inline std::uint8_t* machinePaletteRegisters() { return machineBytes() + kPaletteRegistersOffset; }
inline MachineState& machineState() { return *reinterpret_cast<MachineState*>(machineBytes() + kMachineStateOffset); }

// Where the machine file lies for this process (for messages and children).
const char* machinePath();

// Notes the picture in work (Shift-JIS), cut to whole characters when it
// does not fit.
void notePictureInWork(std::string_view name);

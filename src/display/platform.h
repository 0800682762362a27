// The PC-9801 hardware, CRT BIOS and MS-DOS console operations, on the
// virtual machine (src/machine). Nothing else touches the machine's
// hardware fields; the decoders' innermost store goes straight to the planes
// (plane_writer.h) behind its bounds test.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "machine/command_runner.h"   // runCommand, the command interpreter
#include "video/palette_registers.h"  // setPaletteEntry, the palette ports

bool isHighResolution();      // BIOS byte 0000:0501h, bit 3
void setAnalogMode();         // port 6Ah <- 01h
void setGraphicsMode();       // int 18h AH=42h CH=C0h: 640 x 400 colour
void startGraphicsDisplay();  // int 18h AH=40h
void stopTextDisplay();       // int 18h AH=0Dh
void startTextDisplay();      // int 18h AH=0Ch
inline constexpr std::uint8_t kChargerOff = 0x00;
inline constexpr std::uint8_t kChargerReadModifyWrite = 0xC0;  // on, read-modify-write, all four planes
void setChargerMode(std::uint8_t mode);                        // port 7Ch
void setChargerTiles(std::uint8_t t0, std::uint8_t t1, std::uint8_t t2, std::uint8_t t3);  // port 7Eh
void disableInterrupts();
void enableInterrupts();
// VRAM byte access, plane 0..3 at A800h, B000h, B800h, E000h. Offsets
// outside 0..31,999 and planes outside 0..3: stores dropped, reads give 0.
void writePlaneByte(int plane, std::uint16_t offset, std::uint8_t value);
std::uint8_t readPlaneByte(int plane, std::uint16_t offset);
// A 16-bit store, as the CPU makes it; goes through the charger when it is on.
void writePlaneWord(int plane, std::uint16_t offset, std::uint16_t value);
void waitVerticalRetrace();                       // port A0h bit 5, paced at kRefreshHz
void writeConsoleControl(std::string_view text);  // to the standard error stream
bool pollKey();                                   // int 21h AH=06h DL=FFh; true when the key was Ctrl-C
bool waitKey();                                   // int 21h AH=0Ch AL=07h; true when the key was Ctrl-C
void flushKeys();                                 // int 21h AH=0Ch AL=00h
void ignoreBreak();                               // int 23h handler that returns

// Set by the host option --hires: this run sees a high-resolution machine.
void setHighResolutionOverride(bool on);

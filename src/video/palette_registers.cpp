/*
 * Scales 16 colours by a tone and stores colours in the machine's palette registers, three bytes
 * an entry; uploadPalette goes through setPaletteEntry for each.
 */
#include "video/palette_registers.h"

#include "machine/machine.h"

namespace {

// At most 1,500: no overflow, never negative for tones 0..100.
std::uint8_t scaleComponent(std::uint8_t component, int tonePercent) {
    // Multiplied in int before dividing: 15 at tone 50 gives 750 / 100 = 7, where 50 / 100 first
    // would give 0.
    return static_cast<std::uint8_t>(component * tonePercent / 100);
}

}  // namespace

Palette scalePalette(const PaletteEntry* palette, int tonePercent) {
    Palette scaled;
    for (int i = 0; i < 16; ++i) {
        scaled.entries[i].red = scaleComponent(palette[i].red, tonePercent);
        scaled.entries[i].green = scaleComponent(palette[i].green, tonePercent);
        scaled.entries[i].blue = scaleComponent(palette[i].blue, tonePercent);
    }
    return scaled;
}

void uploadPalette(const Palette& palette) {
    for (int i = 0; i < 16; ++i) {
        const PaletteEntry& entry = palette.entries[i];
        setPaletteEntry(i, entry.red, entry.green, entry.blue);
    }
}

void setPaletteEntry(int index, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    MachineState& state = machineState();
    // Keeps the index's low byte, while the entry uses four bits: 18 is kept as 18 but writes
    // entry 2.
    state.paletteIndex = static_cast<std::uint8_t>(index);
    std::uint8_t* entry = machinePaletteRegisters() + 3 * (index & 15);
    entry[1] = green & 15;  // port AAh
    entry[0] = red & 15;    // port ACh
    entry[2] = blue & 15;   // port AEh
}

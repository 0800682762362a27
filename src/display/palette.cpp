// The analog palette: 16 registers of 4-bit red, green and blue (ports A8h
// to AEh, setPaletteEntry), loaded from a picture's palette at a tone.
#include "display/palette.h"

#include "display/platform.h"
#include "state/options.h"

namespace {

// The tone rule: c x t / 100, the remainder dropped (at most 1,500: no
// overflow, never negative for tones 0..100).
std::uint8_t scaleComponent(std::uint8_t component, int tonePercent) {
    return static_cast<std::uint8_t>(component * tonePercent / 100);
}

void loadAtTone(int tonePercent) {
    const Palette scaled = scalePalette(imageState.palette, tonePercent);
    waitVerticalRetrace();
    uploadPalette(scaled);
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

void showPalette(const PaletteEntry* palette) { uploadPalette(scalePalette(palette, options.tonePercent)); }

// Steps of 5 from tonePercent towards finalTonePercent, the final tone itself
// never loaded; each step scales the unscaled palette afresh.
void fadePalette() {
    constexpr int kFadeStepPercent = 5;
    int tone = options.tonePercent;
    const int finalTone = options.finalTonePercent;
    if (tone > finalTone) {
        for (; tone > finalTone; tone -= kFadeStepPercent) loadAtTone(tone);
    } else {
        for (; tone < finalTone; tone += kFadeStepPercent) loadAtTone(tone);
    }
}

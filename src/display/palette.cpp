// The picture's palette at the run's tone, and the fade of -K.
#include "display/palette.h"

#include "display/platform.h"
#include "state/options.h"

namespace {

void loadAtTone(int tonePercent) {
    const Palette scaled = scalePalette(imageState.palette, tonePercent);
    waitVerticalRetrace();
    uploadPalette(scaled);
}

}  // namespace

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

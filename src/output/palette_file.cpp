// The .RGB palette file: the 16 entries of the picture's unscaled palette,
// red, green, blue each, 48 bytes and nothing else.
#include "output/palette_file.h"

#include <array>
#include <cstdint>

#include "state/picture.h"
#include "state/picture.h"
#include "machine/console.h"
#include "machine/dos_files.h"
#include "messages.h"

namespace {

constexpr std::size_t kPaletteFileBytes = 48;
static_assert(kPaletteFileBytes == sizeof(ImageState::palette));

std::array<std::uint8_t, kPaletteFileBytes> paletteFileBytes() {
    std::array<std::uint8_t, kPaletteFileBytes> bytes{};
    for (std::size_t i = 0; i < 16; ++i) {
        bytes[3 * i] = imageState.palette[i].red;
        bytes[3 * i + 1] = imageState.palette[i].green;
        bytes[3 * i + 2] = imageState.palette[i].blue;
    }
    return bytes;
}

}  // namespace

// Written beside its name and renamed over it once whole: a write that
// fails (a full disk) leaves no torn file, and a palette file that was
// there before stays as it was.
void writePaletteFile() {
    DosFile* file = dosCreateReplacing(palettePath);
    if (file == nullptr) {
        consoleWrite(kPaletteOpenFailed);
        return;
    }
    const auto bytes = paletteFileBytes();
    if (dosWrite(file, bytes.data(), bytes.size()) != 0) {
        dosAbandon(file);
        consoleWrite(kPaletteWriteFailed);
        return;
    }
    if (dosCommit(file) != 0) {
        consoleWrite(kPaletteWriteFailed);
        return;
    }
    // Only a file this picture wrote may be removed by the MAG save.
    paletteFileWritten = true;
}

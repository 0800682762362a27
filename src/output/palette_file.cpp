// The .RGB palette file: the 16 entries of the picture's unscaled palette,
// red, green, blue each, 48 bytes and nothing else.
#include "output/palette_file.h"
#include "output/palette_format.h"

#include "state/picture.h"
#include "state/run.h"
#include "host/host_text.h"
#include "output/kept_file.h"
#include "machine/console.h"
#include "host/dos_files.h"
#include "messages.h"

// Written beside its name and renamed over it once whole: a write that
// fails (a full disk) leaves no torn file, and a palette file that was
// there before stays as it was.
void writePaletteFile() {
    DosFile* file = dosCreateReplacing(palettePath);
    if (file == nullptr) {
        if (keptByNoClobber(errno, sjisToHost(palettePath))) return;
        consoleWrite(kPaletteOpenFailed);
        noteItemFailed();
        return;
    }
    const auto bytes = encodePaletteFile(imageState.palette);
    if (dosWrite(file, bytes.data(), bytes.size()) != 0) {
        dosAbandon(file);
        consoleWrite(kPaletteWriteFailed);
        noteItemFailed();
        return;
    }
    if (dosCommit(file) != 0) {
        consoleWrite(kPaletteWriteFailed);
        noteItemFailed();
        return;
    }
    // Only a file this picture wrote may be removed by the MAG save.
    paletteFileWritten = true;
    noteItemOutput(sjisToHost(palettePath));
}

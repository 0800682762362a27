// The .RGB palette file: the 16 entries of the picture's unscaled palette,
// red, green, blue each, 48 bytes and nothing else.
#include "output/palette_file.h"
#include "output/palette_format.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "state/picture.h"
#include "state/run.h"
#include "host/host_text.h"
#include "output/kept_file.h"
#include "machine/console.h"
#include "host/dos_files.h"
#include "messages.h"

namespace {

void notePaletteFailure(int error) {
    noteItemFailed();
    noteFailure(error == EACCES || error == EPERM ? "permission-denied" : "write-failed",
                "cannot write " + sjisToHost(palettePath) +
                    (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
}

}  // namespace

// Written beside its name and renamed over it once whole: a write that
// fails (a full disk) leaves no torn file, and a palette file that was
// there before stays as it was.
void writePaletteFile() {
    DosFile* file = dosCreateReplacing(palettePath);
    if (file == nullptr) {
        const int error = errno;
        if (keptByNoClobber(error, sjisToHost(palettePath))) return;
        consoleWrite(kPaletteOpenFailed);
        notePaletteFailure(error);
        return;
    }
    const auto bytes = encodePaletteFile(imageState.palette);
    errno = 0;
    if (dosWrite(file, bytes.data(), bytes.size()) != 0) {
        const int error = errno;
        dosAbandon(file);
        consoleWrite(kPaletteWriteFailed);
        notePaletteFailure(error);
        return;
    }
    errno = 0;
    if (dosCommit(file) != 0) {
        const int error = errno;
        consoleWrite(kPaletteWriteFailed);
        notePaletteFailure(error);
        return;
    }
    // Only a file this picture wrote may be removed by the MAG save.
    paletteFileWritten = true;
    noteItemOutput(sjisToHost(palettePath));
}

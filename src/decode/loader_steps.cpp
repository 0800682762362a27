/*
 * Readies the display from imageState ahead of the body decoder, then produces whichever optional
 * outputs are switched on.
 */
#include "decode/loader_steps.h"

#include "decode/source.h"
#include "display/palette.h"
#include "display/plane_writer.h"
#include "state/options.h"
#include "machine/console.h"
#include "messages.h"
#include "output/palette_file.h"

void startPicture(const char* typeLine) {
    startPlaneCursor();
    showPalette(imageState.palette);
    if (options.paletteFile) writePaletteFile();
    if (options.info) {
        consoleWrite(kTypeLabel);
        consoleWrite(typeLine);
        // A byte column is 8 pixels wide: widthBytes 40 prints as 320.
        consolePrintf(kSizeFormat, imageState.widthBytes * 8, static_cast<int>(imageState.height));
    }
}

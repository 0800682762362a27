/*
 * Chooses between the TG2 and the ASK decoders in two steps that meet in the thread's imageState:
 * the header call fills it, and the body call, which must come second, draws by it.
 */
#include "decode/picture_sequence.h"

#include "decode/ask.h"
#include "decode/tg2.h"
#include "video/plane_writer.h"

int readPictureHeader(PictureKind kind, PictureType& type) {
    if (kind == PictureKind::Tg2) {
        parseTg2Header();
        type = PictureType::Tg2;
        return 0;
    }
    // When the tags are refused, type keeps the caller's value.
    if (parseAskHeader() != 0) return -1;
    type = askType;
    return 0;
}

void drawPictureBody(PictureType type) {
    startPlaneCursor();
    switch (type) {
        case PictureType::Tg2:
            decodeTg2Body();
            break;
        case PictureType::Nk:
            decodeNkBody();
            break;
        case PictureType::Pd1:
        case PictureType::Pd2:
        case PictureType::Pd3:
            decodePdBody();
            break;
    }
}

// Which picture a file or member is: the loader that takes it and the
// variant its header names.
#pragma once

#include <string_view>

enum class PictureKind { Ask, Tg2 };
// As the type line of -I names them.
enum class PictureType { Nk, Pd1, Pd2, Pd3, Tg2 };

// The kind a DOS extension names: ".ASK" or ".TG2" exactly (upper case,
// with the dot), true with kind set; false for any other.
inline bool pictureKindOfExtension(std::string_view extension, PictureKind& kind) {
    if (extension == ".ASK") {
        kind = PictureKind::Ask;
        return true;
    }
    if (extension == ".TG2") {
        kind = PictureKind::Tg2;
        return true;
    }
    return false;
}

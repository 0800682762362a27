// A picture file's bytes as the indexed picture a desktop front end shows:
// the picture's rectangle clipped to the 640 x 400 screen, one colour
// number (0..15) a pixel, and the picture's own 16 colours in register
// order. The same pixels as tevo's --png. Shared by every viewer front end
// (gdk-pixbuf, Qt), so that they refuse the same files for the same reasons.
// On the in-memory core: no files, no terminal, no process-wide state, so
// loads may run on several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "decode/picture_core.h"
#include "state/identity.h"

namespace desktop {

// The largest file taken. The biggest picture codes to well under 1 MiB;
// the bound keeps a hostile stream from holding memory without end.
inline constexpr std::size_t kLargestPictureFile = 16u << 20;

enum class ViewerError {
    None,
    NotPicture,  // no ASK header: some other kind of file
    Damaged,     // the file ends inside its header, is empty, or shows nothing
    TooLarge,    // over kLargestPictureFile, or no memory
};

struct IndexedPicture {
    ViewerError error = ViewerError::None;
    const char* message = "";  // English, for the error; "" without one
    PictureType type = PictureType::Nk;
    // The part of the picture on the screen, in pixels.
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    PaletteEntry palette[16] = {};      // 0..15 a component; expandComponent gives 8 bits
    std::vector<std::uint8_t> indices;  // one a pixel, rows packed, top row first
    // What it takes to put an edited copy back; the name is the caller's
    // to fill in (the core is given bytes, not a file).
    PictureIdentity identity;
};

// Never throws: a shortage of memory comes back as TooLarge.
IndexedPicture decodeIndexedPicture(const std::uint8_t* bytes, std::size_t size, PictureKind kind);

// Whether the bytes begin with an ASK tag ("-PD1-", "-PD2-", "-PD3-" or
// "NK"), as the loader decides: a file known to be an ASK picture by its
// name is decoded when it has one.
bool hasAskTag(const std::uint8_t* bytes, std::size_t size);

// Whether the bytes alone show an ASK picture, by the rule of the MIME
// package's magic: "-PD1-", "-PD2-" or "-PD3-", or "NK" with a width under
// 1024 and a height under 512 (two letters alone are too weak a sign). A
// TG2 picture has no signature: it is known by its name only.
bool looksLikeAsk(const std::uint8_t* bytes, std::size_t size);
// The bytes looksLikeAsk needs to decide.
inline constexpr std::size_t kAskSignatureBytes = 6;

}  // namespace desktop

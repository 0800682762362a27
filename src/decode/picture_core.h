// The in-memory core: the bytes of one picture file in, the screen it draws
// and what its header said out. No machine file, no terminal, no options, no
// message printed, no process-wide state left behind: each call works on the
// screen it is given, so separate screens may be decoded on separate threads
// at once. Errors come back as values. This is what a viewer's loader, a
// thumbnailer or a converter builds on.
//
//   PictureScreen screen;                  // black, as a new machine
//   DecodedPicture picture = decodePicture(bytes, size, PictureKind::Ask, screen);
//   if (picture.error != PictureError::None) ... picture.message ...
//   std::vector<std::uint8_t> indices(picture.clip.width * picture.clip.height);
//   screenIndices(screen, picture.clip, indices.data());
//
// A screen keeps what earlier pictures drew on it, as the machine's video
// memory does: a PD picture's copy codes may read it. Clear it (or take a
// fresh one) for a picture of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "state/picture.h"
#include "state/picture_kind.h"
#include "machine/machine.h"
#include "state/screen_pixels.h"  // expandComponent, for the palette

enum class PictureError {
    None,
    NotAsk,    // no "-PD1-", "-PD2-", "-PD3-" or "NK" at the start
    TooLarge,  // longer than the loader takes (2 GiB), or no memory for it
};

// One whole machine in plain memory, laid out as the machine file: planes
// 0..3 (blue, red, green, intensity, 32,000 bytes each, 80 bytes a line,
// the leftmost pixel in the high bit), then the 16 palette registers.
struct PictureScreen {
    alignas(64) std::uint8_t bytes[kMachineFileBytes] = {};
    std::uint8_t* planes() { return bytes + kPlanesOffset; }
    const std::uint8_t* planes() const { return bytes + kPlanesOffset; }
    // Red, green, blue, 0..15 each, as the last picture loaded them (full tone).
    const std::uint8_t* paletteRegisters() const { return bytes + kPaletteRegistersOffset; }
};

struct DecodedPicture {
    PictureError error = PictureError::None;
    const char* message = "";  // English, for the error; "" without one
    PictureType type = PictureType::Nk;
    // The rectangle as the header gives it: left a multiple of 8, width the
    // header's byte columns times 8 (either may be negative or reach off the
    // screen in a damaged file), and its part on the screen.
    PictureRect rect;
    PictureRect clip;
    PaletteEntry palette[16] = {};  // the picture's own palette, 0..15
    // The body was decoded into the screen (false with an error).
    bool drawn = false;
};

DecodedPicture decodePicture(const std::uint8_t* bytes, std::size_t size, PictureKind kind, PictureScreen& screen);

// The colour index (0..15) of every pixel of rect, a row after the other,
// one byte a pixel: bit 0 from plane 0 (blue), bit 1 red, bit 2 green, bit 3
// intensity. rect must lie on the screen.
void screenIndices(const PictureScreen& screen, const PictureRect& rect, std::uint8_t* out);

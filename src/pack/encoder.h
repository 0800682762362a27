// Encoders for the picture and archive formats tevo reads: from a screen of
// four planes (the machine file's layout, plane p at p x 32,000) plus a
// palette and a rectangle to the bytes of a file. Each is the exact inverse of
// its decoder: decoding the result puts back every byte of the rectangle and
// nothing outside it. Each makes the file small: the PD body is a shortest
// path over every opcode at its longest run and every literal length, the
// NK and TG2 bodies take the fewest bytes each run allows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decode/source.h"
#include "state/screen.h"

namespace pack {

using Bytes = std::vector<std::uint8_t>;

// In byte columns and raster lines, as a PD header gives them.
struct Rectangle {
    int originColumn = 0;
    int originRow = 0;
    int widthBytes = 0;
    int height = 0;
};

// What a PD body is made of: opcodes per group (index 0..15) and the copy
// forms of opcode 10h (index 1 and 2: one and two columns to the left).
struct PdStats {
    long groups[16] = {};
    long copyLeft[3] = {};
};

struct PdOptions {
    char variant = '1';        // the tag's digit: '1', '2' or '3'
    bool skipOpcodes = false;  // also put a no-op (group 2) at the top of every column
    // The screen the picture will be drawn on (four planes), or none. With
    // one, copies may also read what it holds where the picture has not yet
    // written (other planes, columns left of the rectangle): the file then
    // draws the picture exactly only on that screen.
    const std::uint8_t* before = nullptr;
};

// The 48-byte header of a PD file and the 40-byte header of an NK file,
// each field as given cut to its width (no check: hostile headers too).
Bytes askPdHeader(char variant, const Rectangle& rect, const PaletteEntry* palette);
Bytes askNkHeader(int widthPixels, int height, const PaletteEntry* palette);

// All return 0, or -1 (out untouched) when the picture cannot be coded:
// a rectangle off the screen or beyond the header's fields, an NK colour 0
// other than black.
int encodeAskPd(const std::uint8_t* planes, const PaletteEntry* palette, const Rectangle& rect,
                const PdOptions& pdOptions, Bytes& out, PdStats* stats = nullptr);
// NK pictures start at the top-left corner; widthPixels / 8 byte columns are coded.
int encodeAskNk(const std::uint8_t* planes, const PaletteEntry* palette, int widthPixels, int height, Bytes& out);
// An NK body for the byte sequence (of even length) in the order the decoder
// puts it, appended to out.
void encodeNkPairs(const std::uint8_t* sequence, std::size_t length, Bytes& out);
// TG2: byte columns 0..39 of the screen, all 400 lines, fixed palette.
int encodeTg2(const std::uint8_t* planes, Bytes& out);

// FLK archives. An entry's offset field is written little-endian (bytes 0
// and 1), big-endian (bytes 2 and 3, bytes 0 and 1 zero) or both ways.
enum class FlkOrder { Little, Big, Both };

struct FlkMember {
    std::string name;  // up to 12 bytes, stored as given
    Bytes data;        // padded with zeros to 16-byte units
    FlkOrder order = FlkOrder::Little;
};

struct FlkOptions {
    FlkOrder endOrder = FlkOrder::Little;  // the end entry's offset field
    // Refuse an archive whose members a reader, trying little-endian first,
    // would not find where they are (needs verify off for hostile archives).
    bool verify = true;
};

// Up to 31 members; -1 when there are more, a name is longer than 12 bytes,
// the members pass 32,767 units, or verification fails.
int buildFlk(const std::vector<FlkMember>& members, const FlkOptions& flkOptions, Bytes& out);

// The palette index of every pixel of a 640 x 400 screen into four planes.
void planesFromPixels(const std::uint8_t* pixels, std::uint8_t* planes);

}  // namespace pack

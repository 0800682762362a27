// The pictures and archives the tests feed tevo: headers with any field
// values (hostile ones too), pictures coded from a screen by the project's
// encoders, and FLK archives as the packer makes them or entry by entry.
// Headers are laid out by the encoder's own writers, so a test and the
// encoder cannot disagree about where a field is.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pack/encoder.h"
#include "state/picture.h"

namespace testkit {

using Palette = std::array<PaletteEntry, 16>;

struct PdHeader {
    std::string tag = "-PD1-";  // any 5 bytes
    int widthBytes = 0;         // each field cut to its width in the file
    int height = 0;
    int originColumn = 0;
    int originRow = 0;
    Palette palette{};
    // The bytes and bits a reader never looks at are set (ABh, the high
    // nibble of each entry's first byte) instead of zero.
    bool unusedSet = false;
};
std::string pdHeader(const PdHeader& header);

struct NkHeader {
    int widthPixels = 0;  // each field cut to its width in the file
    int height = 0;
    Palette palette{};  // entry 0 is not stored
    // The bytes and bits a reader never looks at are set (CDh, the low bit
    // of each colour field and the intensity bit) instead of zero.
    bool unusedSet = false;
};
std::string nkHeader(const NkHeader& header);

// Whole pictures coded from a screen (four planes of 32,000 bytes) by the
// encoders; each throws std::invalid_argument when the encoder refuses.
std::string pdFile(const std::uint8_t* planes, const PaletteEntry* palette, const pack::Rectangle& rect,
                   const pack::PdOptions& options = {});
std::string nkFile(const std::uint8_t* planes, const PaletteEntry* palette, int widthPixels, int height);
// Byte columns 0..39 of the screen.
std::string tg2File(const std::uint8_t* planes);

// FLK archives.
struct Member {
    std::string name;
    std::string data;
};
enum class Order { Little, Big };
// The archive a packer would make (the encoder's builder): the members back
// to back, each filled to a multiple of 16 bytes with zeros, and an end
// entry; the offsets in one byte order, the other half of each field zero;
// past 32,767 units the offsets wrap at 16 bits. Throws
// std::invalid_argument past 31 members or for a name over 12 bytes.
std::string packArchive(const std::vector<Member>& members, Order order);

// One directory entry as raw bytes: the name bytes (at most 12; shorter
// names are NUL-terminated) and the two halves of the offset field, each a
// 16-bit count of 16-byte units: little in bytes 0..1 (low byte first), big
// in bytes 2..3 (high byte first).
struct RawEntry {
    std::string name;
    std::uint16_t little = 0;
    std::uint16_t big = 0;
};
std::string entryBytes(const RawEntry& entry);
// The directory (the entries, then zero entries up to 32) and the data.
std::string rawArchive(const std::vector<RawEntry>& entries, const std::string& data);
// count units of 16 bytes, each different from every other ("U0000-" ...).
std::string numberedUnits(int count);
// A member's data as extracted: filled to a multiple of 16.
std::string filled(const std::string& data);

}  // namespace testkit

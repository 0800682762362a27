// .FLK archives: a 512-byte directory of 32 entries, then the members.
//
// An entry's offset field is a signed 16-bit count of 16-byte units from
// byte 512, stored little-endian in bytes 0..1 or big-endian in bytes 2..3;
// the order is chosen afresh for every member. A member ends where the next
// entry's data begin; the first entry with an empty name ends the directory,
// and entry 31 is never a member, only the end of member 30.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "decode/picture_core.h"

struct DosFile;

struct FlkEntry {
    std::uint8_t offset[4];
    char name[12];  // NAME.EXT, NUL-terminated when shorter than 12 bytes
};
static_assert(sizeof(FlkEntry) == 16);

inline constexpr int kFlkEntryCount = 32;
inline constexpr int kFlkMemberLimit = 31;  // entries 0..30
inline constexpr std::size_t kFlkDirectoryBytes = kFlkEntryCount * sizeof(FlkEntry);
static_assert(kFlkDirectoryBytes == 512);

enum class ByteOrder { LittleEndian, BigEndian };

// The entry's count, sign-extended, times 16.
std::int32_t entryOffset(const FlkEntry& entry, ByteOrder order);
// Little-endian unless that gives the member no bytes; then big-endian,
// whatever length that gives.
ByteOrder memberByteOrder(const FlkEntry& entry, const FlkEntry& next);
std::int32_t memberLength(const FlkEntry& entry, const FlkEntry& next, ByteOrder order);

// The name an archive member gets on the host and in every message: the 12
// name bytes through the DOS path split (leading blanks skipped, a drive
// and a directory dropped), the base name cut to 8 bytes and the extension
// to 4 with its dot, upper-cased, then mended by safeMemberName. "." and
// ".." give an empty name.
std::string memberFileName(const FlkEntry& entry);
// drive ("B:" or empty) followed by memberFileName.
std::string memberPath(const FlkEntry& entry, std::string_view drive);
// The extension the member is stored with, cut to 4 with its dot and
// upper-cased, before any mend: what decides whether it is a picture (a
// member named ".TG2" is a TG2 picture, though its file would be "_TG2").
std::string memberStoredExtension(const FlkEntry& entry);

// baseName + extension with only what the host cannot carry or show mended
// to "_": control bytes, a code with no character (85h 40h), a ":" (it would
// read as a drive), and a leading "." (a hidden file). Wildcards and the
// other bytes DOS forbids stay: the host takes them. A safe name comes back
// unchanged.
std::string safeMemberName(std::string_view baseName, std::string_view extension);

// A picture member, its name line written and the archive positioned at its
// first byte: the handler draws it and runs the per-picture steps.
using PictureMemberHandler = void (*)(DosFile* archive, std::string_view path, std::int32_t length, PictureKind kind);

// Shows (hands the picture members to showPicture, names the others as
// skipped) or, with extract, extracts every member of the archive. 0 when
// the directory has been gone through, -1 when the archive was given up (the
// message is written).
int walkArchive(std::string_view archivePath, std::string_view extractPrefix, bool extract,
                PictureMemberHandler showPicture);

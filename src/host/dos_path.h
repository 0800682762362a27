// MS-DOS path split and merge over Shift-JIS text. A byte 5Ch that is the
// second byte of a double-byte character belongs to that character: it is
// neither a separator in the split nor a trailing separator in the merge.
// Paths and names are kept whole whatever their length, so a name that fits
// 8.3 splits exactly as on DOS and a longer one keeps its whole base name.
#pragma once

#include "host/sjis.h"

#include <string>
#include <string_view>

struct DosPath {
    std::string drive;      // "A:" or empty
    std::string directory;  // up to and including the last "\" or "/"; empty when none
    std::string baseName;   // the last component up to its last "."
    std::string extension;  // from that "." on; empty when none
};

// Leading blanks are skipped; a last component "." or ".." belongs to the
// directory.
DosPath splitDosPath(std::string_view path);
std::string mergeDosPath(const DosPath& parts);

// The longest prefix of text of at most capacity bytes that does not end
// inside a double-byte character.
std::string_view cutDosText(std::string_view text, std::size_t capacity);

// Whether the upper-cased Shift-JIS name matches the DOS mask: "?" is one
// character, or nothing once the name part is used up, "*" the rest of the
// part, the base name and extension (split at the last dot) each on its own.
bool matchDosPattern(std::string_view pattern, std::string_view name);

// A name that a DOS path cannot carry: a single-byte "\" would split it,
// a ":" make its start a drive.
bool isUnreachableName(std::string_view sjis);

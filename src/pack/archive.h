// .FLK archives as tevo-pack edits them: read whole, changed in memory, and
// built again. Every archive built is read back with tevo's own reading
// rule before anyone sees it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pack/encoder.h"

namespace pack {

inline constexpr int kArchiveMemberLimit = 31;
inline constexpr long kArchiveUnitLimit = 32767;  // the offset field is signed 16-bit
inline constexpr long kArchiveDataLimit = kArchiveUnitLimit * 16;

struct ArchiveMember {
    std::string name;  // the stored name bytes (Shift-JIS, at most 12)
    Bytes data;        // as stored: with the fill to its 16-byte unit
    long offset = 0;   // of its first byte in the archive file (read archives)
};

// The members in directory order, by the rule tevo reads them with. -1 with
// why when the file is no archive or a member lies outside it.
int readArchive(const Bytes& file, std::vector<ArchiveMember>& members, std::string& why);

// The name a member is shown, matched and extracted by (upper-cased, made
// safe), as tevo names it.
std::string memberShownName(const ArchiveMember& member);

// A member name in the archive's 8.3 form from a file's host name (its last
// path component): converted to Shift-JIS and upper-cased. -1 with why when
// it has no such form.
int archiveName(const std::string& hostName, std::string& name, std::string& why);

// The archive of these members, each filled to 16 bytes; -1 with why when a
// limit of the format (31 members, 12-byte names, 32,767 units of data) or
// a name given twice stops it. Nothing is returned that does not read back
// as exactly these members.
int buildArchive(const std::vector<ArchiveMember>& members, Bytes& out, std::string& why);

}  // namespace pack

/*
 * Reads an archive's directory and data into a list of members, and builds an archive from such a
 * list. Reading takes each entry together with the one after it, because byte order and length are
 * worked out from the pair. Building checks names, count and size first, then passes its own
 * output through readArchive and compares, so both directions must agree on fill and names. The
 * caller's output is assigned after that comparison has passed.
 */
#include "pack/archive.h"

#include <cstring>

#include "archive/flk.h"
#include "host/host_text.h"
#include "host/sjis.h"

namespace pack {

namespace {

// Copied out, since the file's bytes promise no alignment for the struct. The caller answers for
// entry i lying inside the file; readArchive checks the directory's size before its first call.
FlkEntry entryAt(const Bytes& file, std::size_t i) {
    FlkEntry e;
    std::memcpy(&e, file.data() + i * sizeof(FlkEntry), sizeof e);
    return e;
}

// A name that fills the whole field has no terminating zero, so the field's size bounds it.
std::string storedName(const FlkEntry& e) {
    const char* end = static_cast<const char*>(std::memchr(e.name, 0, sizeof e.name));
    return std::string(e.name, end ? static_cast<std::size_t>(end - e.name) : sizeof e.name);
}

// The reverse of storedName: a shorter name is padded with zeros, a longer one cut to the field.
// It lets a bare name go through memberFileName, which takes an entry.
FlkEntry entryNamed(const std::string& name) {
    FlkEntry e{};
    std::memcpy(e.name, name.data(), std::min(name.size(), sizeof e.name));
    return e;
}

// Bytes DOS refuses in a short name beside the ones the archive walker
// makes safe.
bool forbiddenInShortName(unsigned char b) { return b == ' ' || std::strchr("+,;=[]", b) != nullptr; }

}  // namespace

int readArchive(const Bytes& file, std::vector<ArchiveMember>& members, std::string& why) {
    members.clear();
    if (file.size() < kFlkDirectoryBytes) {
        why = "it is " + std::to_string(file.size()) + " bytes, shorter than an archive's 512-byte directory";
        return -1;
    }
    for (std::size_t i = 0; i < static_cast<std::size_t>(kFlkMemberLimit); ++i) {
        const FlkEntry entry = entryAt(file, i), next = entryAt(file, i + 1);
        // An empty name ends the directory; entries after it are not looked at.
        if (entry.name[0] == '\0') break;
        const ByteOrder order = memberByteOrder(entry, next);
        const std::int32_t start = entryOffset(entry, order);
        const std::int32_t length = memberLength(entry, next, order);
        ArchiveMember m;
        m.name = storedName(entry);
        // Offsets count from the end of the directory: a start of 0 is byte 512 of the file.
        m.offset = static_cast<long>(kFlkDirectoryBytes) + start;
        // A negative start or length is refused before the range is used for the copy below.
        // Members read before the bad one stay in the list, so a caller has to go by the return
        // value.
        if (start < 0 || length < 0 || m.offset + length > static_cast<long>(file.size())) {
            why = "member " + std::to_string(i + 1) + ", " + memberFileName(entry) + ", lies outside the file (" +
                  std::to_string(length) + " bytes at " + std::to_string(m.offset) + " of " +
                  std::to_string(file.size()) + ")";
            return -1;
        }
        m.data.assign(file.begin() + m.offset, file.begin() + m.offset + length);
        members.push_back(std::move(m));
    }
    return 0;
}

std::string memberShownName(const ArchiveMember& member) { return memberFileName(entryNamed(member.name)); }

int archiveName(const std::string& hostName, std::string& name, std::string& why) {
    const std::string last = hostName.substr(hostName.rfind('/') + 1);
    bool ok = false;
    const std::string sjis = upperCaseDosText(hostToSjis(last, &ok));
    if (!ok || sjis.empty()) {
        why = "\"" + last + "\" has no Shift-JIS form, which archive names are in";
        return -1;
    }
    // Split at the last dot, which stays with the extension: A.B.ASK gives A.B and .ASK, and the
    // dot left in the base then refuses it. Hence the extension's limit of 4.
    const std::size_t dot = sjis.rfind('.');
    const std::string base = sjis.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : sjis.substr(dot);
    bool plain = base.find('.') == std::string::npos;
    // strchr also finds the terminator of its list, so a zero byte is refused too.
    for (char c : sjis) plain = plain && !forbiddenInShortName(static_cast<unsigned char>(c));
    // The name must come through safeMemberName unchanged, or the member would be shown under
    // another name than the one stored.
    if (base.empty() || base.size() > 8 || extension.size() > 4 || !plain || safeMemberName(base, extension) != sjis) {
        why = "\"" + last +
              "\" is not an 8.3 name (a name of 1 to 8 characters, then a dot and up to 3, a Japanese "
              "character counting as two, without blanks, further dots or any of \\/:*?\"<>|+,;=[])";
        return -1;
    }
    name = sjis;
    return 0;
}

int buildArchive(const std::vector<ArchiveMember>& members, Bytes& out, std::string& why) {
    if (members.size() > static_cast<std::size_t>(kArchiveMemberLimit)) {
        why = "an archive holds at most 31 members; this one would have " + std::to_string(members.size());
        return -1;
    }
    long units = 0;
    std::vector<FlkMember> flk;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const ArchiveMember& m = members[i];
        if (m.name.empty() || m.name.size() > 12) {
            why = "the member name \"" + m.name + "\" does not fit the 12 bytes of a directory entry";
            return -1;
        }
        for (std::size_t j = 0; j < i; ++j) {
            // Shown names are compared, not stored ones: two spellings that differ in case alone
            // would be matched and extracted as one.
            if (memberShownName(members[j]) == memberShownName(m)) {
                why = "two members would be named " + memberShownName(m);
                return -1;
            }
        }
        // Rounded up to whole units: 17 bytes take 2, 16 take 1, an empty member none.
        units += static_cast<long>((m.data.size() + 15) / 16);
        // Both halves of the offset field: a reader of either order finds the members.
        flk.push_back({m.name, m.data, FlkOrder::Both});
    }
    if (units > kArchiveUnitLimit) {
        why = "the members come to " + std::to_string(units * 16) +
              " bytes with their fill to 16-byte units; an archive holds at most 524272 (32767 units)";
        return -1;
    }
    Bytes file;
    std::vector<ArchiveMember> back;
    std::string unused;
    bool same = buildFlk(flk, {FlkOrder::Both, true}, file) == 0 && readArchive(file, back, unused) == 0 &&
                back.size() == members.size();
    for (std::size_t i = 0; same && i < members.size(); ++i) {
        Bytes filled = members[i].data;
        // A member of 17 bytes reads back as 32, so the comparison is with the data filled by
        // zeros to the same unit.
        filled.resize((filled.size() + 15) / 16 * 16, 0);
        same = back[i].name == members[i].name && back[i].data == filled;
    }
    if (!same) {
        why = "the archive built does not read back as its members";
        return -1;
    }
    out = std::move(file);
    return 0;
}

}  // namespace pack

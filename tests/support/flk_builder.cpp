/*
 * Lays out an FLK archive as a 512-byte directory followed by the data. packArchive works out the
 * offsets and hands its entries to rawArchive, which accepts any entries, so a test can also store
 * offsets that do not fit the data.
 */
#include "support/flk_builder.h"

#include <cstdio>
#include <stdexcept>

namespace flktest {

std::string entryBytes(const RawEntry& entry) {
    if (entry.name.size() > 12) throw std::invalid_argument("entry name over 12 bytes");
    std::string bytes(16, '\0');
    bytes[0] = static_cast<char>(entry.little & 0xFF);
    bytes[1] = static_cast<char>(entry.little >> 8);
    bytes[2] = static_cast<char>(entry.big >> 8);
    bytes[3] = static_cast<char>(entry.big & 0xFF);
    // A name of 12 bytes fills the entry to its end and has no NUL after it.
    bytes.replace(4, entry.name.size(), entry.name);
    return bytes;
}

std::string rawArchive(const std::vector<RawEntry>& entries, const std::string& data) {
    if (entries.size() > 32) throw std::invalid_argument("more than 32 entries");
    std::string archive;
    for (const RawEntry& e : entries) archive += entryBytes(e);
    archive.resize(512, '\0');
    return archive + data;
}

std::string numberedUnits(int count) {
    std::string out;
    for (int k = 0; k < count; ++k) {
        char unit[24];
        // The modulo holds the number to four digits, which keeps the text at 16 characters: 1 + 4
        // + 10 + 1.
        std::snprintf(unit, sizeof unit, "U%04d-abcdefghi\n", k % 10000);
        out.append(unit, 16);
    }
    return out;
}

std::string filled(const std::string& data) {
    std::string out = data;
    // 17 bytes become 32; 16 stay 16 and none stay none.
    out.resize((data.size() + 15) / 16 * 16, '\0');
    return out;
}

std::string packArchive(const std::vector<Member>& members, Order order) {
    std::vector<RawEntry> entries;
    std::string data;
    auto field = [&](const std::string& name) {
        // Reads where the data ends now, so it must run before the member is appended: members of
        // 20 and 5 bytes start at units 0 and 2, and the end entry says 3.
        auto units = static_cast<std::uint16_t>(data.size() / 16);
        return order == Order::Little ? RawEntry{name, units, 0} : RawEntry{name, 0, units};
    };
    for (const Member& m : members) {
        entries.push_back(field(m.name));
        data += filled(m.data);
    }
    entries.push_back(field(""));
    return rawArchive(entries, data);
}

}  // namespace flktest

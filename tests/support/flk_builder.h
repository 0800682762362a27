// Builds .FLK archives byte by byte for the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace flktest {

// One directory entry: the name bytes (at most 12; shorter names are
// NUL-terminated) and the two halves of the offset field, each a 16-bit
// count of 16-byte units: little in bytes 0..1 (low byte first), big in
// bytes 2..3 (high byte first).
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

struct Member {
    std::string name;
    std::string data;
};
enum class Order { Little, Big };
// The archive a packer would make: the members back to back, each filled to
// a multiple of 16 bytes with zeros, and an end entry; the offsets in one
// byte order, the other half of each field zero.
std::string packArchive(const std::vector<Member>& members, Order order);
// A member's data as extracted: filled to a multiple of 16.
std::string filled(const std::string& data);

}  // namespace flktest

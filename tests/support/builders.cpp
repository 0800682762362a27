/*
 * Builds the byte strings of pictures and archives that the tests feed to tevo. Headers come from
 * the encoder's own writers and are then patched in place, while whole pictures and ordinary
 * archives go through the encoder. An archive too large for its offset fields is put together from
 * raw entries instead, with packArchive handing them and the filled data to rawArchive. Nothing is
 * shared between calls, so the functions can be used in any order.
 */
#include "support/builders.h"

#include "archive/flk.h"

#include <cstdio>
#include <stdexcept>

namespace testkit {

namespace {

std::string text(const pack::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

std::string pdHeader(const PdHeader& header) {
    // The tag is written over the first 5 bytes, so another length would move or overwrite the
    // fields after it.
    if (header.tag.size() != 5) throw std::invalid_argument("a PD tag is 5 bytes");
    pack::Rectangle rect{header.originColumn, header.originRow, header.widthBytes, header.height};
    // The variant '1' only satisfies the header writer; the next line replaces the tag it
    // produces.
    std::string bytes = text(pack::askPdHeader('1', rect, header.palette.data()));
    bytes.replace(0, 5, header.tag);
    if (header.unusedSet) {
        for (std::size_t at : {8, 9, 10, 11, 15}) bytes[at] = '\xAB';
        for (std::size_t i = 0; i < 16; ++i) bytes[16 + 2 * i] = static_cast<char>(bytes[16 + 2 * i] | 0xF0);
    }
    return bytes;
}

std::string nkHeader(const NkHeader& header) {
    std::string bytes = text(pack::askNkHeader(header.widthPixels, header.height, header.palette.data()));
    if (header.unusedSet) {
        for (std::size_t at = 6; at < 10; ++at) bytes[at] = '\xCD';
        for (std::size_t i = 0; i < 15; ++i) {
            // OR adds the unread bits and leaves the stored colour as it was. There are 15 entries
            // because entry 0 is not in the file.
            bytes[10 + 2 * i] = static_cast<char>(bytes[10 + 2 * i] | 0x08);
            bytes[11 + 2 * i] = static_cast<char>(bytes[11 + 2 * i] | 0x43);
        }
    }
    return bytes;
}

std::string pdFile(const std::uint8_t* planes, const PaletteEntry* palette, const pack::Rectangle& rect,
                   const pack::PdOptions& options) {
    pack::Bytes out;
    if (pack::encodeAskPd(planes, palette, rect, options, out) != 0)
        throw std::invalid_argument("no PD picture of that");
    return text(out);
}

std::string nkFile(const std::uint8_t* planes, const PaletteEntry* palette, int widthPixels, int height) {
    pack::Bytes out;
    if (pack::encodeAskNk(planes, palette, widthPixels, height, out) != 0)
        throw std::invalid_argument("no NK picture of that");
    return text(out);
}

std::string tg2File(const std::uint8_t* planes) {
    pack::Bytes out;
    pack::encodeTg2(planes, out);
    return text(out);
}

std::string packArchive(const std::vector<Member>& members, Order order) {
    std::vector<pack::FlkMember> packed;
    const pack::FlkOrder o = order == Order::Little ? pack::FlkOrder::Little : pack::FlkOrder::Big;
    std::size_t units = 0;
    for (const Member& m : members) {
        packed.push_back({m.name, pack::Bytes(m.data.begin(), m.data.end()), o});
        // Counts whole 16-byte units, rounding up: 17 bytes take 2 and an empty member takes 0.
        units += (m.data.size() + 15) / 16;
    }
    // The directory has 32 entries and the end entry needs one of them.
    if (members.size() > 31) throw std::invalid_argument("more than 31 members");
    if (units > 32767) {
        // Past what the fields can say: the offsets wrap at 16 bits, as no
        // packer would write them but a hostile archive does.
        std::vector<RawEntry> entries;
        std::string data;
        auto field = [&](const std::string& name) {
            // The cast drops the higher bits: unit 65,537 is stored as 1.
            auto at = static_cast<std::uint16_t>(data.size() / 16);
            return order == Order::Little ? RawEntry{name, at, 0} : RawEntry{name, 0, at};
        };
        for (const Member& m : members) {
            // The entry must be made before the data is appended, because field takes the member's
            // offset from the current size of data.
            entries.push_back(field(m.name));
            data += filled(m.data);
        }
        entries.push_back(field(""));
        return rawArchive(entries, data);
    }
    pack::FlkOptions options;
    options.endOrder = o;
    options.verify = false;  // what it lays out, even where a reader would not find it
    pack::Bytes out;
    if (pack::buildFlk(packed, options, out) != 0) throw std::invalid_argument("no FLK archive of those members");
    return text(out);
}

std::string entryBytes(const RawEntry& entry) {
    if (entry.name.size() > 12) throw std::invalid_argument("entry name over 12 bytes");
    std::string bytes(16, '\0');
    bytes[0] = static_cast<char>(entry.little & 0xFF);
    // little is stored low byte first and big high byte first; a reader of the other order sees
    // the bytes swapped.
    bytes[1] = static_cast<char>(entry.little >> 8);
    bytes[2] = static_cast<char>(entry.big >> 8);
    bytes[3] = static_cast<char>(entry.big & 0xFF);
    // A name of 12 bytes fills the field and leaves no NUL after it.
    bytes.replace(4, entry.name.size(), entry.name);
    return bytes;
}

std::string rawArchive(const std::vector<RawEntry>& entries, const std::string& data) {
    if (entries.size() > 32) throw std::invalid_argument("more than 32 entries");
    std::string archive;
    for (const RawEntry& e : entries) archive += entryBytes(e);
    // Pads the directory to its fixed size so that the data starts at the same place however many
    // entries are given.
    archive.resize(kFlkDirectoryBytes, '\0');
    return archive + data;
}

std::string numberedUnits(int count) {
    std::string out;
    for (int k = 0; k < count; ++k) {
        char unit[24];
        // The text is exactly 16 bytes: U, four digits, a dash, nine letters and a newline. The
        // modulo holds the number to four digits; units differ for a count up to 10,000.
        std::snprintf(unit, sizeof unit, "U%04d-abcdefghi\n", k % 10000);
        out.append(unit, 16);
    }
    return out;
}

std::string filled(const std::string& data) {
    std::string out = data;
    out.resize((data.size() + 15) / 16 * 16, '\0');
    return out;
}

}  // namespace testkit

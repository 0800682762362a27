// The archive's directory, read from its bytes: offsets in either byte
// order, lengths, and the names members get. Apart from the walker, so that
// a program that reads archives in memory (tevo-view) takes only this.
#include "archive/flk.h"

#include <string>

#include "host/dos_path.h"
#include "host/sjis.h"
#include "machine/text_screen.h"

namespace {

constexpr std::size_t kBaseNameLimit = 8;
constexpr std::size_t kExtensionLimit = 4;  // with its dot

// Whether the host can carry and show a character of a member's name: it
// has a character (85h 40h has none) that is no control character, and it
// is no ":" (a DOS path would take what comes before it for a drive).
bool isShowable(std::string_view character) {
    auto first = static_cast<std::uint8_t>(character[0]);
    if (character.size() == 1 && first == ':') return false;
    std::uint16_t code = character.size() == 2
                             ? static_cast<std::uint16_t>(first << 8 | static_cast<std::uint8_t>(character[1]))
                             : first;
    char32_t c = unicodeOfShiftJis(code);
    return c >= 0x20 && !(c >= 0x7F && c <= 0x9F);
}

// Every byte of a character that the host cannot carry or show becomes "_",
// and so does a leading "." (it would hide the file).
std::string mendBytes(std::string_view name) {
    std::string out(name);
    for (std::size_t i = 0; i < out.size(); i += sjisCharLength(out, i)) {
        std::size_t n = sjisCharLength(out, i);
        if (!isShowable(std::string_view(out).substr(i, n))) out.replace(i, n, n, '_');
    }
    if (!out.empty() && out[0] == '.') out[0] = '_';
    return out;
}

}  // namespace

std::int32_t entryOffset(const FlkEntry& entry, ByteOrder order) {
    const std::uint8_t* b = entry.offset;
    auto count = static_cast<std::int16_t>(order == ByteOrder::LittleEndian ? b[0] | b[1] << 8 : b[2] << 8 | b[3]);
    return static_cast<std::int32_t>(count) * 16;
}

ByteOrder memberByteOrder(const FlkEntry& entry, const FlkEntry& next) {
    return memberLength(entry, next, ByteOrder::LittleEndian) > 0 ? ByteOrder::LittleEndian : ByteOrder::BigEndian;
}

std::int32_t memberLength(const FlkEntry& entry, const FlkEntry& next, ByteOrder order) {
    return entryOffset(next, order) - entryOffset(entry, order);
}

std::string safeMemberName(std::string_view baseName, std::string_view extension) {
    return mendBytes(std::string(baseName) + std::string(extension));
}

std::string memberFileName(const FlkEntry& entry) {
    std::string_view name(entry.name, strnlen(entry.name, sizeof entry.name));
    // The path split drops a drive and a directory: nothing leaves the
    // target directory, and "." or ".." leave no name at all.
    DosPath parts = splitDosPath(name);
    std::string base(cutDosText(parts.baseName, kBaseNameLimit));
    std::string extension(cutDosText(parts.extension, kExtensionLimit));
    return upperCaseDosText(safeMemberName(base, extension));
}

std::string memberStoredExtension(const FlkEntry& entry) {
    std::string_view name(entry.name, strnlen(entry.name, sizeof entry.name));
    return upperCaseDosText(cutDosText(splitDosPath(name).extension, kExtensionLimit));
}

std::string memberPath(const FlkEntry& entry, std::string_view drive) {
    return std::string(drive) + memberFileName(entry);
}

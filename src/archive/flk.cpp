#include "archive/flk.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "machine/console.h"
#include "machine/dos_files.h"
#include "machine/dos_path.h"
#include "messages.h"

namespace {

constexpr std::size_t kBaseNameLimit = 8;
constexpr std::size_t kExtensionLimit = 4;  // with its dot
constexpr std::int32_t kPieceBytes = 16384;

bool isTrailByte(std::uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }
bool isSingleByteCharacter(std::uint8_t b) {
    if (b >= 0xA1 && b <= 0xDF) return true;  // half-width katakana
    if (b < 0x20 || b >= 0x7F) return false;
    return std::strchr("\\/:*?\"<>|", b) == nullptr;
}

// Every byte that is not part of an acceptable character becomes "_".
std::string replaceUnsafeBytes(std::string_view text) {
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        auto b = static_cast<std::uint8_t>(out[i]);
        if (isSjisLeadByte(b) && i + 1 < out.size() && isTrailByte(static_cast<std::uint8_t>(out[i + 1]))) {
            ++i;
        } else if (!isSingleByteCharacter(b)) {
            out[i] = '_';
        }
    }
    return out;
}

// The extension of a member file name, from its last dot; empty without one.
std::string_view extensionOf(std::string_view name) {
    std::size_t dot = name.find_last_of('.');
    return dot == std::string_view::npos ? std::string_view{} : name.substr(dot);
}

std::string_view baseNameOf(std::string_view name) {
    return name.substr(0, name.size() - extensionOf(name).size());
}

void showMember(DosFile* archive, const std::string& path, std::int32_t length, PictureMemberHandler showPicture) {
    // Only an exact match counts; the extension is already cut to 4 bytes.
    std::string_view extension = extensionOf(path);
    bool isAsk = extension == ".ASK";
    bool isTg2 = extension == ".TG2";
    if (!isAsk && !isTg2) {
        consolePrintf(kMemberSkipFormat, path.c_str());
        return;
    }
    consolePrintf(kMemberShowFormat, path.c_str());
    showPicture(archive, path, length, isAsk ? PictureKind::Ask : PictureKind::Tg2);
}

// Runs transfer(offset, size) over pieces of 16,384 bytes, the last one
// shorter; 0, or -1 at the first piece that fails.
template <typename Transfer>
int inPieces(std::int32_t length, Transfer transfer) {
    for (std::int32_t done = 0; done < length; done += kPieceBytes) {
        if (transfer(done, static_cast<std::size_t>(std::min(length - done, kPieceBytes))) != 0) return -1;
    }
    return 0;
}

// A member reaches its name only whole: it is written beside it and renamed
// over it at the end, so a failure leaves an existing file as it was.
int extractMember(DosFile* archive, const std::string& path, std::int32_t length) {
    DosFile* output = dosCreateReplacing(path);
    if (!output) {
        consolePrintf(kWriteOpenFormat, path.c_str());
        return -1;
    }
    consolePrintf(kMemberExtractFormat, path.c_str(), static_cast<unsigned long>(static_cast<std::uint32_t>(length)));
    // Lengths are multiples of 16: a negative one makes length + 15 wrap to a
    // block no memory holds.
    std::unique_ptr<std::uint8_t[]> block;
    if (length >= 0) block.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(length) + 15]);
    if (!block) {
        consoleWrite(kAllocationFailed);
        dosAbandon(output);
        return -1;
    }
    std::uint8_t* bytes = block.get();
    if (inPieces(length, [&](std::int32_t at, std::size_t n) { return dosRead(archive, bytes + at, n); }) != 0) {
        consoleWrite(kBodyReadError);
        dosAbandon(output);
        return -1;
    }
    if (inPieces(length, [&](std::int32_t at, std::size_t n) { return dosWrite(output, bytes + at, n); }) != 0) {
        consoleWrite(kWriteError);
        dosAbandon(output);
        return -1;
    }
    if (dosCommit(output) != 0) {
        consoleWrite(kWriteError);
        return -1;
    }
    return 0;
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
    std::string base = replaceUnsafeBytes(baseName);
    // Never "", ".", "..", nor a hidden file.
    for (std::size_t i = 0; i < base.size() && base[i] == '.'; ++i) base[i] = '_';
    if (base.empty()) base.push_back('_');
    if (!extension.empty()) {
        base.push_back('.');
        base.append(replaceUnsafeBytes(extension.substr(1)));
    }
    return base;
}

std::string memberFileName(const FlkEntry& entry) {
    std::string_view name(entry.name, strnlen(entry.name, sizeof entry.name));
    name.remove_prefix(std::min(name.find_first_not_of(' '), name.size()));
    std::string_view extension = extensionOf(name);
    std::string_view base = baseNameOf(name);
    return upperCaseDosText(safeMemberName(base.substr(0, kBaseNameLimit), extension.substr(0, kExtensionLimit)));
}

std::string memberPath(const FlkEntry& entry, std::string_view drive) {
    return std::string(drive) + memberFileName(entry);
}

int walkArchive(std::string_view archivePath, std::string_view extractPrefix, bool extract,
                PictureMemberHandler showPicture) {
    DosFile* archive = dosOpenRead(archivePath);
    if (!archive) {
        consolePrintf(kArchiveOpenFormat, std::string(archivePath).c_str());
        return -1;
    }
    std::string drive = upperCaseDosText(splitDosPath(extractPrefix).drive);
    FlkEntry directory[kFlkEntryCount];
    if (dosRead(archive, directory, sizeof directory) != 0) {
        consoleWrite(kHeaderReadError);
        dosClose(archive);
        return -1;
    }
    for (int i = 0; i < kFlkMemberLimit; ++i) {
        const FlkEntry& entry = directory[i];
        const FlkEntry& next = directory[i + 1];
        if (entry.name[0] == '\0') break;
        ByteOrder order = memberByteOrder(entry, next);
        std::int32_t start = entryOffset(entry, order);
        std::int32_t length = memberLength(entry, next, order);
        std::string path = memberPath(entry, drive);
        // Also for a member that is then skipped.
        if (dosSeek(archive, static_cast<std::int64_t>(kFlkDirectoryBytes) + start) != 0) {
            consoleWrite(kSeekError);
            dosClose(archive);
            return -1;
        }
        if (!extract) {
            showMember(archive, path, length, showPicture);
        } else if (extractMember(archive, path, length) != 0) {
            dosClose(archive);
            return -1;
        }
    }
    dosClose(archive);
    return 0;
}

#include "archive/flk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "machine/console.h"
#include "host/host_text.h"
#include "output/kept_file.h"
#include "state/run.h"
#include "host/dos_files.h"
#include "host/dos_path.h"
#include "machine/text_screen.h"
#include "messages.h"

namespace {

constexpr std::int32_t kPieceBytes = 16384;

// path: the member's mended name, for the name line and the files named
// after it; extension: the stored one, for the kind.
void showMember(DosFile* archive, const std::string& path, std::string_view extension, std::int32_t length,
                PictureMemberHandler showPicture) {
    // Only an exact match counts; the extension is already cut to 4 bytes.
    PictureKind kind;
    if (!pictureKindOfExtension(extension, kind)) {
        consolePrintf(kMemberSkipFormat, path.c_str());
        return;
    }
    consoleMarkLine();  // the member's line stays in sight with its picture
    consolePrintf(kMemberShowFormat, path.c_str());
    showPicture(archive, path, length, kind);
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

// A member's name for its note: its path less the drive of -X.
std::string memberName(const std::string& path) {
    return sjisToHost(splitDosPath(path).baseName + splitDosPath(path).extension);
}

// Why a member could not be written (errno), naming the file.
void noteWriteFailure(int error, const std::string& path, const char* step) {
    const std::string reason = std::string("cannot ") + step + " " + sjisToHost(path) +
                               (error != 0 ? std::string(": ") + std::strerror(error) : std::string());
    noteFailure(error == EACCES || error == EPERM ? "permission-denied" : "write-failed", reason, memberName(path));
}

// The host names of the members held, for the count and --json.
std::vector<std::string> heldNames;

// A member reaches its name only whole: it is written beside it and put in
// place only once complete, so a failure leaves an existing file as it was.
// The members written are held, to be flushed together and put in place
// by putInPlace: one flush for the archive rather than one for each.
int extractMember(DosFile* archive, const std::string& path, std::int32_t length, std::vector<DosFile*>& held) {
    DosFile* output = dosCreateReplacing(path);
    if (!output) {
        const int error = errno;
        if (keptByNoClobber(error, sjisToHost(path))) return 0;
        consolePrintf(kWriteOpenFormat, path.c_str());
        noteWriteFailure(error, path, "create");
        return -1;
    }
    consolePrintf(kMemberExtractFormat, path.c_str(), static_cast<unsigned long>(static_cast<std::uint32_t>(length)));
    // Lengths are multiples of 16: a negative one makes length + 15 wrap to a
    // block no memory holds.
    std::unique_ptr<std::uint8_t[]> block;
    if (length >= 0) block.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(length) + 15]);
    if (!block) {
        consoleWrite(kAllocationFailed);
        noteFailure("no-memory", "not enough memory for its " + std::to_string(length) + " bytes", memberName(path));
        dosAbandon(output);
        return -1;
    }
    std::uint8_t* bytes = block.get();
    if (inPieces(length, [&](std::int32_t at, std::size_t n) { return dosRead(archive, bytes + at, n); }) != 0) {
        consoleWrite(kBodyReadError);
        noteFailure("cut-short", "cut short", memberName(path));
        dosAbandon(output);
        return -1;
    }
    errno = 0;
    if (inPieces(length, [&](std::int32_t at, std::size_t n) { return dosWrite(output, bytes + at, n); }) != 0) {
        noteWriteFailure(errno, path, "write");
        consoleWrite(kWriteError);
        dosAbandon(output);
        return -1;
    }
    held.push_back(output);
    heldNames.push_back(sjisToHost(path));
    return 0;
}

// The held members, flushed with one flush and put in place in order; at
// the first that fails, a write error, and it and those after it are
// dropped, as if the walk had stopped there. 0 or -1.
int putInPlace(std::vector<DosFile*>& held) {
    if (held.empty()) return 0;
    errno = 0;
    int rc = dosCommitTogether(held.data(), held.size());
    const int error = errno;
    held.clear();
    // Which of them reached their names is not told: only a whole success counts.
    if (rc == 0) {
        for (std::string& name : heldNames) {
            ++runRecord.extracted;
            noteItemOutput(std::move(name));
        }
    }
    if (rc != 0) {
        consoleWrite(kWriteError);
        noteFailure(error == EACCES || error == EPERM ? "permission-denied" : "write-failed",
                    "the members extracted could not be put in place" +
                        (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
    }
    heldNames.clear();
    return rc;
}

// Distinct Shift-JIS names may have one host form (ED40h and FA5Ch are both
// U+7E8A): the later member would replace the earlier one, which on the
// machine were two files. It is refused instead, as a create that failed.
// The same Shift-JIS name twice replaces, as it would on the machine.
bool takesAnEarlierMembersPlace(const std::vector<std::string>& written, const std::string& path) {
    const std::string host = sjisToHost(path);
    for (std::size_t j = 0; j < written.size(); ++j) {
        if (written[j] == path || sjisToHost(written[j]) != host) continue;
        consolePrintf(kWriteOpenFormat, path.c_str());
        hostMessage(
            "tevo: members %d and %d are both named %s here, so one would replace the other; the second "
            "is not extracted\n",
            static_cast<int>(j + 1), static_cast<int>(written.size() + 1), host.c_str());
        return true;
    }
    return false;
}

}  // namespace

int walkArchive(std::string_view archivePath, std::string_view extractPrefix, bool extract,
                PictureMemberHandler showPicture) {
    errno = 0;
    DosFile* archive = dosOpenRead(archivePath);
    if (!archive) {
        const int error = errno;
        consolePrintf(kArchiveOpenFormat, std::string(archivePath).c_str());
        noteFailure(error == ENOENT                     ? "not-found"
                    : error == EACCES || error == EPERM ? "permission-denied"
                                                        : "read-failed",
                    std::string("cannot open it: ") + std::strerror(error));
        return -1;
    }
    std::string drive = upperCaseDosText(splitDosPath(extractPrefix).drive);
    FlkEntry directory[kFlkEntryCount];
    if (dosRead(archive, directory, sizeof directory) != 0) {
        consoleWrite(kHeaderReadError);
        noteFailure("cut-short", "cut short (in its directory of members)");
        dosClose(archive);
        return -1;
    }
    std::vector<DosFile*> held;
    std::vector<std::string> written;  // the members' paths, for -X
    for (int i = 0; i < kFlkMemberLimit; ++i) {
        const FlkEntry& entry = directory[i];
        const FlkEntry& next = directory[i + 1];
        if (entry.name[0] == '\0') break;
        ByteOrder order = memberByteOrder(entry, next);
        std::int32_t start = entryOffset(entry, order);
        std::int32_t length = memberLength(entry, next, order);
        std::string path = memberPath(entry, drive);
        // Also for a member that is then skipped. A start past the end is
        // no failure here, as on DOS: reading there fails (a member of no
        // bytes reads nothing and loads).
        if (dosSeek(archive, static_cast<std::int64_t>(kFlkDirectoryBytes) + start) != 0) {
            consoleWrite(kSeekError);
            noteFailure("read-failed", "a seek failed", memberName(path));
            putInPlace(held);
            dosClose(archive);
            return -1;
        }
        if (!extract) {
            showMember(archive, path, memberStoredExtension(entry), length, showPicture);
        } else if (takesAnEarlierMembersPlace(written, path) || extractMember(archive, path, length, held) != 0) {
            putInPlace(held);
            dosClose(archive);
            return -1;
        } else {
            written.push_back(path);
        }
    }
    int rc = putInPlace(held);
    dosClose(archive);
    return rc;
}

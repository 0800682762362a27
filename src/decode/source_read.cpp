// The source block filled from a file or from memory, with the loader's
// messages on the console, and its failure noted for the run, when it
// cannot be had.
#include "decode/source.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "host/dos_files.h"
#include "machine/console.h"
#include "messages.h"
#include "state/run.h"

namespace {

std::uint8_t* reserveOrSay(std::int32_t length) {
    std::uint8_t* block = reserveSource(length);
    if (block == nullptr) {
        consolePutLine(kAllocationFailed);
        noteFailure("no-memory", "not enough memory for its " + std::to_string(length) + " bytes");
    }
    return block;
}

}  // namespace

int loadSource(DosFile* stream, std::int32_t length) {
    std::uint8_t* const block = reserveOrSay(length);
    if (block == nullptr) return -1;
    std::size_t piece = 0;
    for (std::int32_t left = length; left > 0; left -= kSourcePieceBytes, ++piece) {
        const std::int32_t size = left < kSourcePieceBytes ? left : kSourcePieceBytes;
        errno = 0;
        if (dosRead(stream, block + piece * kSourcePieceBytes, static_cast<std::size_t>(size)) != 0) {
            const int error = errno;
            consoleWrite(kReadError);  // formatted output of a text with no directive
            // Fewer bytes than its length says, or a read error of the host.
            if (error == 0)
                noteFailure("cut-short", "cut short");
            else
                noteFailure("read-failed", std::string("a read failed: ") + std::strerror(error));
            releaseSource();
            return -1;
        }
    }
    startSource(length);
    return 0;
}

int loadSourceBytes(const void* data, std::int32_t length) {
    std::uint8_t* const block = reserveOrSay(length);
    if (block == nullptr) return -1;
    if (sourceLength() > 0) std::memcpy(block, data, sourceLength());
    startSource(length);
    return 0;
}

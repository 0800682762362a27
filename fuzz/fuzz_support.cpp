/*
 * Puts the process, the memory machine and the scratch directory into a known state for each fuzz
 * run, and takes the measurements the targets compare afterwards. Process set-up, the fill
 * patterns and the directory are made on first use and kept in function statics, while the resets
 * and fills are repeated for every input.
 */
#include "fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "decode/ask.h"
#include "decode/source.h"
#include "video/plane_writer.h"
#include "driver/driver.h"
#include "driver/host_options.h"
#include "driver/option_pass.h"
#include "machine/machine.h"
#include "state/run.h"

namespace fs = std::filesystem;

void reportFinding(const char* file, int line, const char* text) {
    std::fprintf(stderr, "\n*** invariant broken at %s:%d: %s\n", file, line, text);
    std::abort();
}

// Standard error stays open, since reportFinding writes there.
void startFuzzProcess() {
    static bool started = false;
    if (started) return;
    started = true;
    useMemoryMachine();
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        close(null);
    }
}

void fillMachine(std::uint32_t seed) {
    // A few patterns made once: filling the planes anew for every run would
    // cost more than most runs.
    constexpr std::size_t kPatterns = 8;
    // Pattern 0 is all zero, pattern 1 is runs and the other six are noise; seed modulo 8 picks
    // one, so seeds 1 and 9 fill alike.
    constexpr std::size_t kBytes = kPlaneCount * kPlaneBytes;
    static std::vector<std::uint8_t> patterns = [] {
        std::vector<std::uint8_t> bytes(kPatterns * kBytes);
        std::uint32_t x = 2463534242u;
        for (auto& b : bytes) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = static_cast<std::uint8_t>(x);
        }
        // One pattern of runs and one all zero, as screens mostly are.
        std::fill(bytes.begin(), bytes.begin() + kBytes, 0);
        // Repeats 97 bytes of FF, then 194 of 00.
        for (std::size_t i = 0; i < kBytes; ++i) bytes[kBytes + i] = (i / 97) % 3 ? 0x00 : 0xFF;
        return bytes;
    }();
    std::memcpy(machinePlanes(), patterns.data() + (seed % kPatterns) * kBytes, kBytes);
    std::memset(machinePaletteRegisters(), 0, kPaletteRegistersBytes);
}

const MachineCopy& copyMachine() {
    static MachineCopy copy{std::string(kMachineFileBytes, '\0')};
    std::memcpy(copy.bytes.data(), machineBytes(), kMachineFileBytes);
    return copy;
}

bool paletteRegistersEqual(const std::uint8_t* expected48) {
    return std::memcmp(machinePaletteRegisters(), expected48, kPaletteRegistersBytes) == 0;
}

void resetRecords() {
    resetOptions();
    resetPictureState();
    resetRun();
    // Set after the resets, so that none of them can undo it.
    hostOptions.monitorAllowed = false;
}

const std::string& scratchDirectory() {
    static std::string dir = [] {
        std::string pattern = (fs::temp_directory_path() / "tevo-fuzz-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so pattern then holds the real name.
        if (!mkdtemp(pattern.data())) reportFinding(__FILE__, __LINE__, "mkdtemp failed");
        return pattern;
    }();
    return dir;
}

void clearDirectory(const std::string& dir) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        // A directory without owner write and search permission could not be emptied. Errors are
        // ignored, and dir itself stays.
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(entry.path(), ec);
    }
}

// The count includes the descriptor the iterator itself holds on /proc/self/fd, so compare two
// calls rather than rely on the absolute number.
int countOpenFiles() {
    int n = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator("/proc/self/fd", ec); it != fs::directory_iterator(); it.increment(ec)) ++n;
    return n;
}

/*
 * Exports the picture as a PNG in three stages: clip its rectangle to the screen, write the file
 * under a temporary name, and rename it into place. The rectangle and palette come from the shared
 * imageState and the pixels from the machine's planes, which are read one raster line at a time
 * while libpng writes. Errors inside libpng jump back to writePng, and a failure that stops the
 * export ends as one message on standard error and a return of -1.
 */
#include "machine/png_export.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include "decode/source.h"
#include "machine/dos_files.h"
#include "machine/machine.h"

namespace {

constexpr int kScreenWidthPixels = 640;
constexpr int kScreenHeightLines = 400;
constexpr int kBytesPerLine = 80;
// Level 1 with no filter: the planes' long runs compress well enough at the
// cheapest setting, and a screen then costs well under a millisecond.
constexpr int kZlibLevel = 1;

// spreadNibbles[b]: the 8 bits of a plane byte as the lowest bit of 8
// nibbles, leftmost pixel in the high nibble of the first byte.
constexpr auto kSpreadNibbles = [] {
    // For example, b = 81h sets the leftmost and rightmost pixels and gives 10000001h.
    struct Table { std::uint32_t word[256]; } t{};
    for (int b = 0; b < 256; ++b) {
        std::uint32_t w = 0;
        for (int bit = 0; bit < 8; ++bit) {
            if (b & (0x80 >> bit)) w |= 1u << (28 - 4 * bit);
        }
        t.word[b] = w;
    }
    return t;
}();

struct PictureArea {
    int x = 0, y = 0, widthPixels = 0, heightLines = 0;
};

// The picture's rectangle clipped to the screen. The origin and width are
// whole byte columns and the screen is 80 of them, so the clipped edges stay
// on byte boundaries.
PictureArea clippedArea() {
    // A picture at column 70 that is 20 bytes wide has left = 560 and right = min(720, 640), so 80
    // pixels of it remain.
    const int left = imageState.originColumn * 8;
    const int top = imageState.originRow;
    const int right = std::min(left + imageState.widthBytes * 8, kScreenWidthPixels);
    const int bottom = std::min(top + int{imageState.height}, kScreenHeightLines);
    PictureArea area;
    area.x = std::max(left, 0);
    area.y = std::max(top, 0);
    area.widthPixels = std::max(right - area.x, 0);
    area.heightLines = std::max(bottom - area.y, 0);
    return area;
}

// One raster line of the area as 4-bit indices, two pixels a byte.
void packLine(const PictureArea& area, int line, std::uint8_t* out) {
    const std::uint8_t* planes = machinePlanes();
    std::size_t offset = static_cast<std::size_t>(line) * kBytesPerLine + static_cast<std::size_t>(area.x / 8);
    for (int c = 0; c < area.widthPixels / 8; ++c, ++offset, out += 4) {
        // Each plane supplies one bit of the index, plane 0 the lowest: a leftmost pixel set in
        // planes 0 and 2 becomes 5 in the top nibble.
        const std::uint32_t w = kSpreadNibbles.word[planes[offset]] |
                                kSpreadNibbles.word[planes[kPlaneBytes + offset]] << 1 |
                                kSpreadNibbles.word[planes[2 * kPlaneBytes + offset]] << 2 |
                                kSpreadNibbles.word[planes[3 * kPlaneBytes + offset]] << 3;
        // Shifts rather than a copy of the word put the leftmost pixels first on hosts of either
        // byte order.
        out[0] = static_cast<std::uint8_t>(w >> 24);
        out[1] = static_cast<std::uint8_t>(w >> 16);
        out[2] = static_cast<std::uint8_t>(w >> 8);
        out[3] = static_cast<std::uint8_t>(w);
    }
}

struct PngFailure {
    char message[200] = {};
};

int noteFailure(PngFailure& failure, const char* reason) {
    std::snprintf(failure.message, sizeof failure.message, "%s", reason);
    return -1;
}

// libpng requires its error handler not to return, so after keeping the message this jumps to the
// setjmp in writePng.
void onPngError(png_structp png, png_const_charp message) {
    noteFailure(*static_cast<PngFailure*>(png_get_error_ptr(png)), message);
    png_longjmp(png, 1);
}
// An empty handler keeps libpng from printing its warnings on standard error.
void onPngWarning(png_structp, png_const_charp) {}

// Writes the whole PNG to stream. Only trivially destructible locals live
// between setjmp and the calls that may jump back to it.
int writePng(std::FILE* stream, const PictureArea& area, std::uint8_t* lineBuffer, PngFailure& failure) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, onPngError, onPngWarning);
    if (!png) return noteFailure(failure, "out of memory");
    png_infop info = png_create_info_struct(png);
    // A jump from onPngError makes setjmp return again with a nonzero value, so libpng's errors
    // and a missing info share this clean-up; after a jump the message is already noted.
    if (!info || setjmp(png_jmpbuf(png))) {
        if (!info) noteFailure(failure, "out of memory");
        png_destroy_write_struct(&png, &info);
        return -1;
    }
    png_init_io(png, stream);
    png_set_compression_level(png, kZlibLevel);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    // The width is a multiple of 8, so at 4 bits a pixel each row ends on a whole byte.
    png_set_IHDR(png, info, static_cast<png_uint_32>(area.widthPixels), static_cast<png_uint_32>(area.heightLines),
                 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_color colours[16];
    for (int i = 0; i < 16; ++i) {
        const PaletteEntry& e = imageState.palette[i];
        colours[i] = {static_cast<png_byte>((e.red & 15) * 17), static_cast<png_byte>((e.green & 15) * 17),
                      static_cast<png_byte>((e.blue & 15) * 17)};
    }
    png_set_PLTE(png, info, colours, 16);
    png_write_info(png, info);
    for (int line = 0; line < area.heightLines; ++line) {
        packLine(area, area.y + line, lineBuffer);
        png_write_row(png, lineBuffer);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return 0;
}

// mkdir -p: every missing component of path is created.
int makeDirectories(const std::string& path) {
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) == 0) return 0;
    const std::size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && makeDirectories(path.substr(0, slash)) != 0) return -1;
    // Another process may make the directory between the stat and this call, which then counts as
    // success.
    if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return -1;
    return 0;
}

int reportFailure(const std::string& target, const char* reason) {
    std::fprintf(stderr, "tevo: cannot write %s: %s\n", target.c_str(), reason);
    return -1;
}

}  // namespace

int exportPicturePng(std::string_view directory, std::string_view baseName) {
    const PictureArea area = clippedArea();
    if (area.widthPixels == 0 || area.heightLines == 0) return 0;

    bool directoryOk = false, nameOk = false;
    std::string hostDirectory = sjisToHost(directory, &directoryOk);
    while (hostDirectory.size() > 1 && hostDirectory.back() == '/') hostDirectory.pop_back();
    const std::string fileName = sjisToHost(baseName, &nameOk) + ".png";
    // An empty directory leaves the name relative to the current one, and the root gets no second
    // slash.
    const std::string prefix = hostDirectory.empty() || hostDirectory.back() == '/' ? hostDirectory : hostDirectory + "/";
    const std::string target = prefix + fileName;
    if (!directoryOk || !nameOk) return reportFailure(target, "the name has no form in the host's codeset");

    if (makeDirectories(hostDirectory) != 0) return reportFailure(target, std::strerror(errno));
    // The temporary file shares the target's directory, since rename works only within one file
    // system; readers see the old file or the finished one.
    std::string temporary = prefix + "." + fileName + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) return reportFailure(target, std::strerror(errno));
    // mkstemp creates the file with owner-only access, so the mode is set explicitly.
    fchmod(fd, createdFileMode());
    std::FILE* stream = fdopen(fd, "wb");
    if (!stream) {
        // close and unlink may change errno, so it is saved first.
        const int error = errno;
        close(fd);
        unlink(temporary.c_str());
        return reportFailure(target, std::strerror(error));
    }

    std::vector<std::uint8_t> lineBuffer(static_cast<std::size_t>(area.widthPixels / 2));
    PngFailure failure;
    int status = writePng(stream, area, lineBuffer.data(), failure);
    // Buffered bytes may first fail to be written here or in fclose, so both are checked before
    // the rename. The status tests keep the first reason.
    if (status == 0 && std::fflush(stream) != 0) status = noteFailure(failure, std::strerror(errno));
    if (std::fclose(stream) != 0 && status == 0) status = noteFailure(failure, std::strerror(errno));
    if (status == 0 && std::rename(temporary.c_str(), target.c_str()) != 0) {
        status = noteFailure(failure, std::strerror(errno));
    }
    if (status != 0) {
        unlink(temporary.c_str());
        return reportFailure(target, failure.message);
    }
    return 0;
}

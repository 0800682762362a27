/*
 * Turns the composed screen into an RGB PNG in memory, then hands the finished bytes to
 * hostFileWriteWhole in one call. libpng delivers its output through a callback that appends to a
 * vector, so an encoding failure is reported before the target path is touched.
 */
#include "monitor/monitor.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <png.h>

#include "host/host_file.h"

namespace {

void appendToBuffer(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<png_byte>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
void flushNothing(png_structp) {}

int encodePng(std::vector<png_byte>& out, const std::uint32_t* pixels) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return -1;
    png_infop info = png_create_info_struct(png);
    std::vector<png_byte> row(kScreenWidth * 3);
    // libpng reports an error by jumping back to this setjmp, which then returns nonzero, so this
    // branch serves both a failed info struct and later errors. The row buffer is built before it,
    // so the jump skips no destructor of its own and the return frees it.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return -1;
    }
    png_set_write_fn(png, &out, appendToBuffer, flushNothing);
    png_set_IHDR(png, info, kScreenWidth, kScreenHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < kScreenHeight; ++y) {
        for (int x = 0; x < kScreenWidth; ++x) {
            std::uint32_t p = pixels[y * kScreenWidth + x];
            // 0xFF123456 becomes the bytes 12h, 34h, 56h; the casts drop the higher bits, and the
            // top byte is not stored.
            row[3 * x] = static_cast<png_byte>(p >> 16);
            row[3 * x + 1] = static_cast<png_byte>(p >> 8);
            row[3 * x + 2] = static_cast<png_byte>(p);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return 0;
}

}  // namespace

int writeScreenPng(const std::string& path, const std::uint32_t* pixels) {
    std::vector<png_byte> encoded;
    if (encodePng(encoded, pixels) != 0) {
        std::fprintf(stderr, "tevo-monitor: cannot write %s: out of memory\n", path.c_str());
        return -1;
    }
    if (hostFileWriteWhole(path, encoded.data(), encoded.size()) != 0) {
        std::fprintf(stderr, "tevo-monitor: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        return -1;
    }
    return 0;
}

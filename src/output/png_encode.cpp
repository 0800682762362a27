// The PNG of a picture, built in memory: no file, no message.
#include "output/png_encode.h"

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <libdeflate.h>
#include <png.h>

#include "state/picture.h"
#include "state/screen_pixels.h"

namespace {

// Where both builders leave the reason for a failure. The array is fixed, so a long jump past this
// struct skips no destructor, and a reason over 199 characters is cut.
struct PngFailure {
    char message[200] = {};
};

// Returns -1 each time, so a builder can record the reason and fail in one statement.
int noteFailure(PngFailure& failure, const char* reason) {
    std::snprintf(failure.message, sizeof failure.message, "%s", reason);
    return -1;
}

// libpng requires that its error handler does not return. The message is copied before the jump,
// as it may lie in a stack frame the jump discards; control then resumes at the setjmp in
// buildPng.
void onPngError(png_structp png, png_const_charp message) {
    noteFailure(*static_cast<PngFailure*>(png_get_error_ptr(png)), message);
    png_longjmp(png, 1);
}
// Without a handler libpng would print its warnings to stderr.
void onPngWarning(png_structp, png_const_charp) {}

// The blocks libpng and zlib ask for, kept for the thread's next picture:
// every picture asks for the same sizes, and a freed deflate state would be
// unmapped and faulted in again each time.
class BlockCache {
public:
    // Frees only the blocks waiting in the cache; a block still in use belongs to whoever took it.
    ~BlockCache() {
        for (void* block : blocks_) std::free(block);
    }
    // Only an exact size matches. The last block fills the gap of the one taken, so the order is
    // not kept, and a reused block still holds its old bytes.
    void* take(std::size_t size) {
        for (std::size_t i = 0; i < blocks_.size(); ++i) {
            if (sizeOf(blocks_[i]) != size) continue;
            void* block = blocks_[i];
            blocks_[i] = blocks_.back();
            blocks_.pop_back();
            return userPart(block);
        }
        void* block = std::malloc(size + kHeader);
        if (!block) return nullptr;
        std::memcpy(block, &size, sizeof size);
        return userPart(block);
    }
    // Takes only null or a pointer from take(), since it steps back over the header to reach the
    // address malloc gave. With 16 blocks already kept, the block is freed instead.
    void give(void* user) {
        if (!user) return;
        void* block = static_cast<char*>(user) - kHeader;
        if (blocks_.size() < kKept) {
            blocks_.push_back(block);
        } else {
            std::free(block);
        }
    }

private:
    // One full alignment unit keeps the user's part aligned as malloc's own result is. Where that
    // unit is 16, a request for 100 bytes allocates 116 and the user's part starts at byte 16.
    static constexpr std::size_t kHeader = alignof(std::max_align_t);  // the size, then the user's part
    static constexpr std::size_t kKept = 16;
    static std::size_t sizeOf(void* block) {
        std::size_t size;
        std::memcpy(&size, block, sizeof size);
        return size;
    }
    static void* userPart(void* block) { return static_cast<char*>(block) + kHeader; }
    std::vector<void*> blocks_;
};
// One cache for each thread, so take and give need no lock.
thread_local BlockCache blockCache;

png_voidp takeBlock(png_structp, png_alloc_size_t size) { return blockCache.take(size); }
void giveBlock(png_structp, png_voidp block) { blockCache.give(block); }

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
// A vector has nothing to flush, but a null here would select libpng's default flush, which treats
// the io pointer as a FILE.
void flushNothing(png_structp) {}

// Builds the whole PNG in out. Only trivially destructible locals live
// between setjmp and the calls that may jump back to it.
int buildPng(std::vector<std::uint8_t>& out, const std::uint8_t* planes, const PictureRect& clip,
             const PaletteEntry* palette, const PngCompression& compression, const char* identityText,
             std::uint8_t* lineBuffer, PngFailure& failure) {
    png_structp png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, &failure, onPngError, onPngWarning, nullptr,
                                                takeBlock, giveBlock);
    if (!png) return noteFailure(failure, "out of memory");
    png_infop info = png_create_info_struct(png);
    // Entered in two ways: with no info struct, before setjmp runs, or by the jump from
    // onPngError, which has already recorded its message. So only the first case sets a reason
    // here.
    if (!info || setjmp(png_jmpbuf(png))) {
        if (!info) noteFailure(failure, "out of memory");
        png_destroy_write_struct(&png, &info);
        return -1;
    }
    png_set_write_fn(png, &out, appendBytes, flushNothing);
    png_set_compression_level(png, compression.level);
    // With strategy 0 the call is left out, so libpng chooses the strategy itself, according to
    // whether rows are filtered.
    if (compression.strategy != 0) png_set_compression_strategy(png, compression.strategy);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, compression.filtered ? PNG_ALL_FILTERS : PNG_FILTER_NONE);
    png_set_IHDR(png, info, static_cast<png_uint_32>(clip.width), static_cast<png_uint_32>(clip.height), 4,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_color colours[16];
    for (int i = 0; i < 16; ++i) {
        const PaletteEntry& e = palette[i];
        colours[i] = {expandComponent(e.red), expandComponent(e.green), expandComponent(e.blue)};
    }
    png_set_PLTE(png, info, colours, 16);
    png_text text{};
    // Set before png_write_info so that the text comes ahead of the image data. libpng copies both
    // strings and does not write through them, hence the casts.
    if (identityText) {
        text.compression = PNG_TEXT_COMPRESSION_NONE;
        text.key = const_cast<char*>(kIdentityKey);
        text.text = const_cast<char*>(identityText);
        png_set_text(png, info, &text, 1);
    }
    png_write_info(png, info);
    // Left and width count in whole bytes of 8 pixels, so both must be multiples of 8. A clip 640
    // wide passes 80 and fills a row of 320 bytes, two pixels a byte.
    for (int line = 0; line < clip.height; ++line) {
        linePackedIndices(planes, clip.top + line, clip.left / 8, clip.width / 8, lineBuffer);
        png_write_row(png, lineBuffer);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return 0;
}

// The whole PNG written here, the image data through libdeflate: one
// compression of all rows at once, which zlib's stream cannot match for
// speed. The chunks are those libpng writes for the same picture.
void appendBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
    // High byte first, as PNG stores its numbers: 640 becomes 00 00 02 80.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The length counts the data alone, while the CRC covers the type and the data, hence length + 4.
// The start is kept as an index because the inserts may move the vector's storage.
void appendChunk(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* data, std::size_t length) {
    appendBigEndian(out, static_cast<std::uint32_t>(length));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    if (length) out.insert(out.end(), data, data + length);
    appendBigEndian(out, libdeflate_crc32(0, out.data() + start, length + 4));
}

// Keeps one compressor and replaces it only when another level is wanted. After a failed
// allocation the level is -1 and the pointer null, so the next call tries again.
struct DeflateCompressor {
    libdeflate_compressor* compressor = nullptr;
    int level = -1;
    ~DeflateCompressor() { libdeflate_free_compressor(compressor); }
    libdeflate_compressor* at(int wanted) {
        if (compressor && level == wanted) return compressor;
        libdeflate_free_compressor(compressor);
        compressor = libdeflate_alloc_compressor(wanted);
        level = compressor ? wanted : -1;
        return compressor;
    }
};
thread_local DeflateCompressor deflateCompressor;
// These buffers keep their capacity between pictures, so a later one of the same size or smaller
// allocates nothing.
thread_local std::vector<std::uint8_t> deflateRows;
thread_local std::vector<std::uint8_t> deflateData;

// Compresses before it appends anything, so both failures leave out as it was.
int buildPngLibdeflate(std::vector<std::uint8_t>& out, const std::uint8_t* planes, const PictureRect& clip,
                       const PaletteEntry* palette, int level, const char* identityText, PngFailure& failure) {
    libdeflate_compressor* compressor = deflateCompressor.at(level);
    if (!compressor) return noteFailure(failure, "out of memory");
    const std::size_t rowBytes = static_cast<std::size_t>(clip.width) / 2;
    // Each row has one filter byte in front: 640 by 400 gives 321 bytes a row, 128400 in all.
    deflateRows.resize((rowBytes + 1) * static_cast<std::size_t>(clip.height));
    std::uint8_t* row = deflateRows.data();
    for (int line = 0; line < clip.height; ++line, row += rowBytes + 1) {
        row[0] = 0;  // no filter
        linePackedIndices(planes, clip.top + line, clip.left / 8, clip.width / 8, row + 1);
    }
    // The bound covers the worst case for this input. The buffer stays at that size, so the IDAT
    // chunk must take its length from compressed.
    deflateData.resize(libdeflate_zlib_compress_bound(compressor, deflateRows.size()));
    const std::size_t compressed = libdeflate_zlib_compress(compressor, deflateRows.data(), deflateRows.size(),
                                                            deflateData.data(), deflateData.size());
    if (compressed == 0) return noteFailure(failure, "the image data did not compress");

    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    out.insert(out.end(), kSignature, kSignature + 8);
    std::vector<std::uint8_t> header;
    appendBigEndian(header, static_cast<std::uint32_t>(clip.width));
    appendBigEndian(header, static_cast<std::uint32_t>(clip.height));
    header.insert(header.end(), {4, 3, 0, 0, 0});  // 4 bits, palette, deflate, no filter, no interlace
    appendChunk(out, "IHDR", header.data(), header.size());
    std::uint8_t colours[48];
    for (int i = 0; i < 16; ++i) {
        colours[3 * i] = expandComponent(palette[i].red);
        colours[3 * i + 1] = expandComponent(palette[i].green);
        colours[3 * i + 2] = expandComponent(palette[i].blue);
    }
    appendChunk(out, "PLTE", colours, sizeof colours);
    if (identityText) {
        // The + 1 takes in the key's terminating zero, which tEXt needs as the separator; the text
        // itself goes without one.
        std::vector<std::uint8_t> text(kIdentityKey, kIdentityKey + std::strlen(kIdentityKey) + 1);
        text.insert(text.end(), identityText, identityText + std::strlen(identityText));
        appendChunk(out, "tEXt", text.data(), text.size());
    }
    appendChunk(out, "IDAT", deflateData.data(), compressed);
    appendChunk(out, "IEND", nullptr, 0);
    return 0;
}

}  // namespace

// Returns 0 with the PNG in out, or -1 with the reason in error and out empty. The strategy and
// filtered settings count only on the libpng path; libdeflate uses the level alone.
int encodePicturePng(const std::uint8_t* planes, const PictureRect& clip, const PaletteEntry* palette,
                     std::vector<std::uint8_t>& out, std::string& error, const PngCompression& compression,
                     const PictureIdentity* identity) {
    out.clear();
    // Owned here rather than in buildPng, where a jump would skip the vector's destructor.
    std::vector<std::uint8_t> lineBuffer(static_cast<std::size_t>(clip.width / 2));
    const std::string identityText = identity ? formatIdentity(*identity) : std::string();
    PngFailure failure;
    const char* text = identity ? identityText.c_str() : nullptr;
    const int built = compression.libdeflate
                          ? buildPngLibdeflate(out, planes, clip, palette, compression.level, text, failure)
                          : buildPng(out, planes, clip, palette, compression, text, lineBuffer.data(), failure);
    // libpng may have appended some chunks before it failed, so the partial PNG is dropped.
    if (built != 0) {
        error = failure.message;
        out.clear();
        return -1;
    }
    return 0;
}

// The page's way into tevo's core, compiled to WebAssembly: the in-memory
// decoder, the archive directory rule and the encoders, with plain C entry
// points over linear memory. Nothing here reads a file, a clock or the
// network; the page hands in bytes and takes bytes back.
//
// Results live in this module until the next call of the same kind (one
// page, one thread): the page copies what it needs at once.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/flk.h"
#include "decode/picture.h"
#include "pack/archive.h"
#include "pack/encoder.h"
#include "pack/picture.h"

namespace {

// What decodePicture told, laid out for the page (32-bit fields, then bytes).
struct WebPicture {
    std::int32_t error;  // 0 none, 1 not an ASK picture, 2 too large
    std::int32_t type;   // PictureType
    std::int32_t drawn;
    std::int32_t rect[4];  // left, top, width, height
    std::int32_t clip[4];
    std::uint8_t palette[48];  // red, green, blue 0..15, register order
    char message[160];
};

// One directory entry as tevo's walker takes it.
struct WebMember {
    std::int32_t start;   // of its first byte in the archive (may lie outside it)
    std::int32_t length;  // may be negative in a damaged archive
    std::int32_t kind;    // 0 another file, 1 ASK, 2 TG2 (by the extension, as the walker)
    std::int32_t reach;   // 0 its bytes lie in the file, 1 the seek fails (the walk ends), 2 they run past the end
    char name[16];        // the name tevo shows, Shift-JIS, NUL-terminated
    char stored[13];      // the 12 name bytes as stored, NUL-terminated
    char pad[3];
};
static_assert(sizeof(WebMember) == 48);

struct WebEncoded {
    std::int32_t status;  // 0 encoded, -1 refused
    std::int32_t size;
    const std::uint8_t* bytes;
    const char* why;
    const char* fix;
    const char* note;
};

WebPicture lastPicture;
std::vector<WebMember> lastMembers;
WebEncoded lastEncoded;
pack::Bytes encodedBytes;
std::string encodedWhy, encodedFix, encodedNote;

void copyRect(const PictureRect& r, std::int32_t* out) {
    out[0] = r.left;
    out[1] = r.top;
    out[2] = r.width;
    out[3] = r.height;
}

const WebEncoded* encoded(int status) {
    lastEncoded = {status, static_cast<std::int32_t>(encodedBytes.size()), encodedBytes.data(), encodedWhy.c_str(),
                   encodedFix.c_str(), encodedNote.c_str()};
    return &lastEncoded;
}

void clearEncoded() {
    encodedBytes.clear();
    encodedWhy.clear();
    encodedFix.clear();
    encodedNote.clear();
}

}  // namespace

extern "C" {

// A screen of its own: black planes, black registers, as a new machine.
EMSCRIPTEN_KEEPALIVE PictureScreen* tevo_screen_new() { return new PictureScreen(); }
EMSCRIPTEN_KEEPALIVE void tevo_screen_free(PictureScreen* screen) { delete screen; }

EMSCRIPTEN_KEEPALIVE const WebPicture* tevo_decode(PictureScreen* screen, const std::uint8_t* bytes,
                                                   std::size_t size, int kind) {
    const DecodedPicture p = decodePicture(bytes, size, kind == 2 ? PictureKind::Tg2 : PictureKind::Ask, *screen);
    lastPicture = {};
    lastPicture.error = static_cast<std::int32_t>(p.error);
    lastPicture.type = static_cast<std::int32_t>(p.type);
    lastPicture.drawn = p.drawn ? 1 : 0;
    copyRect(p.rect, lastPicture.rect);
    copyRect(p.clip, lastPicture.clip);
    for (int i = 0; i < 16; ++i) {
        lastPicture.palette[3 * i] = p.palette[i].red;
        lastPicture.palette[3 * i + 1] = p.palette[i].green;
        lastPicture.palette[3 * i + 2] = p.palette[i].blue;
    }
    std::snprintf(lastPicture.message, sizeof lastPicture.message, "%s", p.message);
    return &lastPicture;
}

// The colour index of every pixel of the rectangle (on the screen), a row
// after the other.
EMSCRIPTEN_KEEPALIVE void tevo_indices(const PictureScreen* screen, int left, int top, int width, int height,
                                       std::uint8_t* out) {
    screenIndices(*screen, PictureRect{left, top, width, height}, out);
}

// The 48 bytes of the screen's palette registers (0..15 each).
EMSCRIPTEN_KEEPALIVE const std::uint8_t* tevo_screen_registers(const PictureScreen* screen) {
    return screen->paletteRegisters();
}

// The directory of an archive as tevo walks it: its entries up to the
// first empty name (at most 31), each with where it lies. The count, or -1
// for a file shorter than the directory.
EMSCRIPTEN_KEEPALIVE int tevo_archive_walk(const std::uint8_t* bytes, std::size_t size, const WebMember** out) {
    lastMembers.clear();
    *out = nullptr;
    if (size < kFlkDirectoryBytes) return -1;
    FlkEntry directory[kFlkEntryCount];
    std::memcpy(directory, bytes, sizeof directory);
    for (int i = 0; i < kFlkMemberLimit; ++i) {
        const FlkEntry& entry = directory[i];
        const FlkEntry& next = directory[i + 1];
        if (entry.name[0] == '\0') break;
        const ByteOrder order = memberByteOrder(entry, next);
        WebMember m{};
        m.start = static_cast<std::int32_t>(kFlkDirectoryBytes) + entryOffset(entry, order);
        m.length = memberLength(entry, next, order);
        const std::string name = memberFileName(entry);
        std::snprintf(m.name, sizeof m.name, "%s", name.c_str());
        std::memcpy(m.stored, entry.name, sizeof entry.name);
        const std::size_t dot = name.find_last_of('.');
        const std::string extension = dot == std::string::npos ? "" : name.substr(dot);
        m.kind = extension == ".ASK" ? 1 : extension == ".TG2" ? 2 : 0;
        // A member of no bytes reads nothing, wherever it lies.
        const long long end = static_cast<long long>(m.start) + m.length;
        m.reach = m.start < 0 ? 1 : m.length > 0 && end > static_cast<long long>(size) ? 2 : 0;
        lastMembers.push_back(m);
        if (m.reach == 1) break;
    }
    *out = lastMembers.data();
    return static_cast<int>(lastMembers.size());
}

// The file for a PNG read by the page, as tevo-pack encode makes it:
// target 0 NK, 1..3 PD1..PD3, 4 TG2; palette as count RGBA entries and
// index one a pixel (indexed), or pixels as RGBA a pixel, samples 0..maxValue.
EMSCRIPTEN_KEEPALIVE const WebEncoded* tevo_encode(int width, int height, int maxValue, int indexed,
                                                   const std::uint16_t* palette, int paletteCount,
                                                   const std::uint8_t* index, const std::uint16_t* pixels,
                                                   int target, int atGiven, int x, int y, const char* name) {
    clearEncoded();
    pack::PngImage image;
    image.width = width;
    image.height = height;
    image.maxValue = maxValue;
    image.indexed = indexed != 0;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    image.pixelsRead = width <= kScreenWidth && height <= kScreenHeight;
    if (image.indexed) {
        for (int i = 0; i < paletteCount; ++i) {
            image.palette.push_back({palette[4 * i], palette[4 * i + 1], palette[4 * i + 2], palette[4 * i + 3]});
        }
        if (image.pixelsRead) image.index.assign(index, index + count);
    } else if (image.pixelsRead) {
        image.pixels.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            for (std::size_t c = 0; c < 4; ++c) image.pixels[i][c] = pixels[4 * i + c];
        }
    }
    const auto to = static_cast<pack::Target>(target);
    pack::Picture picture;
    pack::Refusal refusal;
    if (pack::fitPicture(image, to, pack::Placement{x, y, atGiven != 0}, name, picture, refusal) != 0) {
        encodedWhy = refusal.why;
        encodedFix = refusal.fix;
        return encoded(-1);
    }
    encodedNote = picture.note;
    if (pack::encodePicture(picture, to, encodedBytes) != 0) {
        encodedWhy = std::string(name) + " cannot be coded as " + pack::targetName(to) + ".";
        return encoded(-1);
    }
    return encoded(0);
}

// An archive of count members: names[i] the stored name bytes, data[i] and
// sizes[i] the member's bytes. Refused with why when a limit stops it.
EMSCRIPTEN_KEEPALIVE const WebEncoded* tevo_build_archive(int count, const char* const* names,
                                                          const std::uint8_t* const* data, const std::int32_t* sizes) {
    clearEncoded();
    std::vector<pack::ArchiveMember> members(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        members[static_cast<std::size_t>(i)].name = names[i];
        members[static_cast<std::size_t>(i)].data.assign(data[i], data[i] + sizes[i]);
    }
    if (pack::buildArchive(members, encodedBytes, encodedWhy) != 0) return encoded(-1);
    return encoded(0);
}

EMSCRIPTEN_KEEPALIVE void* tevo_alloc(std::size_t size) { return std::malloc(size == 0 ? 1 : size); }
EMSCRIPTEN_KEEPALIVE void tevo_free(void* block) { std::free(block); }

}  // extern "C"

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
#include "decode/picture_core.h"
#include "pack/archive.h"
#include "pack/encoder.h"
#include "pack/edit.h"
#include "pack/png_input.h"
#include "state/identity.h"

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
    std::int32_t status;  // 0 done, -1 refused
    std::int32_t size;
    const std::uint8_t* bytes;
    const char* why;         // a refusal's reason
    const char* fix;         // and its advice
    const char* note;        // what was changed to make it fit, a line each
    std::int32_t unchanged;  // an edit: the original's own bytes
    std::int32_t kept;       // a repack: members with their bytes, members coded
    std::int32_t coded;
};

WebPicture lastPicture;
std::vector<WebMember> lastMembers;
WebEncoded lastEncoded;
pack::Bytes encodedBytes;
std::string encodedWhy, encodedFix, encodedNote, identityText;
int encodedUnchanged = 0, encodedKept = 0, encodedCoded = 0;

void copyRect(const PictureRect& r, std::int32_t* out) {
    out[0] = r.left;
    out[1] = r.top;
    out[2] = r.width;
    out[3] = r.height;
}

const WebEncoded* encoded(int status) {
    lastEncoded = {status,
                   static_cast<std::int32_t>(encodedBytes.size()),
                   encodedBytes.data(),
                   encodedWhy.c_str(),
                   encodedFix.c_str(),
                   encodedNote.c_str(),
                   encodedUnchanged,
                   encodedKept,
                   encodedCoded};
    return &lastEncoded;
}

void clearEncoded() {
    encodedBytes.clear();
    encodedWhy.clear();
    encodedFix.clear();
    encodedNote.clear();
    encodedUnchanged = encodedKept = encodedCoded = 0;
}

}  // namespace

extern "C" {

// A screen of its own: black planes, black registers, as a new machine.
EMSCRIPTEN_KEEPALIVE PictureScreen* tevo_screen_new() { return new PictureScreen(); }
EMSCRIPTEN_KEEPALIVE void tevo_screen_free(PictureScreen* screen) { delete screen; }

EMSCRIPTEN_KEEPALIVE const WebPicture* tevo_decode(PictureScreen* screen, const std::uint8_t* bytes, std::size_t size,
                                                   int kind) {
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
        PictureKind kind;
        m.kind = !pictureKindOfExtension(extension, kind) ? 0 : kind == PictureKind::Ask ? 1 : 2;
        // A member of no bytes reads nothing, wherever it lies.
        const long long end = static_cast<long long>(m.start) + m.length;
        m.reach = m.start < 0 ? 1 : m.length > 0 && end > static_cast<long long>(size) ? 2 : 0;
        lastMembers.push_back(m);
        if (m.reach == 1) break;
    }
    *out = lastMembers.data();
    return static_cast<int>(lastMembers.size());
}

// A PNG as the page read it: palette as count RGBA entries and index one a
// pixel (indexed), or pixels as RGBA a pixel, samples 0..maxValue; the text
// of its identity chunk, "" without one.
EMSCRIPTEN_KEEPALIVE pack::PngImage* tevo_png_new(int width, int height, int maxValue, int indexed,
                                                  const std::uint16_t* palette, int paletteCount,
                                                  const std::uint8_t* index, const std::uint16_t* pixels,
                                                  const char* identityText) {
    auto* image = new pack::PngImage();
    image->width = width;
    image->height = height;
    image->maxValue = maxValue;
    image->indexed = indexed != 0;
    image->identityText = identityText;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    image->pixelsRead = width <= kScreenWidth && height <= kScreenHeight;
    if (image->indexed) {
        for (int i = 0; i < paletteCount; ++i) {
            image->palette.push_back({palette[4 * i], palette[4 * i + 1], palette[4 * i + 2], palette[4 * i + 3]});
        }
        if (image->pixelsRead) image->index.assign(index, index + count);
    } else if (image->pixelsRead) {
        image->pixels.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            for (std::size_t c = 0; c < 4; ++c) image->pixels[i][c] = pixels[4 * i + c];
        }
    }
    return image;
}
EMSCRIPTEN_KEEPALIVE void tevo_png_free(pack::PngImage* image) { delete image; }

// The identity text tevo --png writes for a picture just decoded (the
// page's last tevo_decode), name its name as tevo shows it.
EMSCRIPTEN_KEEPALIVE const char* tevo_identity_text(int kind, int type, int left, int top, const std::uint8_t* palette,
                                                    const char* name) {
    PictureIdentity identity;
    identity.kind = kind == 2 ? PictureKind::Tg2 : PictureKind::Ask;
    identity.type = static_cast<PictureType>(type);
    identity.left = left;
    identity.top = top;
    for (int i = 0; i < 16; ++i) {
        identity.palette[i] = {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
    }
    identity.name = name;
    identityText = formatIdentity(identity);
    return identityText.c_str();
}

// The name an identity text gives (status 0), or why it is refused (-1).
EMSCRIPTEN_KEEPALIVE const WebEncoded* tevo_identity_name(const char* text) {
    clearEncoded();
    PictureIdentity identity;
    if (parseIdentity(text, identity, encodedWhy) != 0) return encoded(-1);
    encodedNote = identity.name;
    return encoded(0);
}

// tevo-pack encode of an edited PNG: like the original (its bytes, kind 1
// ASK or 2 TG2, and name) when given, else like the identity the PNG
// carries. The file's bytes, or a refusal with its advice.
EMSCRIPTEN_KEEPALIVE const WebEncoded* tevo_edit(const pack::PngImage* image, const std::uint8_t* originalBytes,
                                                 std::size_t originalSize, int kind, const char* originalName,
                                                 const char* pngName) {
    clearEncoded();
    pack::EditRequest request;
    request.name = pngName;
    pack::Original original;
    PictureIdentity identity;
    if (originalBytes) {
        const pack::Bytes bytes(originalBytes, originalBytes + originalSize);
        if (pack::drawOriginal(bytes, kind == 2 ? PictureKind::Tg2 : PictureKind::Ask, originalName, nullptr, original,
                               encodedWhy) != 0) {
            return encoded(-1);
        }
        request.original = &original;
        request.before = original.before.data();
        request.likeCommand = std::string("tevo-pack palette --like=") + originalName;
    } else {
        if (parseIdentity(image->identityText, identity, encodedWhy) != 0) {
            encodedWhy += "; drop it together with the picture it came from";
            return encoded(-1);
        }
        request.identity = &identity;
        request.likeCommand = std::string("tevo-pack palette --like=") + pngName;
    }
    request.target = (request.original ? original.identity : identity).type;
    pack::EditResult result;
    pack::Refusal refusal;
    if (pack::encodeEdited(*image, request, result, refusal) != 0) {
        encodedWhy = std::string("cannot be coded as ") + pack::targetName(request.target) + ": " + refusal.why;
        encodedFix = refusal.fix;
        return encoded(-1);
    }
    encodedBytes = std::move(result.bytes);
    encodedNote = result.picture.note;
    encodedUnchanged = result.unchanged ? 1 : 0;
    return encoded(0);
}

// An archive rebuilt with some of its members edited: begin with the
// archive, give each edited member's PNG by its index, and finish.
namespace {
std::vector<pack::RepackInput> repackInputs;
pack::Bytes repackOriginal;
}  // namespace

EMSCRIPTEN_KEEPALIVE const WebEncoded* tevo_repack_begin(const std::uint8_t* bytes, std::size_t size,
                                                         const char* archiveName) {
    clearEncoded();
    repackInputs.clear();
    repackOriginal.assign(bytes, bytes + size);
    std::vector<pack::ArchiveMember> members;
    if (pack::readArchive(repackOriginal, members, encodedWhy) != 0) return encoded(-1);
    for (pack::ArchiveMember& m : members) {
        pack::RepackInput input;
        input.name = m.name;
        input.file = std::string(archiveName) + "/" + pack::memberShownName(m);
        input.bytes = std::move(m.data);
        repackInputs.push_back(std::move(input));
    }
    return encoded(0);
}

// Member index becomes the PNG; pngName as messages name it. -1 for an
// index outside the archive or an identity that does not read.
EMSCRIPTEN_KEEPALIVE const WebEncoded* tevo_repack_png(int index, const pack::PngImage* image, const char* pngName) {
    clearEncoded();
    if (index < 0 || static_cast<std::size_t>(index) >= repackInputs.size()) {
        encodedWhy = "the archive has no such member";
        return encoded(-1);
    }
    pack::RepackInput& input = repackInputs[static_cast<std::size_t>(index)];
    input.isPng = true;
    input.png = *image;
    input.bytes.clear();
    input.file = pngName;
    input.hasIdentity = false;
    if (!image->identityText.empty()) {
        if (parseIdentity(image->identityText, input.identity, encodedWhy) != 0) return encoded(-1);
        input.hasIdentity = true;
    }
    return encoded(0);
}

// The archive, with the notes of the members coded, or the refusal.
EMSCRIPTEN_KEEPALIVE const WebEncoded* tevo_repack_finish() {
    clearEncoded();
    pack::RepackResult result;
    pack::Refusal refusal;
    const int rc = pack::repackArchive(repackInputs, &repackOriginal, false, result, refusal);
    repackInputs.clear();
    if (rc != 0) {
        encodedWhy = refusal.why;
        encodedFix = refusal.fix;
        return encoded(-1);
    }
    encodedBytes = std::move(result.archive);
    for (const std::string& line : result.notes) encodedNote += line + "\n";
    encodedFix = std::to_string(result.kept) + " kept, " + std::to_string(result.coded) + " coded";
    return encoded(0);
}

EMSCRIPTEN_KEEPALIVE void* tevo_alloc(std::size_t size) { return std::malloc(size == 0 ? 1 : size); }
EMSCRIPTEN_KEEPALIVE void tevo_free(void* block) { std::free(block); }

}  // extern "C"

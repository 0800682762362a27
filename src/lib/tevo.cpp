// The C interface over the in-memory core (decode), the archive directory
// rules and the encoders of tevo-pack. Nothing here is kept between calls
// but in the objects the caller holds; no C++ exception leaves a call.
#include "lib/tevo.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "archive/flk.h"
#include "decode/picture_core.h"
#include "decode/tg2.h"
#include "pack/host_write.h"
#include "pack/png_input.h"
#include "state/identity.h"
#include "state/screen.h"

// The handle a C caller holds. The same PictureScreen serves each decode it is passed to, so what
// one picture leaves on it is there for the next until tevo_screen_clear.
struct tevo_screen {
    PictureScreen screen;
};

namespace {

// Length of a tag such as -PD1-, without the terminating zero.
constexpr std::size_t kAskTagBytes = 5;

// Fills the caller's error record, if there is one, and returns the status so that a caller can
// fail and return in one statement. A message too long for its array is cut but still terminated.
// The attribute lets the compiler check the arguments against the format.
__attribute__((format(printf, 3, 4))) tevo_status fail(tevo_error* error, tevo_status status, const char* format, ...) {
    if (error) {
        error->status = status;
        va_list args;
        va_start(args, format);
        std::vsnprintf(error->message, sizeof error->message, format, args);
        va_end(args);
    }
    return status;
}

// Clears status and message, so a record reused from an earlier failed call does not look like a
// failure.
void succeed(tevo_error* error) {
    if (error) {
        error->status = TEVO_OK;
        error->message[0] = '\0';
    }
}

// Folds only the letters a to z of the name, independent of the locale, so the extension must be
// given in upper case. For "a.ask" and ".ASK" the comparison starts at name[5 - 4].
bool endsWithCaseBlind(const char* name, const char* extension) {
    const std::size_t n = std::strlen(name), e = std::strlen(extension);
    if (n < e) return false;
    for (std::size_t i = 0; i < e; ++i) {
        char c = name[n - e + i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != extension[i]) return false;
    }
    return true;
}

// The name without a host directory.
const char* baseNameOf(const char* name) {
    // Only "/" separates host directories; a backslash stays part of the name.
    const char* slash = std::strrchr(name, '/');
    return slash ? slash + 1 : name;
}

// There is no default case, so a compiler can warn when a PictureType is added and not handled. A
// value outside the enumeration gives TEVO_VARIANT_NONE.
tevo_variant variantOf(PictureType type) {
    switch (type) {
        case PictureType::Nk:
            return TEVO_VARIANT_NK;
        case PictureType::Pd1:
            return TEVO_VARIANT_PD1;
        case PictureType::Pd2:
            return TEVO_VARIANT_PD2;
        case PictureType::Pd3:
            return TEVO_VARIANT_PD3;
        case PictureType::Tg2:
            return TEVO_VARIANT_TG2;
    }
    return TEVO_VARIANT_NONE;
}

// The whole screen as one rectangle; out needs room for kScreenPixels bytes.
void screenIndicesOf(const PictureScreen& screen, unsigned char* out) {
    screenIndices(screen, PictureRect{0, 0, kScreenWidth, kScreenHeight}, out);
}

void copyRegisters(const PaletteEntry* from, tevo_colour* to) {
    for (int i = 0; i < 16; ++i) to[i] = tevo_colour{from[i].red, from[i].green, from[i].blue};
}

// Decodes onto the screen first and then copies the visible pixels out of it into a C block the
// caller owns. The result keeps no pointer to the screen, the input bytes or the name, so these
// may go once the call returns.
tevo_picture* decodeOn(PictureScreen& screen, const std::uint8_t* bytes, std::size_t size, tevo_kind kind,
                       const char* name, unsigned flags, tevo_error* error) {
    // The decoder draws on the screen given. A later failure in this function does not put the
    // screen back as it was.
    const DecodedPicture decoded =
        decodePicture(bytes, size, kind == TEVO_KIND_TG2 ? PictureKind::Tg2 : PictureKind::Ask, screen);
    switch (decoded.error) {
        case PictureError::None:
            break;
        case PictureError::NotAsk:
            fail(error, TEVO_ERROR_NOT_PICTURE, "%s", decoded.message);
            return nullptr;
        case PictureError::TooLarge:
            fail(error, TEVO_ERROR_TOO_LARGE, "%s", decoded.message);
            return nullptr;
    }
    const PictureRect& clip = decoded.clip;
    // This must come before the product of width and height below: a negative side turned into
    // size_t would ask for an enormous block.
    if (clip.width <= 0 || clip.height <= 0) {
        fail(error, TEVO_ERROR_EMPTY,
             "the picture has no pixels on the 640 x 400 screen (its rectangle, %d x %d at %d,%d, is empty or off the "
             "screen)",
             decoded.rect.width, decoded.rect.height, decoded.rect.left, decoded.rect.top);
        return nullptr;
    }
    // calloc leaves the pointers null, so tevo_picture_free can take a picture that is only partly
    // built. The allocations below are tested together for that reason.
    auto* picture = static_cast<tevo_picture*>(std::calloc(1, sizeof(tevo_picture)));
    const std::size_t pixels = static_cast<std::size_t>(clip.width) * static_cast<std::size_t>(clip.height);
    if (picture) picture->pixels = static_cast<unsigned char*>(std::malloc(pixels));
    if (picture && (flags & TEVO_DECODE_SCREEN))
        picture->screen = static_cast<unsigned char*>(std::malloc(kScreenPixels));
    // Only the last part of the path is kept, because tevo_identity_format refuses a name that
    // holds a "/".
    if (picture && name) picture->identity.name = strdup(baseNameOf(name));
    if (!picture || !picture->pixels || ((flags & TEVO_DECODE_SCREEN) && !picture->screen) ||
        (name && !picture->identity.name)) {
        tevo_picture_free(picture);
        fail(error, TEVO_ERROR_NO_MEMORY, "not enough memory for the picture's pixels");
        return nullptr;
    }
    tevo_identity& identity = picture->identity;
    identity.version = TEVO_IDENTITY_VERSION;
    // Kind and variant come from what was decoded, not from the kind asked for, so the two agree
    // as checkEncoding requires.
    identity.kind = decoded.type == PictureType::Tg2 ? TEVO_KIND_TG2 : TEVO_KIND_ASK;
    identity.variant = variantOf(decoded.type);
    // Where its pixels are, as tevo's PNG identity places it.
    identity.left = clip.left;
    identity.top = clip.top;
    copyRegisters(decoded.palette, identity.palette);
    picture->left = clip.left;
    picture->top = clip.top;
    picture->width = clip.width;
    picture->height = clip.height;
    // The indices are read back from the screen for the clipped rectangle, so the pixels are
    // exactly those visible after the decode.
    screenIndices(screen, clip, picture->pixels);
    if (picture->screen) screenIndicesOf(screen, picture->screen);
    // The rectangle as the picture states it, beside the clipped one above; the two differ when
    // part of it lies off the screen.
    picture->header_left = decoded.rect.left;
    picture->header_top = decoded.rect.top;
    picture->header_width = decoded.rect.width;
    picture->header_height = decoded.rect.height;
    succeed(error);
    return picture;
}

}  // namespace

extern "C" {

unsigned tevo_version(void) { return TEVO_VERSION_NUMBER; }
const char* tevo_version_string(void) { return TEVO_VERSION_STRING; }

// The texts are constants and must not be freed. A C caller can pass a number that names no
// status, and then gets an empty text, not null.
const char* tevo_status_text(tevo_status status) {
    switch (status) {
        case TEVO_OK:
            return "no error";
        case TEVO_ERROR_ARGUMENT:
            return "an argument the call does not take";
        case TEVO_ERROR_NOT_PICTURE:
            return "not a picture of the kind asked for";
        case TEVO_ERROR_EMPTY:
            return "the picture has no pixels on the screen";
        case TEVO_ERROR_TOO_LARGE:
            return "too large";
        case TEVO_ERROR_NO_MEMORY:
            return "not enough memory";
        case TEVO_ERROR_NOT_ARCHIVE:
            return "not an archive";
        case TEVO_ERROR_OUTSIDE:
            return "the member lies outside the archive";
        case TEVO_ERROR_ENCODE:
            return "the picture does not fit the format";
        case TEVO_ERROR_IDENTITY:
            return "not a picture identity";
        case TEVO_ERROR_WRITE:
            return "the file could not be written";
    }
    return "";
}

// The empty text stands for TEVO_VARIANT_NONE and for numbers outside the enumeration.
const char* tevo_variant_name(tevo_variant variant) {
    switch (variant) {
        case TEVO_VARIANT_NK:
            return "NK";
        case TEVO_VARIANT_PD1:
            return "PD1";
        case TEVO_VARIANT_PD2:
            return "PD2";
        case TEVO_VARIANT_PD3:
            return "PD3";
        case TEVO_VARIANT_TG2:
            return "TG2";
        case TEVO_VARIANT_NONE:
            break;
    }
    return "";
}

// Looks at the ending only, never at the content. A null name is allowed and counts as other,
// which tevo_decode relies on when it is given no name.
tevo_kind tevo_kind_of_name(const char* name) {
    if (!name) return TEVO_KIND_OTHER;
    if (endsWithCaseBlind(name, ".ASK")) return TEVO_KIND_ASK;
    if (endsWithCaseBlind(name, ".TG2")) return TEVO_KIND_TG2;
    if (endsWithCaseBlind(name, ".FLK")) return TEVO_KIND_FLK;
    return TEVO_KIND_OTHER;
}

// Each test checks the size before it reads. NK needs only two bytes, so it comes before the test
// for the five-byte tags; four bytes "-PD1" are no match.
int tevo_is_ask(const void* bytes, size_t size) {
    if (!bytes) return 0;
    const auto* b = static_cast<const char*>(bytes);
    if (size >= 2 && b[0] == 'N' && b[1] == 'K') return 1;
    if (size < kAskTagBytes) return 0;
    for (const char* tag : {"-PD1-", "-PD2-", "-PD3-"}) {
        if (std::memcmp(b, tag, kAskTagBytes) == 0) return 1;
    }
    return 0;
}

// Settles the kind, then decodes on the caller's screen or, if none is given, on a new one that
// lives for this call only. The caller frees the result with tevo_picture_free.
tevo_picture* tevo_decode(const void* bytes, size_t size, tevo_kind kind, const char* name, tevo_screen* screen,
                          unsigned flags, tevo_error* error) {
    if (!bytes && size > 0) {
        fail(error, TEVO_ERROR_ARGUMENT, "no bytes given");
        return nullptr;
    }
    if (kind == TEVO_KIND_AUTO) {
        // The name wins over the content: bytes that begin with NK in a file named .TG2 are
        // decoded as TG2. Only a name that is neither .ASK nor .TG2 leads to a look at the tag.
        const tevo_kind named = tevo_kind_of_name(name);
        if (named == TEVO_KIND_ASK || named == TEVO_KIND_TG2) {
            kind = named;
        } else if (tevo_is_ask(bytes, size)) {
            kind = TEVO_KIND_ASK;
        } else {
            fail(error, TEVO_ERROR_NOT_PICTURE,
                 "not an ASK picture (it begins with none of -PD1-, -PD2-, -PD3-, NK), and not named .TG2 (a TG2 "
                 "picture has no signature)");
            return nullptr;
        }
    }
    // Catches kinds the caller named outright, such as TEVO_KIND_FLK, which is an archive and not
    // a picture.
    if (kind != TEVO_KIND_ASK && kind != TEVO_KIND_TG2) {
        fail(error, TEVO_ERROR_ARGUMENT, "the kind asked for is no picture kind");
        return nullptr;
    }
    // Gives empty input a valid address, so the decoder gets a pointer that is not null even when
    // size is 0.
    static const std::uint8_t none = 0;
    const auto* data = size > 0 ? static_cast<const std::uint8_t*>(bytes) : &none;
    try {
        if (screen) return decodeOn(screen->screen, data, size, kind, name, flags, error);
        auto fresh = std::make_unique<PictureScreen>();
        return decodeOn(*fresh, data, size, kind, name, flags, error);
    } catch (const std::bad_alloc&) {
        fail(error, TEVO_ERROR_NO_MEMORY, "not enough memory to decode the picture");
        return nullptr;
    }
}

// Takes null and pictures only partly built, since free ignores null pointers. The name is const
// for the reader but was allocated by strdup, hence the cast.
void tevo_picture_free(tevo_picture* picture) {
    if (!picture) return;
    std::free(picture->pixels);
    std::free(picture->screen);
    std::free(const_cast<char*>(picture->identity.name));
    std::free(picture);
}

// The nothrow form gives null when memory is short, which fits the C interface. The screen must go
// back through tevo_screen_free, not tevo_free, since it comes from new.
tevo_screen* tevo_screen_new(tevo_error* error) {
    auto* screen = new (std::nothrow) tevo_screen;
    if (!screen) {
        fail(error, TEVO_ERROR_NO_MEMORY, "not enough memory for a screen");
        return nullptr;
    }
    succeed(error);
    return screen;
}

void tevo_screen_free(tevo_screen* screen) { delete screen; }

void tevo_screen_clear(tevo_screen* screen) {
    // Assigns a new screen into the old object, so the caller's handle stays valid.
    if (screen) screen->screen = PictureScreen{};
}

void tevo_screen_pixels(const tevo_screen* screen, unsigned char* out) {
    if (screen && out) screenIndicesOf(screen->screen, out);
}

void tevo_screen_registers(const tevo_screen* screen, tevo_colour out[16]) {
    if (!screen || !out) return;
    // The registers lie packed as red, green, blue, three bytes each: register 5 is at r[15],
    // r[16] and r[17].
    const std::uint8_t* r = screen->screen.paletteRegisters();
    for (int i = 0; i < 16; ++i) out[i] = tevo_colour{r[3 * i], r[3 * i + 1], r[3 * i + 2]};
}

}  // extern "C"

// An opened archive: its own copy of the bytes and four lists that run in parallel, one element
// per member. The members point into the strings of the three name lists, so those lists must not
// change after readDirectory, and the object must not be copied.
struct tevo_archive {
    std::vector<std::uint8_t> bytes;
    std::vector<std::string> names, storedNames, utf8Names;
    std::vector<tevo_member> members;
};

namespace {

// No member reaches past the largest offset the directory can give.
constexpr std::size_t kArchiveReach = kFlkDirectoryBytes + 32767u * 16u;

// An archive inside an archive counts as other, so only the two picture kinds reach the decoder
// from tevo_archive_decode.
tevo_kind memberKind(const std::string& name) {
    const tevo_kind kind = tevo_kind_of_name(name.c_str());
    return kind == TEVO_KIND_ASK || kind == TEVO_KIND_TG2 ? kind : TEVO_KIND_OTHER;
}

// Shift-JIS (as CP932) to UTF-8, a byte that begins no character as U+FFFD.
std::string utf8Of(iconv_t converter, const std::string& sjis) {
    std::string out;
    char buffer[8];
    for (std::size_t i = 0; i < sjis.size();) {
        const auto lead = static_cast<unsigned char>(sjis[i]);
        // Lead bytes of double-byte characters are 0x81 to 0x9F and 0xE0 to 0xFC. The range
        // between holds single-byte half-width katakana.
        const std::size_t length = (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC) ? 2 : 1;
        char in[2] = {sjis[i], i + 1 < sjis.size() ? sjis[i + 1] : '\0'};
        char* from = in;
        char* to = buffer;
        // A lead byte at the very end leaves only one byte to convert. iconv reports it as
        // incomplete, and it becomes a replacement mark.
        std::size_t inLeft = std::min(length, sjis.size() - i), outLeft = sizeof buffer;
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
        if (converter != reinterpret_cast<iconv_t>(-1) &&
            iconv(converter, &from, &inLeft, &to, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0) {
            out.append(buffer, static_cast<std::size_t>(to - buffer));
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            // Skips just the byte that failed, so the next one gets its own chance: 0x81 0x20
            // gives a replacement mark and then a blank.
            i += 1;
        }
    }
    return out;
}

// Lists the members in two passes: entries first, then the pointers to their names. The bytes must
// already hold a whole directory, which tevo_archive_open checks.
void readDirectory(tevo_archive& archive) {
    FlkEntry directory[kFlkEntryCount];
    std::memcpy(directory, archive.bytes.data(), sizeof directory);
    for (int i = 0; i < kFlkMemberLimit; ++i) {
        const FlkEntry& entry = directory[i];
        // A member is worked out from its own entry and the one after it, so kFlkMemberLimit must
        // stay below kFlkEntryCount.
        const FlkEntry& next = directory[i + 1];
        // An empty name ends the directory; entries behind it are not looked at.
        if (entry.name[0] == '\0') break;
        // The byte order is settled for each member on its own, and both offset and length must be
        // read with the same one.
        const ByteOrder order = memberByteOrder(entry, next);
        tevo_member member{};
        // Entry offsets count from the end of the directory; the member's offset counts from the
        // start of the archive. Neither offset nor length is checked here. A member that lies
        // outside is still listed and is refused only when tevo_archive_read is asked for it.
        member.offset = static_cast<long long>(kFlkDirectoryBytes) + entryOffset(entry, order);
        member.length = memberLength(entry, next, order);
        archive.names.push_back(memberFileName(entry));
        // A name that fills its field has no terminating zero, hence the bounded length.
        archive.storedNames.emplace_back(entry.name, strnlen(entry.name, sizeof entry.name));
        member.kind = memberKind(archive.names.back());
        archive.members.push_back(member);
    }
    iconv_t converter = iconv_open("UTF-8", "CP932");
    for (const std::string& name : archive.names) archive.utf8Names.push_back(utf8Of(converter, name));
    if (converter != reinterpret_cast<iconv_t>(-1)) iconv_close(converter);
    // The strings no longer move.
    for (std::size_t i = 0; i < archive.members.size(); ++i) {
        archive.members[i].name = archive.names[i].c_str();
        archive.members[i].stored_name = archive.storedNames[i].c_str();
        archive.members[i].utf8_name = archive.utf8Names[i].c_str();
    }
}

}  // namespace

extern "C" {

// Copies what it needs, so the caller may free its bytes at once. The archive returned belongs to
// the caller and goes back through tevo_archive_free.
tevo_archive* tevo_archive_open(const void* bytes, size_t size, tevo_error* error) {
    if (!bytes && size > 0) {
        fail(error, TEVO_ERROR_ARGUMENT, "no bytes given");
        return nullptr;
    }
    if (size < kFlkDirectoryBytes) {
        fail(error, TEVO_ERROR_NOT_ARCHIVE, "it is %zu bytes, shorter than an archive's 512-byte directory", size);
        return nullptr;
    }
    try {
        auto archive = std::make_unique<tevo_archive>();
        const auto* b = static_cast<const std::uint8_t*>(bytes);
        // Copies no more than the directory's offsets can reach, which bounds the memory used for
        // a large input. tevo_archive_read measures members against this copy.
        archive->bytes.assign(b, b + std::min(size, kArchiveReach));
        readDirectory(*archive);
        succeed(error);
        // release hands the object to the caller; until here an exception would have freed it.
        return archive.release();
    } catch (const std::bad_alloc&) {
        fail(error, TEVO_ERROR_NO_MEMORY, "not enough memory for the archive");
        return nullptr;
    }
}

void tevo_archive_free(tevo_archive* archive) { delete archive; }

size_t tevo_archive_count(const tevo_archive* archive) { return archive ? archive->members.size() : 0; }

// The member belongs to the archive and is valid until tevo_archive_free. A null archive or an
// index past the end gives null.
const tevo_member* tevo_archive_member(const tevo_archive* archive, size_t index) {
    if (!archive || index >= archive->members.size()) return nullptr;
    return &archive->members[index];
}

// Returns a pointer into the archive's own bytes: it must not be freed and ends with the archive.
// Null always means failure, and size is then left as it was.
const unsigned char* tevo_archive_read(const tevo_archive* archive, size_t index, size_t* size, tevo_error* error) {
    const tevo_member* member = tevo_archive_member(archive, index);
    if (!member || !size) {
        fail(error, TEVO_ERROR_ARGUMENT, "no member %zu in the archive", index);
        return nullptr;
    }
    // Signed, to match the offset and length of a member, so that the comparison below does not
    // turn a negative number into a large one.
    const auto held = static_cast<long long>(archive->bytes.size());
    // As on DOS, a member of no bytes reads nothing wherever it starts.
    if (member->length == 0) {
        *size = 0;
        succeed(error);
        // Any valid address will do for no bytes, but it must not be null, since null tells the
        // caller of a failure.
        return archive->bytes.data();
    }
    // A member may end exactly at the end of the bytes: with 1000 held, 488 bytes at 512 pass and
    // 489 do not.
    if (member->offset < 0 || member->length < 0 || member->offset + member->length > held) {
        fail(error, TEVO_ERROR_OUTSIDE, "member %zu, %s, lies outside the archive (%lld bytes at %lld of %lld)",
             index + 1, member->name, member->length, member->offset, held);
        return nullptr;
    }
    *size = static_cast<size_t>(member->length);
    succeed(error);
    return archive->bytes.data() + member->offset;
}

// Joins tevo_archive_read and tevo_decode. Passing the same screen for one member after another
// decodes them on the same surface.
tevo_picture* tevo_archive_decode(const tevo_archive* archive, size_t index, tevo_screen* screen, unsigned flags,
                                  tevo_error* error) {
    const tevo_member* member = tevo_archive_member(archive, index);
    if (!member) {
        fail(error, TEVO_ERROR_ARGUMENT, "no member %zu in the archive", index);
        return nullptr;
    }
    if (member->kind != TEVO_KIND_ASK && member->kind != TEVO_KIND_TG2) {
        fail(error, TEVO_ERROR_NOT_PICTURE, "member %zu, %s, is no picture (not named .ASK or .TG2)", index + 1,
             member->name);
        return nullptr;
    }
    size_t size = 0;
    const unsigned char* bytes = tevo_archive_read(archive, index, &size, error);
    if (!bytes) return nullptr;
    // The kind is already known from the member's name, so tevo_decode does no guessing. The UTF-8
    // form of the name is the one that ends up in the picture's identity.
    return tevo_decode(bytes, size, member->kind, member->utf8_name, screen, flags, error);
}

}  // extern "C"

namespace {

// Anything that is not PD1, PD2, PD3 or TG2 becomes NK, so callers must check the range of the
// variant first, as tevo_encode and tevo_identity_format do.
PictureType targetOf(tevo_variant variant) {
    switch (variant) {
        case TEVO_VARIANT_PD1:
            return PictureType::Pd1;
        case TEVO_VARIANT_PD2:
            return PictureType::Pd2;
        case TEVO_VARIANT_PD3:
            return PictureType::Pd3;
        case TEVO_VARIANT_TG2:
            return PictureType::Tg2;
        default:
            return PictureType::Nk;
    }
}

bool sameColour(const tevo_colour& a, const PaletteEntry& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// What keeps these pixels and this identity from their format, or TEVO_OK.
tevo_status checkEncoding(const tevo_identity& id, const unsigned char* pixels, int width, int height,
                          tevo_error* error) {
    const bool tg2 = id.variant == TEVO_VARIANT_TG2;
    // The range test leans on the order of the enumeration, with NK first and TG2 last. A variant
    // added outside that range would be refused here.
    if (id.variant < TEVO_VARIANT_NK || id.variant > TEVO_VARIANT_TG2 ||
        id.kind != (tg2 ? TEVO_KIND_TG2 : TEVO_KIND_ASK)) {
        return fail(error, TEVO_ERROR_ENCODE, "the identity names no format (kind %d, variant %d)", id.kind,
                    id.variant);
    }
    for (int i = 0; i < 16; ++i) {
        const tevo_colour& c = id.palette[i];
        if (c.red > 15 || c.green > 15 || c.blue > 15)
            return fail(error, TEVO_ERROR_ENCODE, "register %d has a component above 15", i);
    }
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // Pixels lie row by row, so the index gives the position: at width 320, index 650 is column 10
    // of row 2.
    for (std::size_t i = 0; i < n; ++i) {
        if (pixels[i] > 15) {
            return fail(error, TEVO_ERROR_ENCODE, "the pixel at %zu,%zu has colour %d; there are 16, 0..15",
                        i % static_cast<std::size_t>(width), i / static_cast<std::size_t>(width), pixels[i]);
        }
    }
    if (tg2) {
        if (id.left != 0 || id.top != 0 || width != kTg2Width || height != kTg2Height) {
            return fail(error, TEVO_ERROR_ENCODE, "a TG2 picture is 320 x 400 at 0,0, not %d x %d at %d,%d", width,
                        height, id.left, id.top);
        }
        // The palette must equal the fixed one, so a changed colour is reported to the caller and
        // not silently dropped.
        for (int i = 0; i < 16; ++i) {
            if (!sameColour(id.palette[i], Tg2Palette[i]))
                return fail(error, TEVO_ERROR_ENCODE,
                            "register %d differs from the fixed TG2 palette, which every TG2 picture has", i);
        }
        return TEVO_OK;
    }
    // The NK rules come on top of the ASK rules below, so an NK picture must also be whole columns
    // wide and fit the screen.
    if (id.variant == TEVO_VARIANT_NK) {
        if (id.left != 0 || id.top != 0)
            return fail(error, TEVO_ERROR_ENCODE, "an NK picture is drawn at 0,0, not at %d,%d", id.left, id.top);
        const tevo_colour& c = id.palette[0];
        if (c.red != 0 || c.green != 0 || c.blue != 0)
            return fail(error, TEVO_ERROR_ENCODE, "register 0 of an NK picture is black");
    }
    // Left must be a multiple of 8: 16 passes, while 12 leaves 4 and is refused. Top may be any
    // row from 0.
    if (id.left < 0 || id.top < 0 || id.left % 8 != 0)
        return fail(error, TEVO_ERROR_ENCODE,
                    "an ASK picture starts on a whole 8-pixel column at or right of 0,0, "
                    "not at %d,%d",
                    id.left, id.top);
    if (width % 8 != 0)
        return fail(error, TEVO_ERROR_ENCODE, "an ASK picture is a whole number of 8-pixel columns wide, not %d",
                    width);
    // Right and bottom edges may touch the screen's edge: 8 pixels at left 632 end at 640 and
    // pass.
    if (id.left + width > kScreenWidth || id.top + height > kScreenHeight) {
        return fail(error, TEVO_ERROR_ENCODE, "%d x %d at %d,%d reaches past the 640 x 400 screen", width, height,
                    id.left, id.top);
    }
    return TEVO_OK;
}

}  // namespace

extern "C" {

// Checks, copies the input into the encoder's own picture, encodes, and copies the result into a
// malloc block that the caller frees with tevo_free. The size is written only on success.
unsigned char* tevo_encode(const tevo_identity* identity, const unsigned char* pixels, int width, int height,
                           size_t* size, tevo_error* error) {
    // The limits on width and height keep the products below small and come before checkEncoding,
    // which reads width times height pixels.
    if (!identity || !pixels || !size || width <= 0 || height <= 0 || width > kScreenWidth || height > kScreenHeight) {
        fail(error, TEVO_ERROR_ARGUMENT, "no identity, pixels or size, or a size off the screen (%d x %d)", width,
             height);
        return nullptr;
    }
    if (checkEncoding(*identity, pixels, width, height, error) != TEVO_OK) return nullptr;
    try {
        pack::Picture picture;
        picture.x = identity->left;
        picture.y = identity->top;
        picture.width = width;
        picture.height = height;
        picture.pixels.assign(pixels, pixels + static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        for (int i = 0; i < 16; ++i) {
            const tevo_colour& c = identity->palette[i];
            picture.palette[i] = PaletteEntry{c.red, c.green, c.blue};
        }
        pack::Bytes out;
        // The encoder can still refuse a picture that passed checkEncoding, so its result is
        // tested as well.
        if (pack::encodePicture(picture, targetOf(identity->variant), out) != 0) {
            fail(error, TEVO_ERROR_ENCODE, "the %s encoder refused the picture", tevo_variant_name(identity->variant));
            return nullptr;
        }
        // At least one byte is asked for, because malloc(0) may return null, which would be taken
        // for a lack of memory.
        auto* bytes = static_cast<unsigned char*>(std::malloc(std::max<std::size_t>(out.size(), 1)));
        if (!bytes) {
            fail(error, TEVO_ERROR_NO_MEMORY, "not enough memory for the file's bytes");
            return nullptr;
        }
        std::memcpy(bytes, out.data(), out.size());
        *size = out.size();
        succeed(error);
        return bytes;
    } catch (const std::bad_alloc&) {
        fail(error, TEVO_ERROR_NO_MEMORY, "not enough memory to encode the picture");
        return nullptr;
    }
}

// For the blocks of tevo_encode and the text of tevo_identity_format. Pictures, screens and
// archives have their own calls, as they own more than one block or come from new.
void tevo_free(void* bytes) { std::free(bytes); }

// An empty file is allowed: null bytes with size 0 make an empty range. Null bytes with a size
// above 0 are refused before the copy.
tevo_status tevo_write_file(const char* path, const void* bytes, size_t size, tevo_error* error) {
    if (!path || !*path || (!bytes && size > 0)) return fail(error, TEVO_ERROR_ARGUMENT, "no path, or no bytes");
    try {
        const auto* first = static_cast<const unsigned char*>(bytes);
        const pack::Bytes whole(first, first + size);
        std::string why;
        // writeHostFile gives its reason in why, which goes into the message beside the path.
        if (pack::writeHostFile(path, whole, why) != 0)
            return fail(error, TEVO_ERROR_WRITE, "cannot write %s: %s", path, why.c_str());
    } catch (const std::bad_alloc&) {
        return fail(error, TEVO_ERROR_NO_MEMORY, "not enough memory for %zu bytes", size);
    }
    succeed(error);
    return TEVO_OK;
}

}  // extern "C"

extern "C" {

// Turns an identity into text, which the caller frees with tevo_free. The variant is checked here
// because targetOf would turn an unknown one into NK without a word.
char* tevo_identity_format(const tevo_identity* identity, tevo_error* error) {
    if (!identity || identity->version != TEVO_IDENTITY_VERSION || !identity->name || !*identity->name ||
        std::strchr(identity->name, '/') || identity->variant < TEVO_VARIANT_NK ||
        identity->variant > TEVO_VARIANT_TG2) {
        fail(error, TEVO_ERROR_ARGUMENT,
             "the identity has no text form: no name, a name with a directory, or "
             "another version or variant");
        return nullptr;
    }
    try {
        PictureIdentity record;
        record.kind = identity->kind == TEVO_KIND_TG2 ? PictureKind::Tg2 : PictureKind::Ask;
        record.type = targetOf(identity->variant);
        record.left = identity->left;
        record.top = identity->top;
        for (int i = 0; i < 16; ++i) {
            const tevo_colour& c = identity->palette[i];
            record.palette[i] = PaletteEntry{c.red, c.green, c.blue};
        }
        record.name = identity->name;
        const std::string text = formatIdentity(record);
        // Only a form the parser takes back goes out.
        PictureIdentity back;
        std::string why;
        // The text is parsed again and compared field for field through the record's own ==. An
        // identity whose text would read back differently is refused, not handed out changed.
        if (parseIdentity(text, back, why) != 0 || !(back == record)) {
            fail(error, TEVO_ERROR_ARGUMENT, "the identity has no text form: %s", why.c_str());
            return nullptr;
        }
        char* out = strdup(text.c_str());
        if (!out) fail(error, TEVO_ERROR_NO_MEMORY, "not enough memory for the text");
        if (out) succeed(error);
        return out;
    } catch (const std::bad_alloc&) {
        fail(error, TEVO_ERROR_NO_MEMORY, "not enough memory for the text");
        return nullptr;
    }
}

// Reads the text into a C++ record and copies it into one C block, which the caller frees with
// tevo_identity_free.
tevo_identity* tevo_identity_parse(const char* text, tevo_error* error) {
    if (!text) {
        fail(error, TEVO_ERROR_ARGUMENT, "no text given");
        return nullptr;
    }
    try {
        PictureIdentity record;
        std::string why;
        if (parseIdentity(text, record, why) != 0) {
            fail(error, TEVO_ERROR_IDENTITY, "%s", why.c_str());
            return nullptr;
        }
        // The name lives in the same block, behind the record.
        auto* identity = static_cast<tevo_identity*>(std::calloc(1, sizeof(tevo_identity) + record.name.size() + 1));
        if (!identity) {
            fail(error, TEVO_ERROR_NO_MEMORY, "not enough memory for the identity");
            return nullptr;
        }
        // identity + 1 is the first byte behind the record. Characters need no alignment, so the
        // name can start right there.
        char* name = reinterpret_cast<char*>(identity + 1);
        std::memcpy(name, record.name.c_str(), record.name.size() + 1);
        identity->version = record.version;
        identity->kind = record.kind == PictureKind::Tg2 ? TEVO_KIND_TG2 : TEVO_KIND_ASK;
        identity->variant = variantOf(record.type);
        identity->left = record.left;
        identity->top = record.top;
        copyRegisters(record.palette, identity->palette);
        identity->name = name;
        succeed(error);
        return identity;
    } catch (const std::bad_alloc&) {
        fail(error, TEVO_ERROR_NO_MEMORY, "not enough memory for the identity");
        return nullptr;
    }
}

// A single free is enough because tevo_identity_parse puts record and name in one block. The
// identity inside a tevo_picture is not such a block and goes with tevo_picture_free.
void tevo_identity_free(tevo_identity* identity) { std::free(identity); }

}  // extern "C"

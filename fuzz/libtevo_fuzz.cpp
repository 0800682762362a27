// libtevo's C interface on arbitrary bytes, as a program would call it. The
// first byte chooses the call: a picture of either kind (or by its tag), an
// archive with every member read and drawn in order on one screen, or an
// identity's text form. A picture that decodes encodes back to itself when
// it fits a format; nothing may crash, leak or read outside the bytes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "lib/tevo.h"

namespace {

// A decoded picture, encoded with its identity where the format takes it,
// decodes to the same pixels on a fresh screen.
void checkEncodesBack(const tevo_picture& picture) {
    size_t size = 0;
    tevo_error error;
    unsigned char* bytes = tevo_encode(&picture.identity, picture.pixels, picture.width, picture.height, &size, &error);
    if (!bytes) {
        FUZZ_CHECK(error.status == TEVO_ERROR_ENCODE && error.message[0] != '\0', "a refusal without its reason");
        return;
    }
    const tevo_kind kind = picture.identity.kind;
    tevo_picture* back = tevo_decode(bytes, size, kind, nullptr, nullptr, 0, &error);
    tevo_free(bytes);
    FUZZ_CHECK(back != nullptr, "an encoded picture does not decode");
    FUZZ_CHECK(back->width == picture.width && back->height == picture.height && back->left == picture.left &&
                   back->top == picture.top,
               "an encoded picture moved");
    FUZZ_CHECK(std::memcmp(back->pixels, picture.pixels, static_cast<std::size_t>(picture.width * picture.height)) == 0,
               "an encoded picture lost pixels");
    tevo_picture_free(back);
}

void decodePicture(const std::uint8_t* data, std::size_t size, tevo_kind kind, const char* name) {
    tevo_error error;
    tevo_picture* picture = tevo_decode(data, size, kind, name, nullptr, TEVO_DECODE_SCREEN, &error);
    if (!picture) {
        FUZZ_CHECK(error.status != TEVO_OK && error.message[0] != '\0', "a failure without its reason");
        return;
    }
    FUZZ_CHECK(picture->width > 0 && picture->height > 0 && picture->left >= 0 && picture->top >= 0 &&
                   picture->left + picture->width <= TEVO_SCREEN_WIDTH &&
                   picture->top + picture->height <= TEVO_SCREEN_HEIGHT,
               "pixels off the screen");
    for (int i = 0; i < picture->width * picture->height; ++i) FUZZ_CHECK(picture->pixels[i] < 16, "a colour past 15");
    if (name) {
        char* text = tevo_identity_format(&picture->identity, &error);
        FUZZ_CHECK(text != nullptr, "a decoded picture's identity has no text form");
        tevo_identity* parsed = tevo_identity_parse(text, &error);
        FUZZ_CHECK(parsed != nullptr && parsed->variant == picture->identity.variant &&
                       parsed->left == picture->identity.left && parsed->top == picture->identity.top,
                   "an identity's text does not parse back");
        tevo_identity_free(parsed);
        tevo_free(text);
    }
    // The PD encoder searches every coding: large pictures would starve the run.
    if (picture->width * picture->height <= 64000) checkEncodesBack(*picture);
    tevo_picture_free(picture);
}

void walkArchive(const std::uint8_t* data, std::size_t size) {
    tevo_error error;
    tevo_archive* archive = tevo_archive_open(data, size, &error);
    if (!archive) return;
    tevo_screen* screen = tevo_screen_new(&error);
    for (std::size_t i = 0; i < tevo_archive_count(archive); ++i) {
        const tevo_member* member = tevo_archive_member(archive, i);
        FUZZ_CHECK(member && member->name && member->utf8_name, "a member without its name");
        size_t length = 0;
        if (const unsigned char* bytes = tevo_archive_read(archive, i, &length, &error)) {
            volatile unsigned char last = length ? bytes[length - 1] : 0;
            (void)last;
        }
        tevo_picture* picture = tevo_archive_decode(archive, i, screen, 0, &error);
        tevo_picture_free(picture);
    }
    tevo_screen_free(screen);
    tevo_archive_free(archive);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > (1u << 20)) return 0;
    const std::uint8_t call = data[0];
    ++data;
    --size;
    switch (call % 5) {
        case 0:
            decodePicture(data, size, TEVO_KIND_ASK, "F.ASK");
            break;
        case 1:
            decodePicture(data, size, TEVO_KIND_TG2, "F.TG2");
            break;
        case 2:
            decodePicture(data, size, TEVO_KIND_AUTO, nullptr);
            break;
        case 3:
            walkArchive(data, size);
            break;
        default: {
            std::vector<char> terminated(data, data + size);
            terminated.push_back('\0');
            tevo_error error;
            tevo_identity* identity = tevo_identity_parse(terminated.data(), &error);
            if (identity) {
                // A text that parses formats to one that parses to the same record.
                char* again = tevo_identity_format(identity, &error);
                FUZZ_CHECK(again != nullptr, "a parsed identity has no text form");
                tevo_identity* back = tevo_identity_parse(again, &error);
                FUZZ_CHECK(back && back->variant == identity->variant && back->left == identity->left &&
                               back->top == identity->top &&
                               std::memcmp(back->palette, identity->palette, sizeof back->palette) == 0 &&
                               std::strcmp(back->name, identity->name) == 0,
                           "an identity does not format back");
                tevo_identity_free(back);
                tevo_free(again);
            }
            tevo_identity_free(identity);
        }
    }
    return 0;
}

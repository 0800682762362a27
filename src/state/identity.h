// A picture's identity: what it takes to put an edited copy back as the
// same picture. One record, with one text form; the PNG that tevo --png
// writes carries that text in a tEXt chunk under kIdentityKey, and every
// other front end (the GIMP parasite, libtevo's struct, Pillow's info)
// carries the same fields.
//
// The text form, version 1, one line of ASCII, the fields in this order,
// one blank between them:
//
//   version=1 kind=ask variant=PD2 left=80 top=40 palette=000,F00,... name=LINES.ASK
//
//   version  1; a reader refuses a version it does not know
//   kind     ask | tg2
//   variant  NK | PD1 | PD2 | PD3 (kind ask) | TG2 (kind tg2)
//   left     the picture's left edge in pixels, a multiple of 8, 0..632
//   top      its top edge in raster lines, 0..399 (NK and TG2: both 0)
//   palette  the 16 palette registers in register order, each three
//            upper-case hex digits red, green, blue (0..F), comma-separated
//   name     the source's name without any directory (a file's name, or a
//            member's name in its archive), in the host's codeset; every
//            byte outside '!'..'~', and '%', written as %XX (upper case)
//
// Numbers are decimal without sign or leading zeros. The parser takes this
// form only: anything else (a field missing, moved, repeated or unknown,
// a value out of range, a trailing blank) is refused with its reason.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "state/picture.h"
#include "state/picture_kind.h"

inline constexpr int kIdentityVersion = 1;
inline constexpr const char* kIdentityKey = "tevo:identity";

struct PictureIdentity {
    int version = kIdentityVersion;
    PictureKind kind = PictureKind::Ask;
    PictureType type = PictureType::Nk;
    int left = 0;  // pixels, a multiple of 8
    int top = 0;   // raster lines
    PaletteEntry palette[16] = {};
    std::string name;  // no directory; host codeset
};

bool operator==(const PictureIdentity& a, const PictureIdentity& b);

// The variant as the text form and tevo-pack's --to name it ("NK", "PD1",
// "PD2", "PD3", "TG2").
const char* identityVariantName(PictureType type);

std::string formatIdentity(const PictureIdentity& identity);
// 0 with identity filled in, or -1 with why (identity untouched).
int parseIdentity(std::string_view text, PictureIdentity& identity, std::string& why);

// The identity of a picture of type drawn with palette whose pixels on the
// screen are clip: its place is clip's top-left corner. name loses any
// directory up to its last '/'.
PictureIdentity identityOfPicture(PictureKind kind, PictureType type, const PictureRect& clip,
                                  const PaletteEntry* palette, std::string_view name);

// The identity of the picture a loader just drew: askVariant (askType) is
// read for an ASK picture only; the place is the rectangle's top-left
// corner on the screen, clipped as --png clips it. name loses any directory
// up to its last '/'.
PictureIdentity identityOfImage(const ImageState& image, PictureKind kind, PictureType askVariant,
                                std::string_view name);

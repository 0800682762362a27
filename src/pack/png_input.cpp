/*
 * Reads a PNG from a file or from memory, fits it to a 16-colour picture with 4-bit colour
 * components, and encodes that picture as four bit planes. Reading goes from readPngFile or
 * readPngBytes through readFrom and readPng to readRows, with one PngReader carrying the source,
 * the libpng handles, the row buffers and the error message. fitPicture builds a palette from the
 * PNG itself, while fitPictureLike starts from palette registers it is given; both first go
 * through checkFittable, and a refusal carries a reason and a suggested fix. encodePicture expects
 * a fitted picture, because it relies on the alignment and the index range the fitting enforces.
 * Functions that can fail return 0 for success and -1 for failure.
 */
#include "pack/png_input.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include <png.h>

#include "decode/tg2.h"
#include "state/identity.h"
#include "state/screen_pixels.h"

namespace pack {

namespace {

// Owns everything a read must release. It is a local of readPngFile or readPngBytes, above the
// frame that calls setjmp, so its destructor runs even after a libpng error has jumped.
struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    // The PNG's bytes come from the file, or else from memory.
    std::FILE* file = nullptr;
    // Borrowed from the caller of readPngBytes and not freed here; at is the next unread offset
    // and never passes size.
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0, at = 0;
    // Filled by pngError or readRows and quoted by readFrom once readPng fails; a longer text is
    // cut to fit.
    char message[200] = "";
    // The rows live here, not in the frames a libpng error jumps out of.
    std::vector<png_byte> data;
    std::vector<png_bytep> rows;
    // Works for a read that stopped at any stage: png, info and file may each still be null here.
    ~PngReader() {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        if (file) std::fclose(file);
    }
};

// libpng requires that an error handler does not return. The text is saved first, because after
// the jump to the setjmp in readPng only what the reader holds is left to explain the failure.
void pngError(png_structp png, png_const_charp text) {
    auto* reader = static_cast<PngReader*>(png_get_error_ptr(png));
    std::snprintf(reader->message, sizeof reader->message, "%s", text);
    png_longjmp(png, 1);
}
// Passing a null handler instead would make libpng print its warnings to stderr. This one drops
// them, and the read goes on.
void pngWarning(png_structp, png_const_charp) {}

// libpng's read callback has no result to return, so it must deliver exactly n bytes or leave
// through png_error.
void pngRead(png_structp png, png_bytep out, std::size_t n) {
    auto* r = static_cast<PngReader*>(png_get_io_ptr(png));
    if (r->file) {
        if (std::fread(out, 1, n, r->file) != n) png_error(png, "the file ends early");
        return;
    }
    // Comparing with what is left, rather than adding n to at, cannot overflow: with size 100 and
    // at 90, a request for 11 bytes fails and one for 10 passes.
    if (n > r->size - r->at) png_error(png, "the data end early");
    std::memcpy(out, r->bytes + r->at, n);
    r->at += n;
}

// Reads the rows once the transformations leave 8 or 16 bits per sample:
// one index a pixel for a palette PNG, RGBA otherwise.
int readRows(PngReader& r, PngImage& image) {
    // Both values are taken before any transformation is set, so they describe the PNG as stored
    // and choose the route below.
    const int bitDepth = png_get_bit_depth(r.png, r.info);
    const int colourType = png_get_color_type(r.png, r.info);
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        image.indexed = true;
        png_colorp entries = nullptr;
        int count = 0;
        png_get_PLTE(r.png, r.info, &entries, &count);
        png_bytep alpha = nullptr;
        int alphaCount = 0;
        if (png_get_valid(r.png, r.info, PNG_INFO_tRNS)) png_get_tRNS(r.png, r.info, &alpha, &alphaCount, nullptr);
        image.palette.resize(static_cast<std::size_t>(count));
        // A tRNS chunk may be shorter than the palette. With 3 alpha values and 10 colours,
        // entries 3 to 9 get 255 and count as opaque.
        for (int i = 0; i < count; ++i) {
            image.palette[static_cast<std::size_t>(i)] = {entries[i].red, entries[i].green, entries[i].blue,
                                                          static_cast<std::uint16_t>(i < alphaCount ? alpha[i] : 255)};
        }
        // Spreads indices of 1, 2 or 4 bits to one byte each; the row copy below takes exactly one
        // byte a pixel.
        if (bitDepth < 8) png_set_packing(r.png);
    } else {
        png_set_expand(r.png);  // grey of 1, 2 or 4 bits to 8, tRNS to alpha
        // Grey becomes three equal samples, so that the copy loop finds red, green, blue and alpha
        // in every non-palette image.
        if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(r.png);
        if (bitDepth == 16) {
            image.maxValue = 65535;
            png_set_swap(r.png);  // host order for the 16-bit samples below
            png_set_add_alpha(r.png, 0xFFFF, PNG_FILLER_AFTER);
        } else {
            // Adds an opaque alpha only where the image has none; one that came from the file or
            // from tRNS stays, and firstTransparent judges it later.
            png_set_add_alpha(r.png, 0xFF, PNG_FILLER_AFTER);
        }
    }
    png_set_interlace_handling(r.png);
    // Must follow all the transformations and precede png_get_rowbytes, which otherwise gives the
    // row size of the stored format and leaves the buffer the wrong size.
    png_read_update_info(r.png, r.info);
    const std::size_t rowBytes = png_get_rowbytes(r.png, r.info);
    const auto w = static_cast<std::size_t>(image.width), h = static_cast<std::size_t>(image.height);
    std::vector<png_byte>& data = r.data;
    std::vector<png_bytep>& rows = r.rows;
    data.resize(rowBytes * h);
    rows.resize(h);
    // The pointers lead into data, so data must not be resized from here until the rows have been
    // copied out.
    for (std::size_t y = 0; y < h; ++y) rows[y] = data.data() + y * rowBytes;
    png_read_image(r.png, rows.data());
    if (image.indexed) {
        image.index.resize(w * h);
        for (std::size_t y = 0; y < h; ++y) std::memcpy(&image.index[y * w], rows[y], w);
        // Every later palette lookup by index is unchecked and relies on this test. A palette of
        // 10 entries allows indices 0 to 9; a pixel with 10 fails the read.
        for (std::uint8_t i : image.index) {
            if (i >= image.palette.size()) {
                std::snprintf(r.message, sizeof r.message, "a pixel uses palette entry %d of %zu", i,
                              image.palette.size());
                // This failure does not come through libpng, so the message is written here and
                // the ordinary return value carries it to readFrom.
                return -1;
            }
        }
        return 0;
    }
    image.pixels.resize(w * h);
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
            Rgba& p = image.pixels[y * w + x];
            for (std::size_t c = 0; c < 4; ++c) {
                // Four samples a pixel make 4 bytes, or 8 at 16 bits: the green of pixel 3 is at
                // byte 13 of its row, or at byte 26.
                if (image.maxValue == 255) {
                    p[c] = rows[y][4 * x + c];
                } else {
                    std::uint16_t v;
                    // Copying the two bytes avoids reading a 16-bit value through a pointer into a
                    // byte buffer.
                    std::memcpy(&v, rows[y] + 8 * x + 2 * c, 2);
                    p[c] = v;
                }
            }
        }
    }
    return 0;
}

int readPng(PngReader& r, PngImage& image) {
    // An error in any libpng call below comes back here with a nonzero value. The jump skips
    // destructors, so no object that owns memory may be a local of this function or of readRows
    // while libpng runs.
    if (setjmp(png_jmpbuf(r.png))) return -1;
    png_set_read_fn(r.png, &r, pngRead);
    png_read_info(r.png, r.info);
    image.width = static_cast<int>(png_get_image_width(r.png, r.info));
    image.height = static_cast<int>(png_get_image_height(r.png, r.info));
    // Returns success with pixelsRead still false, so that no large buffer is allocated and the
    // caller can still name the size in its refusal.
    if (image.width > kScreenWidth || image.height > kScreenHeight) return 0;  // the size alone refuses it
    if (readRows(r, image) != 0) return -1;
    // Text chunks may follow the pixel data, so the texts are fetched only after the rest of the
    // file is read. A file damaged after its pixels therefore still fails.
    png_read_end(r.png, r.info);
    image.pixelsRead = true;
    png_textp texts = nullptr;
    const int count = png_get_text(r.png, r.info, &texts, nullptr);
    // Editors keep the identity in a tEXt, zTXt or iTXt chunk (libpng
    // inflates the compressed ones); an iTXt's length is in itxt_length.
    for (int i = 0; i < count; ++i) {
        const png_text& text = texts[i];
        // Chunks with other keys or without text are passed over. If several carry the key, the
        // last one wins, since each assign replaces the text before it.
        if (std::strcmp(text.key, kIdentityKey) != 0 || !text.text) continue;
        const bool international = text.compression >= PNG_ITXT_COMPRESSION_NONE;
        image.identityText.assign(text.text, international ? text.itxt_length : text.text_length);
    }
    return 0;
}

// Writes the components at the depth of the PNG, without alpha: 255, 0, 17 gives #FF0011, and the
// same colour at 16 bits gives #FFFF00001111.
std::string hexColour(const Rgba& c, int maxValue) {
    char text[16];
    if (maxValue == 255) {
        std::snprintf(text, sizeof text, "#%02X%02X%02X", c[0], c[1], c[2]);
    } else {
        std::snprintf(text, sizeof text, "#%04X%04X%04X", c[0], c[1], c[2]);
    }
    return text;
}

std::string at(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }

// A colour's 4-bit components, or false when one is off the grid.
bool fourBit(const Rgba& c, int maxValue, PaletteEntry& e) {
    const int step = maxValue / 15;  // 17, or 4369 for 16 bits
    // Alpha is not looked at. At 8 bits, 170 is 10 times 17 and gives component 10, while 128
    // leaves a remainder of 9 and fails; e is written only when all three components pass.
    for (int i = 0; i < 3; ++i) {
        if (c[static_cast<std::size_t>(i)] % step != 0) return false;
    }
    e = {static_cast<std::uint8_t>(c[0] / step), static_cast<std::uint8_t>(c[1] / step),
         static_cast<std::uint8_t>(c[2] / step)};
    return true;
}

// Works on 4-bit components, so a colour has to go through fourBit before it can be compared here
// or in sameColour.
bool isBlack(const PaletteEntry& e) { return e.red == 0 && e.green == 0 && e.blue == 0; }
bool sameColour(const PaletteEntry& a, const PaletteEntry& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// Before the command, which ends the text so that it can be copied.
constexpr const char* kAntialiasHint =
    "Text drawn with ImageMagick adds no new shades with +antialias before -draw or -annotate. ";

// The file name PALETTE.png is put straight after the command, so the command must be one that
// takes its output file as the last argument.
std::string remapText(const std::string& name, const std::string& command) {
    return std::string(kAntialiasHint) + "To make it fit, map it onto those 16 colours: " + command +
           " PALETTE.png, then with ImageMagick: convert " + name + " -dither None -remap PALETTE.png FIXED.png";
}

std::string reduceHint(const std::string& name) {
    return std::string(kAntialiasHint) +
           "To make it fit, reduce it to 16 colours at 4 bits a component, for example with ImageMagick: convert " +
           name + " -dither None -colors 16 -depth 4 FIXED.png";
}

// The colour of every pixel, in the order the checks report them.
struct PixelColours {
    // A reference, so the image must outlive this object.
    const PngImage& image;
    // Pixel i is at column i % width and row i / width, which is how the messages turn it back
    // into a position. The index needs no check here because readRows has made it.
    Rgba operator()(std::size_t i) const { return image.indexed ? image.palette[image.index[i]] : image.pixels[i]; }
};

// Returns -1 so that a caller can fill in the refusal and leave in one statement.
int refuse(Refusal& refusal, std::string why, std::string fix) {
    refusal = {std::move(why), std::move(fix)};
    return -1;
}

// Needs only the dimensions, so it also works on an image whose pixels were not read for being too
// large. The checks go from the target's own rules to those that all ASK pictures share.
int checkSize(const PngImage& image, PictureType target, const Placement& place, const std::string& name,
              Refusal& refusal) {
    const std::string size = std::to_string(image.width) + " x " + std::to_string(image.height);
    if (target == PictureType::Tg2) {
        if (place.given && (place.x != 0 || place.y != 0)) {
            return refuse(refusal,
                          "a TG2 picture is always drawn at 0,0, so --at=" + at(place.x, place.y) + " cannot be kept.",
                          "Leave out --at, or choose an ASK variant (--to=pd1) to place the picture.");
        }
        if (image.width != kTg2Width || image.height != kTg2Height) {
            return refuse(refusal, name + " is " + size + " pixels; a TG2 picture is exactly 320 x 400.",
                          "To make it fit, crop or extend it, for example with ImageMagick: convert " + name +
                              " -background black -extent 320x400 FIXED.png");
        }
        // The size is exact and the position is 0,0, so the column and screen checks below have
        // nothing to add.
        return 0;
    }
    if (target == PictureType::Nk && place.given && (place.x != 0 || place.y != 0)) {
        return refuse(refusal,
                      "an NK picture is always drawn at 0,0, so --at=" + at(place.x, place.y) + " cannot be kept.",
                      "Leave out --at, or choose a PD variant (--to=pd1), which keeps its position.");
    }
    // encodePicture divides x by 8 to get the byte column and would lose a remainder. For 13 the
    // suggestion is 13 / 8 * 8 = 8.
    if (place.x % 8 != 0) {
        return refuse(refusal,
                      "--at=" + at(place.x, place.y) + " puts the left edge at pixel " + std::to_string(place.x) +
                          ", but ASK pictures start on a whole 8-pixel column.",
                      "Use an X that is a multiple of 8, such as " + std::to_string(place.x / 8 * 8) + ".");
    }
    if (image.width < 8 || image.width % 8 != 0) {
        // Rounds up to the next whole column: 13 becomes (13 + 7) / 8 * 8 = 16. The lower limit of
        // 8 covers a width of 0.
        const int wider = std::max(8, (image.width + 7) / 8 * 8);
        return refuse(refusal,
                      name + " is " + std::to_string(image.width) +
                          " pixels wide; an ASK picture is a whole number of 8-pixel columns wide.",
                      "To make it fit, extend it to " + std::to_string(wider) +
                          " pixels, for example with ImageMagick: convert " + name + " -background black -extent " +
                          std::to_string(wider) + "x" + std::to_string(image.height) + " FIXED.png");
    }
    // An edge exactly at the screen's limit fits. At x 400, a picture 320 wide reaches 720 and is
    // refused, and the suggested crop is 640 - 400 = 240 wide.
    if (image.height < 1 || place.x + image.width > kScreenWidth || place.y + image.height > kScreenHeight) {
        std::string why = name + " is " + size + " pixels";
        if (place.x != 0 || place.y != 0) why += " and placed at " + at(place.x, place.y);
        why += ": it reaches " + at(place.x + image.width, place.y + image.height) + ", past the 640 x 400 screen.";
        return refuse(refusal, why,
                      "To make it fit, place it further up or left with --at, or crop it, for example with "
                      "ImageMagick: convert " +
                          name + " -crop " + std::to_string(kScreenWidth - place.x) + "x" +
                          std::to_string(kScreenHeight - place.y) + "+0+0 +repage FIXED.png");
    }
    return 0;
}

// The first pixel that is not opaque, or -1.
long firstTransparent(const PngImage& image) {
    const std::size_t n = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    const PixelColours colour{image};
    for (std::size_t i = 0; i < n; ++i) {
        // Opaque means the full value of the depth. Only pixels are looked at, so a transparent
        // palette entry that no pixel uses does not count.
        if (colour(i)[3] != image.maxValue) return static_cast<long>(i);
    }
    return -1;
}

// NK's colour 0 is black, whatever an indexed PNG has there: entry 0 trades
// places with the palette's black, or moves to an entry no pixel uses, and
// the note says so. Only 16 colours in use, none of them black, cannot be
// made to fit.
int blackFirst(Picture& picture, std::size_t entries, const std::string& name, Refusal& refusal) {
    // The array has 16 places, so every pixel must already be below 16; fitPicture comes here only
    // when that holds.
    bool used[16] = {};
    for (std::uint8_t i : picture.pixels) used[i] = true;
    int to = -1;
    // A black already in the palette is preferred, even if pixels use it, because trading places
    // loses no colour. With several blacks the lowest entry is taken.
    for (std::size_t k = 1; k < entries && to < 0; ++k) {
        if (isBlack(picture.palette[k])) to = static_cast<int>(k);
    }
    // Without a black, entry 0 goes to the lowest entry that no pixel uses or that lies past the
    // PNG's own palette.
    for (int k = 1; k < 16 && to < 0; ++k) {
        if (!used[k] || k >= static_cast<int>(entries)) to = k;
    }
    if (to < 0) {
        return refuse(refusal,
                      name +
                          " uses all 16 entries of its palette and none is black, but colour 0 of an NK picture is "
                          "always black, so it holds at most 15 others.",
                      std::string(kAntialiasHint) +
                          "To make it fit, choose a PD variant (--to=pd1), whose palette is free, or reduce the "
                          "picture to 15 colours and black, for example with ImageMagick: convert " +
                          name + " -dither None -colors 15 -depth 4 FIXED.png");
    }
    const PaletteEntry first = picture.palette[0];
    // Has to be worked out before the palette changes, since palette[to] is overwritten two lines
    // down.
    const bool swapped = to < static_cast<int>(entries) && isBlack(picture.palette[to]);
    picture.palette[0] = {0, 0, 0};
    picture.palette[to] = first;
    // Both directions are handled in one pass, so no pixel moves twice. With to = 5, a pixel of 0
    // becomes 5 and a pixel of 5 becomes 0, and the picture looks the same.
    for (std::uint8_t& i : picture.pixels) {
        if (i == 0)
            i = static_cast<std::uint8_t>(to);
        else if (i == to)
            i = 0;
    }
    char colour[16];
    std::snprintf(colour, sizeof colour, "#%02X%02X%02X", expandComponent(first.red), expandComponent(first.green),
                  expandComponent(first.blue));
    picture.note = "colour 0 of an NK picture is black, so palette entry 0 of " + name + " (" + colour + ") " +
                   (swapped ? "changes places with its black, entry " : "moves to the unused entry ") +
                   std::to_string(to) + ".";
    return 0;
}

}  // namespace

namespace {

// The reader's source is set; the signature is the first 8 bytes read.
int readFrom(PngReader& r, PngImage& image, std::string& why) {
    // Clears whatever an earlier read left, so a failure cannot leave old pixels with pixelsRead
    // set.
    image = PngImage{};
    png_byte signature[8] = {};
    bool whole = false;
    if (r.file) {
        whole = std::fread(signature, 1, 8, r.file) == 8;
    } else if (r.size >= 8) {
        std::memcpy(signature, r.bytes, 8);
        r.at = 8;
        whole = true;
    }
    // Checked before any libpng structure exists, so a short or foreign file gets this plain
    // reason instead of a libpng message.
    if (!whole || png_sig_cmp(signature, 0, 8) != 0) {
        why = "it is not a PNG file";
        return -1;
    }
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, pngError, pngWarning);
    // Info stays null when the first allocation failed, so the one test below covers both.
    if (r.png) r.info = png_create_info_struct(r.png);
    if (!r.info) {
        why = "out of memory";
        return -1;
    }
    // The 8 signature bytes are already consumed, from the file or by at = 8; without this call
    // libpng would look for them again in the bytes that follow.
    png_set_sig_bytes(r.png, 8);
    if (readPng(r, image) != 0) {
        why = std::string("it cannot be read as a PNG (") + r.message + ")";
        return -1;
    }
    return 0;
}

}  // namespace

int readPngFile(const std::string& path, PngImage& image, std::string& why) {
    PngReader r;
    // Binary mode matters on Windows, where text mode would alter line-end bytes inside the PNG.
    r.file = std::fopen(path.c_str(), "rb");
    if (!r.file) {
        why = std::string("cannot open it: ") + std::strerror(errno);
        return -1;
    }
    return readFrom(r, image, why);
}

// The bytes are used only during the call, so the caller may release them once it returns.
int readPngBytes(const std::uint8_t* bytes, std::size_t size, PngImage& image, std::string& why) {
    PngReader r;
    r.bytes = bytes;
    r.size = size;
    return readFrom(r, image, why);
}

namespace {

// What every fitting asks first: the size and place, pixels read, and no
// transparent pixel. 0, or -1 with the refusal.
int checkFittable(const PngImage& image, PictureType target, const Placement& place, const std::string& name,
                  Refusal& refusal) {
    // The size check must come first: it refuses a picture too large to have been read, and
    // firstTransparent would otherwise index empty pixel vectors.
    if (checkSize(image, target, place, name, refusal) != 0) return -1;
    if (!image.pixelsRead) return refuse(refusal, name + " has not been read.", "");
    if (const long t = firstTransparent(image); t >= 0) {
        const std::size_t w = static_cast<std::size_t>(image.width);
        return refuse(refusal,
                      name + " has transparent pixels (the first at " +
                          at(static_cast<int>(static_cast<std::size_t>(t) % w),
                             static_cast<int>(static_cast<std::size_t>(t) / w)) +
                          "); these pictures have none.",
                      "To make it fit, lay it on a background, for example with ImageMagick: convert " + name +
                          " -background black -alpha remove -alpha off FIXED.png");
    }
    return 0;
}

}  // namespace

// Takes one of three routes: TG2 looks each pixel up in the fixed palette, an indexed PNG that
// uses only entries below 16 keeps its palette, and everything else has its colours collected
// pixel by pixel. A refusal after the first checks leaves the picture partly filled, so it is to
// be used only when the result is 0.
int fitPicture(const PngImage& image, PictureType target, const Placement& place, const std::string& name,
               Picture& picture, Refusal& refusal) {
    if (checkFittable(image, target, place, name, refusal) != 0) return -1;
    const std::size_t w = static_cast<std::size_t>(image.width);
    const std::size_t n = w * static_cast<std::size_t>(image.height);
    picture = Picture{};
    picture.x = place.x;
    picture.y = place.y;
    picture.width = image.width;
    picture.height = image.height;
    picture.pixels.resize(n);
    const PixelColours colour{image};
    // Shared by the two routes with a free palette; i is the first pixel with the colour, and its
    // position goes into the message.
    auto offGrid = [&](const Rgba& c, std::size_t i, const std::string& what) {
        return refuse(refusal,
                      what + " " + hexColour(c, image.maxValue) + " (first at " +
                          at(static_cast<int>(i % w), static_cast<int>(i / w)) +
                          ") is not on the 4-bit grid: red, green and blue must each be a multiple of " +
                          (image.maxValue == 255 ? "17 (00, 11, 22 ... FF)." : "4369 (0000, 1111 ... FFFF)."),
                      reduceHint(name));
    };

    if (target == PictureType::Tg2) {
        // Every colour used must be one of the fixed palette's; the index is its place there.
        for (std::size_t i = 0; i < n; ++i) {
            const Rgba c = colour(i);
            PaletteEntry e{};
            int found = -1;
            if (fourBit(c, image.maxValue, e)) {
                for (int k = 0; k < 16 && found < 0; ++k) {
                    if (sameColour(Tg2Palette[k], e)) found = k;
                }
            }
            if (found < 0) {
                return refuse(refusal,
                              "colour " + hexColour(c, image.maxValue) + " (first at " +
                                  at(static_cast<int>(i % w), static_cast<int>(i / w)) +
                                  ") is not one of the 16 colours of the TG2 palette, which every TG2 picture has.",
                              remapText(name, "tevo-pack palette --tg2") +
                                  " Or choose an ASK variant (--to=pd1), which has a palette of its own.");
            }
            picture.pixels[i] = static_cast<std::uint8_t>(found);
        }
        std::memcpy(picture.palette, Tg2Palette, sizeof picture.palette);
        return 0;
    }

    // An indexed PNG whose pixels use its first 16 entries keeps its palette
    // order; any other PNG gets its colours in the order they first appear.
    bool keepOrder = image.indexed;
    if (keepOrder) {
        // One pixel at 16 or above is enough to give up the order. The PNG may still fit, since
        // the route at the end counts distinct colours, not palette entries.
        for (std::uint8_t i : image.index) {
            if (i >= 16) keepOrder = false;
        }
    }
    if (keepOrder) {
        // Entries from 16 on are dropped; no pixel uses them at this point.
        const std::size_t entries = std::min<std::size_t>(image.palette.size(), 16);
        for (std::size_t k = 0; k < entries; ++k) {
            if (!fourBit(image.palette[k], image.maxValue, picture.palette[k])) {
                // Looks for a pixel with the bad entry to choose the message: an entry in use is
                // reported with its position, and an unused one is still refused because it would
                // be kept in the picture's palette.
                const auto first = std::find(image.index.begin(), image.index.end(), k);
                if (first == image.index.end()) {
                    return refuse(
                        refusal,
                        "palette entry " + std::to_string(k) + ", " + hexColour(image.palette[k], image.maxValue) +
                            " (no pixel uses it, but the palette is kept), is not on the 4-bit grid: red, green and "
                            "blue must each be a multiple of 17 (00, 11, 22 ... FF).",
                        reduceHint(name));
                }
                return offGrid(image.palette[k], static_cast<std::size_t>(first - image.index.begin()), "colour");
            }
        }
        std::copy(image.index.begin(), image.index.end(), picture.pixels.begin());
        // Only NK fixes colour 0, and an entry 0 that is black already needs no move.
        if (target == PictureType::Nk && !isBlack(picture.palette[0])) {
            return blackFirst(picture, entries, name, refusal);
        }
        return 0;
    }

    // NK: black, present or not, is colour 0.
    int colours = 0;
    // Counts entry 0 as taken before the first pixel, so a black pixel finds it and the other
    // colours start at 1.
    if (target == PictureType::Nk) colours = 1;
    for (std::size_t i = 0; i < n; ++i) {
        const Rgba c = colour(i);
        PaletteEntry e{};
        if (!fourBit(c, image.maxValue, e)) return offGrid(c, i, "colour");
        // Searches the colours found so far. Pixels red, blue, red become 0, 1, 0, or 1, 2, 1 for
        // NK.
        int k = 0;
        while (k < colours && !sameColour(picture.palette[k], e)) ++k;
        if (k == colours) {
            // Tested only for a colour not found yet, so a picture with exactly 16 passes and the
            // 17th is the one named.
            if (colours == 16) {
                std::string why = name + " has more than 16 colours (the 17th, " + hexColour(c, image.maxValue) +
                                  ", first at " + at(static_cast<int>(i % w), static_cast<int>(i / w)) + "); ";
                why += target == PictureType::Nk ? "an NK picture has black and at most 15 others."
                                                 : "an ASK picture has at most 16.";
                return refuse(refusal, why, reduceHint(name));
            }
            picture.palette[colours++] = e;
        }
        picture.pixels[i] = static_cast<std::uint8_t>(k);
    }
    return 0;
}

// Keeps pixels on registers that already hold their colour and changes only registers no pixel
// needs. registers must hold 16 entries unless the target is TG2, which does not read it;
// preferred may be null, or else gives one register for each pixel.
int fitPictureLike(const PngImage& image, PictureType target, const Placement& place, const PaletteEntry* registers,
                   const std::uint8_t* preferred, const std::string& name, const std::string& likeCommand,
                   Picture& picture, Refusal& refusal) {
    if (checkFittable(image, target, place, name, refusal) != 0) return -1;
    const std::size_t w = static_cast<std::size_t>(image.width);
    const std::size_t n = w * static_cast<std::size_t>(image.height);
    const bool fixed = target == PictureType::Tg2;
    const bool nk = target == PictureType::Nk;
    picture = Picture{};
    picture.x = place.x;
    picture.y = place.y;
    picture.width = image.width;
    picture.height = image.height;
    picture.pixels.assign(n, 0);
    std::memcpy(picture.palette, fixed ? Tg2Palette : registers, sizeof picture.palette);
    // NK's black replaces whatever the given registers have at 0, before any pixel is matched.
    if (nk) picture.palette[0] = {0, 0, 0};
    const std::string hint = remapText(name, likeCommand);
    const PixelColours colour{image};

    // Pass 1: colours the registers have. New ones wait for pass 2, in the
    // order they first appear.
    bool used[16] = {};
    std::vector<PaletteEntry> fresh;
    std::vector<std::size_t> freshAt;
    // For each pixel the place of its colour in fresh, or -1 if pass 1 settled it.
    std::vector<int> pending(n, -1);
    for (std::size_t i = 0; i < n; ++i) {
        const Rgba c = colour(i);
        PaletteEntry e{};
        if (!fourBit(c, image.maxValue, e)) {
            return refuse(refusal,
                          "colour " + hexColour(c, image.maxValue) + " (first at " +
                              at(static_cast<int>(i % w), static_cast<int>(i / w)) +
                              ") is not on the 4-bit grid of the palette registers (each component a multiple of 17).",
                          hint);
        }
        int k = -1;
        // The order of these three searches matters when several registers hold the same colour:
        // the PNG's own index wins, then the preferred register, then the lowest match. If 2 and 7
        // are equal and the index is 7, the pixel stays at 7.
        if (image.indexed && image.index[i] < 16 && sameColour(picture.palette[image.index[i]], e)) k = image.index[i];
        if (k < 0 && preferred && preferred[i] < 16 && sameColour(picture.palette[preferred[i]], e)) k = preferred[i];
        for (int r = 0; r < 16 && k < 0; ++r) {
            if (sameColour(picture.palette[r], e)) k = r;
        }
        if (k >= 0) {
            picture.pixels[i] = static_cast<std::uint8_t>(k);
            used[k] = true;
            continue;
        }
        // Each new colour is listed once, and freshAt keeps its first pixel at the same place for
        // the messages.
        std::size_t f = 0;
        while (f < fresh.size() && !sameColour(fresh[f], e)) ++f;
        if (f == fresh.size()) {
            fresh.push_back(e);
            freshAt.push_back(i);
        }
        pending[i] = static_cast<int>(f);
    }
    if (fresh.empty()) return 0;
    const std::string first = hexColour(colour(freshAt[0]), image.maxValue) + " (first at " +
                              at(static_cast<int>(freshAt[0] % w), static_cast<int>(freshAt[0] / w)) + ")";
    if (fixed) {
        return refuse(
            refusal,
            "colour " + first + " is not one of the 16 colours of the TG2 palette, which every TG2 picture has.", hint);
    }
    // Pass 2: each new colour takes the lowest register no pixel uses (not
    // NK's colour 0, which is black).
    std::vector<int> freeRegisters;
    // Must wait for the end of pass 1, because until then a later pixel could still claim a
    // register. With 0, 1 and 4 in use, the free ones are 2, 3, 5 and so on.
    for (int r = nk ? 1 : 0; r < 16; ++r) {
        if (!used[r]) freeRegisters.push_back(r);
    }
    // Decided before any register changes, so either all the new colours get a place or none does.
    if (fresh.size() > freeRegisters.size()) {
        return refuse(refusal,
                      name + " has " + std::to_string(fresh.size()) + " colour" + (fresh.size() == 1 ? "" : "s") +
                          " that no palette register holds (the first, " + first + ") and " +
                          std::to_string(freeRegisters.size()) + " register" + (freeRegisters.size() == 1 ? "" : "s") +
                          " that no pixel uses, so it has more than 16 colours" +
                          (nk ? " (an NK picture has black and at most 15 others)." : "."),
                      hint);
    }
    for (std::size_t f = 0; f < fresh.size(); ++f) {
        const int r = freeRegisters[f];
        // Copied before the register is overwritten, so that the note can say which colour is
        // lost.
        const PaletteEntry was = picture.palette[r];
        picture.palette[r] = fresh[f];
        // Exactly enough for the hash sign, six digits and the closing zero.
        char old[8];
        std::snprintf(old, sizeof old, "#%02X%02X%02X", expandComponent(was.red), expandComponent(was.green),
                      expandComponent(was.blue));
        if (!picture.note.empty()) picture.note += "\n";
        picture.note += "new colour " + hexColour(colour(freshAt[f]), image.maxValue) + " (first at " +
                        at(static_cast<int>(freshAt[f] % w), static_cast<int>(freshAt[f] / w)) +
                        ") takes palette register " + std::to_string(r) + ", which no pixel used (it held " + old +
                        ").";
    }
    // Turns the remembered places into registers: with 2, 3 and 5 free, a pixel with pending 1
    // gets register 3.
    for (std::size_t i = 0; i < n; ++i) {
        if (pending[i] >= 0)
            picture.pixels[i] = static_cast<std::uint8_t>(freeRegisters[static_cast<std::size_t>(pending[i])]);
    }
    return 0;
}

std::string remapHint(const std::string& name, const std::string& command) { return remapText(name, command); }

const char* targetName(PictureType t) {
    switch (t) {
        case PictureType::Nk:
            return "NK";
        case PictureType::Pd1:
            return "-PD1-";
        case PictureType::Pd2:
            return "-PD2-";
        case PictureType::Pd3:
            return "-PD3-";
        case PictureType::Tg2:
            return "TG2";
    }
    // Reached only by a value that is none of the enumerators above.
    return "";
}

// Spreads the colour indices over four one-bit planes laid out as a whole screen, then hands them
// to the target's encoder. Width, height and position must have passed checkSize, because nothing
// here checks that the writes stay inside the planes.
int encodePicture(const Picture& picture, PictureType target, Bytes& out, const std::uint8_t* before) {
    // Only the picture's bytes of the planes: the encoders read nothing else.
    Bytes screen(kPlanesBytes, 0);
    for (int y = 0; y < picture.height; ++y) {
        const std::uint8_t* row =
            &picture.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width)];
        const std::size_t line = static_cast<std::size_t>(picture.y + y) * kLineBytes;
        for (int x = 0; x < picture.width; ++x) {
            const std::size_t at = line + static_cast<std::size_t>((picture.x + x) / 8);
            // The leftmost of 8 pixels is the high bit. With picture.x 16 and x 10, the pixel is
            // in byte 3 of the line with mask 0x20. Leaving picture.x out of the remainder is
            // right only because it is a multiple of 8.
            const auto bit = static_cast<std::uint8_t>(0x80 >> (x % 8));
            // Plane p takes bit p of the index: colour 5, binary 0101, sets the pixel in planes 0
            // and 2.
            for (std::size_t p = 0; p < 4; ++p) {
                if (row[x] >> p & 1) screen[p * kPlaneBytes + at] |= bit;
            }
        }
    }
    switch (target) {
        case PictureType::Tg2:
            return encodeTg2(screen.data(), out);
        case PictureType::Nk:
            // No position is passed; checkSize has already refused an NK picture placed anywhere
            // but 0,0.
            return encodeAskNk(screen.data(), picture.palette, picture.width, picture.height, out);
        default: {
            PdOptions options;
            // Used only by the PD variants; for TG2 and NK the argument has no effect.
            options.before = before;
            options.variant = target == PictureType::Pd1 ? '1' : target == PictureType::Pd2 ? '2' : '3';
            // Horizontal values are in 8-pixel columns and vertical ones in lines: x 16 and width
            // 320 become 2 and 40.
            const Rectangle rect{picture.x / 8, picture.y, picture.width / 8, picture.height};
            return encodeAskPd(screen.data(), picture.palette, rect, options, out);
        }
    }
}

}  // namespace pack

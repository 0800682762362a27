/*
 * Builds test pictures as PNGs, sends them through tevo-pack and tevo in a sandbox, and reads back
 * what was drawn. roundTrip writes an Image with pngBytes and hands over to roundTripFile, which
 * encodes the file, prepares the machine, lets tevo draw and loads the resulting PNG through
 * readPngFile. A step that fails ends the trip early, and the result then holds what was reached
 * so far. Separately, withIdentityChunk rewrites one text chunk of a finished PNG at the byte
 * level.
 */
#include "pack/pack_support.h"

#include <algorithm>
#include <filesystem>

#include <png.h>
#include <zlib.h>

#include "decode/tg2.h"
#include "samples/sample_support.h"

namespace packtest {

// Black comes first, then colours whose components are multiples of 17. `count` may be at most 16,
// as 16 * 17 no longer fits a byte. With seed 3, entry 1 is 17, 85, 153: green is 21 % 16 = 5 and
// blue 15 - 6 = 9, each times 17.
std::vector<Rgb> gridPalette(int count, int seed) {
    std::vector<Rgb> palette{{0, 0, 0}};
    for (int i = 1; i < count; ++i) {
        // Distinct because the red component alone differs (i * 17 / 15 steps apart).
        palette.push_back({static_cast<std::uint8_t>(i * 17), static_cast<std::uint8_t>((i * seed * 7 % 16) * 17),
                           static_cast<std::uint8_t>((15 - (i * 3 + seed) % 16) * 17)});
    }
    return palette;
}

std::vector<Rgb> tg2Palette() {
    std::vector<Rgb> palette;
    // Takes the colours from the decoder's own table and widens each 4-bit component to 8 bits, so
    // that 15 becomes 255.
    for (const PaletteEntry& e : Tg2Palette) {
        palette.push_back({static_cast<std::uint8_t>(e.red * 17), static_cast<std::uint8_t>(e.green * 17),
                           static_cast<std::uint8_t>(e.blue * 17)});
    }
    return palette;
}

namespace {

// Needs four bytes from `at` on. The cast keeps a byte above 0x7F from being sign-extended and
// spoiling the higher bits; 00 00 01 2C gives 300.
std::uint32_t bigEndian32(const std::string& bytes, std::size_t at) {
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < 4; ++i) n = n << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    return n;
}

std::string chunkOf(const std::string& type, const std::string& data) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(data.size() >> shift & 0xFF);
    out += type + data;
    // A PNG chunk's CRC covers the type and the data but not the length, hence the 4 bytes skipped
    // here.
    const auto* typed = reinterpret_cast<const Bytef*>(out.data() + 4);
    const uLong crc = crc32(0, typed, static_cast<uInt>(out.size() - 4));
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(crc >> shift & 0xFF);
    return out;
}

std::string deflated(const std::string& text) {
    // compressBound gives the largest size the result can have. compress then sets `size` to the
    // bytes really used, and the string is cut to that.
    std::string out(compressBound(text.size()), '\0');
    uLongf size = out.size();
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()), text.size());
    out.resize(size);
    return out;
}

}  // namespace

// Puts a chunk of the given kind in place of each tEXt chunk with the identity keyword and copies
// every other chunk unchanged, CRC included. A kind not listed below drops the chunk.
std::string withIdentityChunk(const std::string& png, const std::string& kind, const std::string& text) {
    // The zero byte ends the keyword in the file, so including it keeps a longer keyword with the
    // same beginning from matching.
    const std::string key = std::string("tevo:identity") + '\0';
    std::string out = png.substr(0, 8);
    // A chunk takes at least 12 bytes: length, type and CRC of 4 each. The first one follows the
    // 8-byte signature.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = bigEndian32(png, at);
        const std::string type = png.substr(at + 4, 4), data = png.substr(at + 8, length);
        at += 12 + length;
        if (type != "tEXt" || data.rfind(key, 0) != 0) {
            out += png.substr(at - 12 - length, 12 + length);
            continue;
        }
        if (kind == "tEXt") out += chunkOf("tEXt", key + text);
        if (kind == "zTXt") out += chunkOf("zTXt", key + '\0' + deflated(text));
        // Flag, method, a language tag and a translated keyword, as an editor may give them.
        if (kind == "iTXt")
            out += chunkOf("iTXt", key + std::string("\0\0", 2) + "en" + '\0' + "Kennung" + '\0' + text);
        // Flag 1 for compressed, method 0, then an empty language tag and an empty translated
        // keyword. The explicit length 4 is needed because the text itself contains zero bytes.
        if (kind == "iTXt compressed") out += chunkOf("iTXt", key + std::string("\1\0\0\0", 4) + deflated(text));
    }
    return out;
}

// Uses palette and indices if the image is indexed, otherwise the pixels; the other set is
// ignored. Returns an empty string if libpng fails.
std::string pngBytes(const Image& image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    std::vector<std::uint8_t> buffer;
    std::vector<std::uint8_t> colourMap;
    if (image.indexed) {
        png.format = PNG_FORMAT_RGB_COLORMAP;
        png.colormap_entries = static_cast<png_uint_32>(image.palette.size());
        for (const Rgb& c : image.palette) colourMap.insert(colourMap.end(), {c.r, c.g, c.b});
        buffer = image.indices;
    } else {
        png.format = PNG_FORMAT_RGB;
        for (const Rgb& c : image.pixels) buffer.insert(buffer.end(), {c.r, c.g, c.b});
    }
    png_alloc_size_t size = 0;
    const void* map = colourMap.empty() ? nullptr : colourMap.data();
    // The first call only measures, the second writes into a buffer of that size. A row stride of
    // 0 tells libpng that the rows are packed without gaps.
    if (!png_image_write_get_memory_size(png, size, 0, buffer.data(), 0, map)) return "";
    std::string bytes(size, '\0');
    if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, buffer.data(), 0, map)) return "";
    bytes.resize(size);
    return bytes;
}

namespace {

std::uint32_t be32(const std::string& s, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + 2])) << 8 | static_cast<std::uint8_t>(s[at + 3]);
}

}  // namespace

// `ok` becomes true only at the very end. After a failure the returned image may already hold a
// palette but has no pixels.
Image readPngFile(const std::string& path, bool* ok) {
    *ok = false;
    Image image;
    const std::string bytes = e2e::readHostFile(path);
    // The PLTE chunk as stored: libpng's simplified reader may reorder a colour map.
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        const std::uint32_t length = be32(bytes, at);
        const std::string type = bytes.substr(at + 4, 4);
        if (type == "PLTE") {
            image.indexed = true;
            for (std::size_t i = 0; i + 2 < length; i += 3) {
                const std::size_t p = at + 8 + i;
                image.palette.push_back({static_cast<std::uint8_t>(bytes[p]), static_cast<std::uint8_t>(bytes[p + 1]),
                                         static_cast<std::uint8_t>(bytes[p + 2])});
            }
        }
        at += 12 + length;
    }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) return image;
    png.format = PNG_FORMAT_RGB;
    // PNG_IMAGE_SIZE depends on the format, so the format must be set before this.
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr)) return image;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
        const Rgb c{rgb[i], rgb[i + 1], rgb[i + 2]};
        image.pixels.push_back(c);
        // The first entry of that colour: the same pixel, the palette kept as stored.
        if (image.indexed) {
            // If two entries share a colour, the lower number is given, whichever the file used.
            image.indices.push_back(static_cast<std::uint8_t>(std::find(image.palette.begin(), image.palette.end(), c) -
                                                              image.palette.begin()));
        }
    }
    *ok = true;
    return image;
}

// Returns an empty path for no PNG, for several, and for a directory that cannot be opened, where
// the error code leaves the loop with nothing to visit.
std::string singlePng(const std::string& dir) {
    std::error_code ec;
    std::string found;
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        if (entry.path().extension() == ".png") {
            found = entry.path().string();
            ++count;
        }
    }
    return count == 1 ? found : "";
}

RoundTrip roundTrip(const e2e::Sandbox& box, const Image& image, const std::vector<std::string>& extra,
                    const std::string& out) {
    box.writeFile("IN.png", pngBytes(image));
    return roundTripFile(box, "IN.png", extra, out);
}

RoundTrip roundTripFile(const e2e::Sandbox& box, const std::string& in, const std::vector<std::string>& extra,
                        const std::string& out) {
    RoundTrip result;
    std::vector<std::string> args{"encode"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {in, out});
    result.pack = box.run("tevo-pack", args);
    if (result.pack.exitCode != 0) return result;
    // Must come before tevo runs: the pattern is what the screen holds when the picture is drawn
    // over it.
    box.writeFile("machine.vm", samples::machineWithPlanes(samples::patternPlanes()));
    // Removes PNGs of an earlier trip in the same sandbox, as singlePng accepts exactly one.
    std::filesystem::remove_all(box.path("png"));
    result.tevo = box.tevo({"--monitor=off", "--png=png", out});
    const std::string png = singlePng(box.path("png"));
    if (result.tevo.exitCode != 0 || png.empty()) return result;
    result.back = readPngFile(png, &result.drawn);
    return result;
}

}  // namespace packtest

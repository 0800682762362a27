// Helpers of the sample suites: PNG files read back, the machine file
// pre-filled, pictures compared with what the encoders were given.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <png.h>

#include "decode/tg2.h"
#include "pack/encoder.h"
#include "samplegen/sample_pictures.h"
#include "machine/machine.h"
#include "support/e2e.h"

namespace samples {

struct PngPicture {
    bool ok = false;
    int width = 0, height = 0;
    int bitDepth = 0, colourType = 0;  // from the IHDR chunk
    int paletteEntries = 0;
    std::vector<std::uint8_t> rgb;  // 3 bytes a pixel
};

inline PngPicture readPng(const std::string& path) {
    PngPicture result;
    const std::string bytes = e2e::readHostFile(path);
    if (bytes.size() < 33) return result;
    result.bitDepth = static_cast<std::uint8_t>(bytes[24]);
    result.colourType = static_cast<std::uint8_t>(bytes[25]);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return result;
    result.paletteEntries = static_cast<int>(image.colormap_entries);
    image.format = PNG_FORMAT_RGB;
    result.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, result.rgb.data(), 0, nullptr)) return result;
    result.width = static_cast<int>(image.width);
    result.height = static_cast<int>(image.height);
    result.ok = true;
    return result;
}

// The text of the tEXt chunk under key, or "" (walked chunk by chunk, so a
// damaged file gives "" rather than a read past its end).
inline std::string pngText(const std::string& path, const std::string& key) {
    const std::string bytes = e2e::readHostFile(path);
    std::size_t at = 8;
    while (at + 12 <= bytes.size()) {
        std::size_t length = 0;
        for (int i = 0; i < 4; ++i) length = length << 8 | static_cast<std::uint8_t>(bytes[at + i]);
        if (length > bytes.size() - at - 12) break;
        const std::string data = bytes.substr(at + 8, length);
        if (bytes.compare(at + 4, 4, "tEXt") == 0 && data.size() > key.size() &&
            data.compare(0, key.size(), key) == 0 && data[key.size()] == '\0')
            return data.substr(key.size() + 1);
        at += length + 12;
    }
    return "";
}

inline int pixelColour(const std::uint8_t* planes, int x, int y) {
    const std::size_t at = static_cast<std::size_t>(y) * 80 + static_cast<std::size_t>(x / 8);
    const int bit = 7 - x % 8;
    int colour = 0;
    for (int p = 0; p < 4; ++p) colour |= ((planes[static_cast<std::size_t>(p) * kPlaneBytes + at] >> bit) & 1) << p;
    return colour;
}

inline const PaletteEntry* paletteOf(const samplegen::SamplePicture& picture) {
    return picture.kind == samplegen::PictureKind::Tg2 ? Tg2Palette : picture.palette;
}

// The machine file with these planes and everything else as in a fresh machine.
inline std::string machineWithPlanes(const std::string& planes) {
    std::string file(kMachineFileBytes, '\0');
    file.replace(0, planes.size(), planes);
    MachineState state{};
    std::memcpy(state.magic, kMachineMagic, sizeof state.magic);
    state.version = kMachineVersion;
    state.fileBytes = kMachineFileBytes;
    std::memcpy(file.data() + kMachineStateOffset, &state, sizeof state);
    return file;
}

// A pattern no encoder output is likely to leave by chance.
inline std::string patternPlanes() {
    std::string planes(4 * kPlaneBytes, '\0');
    for (std::size_t i = 0; i < planes.size(); ++i) planes[i] = static_cast<char>((i * 37 + i / 80 * 11) & 0xFF);
    return planes;
}

// Counts of differing bytes inside and outside the picture's rectangle
// between the machine's planes and the drawn screen (inside) or the planes
// the machine held before (outside).
struct PlaneDiff {
    long inside = 0;
    long outside = 0;
};

inline PlaneDiff comparePlanes(const e2e::Sandbox& box, const samplegen::SamplePicture& picture,
                               const std::string& before) {
    PlaneDiff diff;
    const pack::Rectangle& r = picture.rect;
    for (int p = 0; p < 4; ++p) {
        const std::string plane = box.plane(p);
        if (plane.size() != kPlaneBytes) return {-1, -1};
        for (int row = 0; row < 400; ++row) {
            for (int column = 0; column < 80; ++column) {
                const std::size_t at = static_cast<std::size_t>(row * 80 + column);
                const std::size_t index = static_cast<std::size_t>(p) * kPlaneBytes + at;
                const bool in = column >= r.originColumn && column < r.originColumn + r.widthBytes &&
                                row >= r.originRow && row < r.originRow + r.height;
                const auto got = static_cast<std::uint8_t>(plane[at]);
                if (in && got != picture.planes[index]) ++diff.inside;
                if (!in && got != static_cast<std::uint8_t>(before[index])) ++diff.outside;
            }
        }
    }
    return diff;
}

// Pixels of the PNG that differ from the picture's rectangle through its palette.
inline long comparePng(const PngPicture& png, const samplegen::SamplePicture& picture) {
    const pack::Rectangle& r = picture.rect;
    if (!png.ok || png.width != r.widthBytes * 8 || png.height != r.height) return -1;
    const PaletteEntry* palette = paletteOf(picture);
    long differing = 0;
    for (int y = 0; y < png.height; ++y) {
        for (int x = 0; x < png.width; ++x) {
            const PaletteEntry& e =
                palette[pixelColour(picture.planes.data(), r.originColumn * 8 + x, r.originRow + y)];
            const std::uint8_t* got = &png.rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(png.width) +
                                                static_cast<std::size_t>(x)) *
                                               3];
            if (got[0] != e.red * 17 || got[1] != e.green * 17 || got[2] != e.blue * 17) ++differing;
        }
    }
    return differing;
}

inline std::string asString(const pack::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace samples

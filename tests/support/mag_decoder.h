// A strict MAG ("MAKI02") decoder for the tests: reads back what the writer
// made and refuses what a careful writer never produces (copy sources
// outside the picture, blocks outside the file). Never reads out of bounds,
// whatever the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

struct MagPicture {
    std::string machineName;       // 4 bytes after the signature
    std::string userField;         // the 20 bytes from offset 12 (fewer when the text is shorter)
    std::string comment;           // from offset 32 up to the 1Ah
    std::size_t headerOffset = 0;  // file offset of the header
    std::uint8_t machineCode = 0;
    std::uint8_t machineFlags = 0;
    std::uint8_t screenMode = 0;
    int left = 0, top = 0, right = 0, bottom = 0;  // as stored
    std::uint32_t flagAOffset = 0, flagBOffset = 0, flagBSize = 0, pixelsOffset = 0, pixelsSize = 0;
    std::uint32_t flagBUsed = 0, pixelsUsed = 0;  // bytes the decoding read of flag B and the pixel data
    std::uint8_t paletteBytes[48] = {};           // green, red, blue per entry, as stored
    int width = 0;                                // of the stored lines (widened to 8-pixel columns)
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width x height pixel values, line after line

    // Level 0..15 of colour k, component 0 red, 1 green, 2 blue (byte >> 4).
    int level(int k, int component) const;
    int pixel(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// 0, or -1 with the reason in error.
int decodeMag(const std::uint8_t* data, std::size_t size, MagPicture& picture, std::string& error);
int decodeMag(const std::vector<std::uint8_t>& data, MagPicture& picture, std::string& error);

}  // namespace testkit

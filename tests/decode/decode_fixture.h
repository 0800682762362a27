// Shared set-up of the decoder suites: a fresh in-memory machine, the
// process-wide records reset, and bodies given as readable hex text.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "decode/ask.h"
#include "decode/source.h"
#include "display/plane_writer.h"
#include "driver/options.h"
#include "machine/machine.h"

namespace decodetest {

// "80 18 01" -> {0x80, 0x18, 0x01}
inline std::vector<std::uint8_t> hexBytes(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return bytes;
}

inline std::uint8_t& planeByte(int plane, int row, int column) {
    return machinePlanes()[static_cast<std::size_t>(plane) * kPlaneBytes + static_cast<std::size_t>(row * 80 + column)];
}

// Bytes going down one byte column of one plane from a raster line.
struct ColumnBytes {
    int plane;
    int row;
    int column;
    std::string bytes;  // hex
};

inline void putColumnBytes(std::vector<std::uint8_t>& planes, const ColumnBytes& put) {
    int row = put.row;
    for (std::uint8_t value : hexBytes(put.bytes)) {
        planes[static_cast<std::size_t>(put.plane) * kPlaneBytes + static_cast<std::size_t>(row * 80 + put.column)] = value;
        ++row;
    }
}

inline std::vector<std::uint8_t> machinePlaneBytes() {
    return std::vector<std::uint8_t>(machinePlanes(), machinePlanes() + kPlaneCount * kPlaneBytes);
}

// The first plane byte that differs, as "p1 r3 c5: 12 != 34", or "".
inline std::string firstPlaneDifference(const std::vector<std::uint8_t>& actual, const std::vector<std::uint8_t>& expected) {
    for (std::size_t i = 0; i < actual.size(); ++i) {
        if (actual[i] != expected[i]) {
            const std::size_t offset = i % kPlaneBytes;
            char text[80];
            std::snprintf(text, sizeof text, "p%zu r%zu c%zu: %02X != %02X", i / kPlaneBytes, offset / 80, offset % 80,
                          actual[i], expected[i]);
            return text;
        }
    }
    return "";
}

class DecodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        useMemoryMachine();
        imageState = ImageState{};
        planeCursor = PlaneCursor{};
        options = Options{};
        askType = 0;
    }
    void TearDown() override { releaseSource(); }

    static void setRectangle(int widthBytes, int height, int originColumn, int originRow) {
        imageState.widthBytes = static_cast<std::int16_t>(widthBytes);
        imageState.height = static_cast<std::int16_t>(height);
        imageState.originColumn = static_cast<std::int16_t>(originColumn);
        imageState.originRow = static_cast<std::int16_t>(originRow);
    }

    static void fillPlanes(std::uint8_t value) { std::fill(machinePlanes(), machinePlanes() + kPlaneCount * kPlaneBytes, value); }

    // Loads body as the source, starts the cursor and runs decode on it.
    static void decodeBytes(const std::vector<std::uint8_t>& body, void (*decode)()) {
        ASSERT_EQ(loadSourceBytes(body.data(), static_cast<std::int32_t>(body.size())), 0);
        startPlaneCursor();
        decode();
        releaseSource();
    }
};

}  // namespace decodetest

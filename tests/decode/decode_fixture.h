// Shared set-up of the decoder suites: a fresh in-memory machine, the
// process-wide records reset, and bodies given as readable hex text.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "decode/ask.h"
#include "decode/source.h"
#include "video/plane_writer.h"
#include "driver/option_pass.h"
#include "machine/machine.h"
#include "state/run.h"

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
        planes[static_cast<std::size_t>(put.plane) * kPlaneBytes + static_cast<std::size_t>(row * 80 + put.column)] =
            value;
        ++row;
    }
}

inline std::vector<std::uint8_t> machinePlaneBytes() {
    return std::vector<std::uint8_t>(machinePlanes(), machinePlanes() + kPlaneCount * kPlaneBytes);
}

// The first plane byte that differs, as "p1 r3 c5: 12 != 34", or "".
inline std::string firstPlaneDifference(const std::vector<std::uint8_t>& actual,
                                        const std::vector<std::uint8_t>& expected) {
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
        resetPictureState();
        resetOptions();
        resetRun();
    }
    void TearDown() override { releaseSource(); }

    static void setRectangle(int widthBytes, int height, int originColumn, int originRow) {
        imageState.widthBytes = static_cast<std::int16_t>(widthBytes);
        imageState.height = static_cast<std::int16_t>(height);
        imageState.originColumn = static_cast<std::int16_t>(originColumn);
        imageState.originRow = static_cast<std::int16_t>(originRow);
    }

    static void fillPlanes(std::uint8_t value) {
        std::fill(machinePlanes(), machinePlanes() + kPlaneCount * kPlaneBytes, value);
    }

    // Loads body as the source, starts the cursor and runs decode on it.
    static void decodeBytes(const std::vector<std::uint8_t>& body, void (*decode)()) {
        ASSERT_EQ(loadSourceBytes(body.data(), static_cast<std::int32_t>(body.size())), 0);
        startPlaneCursor();
        decode();
        releaseSource();
    }
};

}  // namespace decodetest

#include <filesystem>
#include <fstream>
#include <optional>

#include "driver/driver.h"
#include "host/dos_files.h"
#include "machine/console.h"

namespace decodetest {

// A fresh directory made the current one for the test's life, so that
// pictures open and palette files land by bare names.
class CurrentDirectory {
public:
    CurrentDirectory() : previous_(std::filesystem::current_path()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "tevo-decode-XXXXXX").string();
        dir_ = mkdtemp(pattern.data());
        std::filesystem::current_path(dir_);
    }
    ~CurrentDirectory() {
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(dir_);
    }
    CurrentDirectory(const CurrentDirectory&) = delete;
    CurrentDirectory& operator=(const CurrentDirectory&) = delete;

    static void writeFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        std::ofstream(name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    static std::vector<std::uint8_t> readFile(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::filesystem::path previous_;
    std::string dir_;
};

// What the console puts out for text (it converts Shift-JIS for the host),
// and what a piece of code put out, captured the same way.
template <typename Run>
std::string capturedOutput(Run&& run) {
    consoleFlush();
    ::testing::internal::CaptureStdout();
    run();
    consoleFlush();
    return ::testing::internal::GetCapturedStdout();
}

inline std::string consoleText(const char* text) {
    return capturedOutput([&] { consoleWrite(text); });
}

// Opens name and hands it to load(file, length) with its length or the
// length given.
template <typename Load>
int loadWith(const std::string& name, Load&& load, std::optional<std::int32_t> length = std::nullopt) {
    DosFile* file = dosOpenRead(name);
    EXPECT_NE(file, nullptr);
    if (file == nullptr) return -2;
    const int status = load(file, length ? *length : dosFileLength(file));
    dosClose(file);
    return status;
}

// The same through tevo's loadPicture as kind.
inline int loadFile(const std::string& name, PictureKind kind, std::optional<std::int32_t> length = std::nullopt) {
    return loadWith(
        name, [kind](DosFile* file, std::int32_t n) { return loadPicture(file, n, kind); }, length);
}

}  // namespace decodetest

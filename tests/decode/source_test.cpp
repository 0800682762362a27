#include "decode_fixture.h"

#include <climits>

#include "messages.h"

namespace decodetest {
namespace {

std::vector<std::uint8_t> countingBytes(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return bytes;
}

int loadSourceOnly(DosFile* file, std::int32_t length) { return loadSource(file, length); }

class Source : public DecodeTest {};

// Whole pieces of 16,384 bytes and a shorter last one, read as one sequence
// however long; every fetch behind the data yields 0.
TEST_F(Source, LoadsFileInPiecesAsOneSequence) {
    CurrentDirectory dir;
    for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{16384}, std::size_t{16385},
                               std::size_t{32768}, std::size_t{70001}}) {
        SCOPED_TRACE(length);
        const std::vector<std::uint8_t> bytes = countingBytes(length);
        CurrentDirectory::writeFile("PIC.BIN", bytes);
        DosFile* file = dosOpenRead("PIC.BIN");
        ASSERT_NE(file, nullptr);
        std::string out = capturedOutput([&] { ASSERT_EQ(loadSource(file, static_cast<std::int32_t>(length)), 0); });
        dosClose(file);
        EXPECT_EQ(out, "");
        ASSERT_EQ(sourceLength(), length);
        EXPECT_EQ(imageState.remaining, static_cast<std::int32_t>(length));
        EXPECT_EQ(imageState.readPosition, 0u);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), sourceBlock()));
        std::vector<std::uint8_t> fetched;
        for (std::size_t i = 0; i < length + 20; ++i) fetched.push_back(fetchByte());
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), fetched.begin()));
        EXPECT_TRUE(std::all_of(fetched.begin() + static_cast<std::ptrdiff_t>(length), fetched.end(),
                                [](std::uint8_t b) { return b == 0; }));
        EXPECT_EQ(imageState.remaining, -20);
        releaseSource();
        EXPECT_EQ(sourceBlock(), nullptr);
    }
}

// A stream that ends early fails in the piece that holds the end: the read
// message once, no block, and the stream stays open.
TEST_F(Source, ShortStreamGivesReadError) {
    CurrentDirectory dir;
    CurrentDirectory::writeFile("PIC.BIN", countingBytes(20000));
    DosFile* file = dosOpenRead("PIC.BIN");
    ASSERT_NE(file, nullptr);
    const std::string out = capturedOutput([&] { EXPECT_EQ(loadSource(file, 20001), -1); });
    EXPECT_EQ(out, consoleText(kReadError));
    EXPECT_EQ(sourceBlock(), nullptr);
    EXPECT_EQ(dosSeek(file, 0), 0);
    dosClose(file);
}

// Lengths from -14 to 0 give a small block, read nothing and leave
// remaining <= 0; from -15 down, and past 2 GiB, the block is refused with
// the allocation message and its extra line feed.
TEST_F(Source, NonPositiveAndHugeLengths) {
    for (std::int32_t length : {0, -1, -14}) {
        EXPECT_EQ(capturedOutput([&] { EXPECT_EQ(loadSourceBytes(nullptr, length), 0); }), "");
        EXPECT_NE(sourceBlock(), nullptr);
        EXPECT_EQ(sourceLength(), 0u);
        EXPECT_EQ(imageState.remaining, length);
        EXPECT_EQ(fetchByte(), 0);
        releaseSource();
    }
    const std::string refused = consoleText(kAllocationFailed) + consoleText("\n");
    for (std::int32_t length : {-15, -16, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(length);
        imageState.remaining = 77;
        EXPECT_EQ(capturedOutput([&] { EXPECT_EQ(loadSourceBytes(nullptr, length), -1); }), refused);
        EXPECT_EQ(sourceBlock(), nullptr);
        EXPECT_EQ(imageState.remaining, 77);
    }
    CurrentDirectory dir;
    CurrentDirectory::writeFile("PIC.BIN", {});
    EXPECT_EQ(capturedOutput([&] { EXPECT_EQ(loadWith("PIC.BIN", loadSourceOnly, -15), -1); }), refused);
}

TEST_F(Source, SkipAndHeaderReads) {
    const std::vector<std::uint8_t> bytes = hexBytes("01 02 03 04 05");
    ASSERT_EQ(loadSourceBytes(bytes.data(), 5), 0);
    EXPECT_EQ(sourceByteAt(4), 0x05);
    EXPECT_EQ(sourceByteAt(5), 0x00);
    EXPECT_EQ(sourceByteAt(1u << 30), 0x00);
    skipBytes(3);
    EXPECT_EQ(imageState.remaining, 2);
    EXPECT_EQ(fetchByte(), 0x04);
    skipBytes(40);
    EXPECT_EQ(imageState.remaining, -39);
    EXPECT_EQ(fetchByte(), 0x00);
}

}  // namespace
}  // namespace decodetest

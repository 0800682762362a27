// Every sample cut short at many lengths decodes without reading or writing
// outside what it may (run it under the sanitizers), and leaves the machine
// behind the planes as it was.
#include "decode_fixture.h"

#include "decode/tg2.h"

namespace decodetest {
namespace {

std::vector<std::uint8_t> sampleBytes(const std::string& name) {
    // A file that cannot be opened gives an empty vector, which the test takes as a missing
    // sample.
    std::ifstream in(std::string(TEVO_SOURCE_DIR) + "/samples/" + name, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void decodeCut(const std::vector<std::uint8_t>& bytes, std::size_t length, bool tg2) {
    ASSERT_EQ(loadSourceBytes(bytes.data(), static_cast<std::int32_t>(length)), 0);
    // No header is parsed on this path, so the rectangle is set by hand before the cursor starts
    // from it. An ASK picture gets its own from parseAskHeader; if that refuses the cut header,
    // nothing is decoded and only the block is released.
    if (tg2) {
        imageState.widthBytes = 40;
        imageState.height = 400;
        imageState.originColumn = 0;
        imageState.originRow = 0;
        startPlaneCursor();
        decodeTg2Body();
    } else if (parseAskHeader() == 0) {
        startPlaneCursor();
        if (askType == PictureType::Nk) {
            decodeNkBody();
        } else {
            decodePdBody();
        }
    }
    releaseSource();
}

class Truncation : public DecodeTest {};

TEST_F(Truncation, SamplesCutShort) {
    for (const char* name : {"GRADIENT.ASK", "LINES.ASK", "TESTCARD.ASK", "PORTRAIT.TG2"}) {
        SCOPED_TRACE(name);
        const std::vector<std::uint8_t> bytes = sampleBytes(name);
        if (bytes.empty()) GTEST_SKIP() << "no sample " << name;
        const bool tg2 = std::string(name).ends_with(".TG2");
        const std::vector<std::uint8_t> behind(machineBytes() + kPaletteRegistersOffset,
                                               machineBytes() + kMachineFileBytes);
        // Every length up to 64 is tried, which covers cuts at each byte of a 48-byte PD or
        // 40-byte NK header; after that come 125, 186 and so on.
        for (std::size_t length = 0; length <= bytes.size(); length += length < 64 ? 1 : 61) {
            decodeCut(bytes, length, tg2);
        }
        // The steps of 61 can jump over the full length, so the whole sample is decoded once more
        // here.
        decodeCut(bytes, bytes.size(), tg2);
        EXPECT_TRUE(std::equal(behind.begin(), behind.end(), machineBytes() + kPaletteRegistersOffset));
    }
}

}  // namespace
}  // namespace decodetest

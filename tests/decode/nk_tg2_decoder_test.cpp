#include "decode_fixture.h"

#include <algorithm>

#include "decode/tg2.h"

namespace decodetest {
namespace {

// NK cases: 2 byte columns wide, 3 lines high unless said otherwise; the
// screen holds EEh beforehand so that every put shows.
struct NkCase {
    const char* name;
    std::string body;
    std::vector<ColumnBytes> after;
    std::size_t bytesRead;
    int widthBytes = 2;
    int height = 3;
};

const NkCase kNkCases[] = {
    {"Pair", "11 22", {{0, 0, 0, "11 22"}}, 2},
    {"ShortRepeat", "33 33 01 77 88", {{0, 0, 0, "33 33 77"}, {0, 0, 1, "88"}}, 5},
    {"RepeatFillsPlane", "33 33 03 44", {{0, 0, 0, "33 44 33"}, {0, 0, 1, "44 33 44"}}, 4},
    {"RepeatThenPair", "33 33 02 44 55 66", {{0, 0, 0, "33 44 33"}, {0, 0, 1, "44 55 66"}}, 6},
    {"LongCount", "33 33 00 44 00 04", {{0, 0, 0, "33 44 33"}, {0, 0, 1, "44 33 44"}, {1, 0, 0, "33 44"}}, 6},
    {"LongCountZero", "33 33 00 44 00 00 12 34", {{0, 0, 0, "12 34"}}, 8},
    {"EightPixelsWide",
     "01 02 03 04 05 06 07 08 09 0A",
     {{0, 0, 0, "01 02"}, {1, 0, 0, "03 04"}, {2, 0, 0, "05 06"}, {3, 0, 0, "07 08"}},
     8,
     1,
     2},
    {"TwelvePixelsWide",
     "01 02 03 04 05 06",
     {{0, 0, 0, "01"}, {1, 0, 0, "02"}, {2, 0, 0, "03"}, {3, 0, 0, "04"}},
     4,
     1,
     1},
    // A long count of 8000h and more puts that many pairs; the writer stops
    // after plane 3 (24 bytes here).
    {"LongCountBeyond32767",
     "33 33 00 44 80 00 55 66",
     {{0, 0, 0, "33 44 33"},
      {0, 0, 1, "44 33 44"},
      {1, 0, 0, "33 44 33"},
      {1, 0, 1, "44 33 44"},
      {2, 0, 0, "33 44 33"},
      {2, 0, 1, "44 33 44"},
      {3, 0, 0, "33 44 33"},
      {3, 0, 1, "44 33 44"}},
     6},
    // The last pair's second byte falls behind plane 3 and is dropped.
    {"PairCrossesEnd",
     "01 02 03 04 05 06 07 08",
     {{0, 0, 0, "01"}, {1, 0, 0, "02"}, {2, 0, 0, "03"}, {3, 0, 0, "04"}},
     4,
     1,
     1},
    // Width under 8 pixels: widthBytes 0, one column a plane.
    {"WidthZero",
     "01 02 03 04 05 06 07 08 09 0A",
     {{0, 0, 0, "01 02"}, {1, 0, 0, "03 04"}, {2, 0, 0, "05 06"}, {3, 0, 0, "07 08"}},
     8,
     0,
     2},
    {"CutOffToken", "33 33 00", {}, 6},
};

class NkDecoder : public DecodeTest, public ::testing::WithParamInterface<NkCase> {};

TEST_P(NkDecoder, PutsExpectedPlaneBytes) {
    const NkCase& c = GetParam();
    fillPlanes(0xEE);
    std::vector<std::uint8_t> expected = machinePlaneBytes();
    for (const ColumnBytes& put : c.after) putColumnBytes(expected, put);
    setRectangle(c.widthBytes, c.height, 0, 0);
    decodeBytes(hexBytes(c.body), decodeNkBody);
    EXPECT_EQ(firstPlaneDifference(machinePlaneBytes(), expected), "");
    EXPECT_EQ(imageState.readPosition, c.bytesRead);
}

INSTANTIATE_TEST_SUITE_P(Bodies, NkDecoder, ::testing::ValuesIn(kNkCases),
                         [](const auto& info) { return std::string(info.param.name); });

// TG2: the fixed 40 x 400 rectangle; bodies may start with `leadLiterals`
// bytes 01h to move the position first.
struct Tg2Case {
    const char* name;
    int leadLiterals;
    std::string body;
    std::vector<ColumnBytes> after;
};

const Tg2Case kTg2Cases[] = {
    {"EmptyRunThenLiteral", 0, "00 00 07", {{0, 0, 0, "07"}}},
    {"FfRun", 0, "FF 05", {{0, 0, 0, "FF FF FF FF FF"}}},
    {"ZeroRunCountZero", 0, "FF 00 00 03", {{0, 0, 0, "00 00 00"}}},
    {"RunCrossesColumn", 398, "FF 05", {{0, 398, 0, "FF FF"}, {0, 0, 1, "FF FF FF"}}},
    {"RunCrossesPlane", 39 * 400 + 399, "FF 02", {{0, 399, 39, "FF"}, {1, 0, 0, "FF"}}},
    {"MarkerLastTakesZeroCount", 0, "FF", {}},
};

class Tg2Decoder : public DecodeTest, public ::testing::WithParamInterface<Tg2Case> {};

TEST_P(Tg2Decoder, PutsExpectedPlaneBytes) {
    const Tg2Case& c = GetParam();
    fillPlanes(0xEE);
    std::vector<std::uint8_t> body(static_cast<std::size_t>(c.leadLiterals), 0x01);
    std::vector<std::uint8_t> expected = machinePlaneBytes();
    for (int i = 0; i < c.leadLiterals; ++i) expected[static_cast<std::size_t>(i % 400 * 80 + i / 400)] = 0x01;
    for (const ColumnBytes& put : c.after) putColumnBytes(expected, put);
    const std::vector<std::uint8_t> tail = hexBytes(c.body);
    body.insert(body.end(), tail.begin(), tail.end());
    setRectangle(40, 400, 0, 0);
    decodeBytes(body, decodeTg2Body);
    EXPECT_EQ(firstPlaneDifference(machinePlaneBytes(), expected), "");
}

INSTANTIATE_TEST_SUITE_P(Bodies, Tg2Decoder, ::testing::ValuesIn(kTg2Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// 64,000 literals fill the picture exactly; what follows is not read, and
// the right half of the screen is never written.
TEST_F(DecodeTest, Tg2LiteralsFillPictureExactly) {
    fillPlanes(0xEE);
    std::vector<std::uint8_t> body(64000);
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(1 + i % 250);
    body.push_back(0xFF);
    body.push_back(0x80);
    setRectangle(40, 400, 0, 0);
    decodeBytes(body, decodeTg2Body);
    EXPECT_EQ(imageState.readPosition, 64000u);
    EXPECT_EQ(planeCursor.plane, 4);
    std::vector<std::uint8_t> expected(kPlaneCount * kPlaneBytes, 0xEE);
    for (std::size_t i = 0; i < 64000; ++i) {
        const std::size_t plane = i / 16000, column = i % 16000 / 400, row = i % 400;
        expected[plane * kPlaneBytes + row * 80 + column] = body[i];
    }
    EXPECT_EQ(firstPlaneDifference(machinePlaneBytes(), expected), "");
}

}  // namespace
}  // namespace decodetest

/*
 * Runs short compressed bodies through decodePdBody and compares every byte of the four planes
 * with a predicted screen, so a stray write fails a case just as a missing one does. Bytes go down
 * one byte column of plane 0, then down the same column of planes 1 to 3, then on to the next
 * column right. In the table's tokens the high nibble picks the action and the low nibble the
 * count. A low nibble of 0 takes the count from the next byte, where 0 stands for the rectangle's
 * height.
 */
#include "decode_fixture.h"

#include <algorithm>

namespace decodetest {
namespace {

// The rectangle of the cases: 2 byte columns wide, 3 lines high, at column 5,
// line 2, unless a case says otherwise.
struct PdCase {
    const char* name;
    std::string body;
    // Sources for the copy tokens. They are part of the expected screen too, so they must come
    // through unchanged unless `after` overwrites them.
    std::vector<ColumnBytes> before;  // on a screen of `background`
    std::vector<ColumnBytes> after;   // the bytes the body changes
    // A case that puts only zeros needs a nonzero value here, or a missing write would look like a
    // correct one.
    std::uint8_t background = 0x00;
    int height = 3;
    int originColumn = 5;
    int originRow = 2;
    // Goes below 0 when bytes are wanted behind the end: for a lone 70h the count byte reads as 0,
    // hence the height 3, and the operand as 0, so three zeros are put and -2 remains.
    std::int32_t remainingAfter = 0;  // 0: body length minus bytes read ignored
};

// 18h is 24 literals: two columns of four planes of three lines, the whole default rectangle, so
// bytes appended behind them must stay unread.
const std::string kLiterals24 = "80 18 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18";

// After 10h, a count byte of 1 or 2 means a copy from that many columns left, with its own count
// next. The height replaces 0 before that choice, so 10 00 03 at height 2 copies three bytes from
// two columns left. Tokens 2xh leave the position alone but still consume their count byte.
// Sources are read while the run writes: B6 turns 15h in plane 0 into EAh, then inverts that into
// plane 1 as 15h again.
const PdCase kPdCases[] = {
    {"LiteralsFillRectangle",
     kLiterals24 + " 77 77",
     {},
     {{0, 2, 5, "01 02 03"},
      {1, 2, 5, "04 05 06"},
      {2, 2, 5, "07 08 09"},
      {3, 2, 5, "0A 0B 0C"},
      {0, 2, 6, "0D 0E 0F"},
      {1, 2, 6, "10 11 12"},
      {2, 2, 6, "13 14 15"},
      {3, 2, 6, "16 17 18"}},
     0x00,
     3,
     5,
     2,
     2},
    {"RunGoesOnRightOfRectangle",
     "80 1E 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 77",
     {},
     {{0, 2, 5, "01 02 03"},
      {1, 2, 5, "04 05 06"},
      {2, 2, 5, "07 08 09"},
      {3, 2, 5, "0A 0B 0C"},
      {0, 2, 6, "0D 0E 0F"},
      {1, 2, 6, "10 11 12"},
      {2, 2, 6, "13 14 15"},
      {3, 2, 6, "16 17 18"},
      {0, 2, 7, "19 1A 1B"},
      {1, 2, 7, "1C 1D 1E"}},
     0x00,
     3,
     5,
     2,
     1},
    {"ShortZeros", "03", {}, {{0, 2, 5, "00 00 00"}}, 0xEE},
    {"CountByteZeroIsHeight", "00 00", {}, {{0, 2, 5, "00 00 00"}}, 0xEE},
    {"CountByteCrossesPlane", "00 05", {}, {{0, 2, 5, "00 00 00"}, {1, 2, 5, "00 00"}}, 0xEE},
    {"FiftyFiveAndZero", "35", {}, {{0, 2, 5, "55 00 55"}, {1, 2, 5, "00 55"}}},
    {"AaAndZero", "43", {}, {{0, 2, 5, "AA 00 AA"}}},
    {"FiftyFiveAndFf", "54", {}, {{0, 2, 5, "55 FF 55"}, {1, 2, 5, "FF"}}},
    {"AaAndFf", "62", {}, {{0, 2, 5, "AA FF"}}},
    {"TwoOperandsByTurns", "95 11 22", {}, {{0, 2, 5, "11 22 11"}, {1, 2, 5, "22 11"}}},
    {"TwoOperandsCountByte", "90 03 11 22", {}, {{0, 2, 5, "11 22 11"}}},
    {"OneOperand", "73 5A", {}, {{0, 2, 5, "5A 5A 5A"}}},
    {"OneOperandCountByte", "70 04 5A", {}, {{0, 2, 5, "5A 5A 5A"}, {1, 2, 5, "5A"}}},
    {"SkipPutsNothing", "25 01", {}, {{0, 2, 5, "00"}}, 0xEE},
    {"SkipTakesCountByte", "20 07 01", {}, {{0, 2, 5, "00"}}, 0xEE},
    {"FfCountByte", "10 03", {}, {{0, 2, 5, "FF FF FF"}}},
    {"FfShort", "14", {}, {{0, 2, 5, "FF FF FF"}, {1, 2, 5, "FF"}}},
    {"CopyOneLeft", "10 01 04", {{0, 2, 4, "14 1C 24"}, {1, 2, 4, "54"}}, {{0, 2, 5, "14 1C 24"}, {1, 2, 5, "54"}}},
    {"CopyTwoLeft", "10 02 04", {{0, 2, 3, "14 1C 24"}, {1, 2, 3, "54"}}, {{0, 2, 5, "14 1C 24"}, {1, 2, 5, "54"}}},
    {"CopyCountFromHeight",
     "10 00 03",
     {{0, 2, 3, "31 32"}, {1, 2, 3, "33"}},
     {{0, 2, 5, "31 32"}, {1, 2, 5, "33"}},
     0x00,
     2},
    {"CopyOfNothing", "10 01 00 01", {}, {{0, 2, 5, "00"}}, 0xEE},
    // Before offset 0 reads as 0; column 0 of line 1 copies column 79 of line 0.
    {"CopyBeforePlaneStart", "10 01 02", {{0, 0, 79, "42"}}, {{0, 0, 0, "00 42"}}, 0x00, 3, 0, 0},
    {"InvertPlaneZeroInPlace", "B6", {{0, 2, 5, "15 1D 25"}}, {{0, 2, 5, "EA E2 DA"}, {1, 2, 5, "15 1D 25"}}},
    {"PlaneZeroOntoItself", "A3", {{0, 2, 5, "15 1D 25"}}, {}},
    {"PlaneOne", "C4", {{1, 2, 5, "61 62 63"}}, {{0, 2, 5, "61 62 63"}, {1, 2, 5, "61"}}},
    {"PlaneOneInverted", "D3", {{1, 2, 5, "61 62 63"}}, {{0, 2, 5, "9E 9D 9C"}}},
    {"PreviousPlaneCopies", "03 E6", {}, {{0, 2, 5, "00 00 00"}, {1, 2, 5, "00 00 00"}, {2, 2, 5, "00 00 00"}}, 0xEE},
    {"PreviousPlaneInverted", "03 F6", {}, {{0, 2, 5, "00 00 00"}, {1, 2, 5, "FF FF FF"}, {2, 2, 5, "00 00 00"}}, 0xEE},
    // The plane before plane 0 reads as 0.
    {"PreviousOfPlaneZero", "E3 F3", {}, {{0, 2, 5, "00 00 00"}, {1, 2, 5, "FF FF FF"}}, 0xEE},
    // Cut off inside a literal run: completed with zeros, remaining below 0.
    {"EndsInsideRun", "85 01 02", {}, {{0, 2, 5, "01 02 00"}, {1, 2, 5, "00 00"}}, 0xEE, 3, 5, 2, -3},
    {"EndsAfterCountMarker", "70", {}, {{0, 2, 5, "00 00 00"}}, 0xEE, 3, 5, 2, -2},
};

class PdDecoder : public DecodeTest, public ::testing::WithParamInterface<PdCase> {};

TEST_P(PdDecoder, PutsExpectedPlaneBytes) {
    const PdCase& c = GetParam();
    std::vector<std::uint8_t> expected(kPlaneCount * kPlaneBytes, c.background);
    for (const ColumnBytes& put : c.before) putColumnBytes(expected, put);
    // The copy must come before `after` is applied: otherwise the machine would already hold the
    // result, and a decoder that did nothing would pass.
    std::copy(expected.begin(), expected.end(), machinePlanes());
    for (const ColumnBytes& put : c.after) putColumnBytes(expected, put);

    setRectangle(2, c.height, c.originColumn, c.originRow);
    const std::vector<std::uint8_t> body = hexBytes(c.body);
    decodeBytes(body, decodePdBody);

    EXPECT_EQ(firstPlaneDifference(machinePlaneBytes(), expected), "");
    if (c.remainingAfter != 0) {
        EXPECT_EQ(imageState.remaining, c.remainingAfter);
    }
}

// gtest wants test names unique within the suite and made of letters, digits and underscores, so
// the name of a new case must be too.
INSTANTIATE_TEST_SUITE_P(Bodies, PdDecoder, ::testing::ValuesIn(kPdCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace decodetest

// Nothing outside the four planes changes, whatever the rectangle and the
// runs: the palette registers and the machine's state behind the planes are
// compared byte for byte.
#include "decode_fixture.h"

#include "decode/tg2.h"

namespace decodetest {
namespace {

class Bounds : public DecodeTest {
protected:
    std::vector<std::uint8_t> machineBehindPlanes() const {
        return std::vector<std::uint8_t>(machineBytes() + kPaletteRegistersOffset, machineBytes() + kMachineFileBytes);
    }
    void SetUp() override {
        DecodeTest::SetUp();
        for (std::size_t i = kPaletteRegistersOffset; i < kMachineFileBytes; ++i) {
            machineBytes()[i] = static_cast<std::uint8_t>(i * 13);
        }
        behind_ = machineBehindPlanes();
    }
    void expectBehindPlanesIntact() const { EXPECT_EQ(machineBehindPlanes(), behind_); }

private:
    std::vector<std::uint8_t> behind_;
};

// 100 lines from line 390: the ten on the screen are drawn, the rest dropped.
TEST_F(Bounds, RectanglePastScreenBottom) {
    std::vector<std::uint8_t> body = {0x80, 0x00};  // literal run of `height` bytes
    for (int i = 0; i < 100; ++i) body.push_back(static_cast<std::uint8_t>(i + 1));
    body.insert(body.end(), {0x70, 0x00, 0x99});  // and a fill of the next plane
    setRectangle(2, 100, 78, 390);
    decodeBytes(body, decodePdBody);
    std::vector<std::uint8_t> expected(kPlaneCount * kPlaneBytes, 0);
    for (int r = 0; r < 10; ++r) {
        expected[static_cast<std::size_t>((390 + r) * 80 + 78)] = static_cast<std::uint8_t>(r + 1);
        expected[kPlaneBytes + static_cast<std::size_t>((390 + r) * 80 + 78)] = 0x99;
    }
    EXPECT_EQ(firstPlaneDifference(machinePlaneBytes(), expected), "");
    expectBehindPlanesIntact();
}

// A height of -1: the count byte 0 stands for a run of 65,535 bytes, and every
// byte finishes its column. On the last line the run covers the 80 columns
// of all four planes, then goes on past the last offset and is dropped.
TEST_F(Bounds, LongPdRunPastRectangle) {
    setRectangle(80, -1, 0, 399);
    decodeBytes(hexBytes("70 00 5A 70 00 66"), decodePdBody);
    std::vector<std::uint8_t> expected(kPlaneCount * kPlaneBytes, 0);
    for (int p = 0; p < 4; ++p) {
        for (int c = 0; c < 80; ++c)
            expected[static_cast<std::size_t>(p) * kPlaneBytes + 399 * 80 + static_cast<std::size_t>(c)] = 0x5A;
    }
    EXPECT_EQ(firstPlaneDifference(machinePlaneBytes(), expected), "");
    EXPECT_EQ(imageState.readPosition, 3u);  // the rectangle was used up after the first run
    expectBehindPlanesIntact();
}

// Runs far beyond any rectangle, from every decoder.
TEST_F(Bounds, HugeRunsStayInPlanes) {
    const struct {
        int widthBytes, height, originColumn, originRow;
        const char* body;
        void (*decode)();
    } cases[] = {
        {2, 32767, 79, 32000, "70 00 11 70 00 22", decodePdBody},
        {200, 300, 0, 0, "33 33 00 44 FF FF 55 55 00 66 FF FF", decodeNkBody},
        {1, -5, 0, 0, "33 33 00 44 FF FF", decodeNkBody},
        {80, 400, 79, 399, "70 00 11 70 00 22", decodePdBody},
        {-3, 7, -20, -30, "70 00 11 70 00 22", decodePdBody},
        {40, 400, 0, 0, "FF FF FF FF FF FF FF FF FF FF", decodeTg2Body},
        {8, 3, 0, 0, "10 00 FF E0 FF F0 FF", decodePdBody},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        setRectangle(c.widthBytes, c.height, c.originColumn, c.originRow);
        decodeBytes(hexBytes(c.body), c.decode);
        expectBehindPlanesIntact();
    }
}

}  // namespace
}  // namespace decodetest

// The plane writer's own operations, one byte at a time, on the orders'
// corner cases.
#include "decode/decode_fixture.h"

namespace decodetest {
namespace {

class PlaneWriter : public DecodeTest {
protected:
    static void putBytes(int n, PlaneOrder order, std::uint8_t first = 1) {
        for (int i = 0; i < n; ++i) putPlaneByte(static_cast<std::uint8_t>(first + i), order);
    }
};

// The TG2 rectangle: byte 16,000 ends plane 0 at column 39, line 399; byte
// 16,001 starts plane 1; after byte 64,000 nothing more is stored.
TEST_F(PlaneWriter, PlaneByPlaneOverTg2Rectangle) {
    setRectangle(40, 400, 0, 0);
    startPlaneCursor();
    putBytes(15999, PlaneOrder::PlaneByPlane);
    putPlaneByte(0xA1, PlaneOrder::PlaneByPlane);
    EXPECT_EQ(planeByte(0, 399, 39), 0xA1);
    EXPECT_EQ(planeCursor.plane, 1);
    EXPECT_EQ(planeCursor.offset, 0);
    putPlaneByte(0xB2, PlaneOrder::PlaneByPlane);
    EXPECT_EQ(planeByte(1, 0, 0), 0xB2);
    putBytes(64000 - 16001, PlaneOrder::PlaneByPlane);
    EXPECT_TRUE(planeCursorDone(PlaneOrder::PlaneByPlane));
    const std::vector<std::uint8_t> before = machinePlaneBytes();
    const std::vector<std::uint8_t> registers(machinePaletteRegisters(), machinePaletteRegisters() + 48);
    putBytes(100, PlaneOrder::PlaneByPlane, 0xEE);
    EXPECT_EQ(planeCursor.plane, 4);
    EXPECT_EQ(machinePlaneBytes(), before);
    EXPECT_EQ(std::vector<std::uint8_t>(machinePaletteRegisters(), machinePaletteRegisters() + 48), registers);
    EXPECT_EQ(planeByte(0, 0, 40), 0x00);  // the right half is never written
}

// Height h: bytes 1..h down plane 0, h+1..2h plane 1, 4h+1 plane 0 of the
// next column; a height of 0 acts as 1.
TEST_F(PlaneWriter, ColumnByColumnAndHeightZero) {
    setRectangle(2, 3, 5, 2);
    startPlaneCursor();
    putBytes(13, PlaneOrder::ColumnByColumn);
    EXPECT_EQ(planeByte(0, 4, 5), 3);
    EXPECT_EQ(planeByte(1, 2, 5), 4);
    EXPECT_EQ(planeByte(3, 4, 5), 12);
    EXPECT_EQ(planeByte(0, 2, 6), 13);

    useMemoryMachine();
    setRectangle(2, 0, 5, 2);
    startPlaneCursor();
    putBytes(5, PlaneOrder::ColumnByColumn);
    EXPECT_EQ(planeByte(0, 2, 5), 1);
    EXPECT_EQ(planeByte(3, 2, 5), 4);
    EXPECT_EQ(planeByte(0, 2, 6), 5);
    EXPECT_EQ(planeByte(0, 3, 5), 0);
}

// Past column 79 a run goes on at column 0 of the next line.
TEST_F(PlaneWriter, RunPastRightEdgeWraps) {
    setRectangle(1, 2, 79, 10);
    startPlaneCursor();
    putBytes(8, PlaneOrder::ColumnByColumn);
    EXPECT_TRUE(planeCursorDone(PlaneOrder::ColumnByColumn));
    putBytes(2, PlaneOrder::ColumnByColumn, 0x51);
    EXPECT_EQ(planeByte(0, 11, 0), 0x51);  // column 80 of line 10
    EXPECT_EQ(planeByte(0, 12, 0), 0x52);
}

// readLeft at column 0 reads the end of the line above; before offset 0,
// and for the plane before plane 0, reads give 0.
TEST_F(PlaneWriter, ReadsAroundTheCursor) {
    planeByte(2, 4, 79) = 0x79;
    planeByte(2, 4, 78) = 0x78;
    planeByte(3, 5, 0) = 0x10;
    planeByte(0, 0, 79) = 0x33;
    setRectangle(1, 1, 0, 5);
    startPlaneCursor();
    putBytes(2, PlaneOrder::ColumnByColumn);  // now plane 2, line 5, column 0
    EXPECT_EQ(readLeft(1), 0x79);
    EXPECT_EQ(readLeft(2), 0x78);
    EXPECT_EQ(readOtherPlane(3), 0x10);
    EXPECT_EQ(readOtherPlane(1), 0x02);  // put just before
    setRectangle(1, 1, 0, 0);
    startPlaneCursor();
    EXPECT_EQ(readLeft(1), 0x00);
    EXPECT_EQ(readOtherPlane(-1), 0x00);
    EXPECT_EQ(readOtherPlane(0), 0x00);
    setRectangle(1, 1, 80, 0);
    startPlaneCursor();
    EXPECT_EQ(readLeft(1), 0x33);
}

}  // namespace
}  // namespace decodetest

// The PD body: opcodes put runs into the planes in ColumnByColumn order.
// Opcode: group in bits 7..4, short count in bits 3..0; a short count of 0
// takes a count byte, and a count byte of 0 stands for the height.
//   0, 1, 3..6  fixed bytes, two by turns (1 also the copy forms of 10h)
//   2           nothing        7  one operand byte    8  count literal bytes
//   9           two operand bytes by turns
//   10..15      the byte at the position in plane 0, plane 1 or the plane
//               before, plain or inverted
#include "decode/ask.h"

#include "decode/source.h"
#include "display/plane_writer.h"

namespace {

constexpr auto kOrder = PlaneOrder::ColumnByColumn;

struct FixedPair {
    std::uint8_t first;
    std::uint8_t second;
};
// Groups 0..6 (group 2 puts nothing and is not looked up).
constexpr FixedPair kFixedPairs[7] = {
    {0x00, 0x00}, {0xFF, 0xFF}, {0x00, 0x00}, {0x55, 0x00}, {0xAA, 0x00}, {0x55, 0xFF}, {0xAA, 0xFF},
};

// Groups 10..15: the plane read (kPreviousPlane: the current one - 1) and
// the bits inverted.
constexpr int kPreviousPlane = -1;
struct PlaneCopy {
    int plane;
    std::uint8_t invert;
};
constexpr PlaneCopy kPlaneCopies[6] = {
    {0, 0x00}, {0, 0xFF}, {1, 0x00}, {1, 0xFF}, {kPreviousPlane, 0x00}, {kPreviousPlane, 0xFF},
};

void putByTurns(PlaneWalk& planes, unsigned count, std::uint8_t first, std::uint8_t second) {
    putPlaneRun<kOrder>(planes, count, [=](unsigned i, int, int) { return (i & 1) != 0 ? second : first; });
}

}  // namespace

void decodePdBody() {
    SourceWalk source = beginSourceWalk();
    PlaneWalk planes = beginPlaneWalk();
    const std::uint8_t* const planeBytes = planes.planes;
    // The count is 16-bit unsigned: a negative height gives a long run.
    const unsigned heightCount = static_cast<std::uint16_t>(imageState.height);
    while (source.remaining > 0 && !planeWalkDone(planes, kOrder)) {
        const std::uint8_t opcode = fetchFrom(source);
        const unsigned group = opcode >> 4;
        unsigned count = opcode & 0x0Fu;
        if (count == 0) {
            count = fetchFrom(source);
            if (count == 0) count = heightCount;
        }
        switch (group) {
        case 1:
            if (opcode == 0x10 && (count == 1 || count == 2)) {
                // Copy form: n bytes, each the one `count` offsets back in the
                // current plane (the column or two to the left). Before offset
                // 0 it reads as 0.
                const int distance = static_cast<int>(count);
                const unsigned n = fetchFrom(source);
                putPlaneRun<kOrder>(planes, n, [=](unsigned, int offset, int plane) {
                    return readPlaneAt(planeBytes, plane, offset - distance);
                });
                break;
            }
            [[fallthrough]];
        case 0:
        case 3:
        case 4:
        case 5:
        case 6:
            putByTurns(planes, count, kFixedPairs[group].first, kFixedPairs[group].second);
            break;
        case 2:
            break;
        case 7:
            putPlaneFill<kOrder>(planes, count, fetchFrom(source));
            break;
        case 8:
            putPlaneRun<kOrder>(planes, count, [&source](unsigned, int, int) { return fetchFrom(source); });
            break;
        case 9: {
            const std::uint8_t first = fetchFrom(source);
            const std::uint8_t second = fetchFrom(source);
            putByTurns(planes, count, first, second);
            break;
        }
        default: {
            // The plane before plane 0 reads as 0: groups 14 and 15 put 00h
            // and FFh there.
            const PlaneCopy copy = kPlaneCopies[group - 10];
            putPlaneRun<kOrder>(planes, count, [=](unsigned, int offset, int plane) {
                const int from = copy.plane == kPreviousPlane ? plane - 1 : copy.plane;
                return static_cast<std::uint8_t>(readPlaneAt(planeBytes, from, offset) ^ copy.invert);
            });
            break;
        }
        }
    }
    endPlaneWalk(planes);
    endSourceWalk(source);
}

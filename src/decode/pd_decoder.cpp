// The PD body: opcodes put runs into the planes in ColumnByColumn order.
// Opcode: group in bits 7..4, short count in bits 3..0; a short count of 0
// takes a count byte, and a count byte of 0 stands for the height.
//   0, 1, 3..6  fixed bytes, two by turns (1 also the copy forms of 10h)
//   2           nothing        7  one operand byte    8  count literal bytes
//   9           two operand bytes by turns
//   10..15      the byte at the position in plane 0, plane 1 or the plane
//               before, plain or inverted
//
// Each run is carried out on a column batch a plane's piece of a column at a
// time (see plane_writer.h), or byte by byte on a direct walk.
#include "decode/ask.h"

#include <cstring>

#include "decode/source.h"
#include "video/plane_writer.h"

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
    putColumnRun(
        planes, count,
        [=](std::uint8_t* to, unsigned n, unsigned i) {
            if (first == second) {
                std::memset(to, first, n);
                return;
            }
            for (unsigned j = 0; j < n; ++j) to[j] = ((i + j) & 1) != 0 ? second : first;
        },
        [=](unsigned i, int, int) { return (i & 1) != 0 ? second : first; });
}

void putLiterals(PlaneWalk& planes, SourceWalk& source, unsigned count) {
    putColumnRun(
        planes, count,
        [&source](std::uint8_t* to, unsigned n, unsigned) {
            // Bytes behind the data are 0, as fetchFrom gives them.
            const std::size_t inData = source.position < source.length ? source.length - source.position : 0;
            const std::size_t copied = n < inData ? n : inData;
            std::memcpy(to, source.data + source.position, copied);
            std::memset(to + copied, 0, n - copied);
            source.position += n;
            source.remaining -= static_cast<std::int32_t>(n);
        },
        [&source](unsigned, int, int) { return fetchFrom(source); },
        [&source](unsigned, unsigned n) {  // literals that land off the screen are still taken
            source.position += n;
            source.remaining -= static_cast<std::int32_t>(n);
        });
}

// The plane before plane 0 reads as 0: groups 14 and 15 put 00h and FFh
// there.
void putPlaneCopies(PlaneWalk& planes, unsigned count, PlaneCopy copy) {
    const std::uint8_t* const planeBytes = planes.planes;
    const int height = planes.rowEnd - planes.originRow;
    putColumnRun(
        planes, count,
        [&planes, copy, height](std::uint8_t* to, unsigned n, unsigned) {
            const int from = copy.plane == kPreviousPlane ? planes.plane - 1 : copy.plane;
            if (from < 0) {
                std::memset(to, copy.invert, n);
                return;
            }
            const std::uint8_t* const source = to + (from - planes.plane) * height;
            for (unsigned j = 0; j < n; ++j) to[j] = static_cast<std::uint8_t>(source[j] ^ copy.invert);
        },
        [=](unsigned, int offset, int plane) {
            const int from = copy.plane == kPreviousPlane ? plane - 1 : copy.plane;
            return static_cast<std::uint8_t>(readPlaneAt(planeBytes, from, offset) ^ copy.invert);
        });
}

// The copy form of 10h: each byte the one `distance` offsets back in the
// current plane (the column or two to the left, or at columns 0 and 1 the
// end of the line above). Before offset 0 it reads as 0.
void putLeftCopies(PlaneWalk& planes, unsigned count, int distance) {
    const std::uint8_t* const planeBytes = planes.planes;
    const int height = planes.rowEnd - planes.originRow;
    putColumnRun(
        planes, count,
        [&planes, distance, height, planeBytes](std::uint8_t* to, unsigned n, unsigned) {
            if (planes.column - distance >= planes.batchColumn) {
                const std::uint8_t* const source = to - distance * kPlaneCount * height;
                for (unsigned j = 0; j < n; ++j) to[j] = source[j];
                return;
            }
            // Left of the batch the planes hold the bytes already.
            int offset = planes.row * kLineBytes + planes.column - distance;
            for (unsigned j = 0; j < n; ++j, offset += kLineBytes)
                to[j] = readPlaneAt(planeBytes, planes.plane, offset);
        },
        [=](unsigned, int offset, int plane) { return readPlaneAt(planeBytes, plane, offset - distance); });
}

}  // namespace

void decodePdBody() {
    SourceWalk source = beginSourceWalk();
    PlaneWalk planes = beginColumnBatchWalk();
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
                    const unsigned n = fetchFrom(source);
                    putLeftCopies(planes, n, static_cast<int>(count));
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
            case 7: {
                const std::uint8_t v = fetchFrom(source);
                putByTurns(planes, count, v, v);
                break;
            }
            case 8:
                putLiterals(planes, source, count);
                break;
            case 9: {
                const std::uint8_t first = fetchFrom(source);
                const std::uint8_t second = fetchFrom(source);
                putByTurns(planes, count, first, second);
                break;
            }
            default:
                putPlaneCopies(planes, count, kPlaneCopies[group - 10]);
                break;
        }
    }
    endColumnBatchWalk(planes);
    endSourceWalk(source);
}

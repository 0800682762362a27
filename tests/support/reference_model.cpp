/*
 * Decodes three run-length body formats into four bit planes, each with its own token loop over a
 * shared Cursor. The loop fetches tokens from the source and puts bytes down a column of the
 * picture's rectangle; the cursor then picks the next plane or column. Reads outside the source or
 * the planes give 0 and writes outside are dropped, so damaged input still runs to an end. The
 * final position goes back into the picture when the loop stops.
 */
#include "support/reference_model.h"

namespace testkit {

namespace {

constexpr std::size_t kPlane = 32000;

struct Cursor {
    ModelPicture& p;
    // Positions in int: one that leaves the screen never wraps back onto it.
    int plane = 0;
    int column, row, offset;

    explicit Cursor(ModelPicture& pic)
        : p(pic), column(pic.originColumn), row(pic.originRow), offset(pic.originRow * 80 + pic.originColumn) {}

    std::int32_t remaining() const { return p.length - p.position; }
    // The position moves on even past the data: with length 10, a token at index 9 that needs one
    // more byte gets 0 and leaves remaining() at -1.
    std::uint8_t fetch() {
        std::int32_t i = p.position++;
        return i >= 0 && i < p.length ? p.data[i] : 0;
    }
    std::uint8_t read(int q, int at) const {
        return q >= 0 && q <= 3 && at >= 0 && at < static_cast<int>(kPlane)
                   ? p.planes[static_cast<std::size_t>(q) * kPlane + static_cast<std::size_t>(at)]
                   : 0;
    }
    // Plane by plane fills all columns of a plane before the next; otherwise each column goes
    // through planes 0 to 3 before the next column. A byte off the screen is dropped, but the
    // cursor still advances.
    void put(std::uint8_t v, bool planeByPlane) {
        if (plane > 3) return;
        if (offset >= 0 && offset < static_cast<int>(kPlane))
            p.planes[static_cast<std::size_t>(plane) * kPlane + static_cast<std::size_t>(offset)] = v;
        offset += 80;
        if (++row < p.originRow + p.height) return;
        row = p.originRow;
        if (planeByPlane) {
            if (++column >= p.originColumn + p.widthBytes) {
                ++plane;
                column = p.originColumn;
            }
        } else if (++plane > 3) {
            plane = 0;
            ++column;
        }
        offset = row * 80 + column;
    }
    std::int32_t end() {
        p.plane = plane;
        p.column = column;
        p.row = row;
        p.offset = offset;
        return remaining();
    }
};

}  // namespace

std::int32_t modelTg2Body(ModelPicture& p) {
    Cursor c(p);
    while (c.remaining() > 0 && c.plane <= 3) {
        std::uint8_t b = c.fetch();
        // 00 05 puts five zero bytes, and a count of 0 puts none.
        int n = b == 0x00 || b == 0xFF ? c.fetch() : 1;
        while (n-- > 0) c.put(b, true);
    }
    return c.end();
}

std::int32_t modelNkBody(ModelPicture& p) {
    Cursor c(p);
    while (c.remaining() > 0 && c.plane <= 3) {
        std::uint8_t a = c.fetch(), b = c.fetch();
        if (a != b) {
            c.put(a, true);
            c.put(b, true);
            continue;
        }
        // Two equal bytes open a run: 12 12 01 is just the pair 12 12, while 12 12 03 34 puts 12
        // 34 three times.
        std::uint8_t n = c.fetch();
        if (n == 1) {
            c.put(a, true);
            c.put(a, true);
            continue;
        }
        std::uint8_t v = c.fetch();
        int pairs = n;
        if (n == 0) {
            // The high byte comes first: 01 2C is 300 pairs. Two statements fix the order of the
            // fetches.
            int high = c.fetch();
            pairs = high * 256 + c.fetch();  // 32,768 and more: that many pairs
        }
        while (pairs-- > 0) {
            c.put(a, true);
            c.put(v, true);
        }
    }
    return c.end();
}

std::int32_t modelPdBody(ModelPicture& p) {
    Cursor c(p);
    // The plane returns to 0 after 3 in this order, so the column tells the end.
    while (c.remaining() > 0 && c.column < p.originColumn + p.widthBytes) {
        std::uint8_t op = c.fetch();
        int group = op >> 4;
        unsigned count = op & 15u;
        // A low nibble of 0 takes the count from the next byte, and a 0 there means the picture's
        // height.
        if (count == 0) {
            count = c.fetch();
            if (count == 0) count = static_cast<std::uint16_t>(p.height);
        }
        // 10 02 08 copies eight bytes, each from two columns to the left; 0x12 remains a run of
        // two FF bytes.
        if (op == 0x10 && (count == 1 || count == 2)) {
            unsigned n = c.fetch();
            while (n-- > 0) c.put(c.read(c.plane, c.offset - static_cast<int>(count)), false);
            continue;
        }
        std::uint8_t a = 0, b = 0;
        if (group == 7) a = c.fetch();
        if (group == 9) a = c.fetch(), b = c.fetch();
        for (unsigned i = 0; i < count; ++i) {
            // The pattern's phase starts anew with each token, whatever the row.
            bool odd = (i & 1) != 0;
            std::uint8_t v = 0;
            switch (group) {
                case 0:
                    v = 0x00;
                    break;
                case 1:
                    v = 0xFF;
                    break;
                case 2:
                    break;
                case 3:
                    v = odd ? 0x00 : 0x55;
                    break;
                case 4:
                    v = odd ? 0x00 : 0xAA;
                    break;
                case 5:
                    v = odd ? 0xFF : 0x55;
                    break;
                case 6:
                    v = odd ? 0xFF : 0xAA;
                    break;
                case 7:
                    v = a;
                    break;
                case 8:
                    v = c.fetch();
                    break;
                case 9:
                    v = odd ? b : a;
                    break;
                case 10:
                    v = c.read(0, c.offset);
                    break;
                case 11:
                    v = static_cast<std::uint8_t>(~c.read(0, c.offset));
                    break;
                case 12:
                    v = c.read(1, c.offset);
                    break;
                case 13:
                    v = static_cast<std::uint8_t>(~c.read(1, c.offset));
                    break;
                case 14:
                    // In plane 0 this reads plane -1, which gives 0, so group 15 puts FF there.
                    v = c.read(c.plane - 1, c.offset);
                    break;
                case 15:
                    v = static_cast<std::uint8_t>(~c.read(c.plane - 1, c.offset));
                    break;
            }
            // Group 2 uses up its count bytes but leaves both the planes and the cursor as they
            // were.
            if (group != 2) c.put(v, false);
        }
    }
    return c.end();
}

}  // namespace testkit

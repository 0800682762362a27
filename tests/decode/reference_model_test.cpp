// The decoders against a plain model written straight from the format's
// rules, one byte at a time, on random bodies and rectangles (degenerate ones
// included): the fast paths must put the same bytes and leave the same
// cursors.
#include "decode_fixture.h"

#include <random>

#include "decode/tg2.h"

namespace decodetest {
namespace {

struct ModelSource {
    const std::vector<std::uint8_t>& data;
    std::size_t position = 0;
    std::int32_t remaining;
    std::uint8_t fetch() {
        const std::uint8_t v = position < data.size() ? data[position] : 0;
        ++position;
        --remaining;
        return v;
    }
};

struct ModelWriter {
    std::vector<std::uint8_t>& planes;
    bool planeByPlane;
    int originColumn, widthBytes, originRow, height;
    int plane = 0, column = originColumn, row = originRow, offset = originRow * 80 + originColumn;

    void put(std::uint8_t v) {
        if (planeByPlane && plane > 3) return;
        if (offset >= 0 && offset < 32000) planes[static_cast<std::size_t>(plane * 32000 + offset)] = v;
        offset += 80;
        row += 1;
        if (row >= originRow + height) {
            row = originRow;
            if (planeByPlane) {
                if (++column >= originColumn + widthBytes) {
                    ++plane;
                    column = originColumn;
                }
            } else if (++plane > 3) {
                plane = 0;
                ++column;
            }
            offset = row * 80 + column;
        }
    }
    std::uint8_t read(int q, int at) const {
        if (q < 0 || q > 3 || at < 0 || at >= 32000) return 0;
        return planes[static_cast<std::size_t>(q * 32000 + at)];
    }
    bool done() const { return planeByPlane ? plane > 3 : column >= originColumn + widthBytes; }
};

void modelPd(ModelSource& s, ModelWriter& w) {
    while (s.remaining > 0 && !w.done()) {
        const std::uint8_t op = s.fetch();
        unsigned count = op & 15u;
        if (count == 0) {
            count = s.fetch();
            if (count == 0) count = static_cast<std::uint16_t>(w.height);
        }
        const int group = op >> 4;
        if (op == 0x10 && (count == 1 || count == 2)) {
            const unsigned n = s.fetch();
            for (unsigned i = 0; i < n; ++i) w.put(w.read(w.plane, w.offset - static_cast<int>(count)));
            continue;
        }
        std::uint8_t a = 0, b = 0;
        switch (group) {
        case 0: a = b = 0x00; break;
        case 1: a = b = 0xFF; break;
        case 2: continue;
        case 3: a = 0x55; b = 0x00; break;
        case 4: a = 0xAA; b = 0x00; break;
        case 5: a = 0x55; b = 0xFF; break;
        case 6: a = 0xAA; b = 0xFF; break;
        case 7: a = b = s.fetch(); break;
        case 8:
            for (unsigned i = 0; i < count; ++i) w.put(s.fetch());
            continue;
        case 9: a = s.fetch(); b = s.fetch(); break;
        default:
            for (unsigned i = 0; i < count; ++i) {
                const int q = group <= 11 ? 0 : group <= 13 ? 1 : w.plane - 1;
                const std::uint8_t invert = (group & 1) != 0 ? 0xFF : 0x00;
                w.put(static_cast<std::uint8_t>(w.read(q, w.offset) ^ invert));
            }
            continue;
        }
        for (unsigned i = 0; i < count; ++i) w.put(i % 2 == 0 ? a : b);
    }
}

void modelNk(ModelSource& s, ModelWriter& w) {
    while (s.remaining > 0 && !w.done()) {
        const std::uint8_t a = s.fetch(), b = s.fetch();
        if (a != b) {
            w.put(a);
            w.put(b);
            continue;
        }
        const unsigned n = s.fetch();
        if (n == 1) {
            w.put(a);
            w.put(a);
            continue;
        }
        const std::uint8_t c = s.fetch();
        unsigned pairs = n;
        if (n == 0) {
            const unsigned h = s.fetch();
            pairs = h * 256 + s.fetch();
        }
        for (unsigned i = 0; i < pairs; ++i) {
            w.put(a);
            w.put(c);
        }
    }
}

void modelTg2(ModelSource& s, ModelWriter& w) {
    while (s.remaining > 0 && !w.done()) {
        const std::uint8_t b = s.fetch();
        const unsigned n = b == 0x00 || b == 0xFF ? s.fetch() : 1;
        for (unsigned i = 0; i < n; ++i) w.put(b);
    }
}

enum class Kind { Pd, Nk, Tg2 };

// Bodies that reach every code often: mostly small counts, a few count
// bytes of 0, runs and literals.
std::vector<std::uint8_t> randomBody(std::mt19937& random, Kind kind, std::size_t length) {
    std::vector<std::uint8_t> body(length);
    std::uniform_int_distribution<int> byte(0, 255), small(0, 9);
    for (std::size_t i = 0; i < length; ++i) {
        int v = byte(random);
        if (kind == Kind::Nk && small(random) < 4 && i > 0) v = body[i - 1];  // repeats
        if (kind == Kind::Tg2 && small(random) < 3) v = small(random) < 5 ? 0x00 : 0xFF;
        if (kind == Kind::Pd && small(random) < 3) v = small(random) < 5 ? 0x10 : v & 0xF0;
        body[i] = static_cast<std::uint8_t>(v);
    }
    return body;
}

struct Rectangle {
    int widthBytes, height, originColumn, originRow;
};

Rectangle randomRectangle(std::mt19937& random, Kind kind) {
    std::uniform_int_distribution<int> pick(0, 9);
    if (kind == Kind::Tg2) return {40, 400, 0, 0};
    auto between = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    Rectangle r{between(1, 12), between(1, 20), between(0, 70), between(0, 390)};
    switch (pick(random)) {
    case 0: r.height = between(-3, 0); break;
    case 1: r.widthBytes = between(-2, 0); break;
    case 2: r.originRow = between(380, 420); r.height = between(1, 40); break;
    case 3: r.originColumn = between(75, 85); break;
    case 4: r = {80, 400, 0, 0}; break;
    case 5: r.originRow = between(-40, -1); break;
    case 6: r.widthBytes = between(78, 120); r.originColumn = 0; break;
    case 7: r = {between(1, 80), between(16, 400), between(0, 79), 0}; r.originRow = between(0, 400 - r.height); break;
    default: break;
    }
    if (kind == Kind::Nk) r.originColumn = r.originRow = 0;
    return r;
}

class ReferenceModel : public DecodeTest, public ::testing::WithParamInterface<Kind> {};

TEST_P(ReferenceModel, DecodersMatchModel) {
    const Kind kind = GetParam();
    std::mt19937 random(1234 + static_cast<unsigned>(kind));
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<std::size_t> length(0, kind == Kind::Tg2 ? 70000 : 400);
    std::uniform_int_distribution<std::size_t> longLength(0, 40000);
    for (int round = 0; round < (kind == Kind::Tg2 ? 60 : 800); ++round) {
        SetUp();
        const Rectangle r = randomRectangle(random, kind);
        // Every fourth body long enough to cross many columns and planes.
        const std::vector<std::uint8_t> body = randomBody(random, kind, round % 4 == 3 ? longLength(random) : length(random));
        for (std::size_t i = 0; i < kPlaneCount * kPlaneBytes; i += 7) machinePlanes()[i] = static_cast<std::uint8_t>(byte(random));
        std::vector<std::uint8_t> model = machinePlaneBytes();

        ModelSource source{body, 0, static_cast<std::int32_t>(body.size())};
        ModelWriter writer{model, kind != Kind::Pd, r.originColumn, r.widthBytes, r.originRow, r.height};
        setRectangle(r.widthBytes, r.height, r.originColumn, r.originRow);
        if (kind == Kind::Pd) {
            modelPd(source, writer);
            decodeBytes(body, decodePdBody);
        } else if (kind == Kind::Nk) {
            modelNk(source, writer);
            decodeBytes(body, decodeNkBody);
        } else {
            modelTg2(source, writer);
            decodeBytes(body, decodeTg2Body);
        }
        SCOPED_TRACE(::testing::Message() << "round " << round << " rectangle " << r.widthBytes << "x" << r.height
                                          << " at " << r.originColumn << "," << r.originRow << " body " << body.size());
        ASSERT_EQ(firstPlaneDifference(machinePlaneBytes(), model), "");
        ASSERT_EQ(imageState.readPosition, source.position);
        ASSERT_EQ(imageState.remaining, source.remaining);
        ASSERT_EQ(planeCursor.plane, writer.plane);
        ASSERT_EQ(planeCursor.offset, writer.offset);
        ASSERT_EQ(imageState.column, writer.column);
        ASSERT_EQ(imageState.row, writer.row);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ReferenceModel, ::testing::Values(Kind::Pd, Kind::Nk, Kind::Tg2),
                         [](const auto& info) {
                             return std::string(info.param == Kind::Pd ? "Pd" : info.param == Kind::Nk ? "Nk" : "Tg2");
                         });

}  // namespace
}  // namespace decodetest

// The decoders against the toolkit's plain model of the formats, on random
// bodies and rectangles (degenerate ones included): the fast paths must put
// the same bytes and leave the same cursors.
#include "decode_fixture.h"

#include <random>

#include "decode/tg2.h"
#include "support/reference_model.h"

namespace decodetest {
namespace {

enum class Kind { Pd, Nk, Tg2 };

// Bodies that reach every code often: mostly small counts, a few count
// bytes of 0, runs and literals.
std::vector<std::uint8_t> randomBody(std::mt19937& random, Kind kind, std::size_t length) {
    std::vector<std::uint8_t> body(length);
    std::uniform_int_distribution<int> byte(0, 255), small(0, 9);
    for (std::size_t i = 0; i < length; ++i) {
        int v = byte(random);
        // The draw comes before the test of i, so index 0 uses up a random number as well. About
        // four bytes in ten copy the one before them, which builds runs.
        if (kind == Kind::Nk && small(random) < 4 && i > 0) v = body[i - 1];  // repeats
        if (kind == Kind::Tg2 && small(random) < 3) v = small(random) < 5 ? 0x00 : 0xFF;
        // Three bytes in ten become 10h or lose their low four bits, as 9Ch turns into 90h; the
        // other seven stay as drawn.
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
    // Tg2 has this one rectangle and draws no random number for it, so only the body and the
    // planes vary between its rounds.
    if (kind == Kind::Tg2) return {40, 400, 0, 0};
    auto between = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    // Braces evaluate the draws from left to right, so their order is fixed. Even these plain
    // rectangles can cross an edge: column 70 plus 12 bytes ends at 82 of 80, row 390 plus 20 at
    // 410 of 400.
    Rectangle r{between(1, 12), between(1, 20), between(0, 70), between(0, 390)};
    // Cases 0 to 7 have one chance in ten each; the remaining two in ten keep the plain rectangle.
    switch (pick(random)) {
        case 0:
            r.height = between(-3, 0);
            break;
        case 1:
            r.widthBytes = between(-2, 0);
            break;
        case 2:
            r.originRow = between(380, 420);
            r.height = between(1, 40);
            break;
        case 3:
            r.originColumn = between(75, 85);
            break;
        case 4:
            r = {80, 400, 0, 0};
            break;
        case 5:
            r.originRow = between(-40, -1);
            break;
        case 6:
            r.widthBytes = between(78, 120);
            r.originColumn = 0;
            break;
        case 7:
            r = {between(1, 80), between(16, 400), between(0, 79), 0};
            // Needs the height set just above: with 300 rows the origin lies between 0 and 100, so
            // the last row is at most 399. The columns may still run past the right edge.
            r.originRow = between(0, 400 - r.height);
            break;
        default:
            break;
    }
    // This comes after the draws, so for Nk cases 3 and 5 end as plain rectangles at the top left
    // corner, while case 2 keeps its height of up to 40.
    if (kind == Kind::Nk) r.originColumn = r.originRow = 0;
    return r;
}

class ReferenceModel : public DecodeTest, public ::testing::WithParamInterface<Kind> {};

TEST_P(ReferenceModel, DecodersMatchModel) {
    const Kind kind = GetParam();
    // A fixed seed for each kind (1234, 1235, 1236) makes a failing round come back on the next
    // run, as long as the order and number of draws stay the same.
    std::mt19937 random(1234 + static_cast<unsigned>(kind));
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<std::size_t> length(0, kind == Kind::Tg2 ? 70000 : 400);
    std::uniform_int_distribution<std::size_t> longLength(0, 40000);
    for (int round = 0; round < (kind == Kind::Tg2 ? 60 : 800); ++round) {
        // GoogleTest calls this once before the test body; the further call starts each round from
        // the fixture's set-up and not from the cursors the last round left.
        SetUp();
        const Rectangle r = randomRectangle(random, kind);
        // Every fourth body long enough to cross many columns and planes.
        const std::vector<std::uint8_t> body =
            randomBody(random, kind, round % 4 == 3 ? longLength(random) : length(random));
        // A background of noise shows bytes wrongly written or wrongly left alone. As 7 and the 80
        // bytes of a raster line share no factor, the noise reaches every column.
        for (std::size_t i = 0; i < kPlaneCount * kPlaneBytes; i += 7)
            machinePlanes()[i] = static_cast<std::uint8_t>(byte(random));
        // Copied after the noise and before any decoding, so that the model and the decoder start
        // from equal planes.
        std::vector<std::uint8_t> model = machinePlaneBytes();

        testkit::ModelPicture writer{body.data(),
                                     static_cast<std::int32_t>(body.size()),
                                     0,
                                     static_cast<std::int16_t>(r.widthBytes),
                                     static_cast<std::int16_t>(r.height),
                                     static_cast<std::int16_t>(r.originColumn),
                                     static_cast<std::int16_t>(r.originRow),
                                     model.data()};
        setRectangle(r.widthBytes, r.height, r.originColumn, r.originRow);
        std::int32_t remaining = 0;
        if (kind == Kind::Pd) {
            remaining = testkit::modelPdBody(writer);
            decodeBytes(body, decodePdBody);
        } else if (kind == Kind::Nk) {
            remaining = testkit::modelNkBody(writer);
            decodeBytes(body, decodeNkBody);
        } else {
            remaining = testkit::modelTg2Body(writer);
            decodeBytes(body, decodeTg2Body);
        }
        // What the model took of the source.
        const struct {
            std::size_t position;
            std::int32_t remaining;
        } source{static_cast<std::size_t>(writer.position), remaining};
        SCOPED_TRACE(::testing::Message() << "round " << round << " rectangle " << r.widthBytes << "x" << r.height
                                          << " at " << r.originColumn << "," << r.originRow << " body " << body.size());
        ASSERT_EQ(firstPlaneDifference(machinePlaneBytes(), model), "");
        // Equal planes are not enough: a decoder could draw the same and still take more or less
        // of the source, or stop at another place.
        ASSERT_EQ(imageState.readPosition, source.position);
        ASSERT_EQ(imageState.remaining, source.remaining);
        ASSERT_EQ(planeCursor.plane, writer.plane);
        ASSERT_EQ(planeCursor.offset, writer.offset);
        ASSERT_EQ(imageState.column, writer.column);
        ASSERT_EQ(imageState.row, writer.row);
    }
}

// The lambda's text ends the test's name, so one format can be picked with a filter such as
// Kinds/ReferenceModel.DecodersMatchModel/Nk.
INSTANTIATE_TEST_SUITE_P(Kinds, ReferenceModel, ::testing::Values(Kind::Pd, Kind::Nk, Kind::Tg2), [](const auto& info) {
    return std::string(info.param == Kind::Pd ? "Pd" : info.param == Kind::Nk ? "Nk" : "Tg2");
});

}  // namespace
}  // namespace decodetest

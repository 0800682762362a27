// The NK body: byte pairs in PlaneByPlane order.
//   a b          (a != b) a, b
//   a a 01       a, a
//   a a n c      (n 02..FFh) the pair a, c n times
//   a a 00 c h l the pair a, c h * 256 + l times
// Long counts of 8000h and more put that many pairs: an encoder writes such
// a count only for a run that long (a whole screen of one pair needs 64,000),
// and the plane writer bounds every put.
#include "decode/ask.h"

#include <bit>
#include <cstring>

#include "decode/source.h"
#include "video/plane_writer.h"

namespace {

constexpr auto kOrder = PlaneOrder::PlaneByPlane;

// Bytes of the pairs a != b from the read position on, whole pairs within
// the data and `remaining`. Four pairs a word: a pair's bytes differ when
// their exclusive or is not 0.
std::size_t countLiteralPairBytes(const SourceWalk& source) {
    const std::size_t limit = sourceBytesLeft(source) & ~std::size_t{1};
    const std::uint8_t* const at = source.data + source.position;
    std::size_t n = 0;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kPairLow = 0x0001000100010001u;
        constexpr std::uint64_t kPairHigh = 0x8000800080008000u;
        constexpr std::uint64_t kFirstBytes = 0x00FF00FF00FF00FFu;
        for (; n + 8 <= limit; n += 8) {
            std::uint64_t word;
            std::memcpy(&word, at + n, sizeof word);
            const std::uint64_t differences = (word ^ word >> 8) & kFirstBytes;
            const std::uint64_t flags = (differences - kPairLow) & ~differences & kPairHigh;
            if (flags != 0) return n + static_cast<std::size_t>(std::countr_zero(flags) / 16 * 2);
        }
    }
    while (n < limit && at[n] != at[n + 1]) n += 2;
    return n;
}

}  // namespace

// Pairs a != b come in spans, put in one piece; each is still a token of its
// own (a span stops where data or the rectangle end).
void decodeNkBody() {
    SourceWalk source = beginSourceWalk();
    PlaneWalk planes = beginStagedPlaneWalk();
    while (source.remaining > 0 && !planeWalkDone(planes, kOrder)) {
        const std::size_t span = countLiteralPairBytes(source);
        if (span > 0) {
            // A pair whose first byte filled plane 3 was still taken whole.
            const unsigned put =
                putPlaneBytes<kOrder>(planes, source.data + source.position, static_cast<unsigned>(span));
            skipFrom(source, (put + 1u) & ~1u);
            continue;
        }
        const std::uint8_t a = fetchFrom(source);
        std::uint8_t b = fetchFrom(source);
        unsigned pairs = 1;
        if (a == b) {
            const unsigned n = fetchFrom(source);
            if (n != 1) {
                b = fetchFrom(source);
                pairs = n;
                if (n == 0) {
                    const unsigned high = fetchFrom(source);
                    pairs = high << 8 | fetchFrom(source);
                }
            }
        }
        putPlaneByTurns<kOrder>(planes, 2 * pairs, a, b);
    }
    endPlaneWalk(planes);
    endSourceWalk(source);
}

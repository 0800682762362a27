// The NK body: byte pairs in PlaneByPlane order.
//   a b          (a != b) a, b
//   a a 01       a, a
//   a a n c      (n 02..FFh) the pair a, c n times
//   a a 00 c h l the pair a, c h * 256 + l times
// Long counts of 8000h and more put that many pairs: an encoder writes such
// a count only for a run that long (a whole screen of one pair needs 64,000),
// and the plane writer bounds every put.
#include "decode/ask.h"

#include "decode/source.h"
#include "display/plane_writer.h"

void decodeNkBody() {
    constexpr auto order = PlaneOrder::PlaneByPlane;
    SourceWalk source = beginSourceWalk();
    PlaneWalk planes = beginPlaneWalk();
    while (source.remaining > 0 && !planeWalkDone(planes, order)) {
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
        if (pairs == 1) {
            // The second byte is dropped when the first filled plane 3.
            putPlaneStep<order>(planes, a);
            if (!planeWalkDone(planes, order)) putPlaneStep<order>(planes, b);
        } else {
            putPlaneRun<order>(planes, 2 * pairs, [=](unsigned i, int, int) { return (i & 1) != 0 ? b : a; });
        }
    }
    endPlaneWalk(planes);
    endSourceWalk(source);
}

#include "pack/encoder.h"

#include "archive/flk.h"
#include "decode/tg2.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <limits>

namespace pack {

namespace {

void putLe16(Bytes& out, std::size_t at, int value) {
    out[at] = static_cast<std::uint8_t>(value & 0xFF);
    out[at + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}
void putBe16(Bytes& out, std::size_t at, int value) {
    out[at] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
    out[at + 1] = static_cast<std::uint8_t>(value & 0xFF);
}

bool paletteFits(const PaletteEntry* palette) {
    for (int i = 0; i < 16; ++i) {
        if (palette[i].red > 15 || palette[i].green > 15 || palette[i].blue > 15) return false;
    }
    return true;
}

// ---- ASK PD -------------------------------------------------------------
//
// The body is chosen by a shortest-path parse over the bytes in the order the
// decoder puts them (column by column, planes 0..3 in each, top down). At
// every position each way of coding a run there is tried at its longest
// (capped by what a count can say) and literals at every length.

// The ways a run can be coded, beside literals.
enum PdKind : std::uint8_t {
    kFill00,
    kFillFF,
    kAlt5500,
    kAltAA00,
    kAlt55FF,
    kAltAAFF,
    kRepeat,
    kPair,
    kCopyPlane0,
    kCopyPlane0Inverted,
    kCopyPlane1,
    kCopyPlane1Inverted,
    kCopyPrevious,
    kCopyPreviousInverted,
    kCopyLeft1,
    kCopyLeft2,
    kRunKinds,
    kLiteral = kRunKinds,
};

constexpr int kPdGroup[kRunKinds] = {0, 1, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 1, 1};
// Operand bytes after the count.
constexpr int kPdOperands[kRunKinds] = {0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0};
// The fixed alternations of groups 3..6: first and second value.
constexpr std::uint8_t kAlternation[4][2] = {{0x55, 0x00}, {0xAA, 0x00}, {0x55, 0xFF}, {0xAA, 0xFF}};

constexpr std::uint16_t kRunCap = 1024;  // longer than any count can say

struct PdChoice {
    std::uint8_t kind = kLiteral;
    std::uint16_t count = 0;
};

struct PdParse {
    const std::uint8_t* planes;
    const std::uint8_t* before;  // may be null
    Rectangle rect;
    std::size_t length;  // bytes in the rectangle
    Bytes target;        // in the decoder's order
    std::vector<std::uint16_t> runs[kRunKinds];
    std::vector<std::uint32_t> cost;  // body bytes from position i to the end
    std::vector<PdChoice> choice;
};

std::size_t screenOffset(const Rectangle& rect, std::size_t i, int* plane, int* column) {
    const std::size_t h = static_cast<std::size_t>(rect.height);
    *column = static_cast<int>(i / (4 * h));
    *plane = static_cast<int>((i / h) % 4);
    const int row = static_cast<int>(i % h);
    return static_cast<std::size_t>((rect.originRow + row) * kLineBytes + rect.originColumn + *column);
}

// What plane q holds at offset when position i is about to be put: the
// picture's own byte where the decoder's order has already put it, else
// what the screen held before, or -1 when that is not known (no screen
// given, an offset outside the plane).
int heldAt(const PdParse& p, int q, long offset, std::size_t i) {
    if (offset < 0 || offset >= static_cast<long>(kPlaneBytes)) return -1;
    const std::size_t at = static_cast<std::size_t>(offset);
    const int column = static_cast<int>(at % kLineBytes) - p.rect.originColumn;
    const int row = static_cast<int>(at / kLineBytes) - p.rect.originRow;
    if (column >= 0 && column < p.rect.widthBytes && row >= 0 && row < p.rect.height) {
        const std::size_t h = static_cast<std::size_t>(p.rect.height);
        const std::size_t position =
            static_cast<std::size_t>(column) * 4 * h + static_cast<std::size_t>(q) * h + static_cast<std::size_t>(row);
        if (position < i) return p.planes[static_cast<std::size_t>(q) * kPlaneBytes + at];
    }
    return p.before ? int{p.before[static_cast<std::size_t>(q) * kPlaneBytes + at]} : -1;
}

// The byte a copy kind would put at position i, or -1 where its source is
// not known: without the screen before, a plane not yet written in this
// column or a column left of the rectangle.
int copySource(const PdParse& p, int kind, std::size_t i) {
    int plane = 0, column = 0;
    const auto at = static_cast<long>(screenOffset(p.rect, i, &plane, &column));
    auto inverted = [](int b) { return b < 0 ? -1 : b ^ 0xFF; };
    switch (kind) {
        case kCopyPlane0:
            return heldAt(p, 0, at, i);
        case kCopyPlane0Inverted:
            return inverted(heldAt(p, 0, at, i));
        case kCopyPlane1:
            return heldAt(p, 1, at, i);
        case kCopyPlane1Inverted:
            return inverted(heldAt(p, 1, at, i));
        case kCopyPrevious:
            return plane >= 1 ? heldAt(p, plane - 1, at, i) : -1;
        case kCopyPreviousInverted:
            return plane >= 1 ? inverted(heldAt(p, plane - 1, at, i)) : -1;
        case kCopyLeft1:
            return heldAt(p, plane, at - 1, i);
        case kCopyLeft2:
            return heldAt(p, plane, at - 2, i);
        default:
            return -1;
    }
}

void measurePdRuns(PdParse& p) {
    const std::size_t n = p.length;
    const Bytes& t = p.target;
    for (auto& r : p.runs) r.assign(n + 2, 0);
    auto extend = [](std::uint16_t next) { return static_cast<std::uint16_t>(std::min<int>(next + 1, kRunCap)); };
    // Alternations need the run that starts with the second value as well.
    std::vector<std::uint16_t> second[4];
    for (auto& s : second) s.assign(n + 2, 0);
    std::vector<std::uint16_t> pairTail(n + 2, 0);  // bytes equal to the one two before
    for (std::size_t i = n; i-- > 0;) {
        p.runs[kFill00][i] = t[i] == 0x00 ? extend(p.runs[kFill00][i + 1]) : 0;
        p.runs[kFillFF][i] = t[i] == 0xFF ? extend(p.runs[kFillFF][i + 1]) : 0;
        for (int a = 0; a < 4; ++a) {
            p.runs[kAlt5500 + a][i] = t[i] == kAlternation[a][0] ? extend(second[a][i + 1]) : 0;
            second[a][i] = t[i] == kAlternation[a][1] ? extend(p.runs[kAlt5500 + a][i + 1]) : 0;
        }
        p.runs[kRepeat][i] = (i + 1 < n && t[i + 1] == t[i]) ? extend(p.runs[kRepeat][i + 1]) : 1;
        pairTail[i] = (i >= 2 && t[i] == t[i - 2]) ? extend(pairTail[i + 1]) : 0;
        p.runs[kPair][i] = i + 1 < n ? static_cast<std::uint16_t>(std::min<int>(2 + pairTail[i + 2], kRunCap)) : 1;
        for (int k = kCopyPlane0; k <= kCopyLeft2; ++k) {
            p.runs[k][i] = copySource(p, k, i) == t[i] ? extend(p.runs[k][i + 1]) : 0;
        }
    }
}

// Opcode bytes for a count: the short count, or a count byte after it.
int pdCountBytes(int count) { return count <= 15 ? 1 : 2; }

// Literals of every length cost count + count bytes + the cost after them,
// so the best one is the position j = i + count with the least j + cost[j]
// in a window that slides down with i: one window for the short counts
// (1..15), one for the counts with a count byte (16..255). Each keeps the
// positions that can still be its least, the least last; on a tie the
// shorter literal wins, as a scan from count 1 up would choose.
struct LiteralWindow {
    std::deque<std::size_t> at;
    void enter(std::size_t j, const std::vector<std::uint32_t>& cost) {
        while (!at.empty() && at.front() + cost[at.front()] >= j + cost[j]) at.pop_front();
        at.push_front(j);
    }
    void leave(std::size_t beyond) {
        while (!at.empty() && at.back() > beyond) at.pop_back();
    }
};

void parsePd(PdParse& p) {
    const std::size_t n = p.length;
    const int height = p.rect.height;
    p.cost.assign(n + 1, 0);
    p.choice.assign(n + 1, {});
    LiteralWindow shortCounts, longCounts;
    for (std::size_t i = n; i-- > 0;) {
        std::uint32_t best = std::numeric_limits<std::uint32_t>::max();
        PdChoice pick;
        auto consider = [&](std::uint8_t kind, int count, int bytes) {
            const std::uint32_t c = static_cast<std::uint32_t>(bytes) + p.cost[i + static_cast<std::size_t>(count)];
            if (c < best) {
                best = c;
                pick = {kind, static_cast<std::uint16_t>(count)};
            }
        };
        const int left = static_cast<int>(std::min<std::size_t>(n - i, kRunCap));
        for (int kind = 0; kind < kRunKinds; ++kind) {
            const int run = std::min<int>(p.runs[kind][i], left);
            if (run == 0) continue;
            if (kind == kCopyLeft1 || kind == kCopyLeft2) {
                consider(static_cast<std::uint8_t>(kind), std::min(run, 255), 3);
                continue;
            }
            const int operands = kPdOperands[kind];
            consider(static_cast<std::uint8_t>(kind), std::min(run, 15), 1 + operands);
            if (run > 15) consider(static_cast<std::uint8_t>(kind), std::min(run, 255), 2 + operands);
            if (height > 255 && run >= height) consider(static_cast<std::uint8_t>(kind), height, 2 + operands);
        }
        shortCounts.enter(i + 1, p.cost);
        shortCounts.leave(i + 15);
        if (i + 16 <= n) longCounts.enter(i + 16, p.cost);
        longCounts.leave(i + 255);
        const std::size_t shortEnd = shortCounts.at.back();
        int count = static_cast<int>(shortEnd - i);
        if (!longCounts.at.empty()) {
            const std::size_t longEnd = longCounts.at.back();
            if (2 + longEnd + p.cost[longEnd] < 1 + shortEnd + p.cost[shortEnd]) count = static_cast<int>(longEnd - i);
        }
        consider(kLiteral, count, pdCountBytes(count) + count);
        p.cost[i] = best;
        p.choice[i] = pick;
    }
}

// Opcode and count byte for a run of count bytes in group; a count equal to
// the height goes as count byte 0, to keep that rule in use.
void putPdCount(Bytes& out, int group, int count, int height) {
    if (count <= 15) {
        out.push_back(static_cast<std::uint8_t>(group << 4 | count));
    } else {
        out.push_back(static_cast<std::uint8_t>(group << 4));
        out.push_back(count == height ? 0 : static_cast<std::uint8_t>(count));
    }
}

void emitPd(const PdParse& p, const PdOptions& pdOptions, Bytes& out, PdStats& stats) {
    const std::size_t columnBytes = 4 * static_cast<std::size_t>(p.rect.height);
    std::size_t nextColumn = 0;
    int skips = 0;
    for (std::size_t i = 0; i < p.length;) {
        if (pdOptions.skipOpcodes && i >= nextColumn) {
            // Alternate the short form and the count-byte form of the no-op.
            if (skips++ % 2 == 0) {
                out.push_back(static_cast<std::uint8_t>(0x20 | (skips % 15 + 1)));
            } else {
                out.push_back(0x20);
                out.push_back(static_cast<std::uint8_t>(skips & 0xFF));
            }
            ++stats.groups[2];
            nextColumn = (i / columnBytes + 1) * columnBytes;
        }
        const PdChoice c = p.choice[i];
        const std::uint8_t* t = p.target.data() + i;
        switch (c.kind) {
            case kLiteral:
                putPdCount(out, 8, c.count, p.rect.height);
                out.insert(out.end(), t, t + c.count);
                ++stats.groups[8];
                break;
            case kCopyLeft1:
            case kCopyLeft2:
                out.push_back(0x10);
                out.push_back(c.kind == kCopyLeft1 ? 1 : 2);
                out.push_back(static_cast<std::uint8_t>(c.count));
                ++stats.copyLeft[c.kind == kCopyLeft1 ? 1 : 2];
                break;
            default:
                putPdCount(out, kPdGroup[c.kind], c.count, p.rect.height);
                if (c.kind == kRepeat) out.push_back(t[0]);
                if (c.kind == kPair) {
                    out.push_back(t[0]);
                    out.push_back(c.count >= 2 ? t[1] : 0);
                }
                ++stats.groups[kPdGroup[c.kind]];
                break;
        }
        i += c.count;
    }
}

// ---- ASK NK -------------------------------------------------------------

constexpr int kNkLongCountMax = 32767;  // longer counts read as no pairs at all

// A 4-bit component in the top of a 5-bit field, its low bit the top bit again.
int nkField(int c) { return (c << 1) | (c >> 3); }

// A run of one pair in the fewest bytes: every token starts on a pair, so
// runs of different pairs never share a token and the choice per run is the
// whole choice. A long token (6 bytes) takes 32,767 pairs at a time; what is
// left goes as one pair (2 bytes, or 3 when its bytes are equal), as a short
// run (4 bytes, up to 255 pairs) or as one more long token.
void putNkPairs(Bytes& out, std::uint8_t a, std::uint8_t c, int pairs) {
    while (pairs > 0) {
        if (pairs == 1) {
            if (a != c) {
                out.insert(out.end(), {a, c});
            } else {
                out.insert(out.end(), {a, a, 1});
            }
            return;
        }
        if (pairs <= 255) {
            out.insert(out.end(), {a, a, static_cast<std::uint8_t>(pairs), c});
            return;
        }
        const int n = std::min(pairs, kNkLongCountMax);
        out.insert(out.end(), {a, a, 0, c, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n & 0xFF)});
        pairs -= n;
    }
}

}  // namespace

Bytes askPdHeader(char variant, const Rectangle& rect, const PaletteEntry* palette) {
    Bytes file(48, 0);
    const char tag[5] = {'-', 'P', 'D', variant, '-'};
    std::memcpy(file.data(), tag, 5);
    file[5] = static_cast<std::uint8_t>(rect.widthBytes);
    putLe16(file, 6, rect.height);
    file[12] = static_cast<std::uint8_t>(rect.originColumn);
    putLe16(file, 13, rect.originRow);
    for (int i = 0; i < 16; ++i) {
        file[16 + 2 * static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(palette[i].green & 15);
        file[17 + 2 * static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>((palette[i].red & 15) << 4 | (palette[i].blue & 15));
    }
    return file;
}

Bytes askNkHeader(int widthPixels, int height, const PaletteEntry* palette) {
    Bytes file(40, 0);
    file[0] = 'N';
    file[1] = 'K';
    putBe16(file, 2, widthPixels);
    putBe16(file, 4, height);
    for (int i = 1; i < 16; ++i) {
        const int word = nkField(palette[i].green & 15) << 11 | nkField(palette[i].red & 15) << 6 |
                         nkField(palette[i].blue & 15) << 1;
        putBe16(file, 10 + 2 * static_cast<std::size_t>(i - 1), word);
    }
    return file;
}

int encodeAskPd(const std::uint8_t* planes, const PaletteEntry* palette, const Rectangle& rect,
                const PdOptions& pdOptions, Bytes& out, PdStats* stats) {
    if (rect.widthBytes < 1 || rect.widthBytes > 255 || rect.height < 1 || rect.originColumn < 0 ||
        rect.originRow < 0 || rect.originColumn + rect.widthBytes > kLineBytes ||
        rect.originRow + rect.height > kScreenHeight || pdOptions.variant < '1' || pdOptions.variant > '3' ||
        !paletteFits(palette)) {
        return -1;
    }
    PdParse p{planes, pdOptions.before,
              rect,   4 * static_cast<std::size_t>(rect.widthBytes) * static_cast<std::size_t>(rect.height),
              {},     {},
              {},     {}};
    p.target.resize(p.length);
    for (std::size_t i = 0; i < p.length; ++i) {
        int plane = 0, column = 0;
        const std::size_t at = screenOffset(rect, i, &plane, &column);
        p.target[i] = planes[static_cast<std::size_t>(plane) * kPlaneBytes + at];
    }
    measurePdRuns(p);
    parsePd(p);

    Bytes file = askPdHeader(pdOptions.variant, rect, palette);
    PdStats counted;
    emitPd(p, pdOptions, file, counted);
    if (stats) *stats = counted;
    out = std::move(file);
    return 0;
}

int encodeAskNk(const std::uint8_t* planes, const PaletteEntry* palette, int widthPixels, int height, Bytes& out) {
    const int widthBytes = widthPixels / 8;
    if (widthBytes < 1 || widthBytes > kLineBytes || height < 1 || height > kScreenHeight || !paletteFits(palette) ||
        palette[0].red != 0 || palette[0].green != 0 || palette[0].blue != 0) {
        return -1;
    }
    Bytes file = askNkHeader(widthPixels, height, palette);
    Bytes sequence;
    sequence.reserve(4 * static_cast<std::size_t>(widthBytes) * static_cast<std::size_t>(height));
    for (int plane = 0; plane < 4; ++plane) {
        for (int column = 0; column < widthBytes; ++column) {
            for (int row = 0; row < height; ++row) {
                sequence.push_back(planes[static_cast<std::size_t>(plane) * kPlaneBytes +
                                          static_cast<std::size_t>(row * kLineBytes + column)]);
            }
        }
    }
    encodeNkPairs(sequence.data(), sequence.size(), file);
    out = std::move(file);
    return 0;
}

void encodeNkPairs(const std::uint8_t* sequence, std::size_t length, Bytes& out) {
    for (std::size_t i = 0; i + 1 < length;) {
        const std::uint8_t a = sequence[i], c = sequence[i + 1];
        std::size_t j = i + 2;
        while (j + 1 < length && sequence[j] == a && sequence[j + 1] == c) j += 2;
        putNkPairs(out, a, c, static_cast<int>((j - i) / 2));
        i = j;
    }
}

int encodeTg2(const std::uint8_t* planes, Bytes& out) {
    Bytes file;
    auto byteAt = [&](std::size_t i) {
        const std::size_t plane = i / (kTg2WidthBytes * kScreenHeight);
        const std::size_t column = (i / kScreenHeight) % kTg2WidthBytes;
        const std::size_t row = i % kScreenHeight;
        return planes[plane * kPlaneBytes + row * kLineBytes + column];
    };
    constexpr std::size_t kTotal = 4 * kTg2WidthBytes * kScreenHeight;
    for (std::size_t i = 0; i < kTotal;) {
        const std::uint8_t b = byteAt(i);
        if (b != 0x00 && b != 0xFF) {
            file.push_back(b);
            ++i;
            continue;
        }
        std::size_t run = 1;
        while (run < 255 && i + run < kTotal && byteAt(i + run) == b) ++run;
        file.push_back(b);
        file.push_back(static_cast<std::uint8_t>(run));
        i += run;
    }
    out = std::move(file);
    return 0;
}

namespace {

void putFlkOffset(Bytes& out, std::size_t entry, int units, FlkOrder order) {
    if (order != FlkOrder::Big) putLe16(out, entry * 16, units);
    if (order != FlkOrder::Little) putBe16(out, entry * 16 + 2, units);
}

// The member a reader finds at entry i: little-endian first, big-endian when
// that gives a length of 0 or less. Units, signed 16-bit as stored.
void readFlkMember(const Bytes& dir, std::size_t i, int* start, int* length) {
    auto le = [&](std::size_t e) { return static_cast<std::int16_t>(dir[e * 16] | dir[e * 16 + 1] << 8); };
    auto be = [&](std::size_t e) { return static_cast<std::int16_t>(dir[e * 16 + 2] << 8 | dir[e * 16 + 3]); };
    *start = le(i);
    *length = le(i + 1) - le(i);
    if (*length <= 0) {
        *start = be(i);
        *length = be(i + 1) - be(i);
    }
}

}  // namespace

int buildFlk(const std::vector<FlkMember>& members, const FlkOptions& flkOptions, Bytes& out) {
    if (members.size() > static_cast<std::size_t>(kFlkMemberLimit)) return -1;
    Bytes file(kFlkDirectoryBytes, 0);
    std::vector<int> starts;
    int units = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const FlkMember& m = members[i];
        if (m.name.size() > 12) return -1;
        const int memberUnits = static_cast<int>((m.data.size() + 15) / 16);
        if (units + memberUnits > 32767) return -1;
        putFlkOffset(file, i, units, m.order);
        std::memcpy(file.data() + i * 16 + 4, m.name.data(), m.name.size());
        starts.push_back(units);
        file.insert(file.end(), m.data.begin(), m.data.end());
        file.resize(kFlkDirectoryBytes + static_cast<std::size_t>(units + memberUnits) * 16, 0);
        units += memberUnits;
    }
    putFlkOffset(file, members.size(), units, flkOptions.endOrder);
    if (flkOptions.verify) {
        for (std::size_t i = 0; i < members.size(); ++i) {
            const int want = static_cast<int>((members[i].data.size() + 15) / 16);
            int start = 0, length = 0;
            readFlkMember(file, i, &start, &length);
            if (members[i].name.empty() || length != want || (want > 0 && start != starts[i])) return -1;
        }
    }
    out = std::move(file);
    return 0;
}

void planesFromPixels(const std::uint8_t* pixels, std::uint8_t* planes) {
    std::memset(planes, 0, kPlanesBytes);
    for (std::size_t y = 0; y < kScreenHeight; ++y) {
        for (std::size_t x = 0; x < 8 * kLineBytes; ++x) {
            const int colour = pixels[y * 8 * kLineBytes + x];
            const std::size_t at = y * kLineBytes + x / 8;
            const auto bit = static_cast<std::uint8_t>(0x80 >> (x % 8));
            for (std::size_t p = 0; p < 4; ++p) {
                if (colour & (1 << p)) planes[p * kPlaneBytes + at] |= bit;
            }
        }
    }
}

}  // namespace pack

/*
 * Draws seven fixed pictures in code and turns them into the bytes of the sample files. Each draw
 * function paints colour numbers on a Canvas, which planesFromPixels splits into bit planes;
 * drawLines also writes plane bytes directly. The result carries its kind, palette, rectangle and
 * archive name, and encodeSamplePicture picks the encoder by kind. makeSampleFiles runs the whole
 * chain, setting pictures without an archive name apart as files and gathering the others into one
 * archive. Shapes are painted back to front, so the order of the drawing calls is part of each
 * picture.
 */
#include "samplegen/sample_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace samplegen {

using namespace pack;

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 400;

// One byte a pixel, holding a colour number, row after row, all 0 at the start. The other methods
// paint through set, which drops points off the screen, so a shape may hang over an edge without
// harm.
struct Canvas {
    Bytes pixels = Bytes(static_cast<std::size_t>(kWidth) * kHeight, 0);

    void set(int x, int y, int colour) {
        if (x >= 0 && x < kWidth && y >= 0 && y < kHeight) {
            pixels[static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)] =
                static_cast<std::uint8_t>(colour);
        }
    }
    void fillRect(int x0, int y0, int x1, int y1, int colour) {  // inclusive
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) set(x, y, colour);
        }
    }
    // Points with ((x-cx)/rx)^2 + ((y-cy)/ry)^2 within [inner, 1].
    void fillEllipse(int cx, int cy, int rx, int ry, int colour, double inner = -1) {
        // The half added to each radius keeps the outermost pixels in: with rx = 3, the pixel 3
        // away gives (3 / 3.5)^2 = 0.73. The default inner of -1 lies below any d and so fills the
        // whole shape, while a value just under 1 leaves a ring.
        for (int y = cy - ry; y <= cy + ry; ++y) {
            for (int x = cx - rx; x <= cx + rx; ++x) {
                const double dx = (x - cx) / (rx + 0.5), dy = (y - cy) / (ry + 0.5);
                const double d = dx * dx + dy * dy;
                if (d <= 1.0 && d >= inner) set(x, y, colour);
            }
        }
    }
    void line(int x0, int y0, int x1, int y1, int colour, int thickness = 1) {
        // One step per pixel of the longer axis leaves no gaps. When both ends are the same point
        // steps is 0, the divisions are skipped and a single dot is drawn.
        const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
        for (int s = 0; s <= steps; ++s) {
            const int x = x0 + (steps ? (x1 - x0) * s / steps : 0);
            const int y = y0 + (steps ? (y1 - y0) * s / steps : 0);
            // The brush is a square: thickness 5 reaches 2 pixels to each side, while an even one
            // leans up and left, 4 reaching from -2 to +1.
            fillRect(x - thickness / 2, y - thickness / 2, x + (thickness - 1) / 2, y + (thickness - 1) / 2, colour);
        }
    }
};

// 2 x 2 ordered dither: level in quarter steps between colour base and base+1.
int dither2(int level, int x, int y) {
    // The remainder says how many pixels of each 2 x 2 cell take the next colour: level 5 gives
    // colour 1 with one pixel in four at 2, and level 6 sets two on a diagonal. A multiple of 4 is
    // plain, so level 28 is colour 7 and never 8. Levels must not be negative.
    constexpr int kBayer[2][2] = {{0, 2}, {3, 1}};
    return level / 4 + (kBayer[y & 1][x & 1] < level % 4 ? 1 : 0);
}

void setPalette(SamplePicture& p, const int (&rgb)[16][3]) {
    for (int i = 0; i < 16; ++i) {
        p.palette[i] = {static_cast<std::uint8_t>(rgb[i][0]), static_cast<std::uint8_t>(rgb[i][1]),
                        static_cast<std::uint8_t>(rgb[i][2])};
    }
}

// Colour number bits: 1 blue, 2 red, 4 green, 8 bright, as the planes are.
constexpr int kDigitalPalette[16][3] = {
    {0, 0, 0}, {0, 0, 10}, {10, 0, 0}, {10, 0, 10}, {0, 10, 0}, {0, 10, 10}, {10, 10, 0}, {10, 10, 10},
    {5, 5, 5}, {5, 5, 15}, {15, 5, 5}, {15, 5, 15}, {5, 15, 5}, {5, 15, 15}, {15, 15, 5}, {15, 15, 15},
};

SamplePicture drawTestCard() {
    SamplePicture p;
    p.name = "TESTCARD.ASK";
    p.kind = PictureKind::AskNk;
    // The four numbers are the origin's byte column and row, then the width in bytes and the
    // height in rows. Across, the unit is 8 pixels, so 80 means 640.
    p.rect = {0, 0, 80, 400};
    setPalette(p, kDigitalPalette);
    Canvas c;
    c.fillRect(0, 0, 639, 399, 8);
    for (int x = 0; x < kWidth; x += 40) c.fillRect(x, 0, x, 399, 7);
    for (int y = 0; y < kHeight; y += 40) c.fillRect(0, y, 639, y, 7);
    c.fillRect(0, 0, 639, 1, 15);
    c.fillRect(0, 398, 639, 399, 15);
    c.fillRect(0, 0, 1, 399, 15);
    c.fillRect(638, 0, 639, 399, 15);
    c.fillEllipse(320, 200, 190, 190, 0);
    // Only pixels with d of at least 0.97 are painted, which at radius 190 leaves a rim 3 pixels
    // wide at the sides, 188 to 190 from the centre.
    c.fillEllipse(320, 200, 190, 190, 15, 0.97);
    // The sixteen colours, in number order.
    for (int i = 0; i < 16; ++i) c.fillRect(160 + 20 * i, 90, 179 + 20 * i, 180, i);
    c.fillRect(160, 88, 479, 89, 15);
    c.fillRect(160, 181, 479, 182, 15);
    // Resolution wedges: lines 1, 2 and 4 pixels wide, vertical and horizontal.
    for (int x = 160; x < 320; ++x) {
        const int width = x < 210 ? 1 : (x < 265 ? 2 : 4);
        // Stripes are counted from x = 160 in all three sections, not from each section's own
        // start, so moving a boundary also shifts where its first stripe falls.
        c.fillRect(x, 200, x, 250, ((x - 160) / width) % 2 ? 0 : 15);
    }
    for (int y = 200; y <= 250; ++y) {
        const int width = y < 217 ? 1 : (y < 234 ? 2 : 4);
        c.fillRect(320, y, 479, y, ((y - 200) / width) % 2 ? 0 : 15);
    }
    // A one-pixel checkerboard and the grey steps.
    for (int y = 265; y <= 300; ++y) {
        for (int x = 160; x < 320; ++x) c.set(x, y, (x + y) % 2 ? 15 : 0);
    }
    // Ordered by brightness, not by number: in kDigitalPalette colour 8 is 5, 5, 5 and colour 7 is
    // the lighter 10, 10, 10.
    constexpr int kGreys[4] = {0, 8, 7, 15};
    for (int i = 0; i < 4; ++i) c.fillRect(320 + 40 * i, 265, 359 + 40 * i, 300, kGreys[i]);
    // Centre cross and corner marks.
    c.fillRect(318, 190, 321, 209, 14);
    c.fillRect(310, 198, 329, 201, 14);
    // 619 and 379 mirror 20 about the screen's centre, as 639 - 20 and 399 - 20.
    for (int cx : {20, 619}) {
        for (int cy : {20, 379}) c.fillEllipse(cx, cy, 12, 12, 10);
    }
    planesFromPixels(c.pixels.data(), p.planes.data());
    return p;
}

SamplePicture drawGradient() {
    SamplePicture p;
    p.name = "GRADIENT.ASK";
    p.kind = PictureKind::AskPd;
    p.rect = {0, 0, 80, 400};
    p.pd.variant = '1';
    // Two ramps of eight colours, each from dark to light: 0 to 7 runs through blue, 8 to 15
    // through red. The drawing below adds 8 to reach the second, so a ramp must keep to its own
    // half.
    constexpr int kRamps[16][3] = {
        {0, 0, 0}, {0, 0, 4}, {0, 1, 7}, {0, 3, 10}, {1, 6, 12}, {4, 9, 14},  {8, 12, 15}, {13, 15, 15},
        {3, 0, 0}, {6, 1, 0}, {9, 2, 0}, {12, 4, 0}, {14, 7, 0}, {15, 10, 1}, {15, 13, 5}, {15, 15, 11},
    };
    setPalette(p, kRamps);
    Canvas c;
    constexpr int kLevels = 7 * 4;  // quarter steps over the 8 colours of a ramp
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            int colour;
            if (y < 128) {
                // At x = 320 the level is 320 * 28 / 639 = 14, which dither2 turns into colours 3
                // and 4 in equal parts. Only x = 639 reaches 28, plain colour 7. In all four areas
                // the divisor is the largest value the numerator's position can take, so no level
                // passes 28 and no colour leaves its ramp.
                colour = dither2(x * kLevels / (kWidth - 1), x, y);
            } else if (y < 256) {
                colour = 8 + dither2((kWidth - 1 - x) * kLevels / (kWidth - 1), x, y);
            } else if (x < 320) {
                colour = 8 + dither2((y - 256) * kLevels / 143, x, y);
            } else {
                // A diagonal ramp: x - 320 goes up to 319 and y - 256 up to 143, so the bottom
                // right corner is the one pixel at full level.
                colour = dither2(((x - 320) + (y - 256)) * kLevels / (319 + 143), x, y);
            }
            c.set(x, y, colour);
        }
    }
    planesFromPixels(c.pixels.data(), p.planes.data());
    return p;
}

// Plane contents chosen panel by panel so that every way of coding a PD run
// is the cheapest somewhere: fixed alternations, fills, repeats, pairs,
// literals, copies from planes 0, 1 and the previous plane, plain and
// inverted, and copies from one and two columns to the left.
SamplePicture drawLines() {
    SamplePicture p;
    p.name = "LINES.ASK";
    p.kind = PictureKind::AskPd;
    p.rect = {10, 40, 60, 320};
    p.pd.variant = '2';
    p.pd.skipOpcodes = true;
    setPalette(p, kDigitalPalette);
    // Gives the plane byte itself for writing, with column and row counted from the rectangle's
    // corner: column 0, row 0 is byte 10 of screen row 40. Each byte is eight pixels of one plane.
    auto at = [&](int plane, int column, int row) -> std::uint8_t& {
        return p.planes[static_cast<std::size_t>(plane) * kPlaneBytes +
                        static_cast<std::size_t>((p.rect.originRow + row) * kLineBytes + p.rect.originColumn + column)];
    };
    for (int column = 0; column < 40; ++column) {
        // Forty byte columns make five panels of 64 pixels each, numbered 0 to 4; the default case
        // is therefore panel 4 alone.
        const int panel = column / 8;
        for (int row = 0; row < p.rect.height; ++row) {
            std::uint8_t b[4] = {};
            const bool even = row % 2 == 0;
            switch (panel) {
                case 0:  // hair lines: the four fixed alternations
                    b[0] = even ? 0x55 : 0x00;
                    b[1] = even ? 0xAA : 0x00;
                    b[2] = even ? 0x55 : 0xFF;
                    b[3] = even ? 0xAA : 0xFF;
                    break;
                case 1:  // vertical lines: repeats, and copies of plane 1
                    b[0] = 0x88;
                    b[1] = 0x22;
                    // The inverse of plane 1, 22h becoming DDh. The cast is there because ~ works
                    // on an int and sets the bits above the byte too.
                    b[2] = static_cast<std::uint8_t>(~b[1]);
                    b[3] = b[1];
                    break;
                case 2: {  // diagonals, repeating every byte column
                    // The bit in plane 0 walks right as the one in planes 2 and 3 walks left: row
                    // 3 has 10h and 08h. Plane 1 keeps the 0 that b starts with. Nothing depends
                    // on the column, so a byte equals the one to its left.
                    const int phase = row % 8;
                    b[0] = static_cast<std::uint8_t>(0x80 >> phase);
                    b[2] = static_cast<std::uint8_t>(0x01 << phase);
                    b[3] = b[2];
                    break;
                }
                case 3:  // a checkerboard of 8 x 8 cells, repeating every two columns
                    // In rows 0 to 7 column 24 is 00h, column 25 FFh and column 26 00h again: each
                    // column within the panel is the inverse of its left neighbour and equal to
                    // the one two to the left.
                    b[0] = ((column + row / 8) % 2) ? 0xFF : 0x00;
                    b[1] = static_cast<std::uint8_t>(~b[0]);
                    b[2] = row % 4 == 0 ? 0xFF : 0x00;
                    b[3] = static_cast<std::uint8_t>(~b[2]);
                    break;
                default:  // cross-hatching: two-byte alternations and a copy of plane 0
                    b[0] = even ? 0x99 : 0x66;
                    b[1] = b[0];
                    b[2] = even ? 0x18 : 0x81;
                    b[3] = row < 160 ? 0x42 : 0x24;
                    break;
            }
            for (int plane = 0; plane < 4; ++plane) at(plane, column, row) = b[plane];
        }
    }
    // The right part: rings and spokes, drawn as pixels.
    Canvas c;
    // Byte column 50 of the screen, so x = 400. The part is 160 pixels wide, the 20 byte columns
    // that remain of the rectangle's 60.
    const int left = (p.rect.originColumn + 40) * 8;
    const int top = p.rect.originRow;
    const int cx = left + 80, cy = top + 160;
    c.fillRect(left, top, left + 159, top + 319, 1);
    // From the largest ring inwards, in steps of 10, with r / 10 odd or even choosing the colour.
    // The spokes come afterwards and cross the rings.
    for (int r = 150; r > 0; r -= 10) c.fillEllipse(cx, cy, r / 2 + 5, r, (r / 10) % 2 ? 14 : 9, 0.85);
    for (int a = 0; a < 24; ++a) {
        // Twenty-four spokes, 15 degrees apart. Their ends lie on an ellipse 75 by 150, narrower
        // than tall like the rings.
        const double angle = a * 3.14159265358979 / 12;
        c.line(cx, cy, cx + static_cast<int>(75 * std::cos(angle)), cy + static_cast<int>(150 * std::sin(angle)), 15);
    }
    // planesFromPixels takes no rectangle, so the rings get a screen of planes of their own and
    // only byte columns 40 to 59 are copied from it. The panels already in p.planes stay as
    // written. The widest ring touches x = 560, one pixel beyond the rectangle, and the copy cuts
    // it off.
    Bytes ring(kPlanesBytes, 0);
    planesFromPixels(c.pixels.data(), ring.data());
    for (int plane = 0; plane < 4; ++plane) {
        for (int row = 0; row < p.rect.height; ++row) {
            for (int column = 40; column < p.rect.widthBytes; ++column) {
                const std::size_t offset =
                    static_cast<std::size_t>(plane) * kPlaneBytes +
                    static_cast<std::size_t>((top + row) * kLineBytes + p.rect.originColumn + column);
                p.planes[offset] = ring[offset];
            }
        }
    }
    return p;
}

// TG2 colours used below (the fixed palette's numbers).
enum Tg2Colour {
    kBlack = 0,
    kSkin = 1,
    kSkinShade = 2,
    kBrown = 3,
    kTan = 4,
    kLavender = 5,
    kPaleGreen = 6,
    kGrey = 7,
    kDarkRed = 8,
    kBlue = 9,
    kRed = 10,
    kPink = 11,
    kGreen = 12,
    kSkyBlue = 13,
    kYellow = 14,
    kWhite = 15,
};

// Uses the left 320 pixels of the screen, 40 bytes, and sets no palette, as the colours are
// numbers of the fixed one.
SamplePicture drawPortrait() {
    SamplePicture p;
    p.name = "PORTRAIT.TG2";
    p.kind = PictureKind::Tg2;
    p.rect = {0, 0, 40, 400};
    Canvas c;
    c.fillRect(0, 0, 319, 399, kSkyBlue);
    for (int y = 0; y < 120; ++y) {  // a dithered band of sky at the top
        for (int x = 0; x < 320; ++x) {
            // The dither serves as a mask here: levels 3 to 0 give 1 or 0, not a colour. Rows 0 to
            // 29 turn three pixels in four lavender, the next thirty a half, the next a quarter,
            // and rows 90 to 119 none.
            if (dither2((119 - y) * 4 / 120, x, y)) c.set(x, y, kLavender);
        }
    }
    c.fillEllipse(160, 160, 100, 120, kBrown);  // hair behind
    c.fillRect(60, 160, 260, 290, kBrown);
    c.fillEllipse(160, 290, 100, 20, kBrown);
    // The centre lies below the screen, at row 420. The shape shows from row 290 down, and set
    // drops the rows past 399.
    c.fillEllipse(160, 420, 150, 130, kGreen);   // shoulders
    c.fillRect(132, 235, 188, 300, kSkinShade);  // neck
    c.fillEllipse(160, 330, 34, 24, kWhite);     // collar
    // Covers the upper part of the white ellipse, so that only a crescent of collar is left below
    // the neck.
    c.fillEllipse(160, 312, 28, 20, kSkinShade);
    c.fillEllipse(160, 175, 72, 92, kSkin);      // face
    c.fillEllipse(160, 95, 80, 40, kBrown);      // fringe
    c.fillEllipse(82, 180, 10, 18, kSkinShade);  // ears
    c.fillEllipse(238, 180, 10, 18, kSkinShade);
    for (int side : {-1, 1}) {
        const int ex = 160 + side * 32;
        c.line(ex - 16, 148, ex + 16, 146 - 2 * side * side, kBrown, 4);  // brows
        c.fillEllipse(ex, 168, 15, 8, kWhite);
        c.fillEllipse(ex, 168, 7, 7, kBlue);
        c.fillEllipse(ex, 168, 3, 3, kBlack);
        c.set(ex + 2, 166, kWhite);
        c.fillEllipse(ex + side * 12, 205, 10, 6, kPink);  // cheeks
    }
    c.line(160, 180, 154, 205, kSkinShade, 2);  // nose
    c.line(154, 205, 162, 207, kSkinShade, 2);
    c.fillEllipse(160, 228, 20, 7, kRed);  // mouth
    c.fillRect(142, 227, 178, 228, kDarkRed);
    // The frame comes last so that it covers whatever reaches the outer 6 pixels, such as the
    // shoulders at the bottom.
    c.fillRect(0, 0, 319, 5, kTan);  // frame
    c.fillRect(0, 394, 319, 399, kTan);
    c.fillRect(0, 0, 5, 399, kTan);
    c.fillRect(314, 0, 319, 399, kTan);
    planesFromPixels(c.pixels.data(), p.planes.data());
    return p;
}

SamplePicture drawEmblem() {
    SamplePicture p;
    p.name = "EMBLEM.ASK";
    p.archive = "BUNDLE.FLK";
    p.kind = PictureKind::AskPd;
    p.rect = {28, 100, 24, 200};
    p.pd.variant = '3';
    // The drawing relies on the order: 1 to 9 is a gold ramp from dark to light, 10 to 14 a
    // crimson one, 15 white. The shaded disc must not go past 9.
    constexpr int kGold[16][3] = {
        {0, 0, 0},   {2, 1, 0},    {4, 2, 0}, {6, 3, 0}, {8, 5, 0}, {10, 7, 1}, {12, 9, 2}, {14, 11, 4},
        {15, 13, 7}, {15, 15, 11}, {3, 0, 2}, {6, 0, 3}, {9, 0, 4}, {12, 1, 5}, {15, 3, 7}, {15, 15, 15},
    };
    setPalette(p, kGold);
    Canvas c;
    const int left = p.rect.originColumn * 8, top = p.rect.originRow;
    const int cx = left + 96, cy = top + 100;
    c.fillRect(left, top, left + 191, top + 199, 10);
    for (int y = top; y < top + 200; ++y) {  // a shaded disc: gold lit from the top left
        for (int x = left; x < left + 192; ++x) {
            // Scaled so that the disc's edge is at d = 1, whatever its radii.
            const double dx = (x - cx) / 90.0, dy = (y - cy) / 95.0;
            const double d = dx * dx + dy * dy;
            if (d > 1.0) continue;
            // Brightness falls with the distance from a point up and left of the centre, at -0.4,
            // -0.4.
            const double light = 1.0 - 0.6 * std::sqrt(std::pow(dx + 0.4, 2) + std::pow(dy + 0.4, 2));
            // At the disc's centre light is about 0.66, so the level is 21 and the colours are 6
            // and 7. The cap of 31 gives 7 or 8 from dither2, thus 8 or 9 with the 1 added, the
            // top of the gold ramp.
            c.set(x, y, 1 + dither2(std::clamp(static_cast<int>(light * 32), 0, 31), x, y));
        }
    }
    for (int i = 0; i < 5; ++i) {  // a star in crimson
        // Starts at -90 degrees, which is straight up because y grows downwards. Each line then
        // runs 144 degrees on, to the point after the next, and five of them close the star.
        const double a0 = -3.14159265358979 / 2 + i * 2 * 3.14159265358979 / 5;
        const double a1 = a0 + 4 * 3.14159265358979 / 5;
        c.line(cx + static_cast<int>(70 * std::cos(a0)), cy + static_cast<int>(72 * std::sin(a0)),
               cx + static_cast<int>(70 * std::cos(a1)), cy + static_cast<int>(72 * std::sin(a1)), 14, 5);
    }
    c.fillEllipse(cx, cy, 90, 95, 15, 0.96);
    planesFromPixels(c.pixels.data(), p.planes.data());
    return p;
}

SamplePicture drawBars() {
    SamplePicture p;
    p.name = "BARS.ASK";
    p.archive = "BUNDLE.FLK";
    p.kind = PictureKind::AskNk;
    p.rect = {0, 0, 40, 200};
    constexpr int kBarColours[16][3] = {
        {0, 0, 0},    {15, 15, 15}, {15, 15, 0}, {0, 15, 15}, {0, 15, 0}, {15, 0, 15}, {15, 0, 0},   {0, 0, 15},
        {11, 11, 11}, {4, 4, 4},    {0, 4, 8},   {8, 0, 12},  {2, 2, 2},  {6, 6, 6},   {13, 13, 13}, {7, 7, 7},
    };
    setPalette(p, kBarColours);
    Canvas c;
    constexpr int kTop[7] = {8, 2, 3, 4, 5, 6, 7};
    // Each bar ends one pixel before the next one's start, worked out by the same division, so 320
    // pixels split by 7 without gap or overlap: the starts are 0, 45, 91, 137, 182, 228 and 274,
    // the bars 45 or 46 wide.
    for (int i = 0; i < 7; ++i) c.fillRect(i * 320 / 7, 0, (i + 1) * 320 / 7 - 1, 133, kTop[i]);
    constexpr int kReverse[7] = {7, 0, 5, 0, 3, 0, 8};
    for (int i = 0; i < 7; ++i) c.fillRect(i * 320 / 7, 134, (i + 1) * 320 / 7 - 1, 149, kReverse[i]);
    constexpr int kBottom[6] = {10, 1, 11, 0, 12, 0};
    for (int i = 0; i < 6; ++i) c.fillRect(i * 320 / 6, 150, (i + 1) * 320 / 6 - 1, 199, kBottom[i]);
    // Four patches, palette entries 12 to 15, laid over the bottom row from x = 220 to 299.
    for (int i = 0; i < 4; ++i) c.fillRect(220 + 20 * i, 160, 239 + 20 * i, 189, 12 + i);
    planesFromPixels(c.pixels.data(), p.planes.data());
    return p;
}

SamplePicture drawNight() {
    SamplePicture p;
    p.name = "night.tg2";
    p.archive = "BUNDLE.FLK";
    p.kind = PictureKind::Tg2;
    p.rect = {0, 0, 40, 400};
    Canvas c;
    c.fillRect(0, 0, 319, 399, kBlack);
    for (int y = 150; y < kHeight; ++y) {  // the sky lightens towards the horizon
        for (int x = 0; x < 320; ++x) {
            // Again a mask: no blue down to row 177, then a quarter, half and three quarters of
            // the pixels, and from row 260 level 4, where dither2 gives 1 for every pixel.
            if (dither2(std::min((y - 150) * 4 / 110, 4), x, y)) c.set(x, y, kBlue);
        }
    }
    // A fixed seed and unsigned arithmetic, which wraps in a defined way, put the stars in the
    // same places on every run; the round-trip tests that draw the pictures again depend on that.
    // The positions come from the higher bits, as the lowest bits of such a generator repeat after
    // a few steps.
    std::uint32_t seed = 12345;
    for (int i = 0; i < 90; ++i) {
        seed = seed * 1103515245 + 12345;
        const int x = static_cast<int>((seed >> 8) % 320), y = static_cast<int>((seed >> 20) % 230);
        c.set(x, y, i % 7 ? kWhite : kYellow);
    }
    c.fillEllipse(235, 80, 36, 36, kYellow);
    // Black matches the sky here, since the disc ends at row 102 and the blue starts below row
    // 150. It also wipes out stars under it.
    c.fillEllipse(250, 70, 32, 32, kBlack);  // a crescent
    for (int x = 0; x < 320; ++x) {
        const int far = 250 + static_cast<int>(22 * std::sin(x / 37.0) + 10 * std::sin(x / 13.0));
        const int near = 300 + static_cast<int>(30 * std::sin(x / 61.0 + 1.0));
        // Each column is filled down to the bottom, the far hills first, so the near ones cover
        // them wherever they overlap.
        c.fillRect(x, far, x, 399, kGrey);
        c.fillRect(x, near, x, 399, kGreen);
    }
    c.fillRect(90, 270, 170, 330, kBrown);  // a house with lit windows
    // The roof widens by 2 pixels a side with each row, to 78 either side of x = 130 at row 269,
    // and so overhangs the house, which spans 90 to 170.
    for (int y = 230; y < 270; ++y) c.fillRect(130 - (y - 230) * 2, y, 130 + (y - 230) * 2, y, kDarkRed);
    c.fillRect(105, 285, 125, 305, kYellow);
    c.fillRect(140, 285, 160, 305, kYellow);
    c.fillRect(114, 285, 115, 305, kBrown);
    c.fillRect(149, 285, 150, 305, kBrown);
    planesFromPixels(c.pixels.data(), p.planes.data());
    return p;
}

// Written by hand, so the names and sizes must be kept in step with drawEmblem, drawBars and
// drawNight.
constexpr char kReadMe[] =
    "tevo sample archive\r\n"
    "\r\n"
    "EMBLEM.ASK  -PD3- picture, 192 x 200, off the screen's origin\r\n"
    "BARS.ASK    NK picture, 320 x 200, colour bars\r\n"
    "NIGHT.TG2   TG2 picture, 320 x 400, stored under a lower-case name\r\n"
    "READ.ME     this text, which tevo passes over when showing\r\n";

}  // namespace

// Draws everything anew on each call. The order here is the order of the files and of the
// archive's members.
std::vector<SamplePicture> samplePictures() {
    return {drawTestCard(), drawGradient(), drawLines(), drawPortrait(), drawEmblem(), drawBars(), drawNight()};
}

// Returns the encoder's own result, which callers compare with 0, or -1 for a kind outside the
// enum. The NK encoder is given a size but no origin, and the TG2 encoder no rectangle or palette,
// so pictures of these kinds are drawn from the screen's top left corner.
int encodeSamplePicture(const SamplePicture& picture, Bytes& out) {
    switch (picture.kind) {
        case PictureKind::AskPd:
            return encodeAskPd(picture.planes.data(), picture.palette, picture.rect, picture.pd, out);
        case PictureKind::AskNk:
            return encodeAskNk(picture.planes.data(), picture.palette, picture.rect.widthBytes * 8, picture.rect.height,
                               out);
        case PictureKind::Tg2:
            return encodeTg2(picture.planes.data(), out);
    }
    return -1;
}

// On failure returns -1 and may leave files partly filled, so callers should use the list only
// after 0.
int makeSampleFiles(std::vector<SampleFile>& files) {
    files.clear();
    std::vector<FlkMember> bundle;
    for (const SamplePicture& picture : samplePictures()) {
        Bytes bytes;
        if (encodeSamplePicture(picture, bytes) != 0) return -1;
        if (picture.archive.empty()) {
            files.push_back({picture.name, std::move(bytes)});
        } else {
            // Any archive name sends a picture here; the name itself is not looked at, and the one
            // archive is called BUNDLE.FLK below.
            bundle.push_back({picture.name, std::move(bytes), FlkOrder::Little});
        }
    }
    // The text goes between the pictures, so that showing passes over it.
    const Bytes readMe(kReadMe, kReadMe + sizeof kReadMe - 1);
    // Needs at least one picture in the bundle, as begin() + 1 must not pass the end. The members
    // come out as EMBLEM.ASK, READ.ME, BARS.ASK, night.tg2.
    bundle.insert(bundle.begin() + 1, FlkMember{"READ.ME", readMe, FlkOrder::Little});
    Bytes archive;
    if (buildFlk(bundle, {}, archive) != 0) return -1;
    files.push_back({"BUNDLE.FLK", std::move(archive)});
    return 0;
}

}  // namespace samplegen

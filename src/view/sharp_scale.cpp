/*
 * Works out where the screen lies in an output of a given size, and resamples it to such a size by
 * area averaging. Both axes are handled alike: a table gives each output index the source pixels
 * it covers and their weights. The image is reduced across first, into unrounded sums for every
 * source line, and then down, where the result is rounded once.
 */
#include "view/sharp_scale.h"

#include "state/screen.h"

#include <algorithm>
#include <cmath>

namespace {

// One output index's share of the source pixels along one axis: the
// enlarged source (each pixel factor wide) cut into size equal parts.
struct Span {
    int first = 0;                // the first source pixel covered
    std::vector<double> weights;  // of it and the next ones, summing to 1
};

std::vector<Span> spansOf(int source, int size) {
    // The size divided by the source, rounded up, and at least 1. For 640 to 1000 it is 2: 1280
    // enlarged pixels, 1.28 to each output pixel. A size below the source keeps factor 1 and is
    // plain averaging. Neither argument may be 0.
    const int factor = std::max(1, (size + source - 1) / source);
    const double enlarged = static_cast<double>(source) * factor;
    const double step = enlarged / size;  // enlarged pixels an output pixel covers
    std::vector<Span> spans(static_cast<std::size_t>(size));
    for (int i = 0; i < size; ++i) {
        const double from = i * step, to = (i + 1) * step;
        Span& s = spans[static_cast<std::size_t>(i)];
        s.first = static_cast<int>(from / factor);
        // With those numbers output pixel 1 covers 1.28 to 2.56: 0.72 of source pixel 0 and 0.56
        // of pixel 1, which give weights 0.5625 and 0.4375. The test against source keeps a
        // rounding error at the far end from reaching past the last pixel.
        for (int p = s.first; p < source && p * factor < to; ++p) {
            const double overlap = std::min<double>(to, (p + 1) * factor) - std::max<double>(from, p * factor);
            s.weights.push_back(overlap / step);
        }
    }
    return spans;
}

}  // namespace

SharpArea sharpArea(int width, int height, bool aspect4x3, bool fill) {
    const int shapeHeight = aspect4x3 ? kScreenWidth * 3 / 4 : kScreenHeight;
    SharpArea area;
    // Rounded down, so 1500 x 1000 gives 2 at the 400-line shape: an area of 1280 x 800 at 110,
    // 100. An output smaller than the shape gives 0 and falls to the branches below even without
    // fill.
    const int scale = std::min(width / kScreenWidth, height / shapeHeight);
    if (!fill && scale >= 1) {
        area.width = kScreenWidth * scale;
        area.height = shapeHeight * scale;
    } else if (static_cast<long>(width) * shapeHeight <= static_cast<long>(height) * kScreenWidth) {
        area.width = width;
        area.height =
            std::min(height, static_cast<int>(std::lround(static_cast<double>(width) * shapeHeight / kScreenWidth)));
    } else {
        area.height = height;
        area.width =
            std::min(width, static_cast<int>(std::lround(static_cast<double>(height) * kScreenWidth / shapeHeight)));
    }
    area.x = (width - area.width) / 2;
    area.y = (height - area.height) / 2;
    return area;
}

void sharpScale(const std::uint32_t* pixels, int width, int height, std::vector<std::uint32_t>& out) {
    out.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0xFF000000u);
    if (width <= 0 || height <= 0) return;
    const std::vector<Span> across = spansOf(kScreenWidth, width);
    const std::vector<Span> down = spansOf(kScreenHeight, height);
    // Across first, into three channels a pixel; then down.
    std::vector<double> rows(static_cast<std::size_t>(kScreenHeight) * static_cast<std::size_t>(width) * 3);
    for (int y = 0; y < kScreenHeight; ++y) {
        const std::uint32_t* line = pixels + static_cast<std::size_t>(y) * kScreenWidth;
        double* row = rows.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3;
        for (int x = 0; x < width; ++x) {
            const Span& s = across[static_cast<std::size_t>(x)];
            double r = 0, g = 0, b = 0;
            for (std::size_t k = 0; k < s.weights.size(); ++k) {
                const std::uint32_t p = line[static_cast<std::size_t>(s.first) + k];
                r += s.weights[k] * (p >> 16 & 0xFF);
                g += s.weights[k] * (p >> 8 & 0xFF);
                b += s.weights[k] * (p & 0xFF);
            }
            row[x * 3] = r, row[x * 3 + 1] = g, row[x * 3 + 2] = b;
        }
    }
    // The weights sum to 1 only to within floating-point error, so the result is held to 0..255
    // before it is packed.
    auto channel = [](double v) { return static_cast<std::uint32_t>(std::clamp(std::lround(v), 0L, 255L)); };
    for (int y = 0; y < height; ++y) {
        const Span& s = down[static_cast<std::size_t>(y)];
        for (int x = 0; x < width; ++x) {
            double r = 0, g = 0, b = 0;
            for (std::size_t k = 0; k < s.weights.size(); ++k) {
                // The covered lines lie one output row of doubles apart, so k steps by width * 3
                // at a fixed x.
                const double* p = rows.data() +
                                  (static_cast<std::size_t>(s.first) + k) * static_cast<std::size_t>(width) * 3 +
                                  static_cast<std::size_t>(x) * 3;
                r += s.weights[k] * p[0];
                g += s.weights[k] * p[1];
                b += s.weights[k] * p[2];
            }
            out[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
                0xFF000000u | channel(r) << 16 | channel(g) << 8 | channel(b);
        }
    }
}

// The deflate settings of --png side by side on the sample pictures: the
// time to encode the four kinds once each and the bytes they take
// ("bytes" counter). tevo writes level 1 with no row filter; the README
// has the figures that chose it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "decode/picture_core.h"
#include "output/png_encode.h"

namespace {

struct Sample {
    std::vector<std::uint8_t> planes;
    PictureRect clip;
    PaletteEntry palette[16];
};

const std::vector<Sample>& samples() {
    static const std::vector<Sample> list = [] {
        std::vector<Sample> out;
        for (const char* name : {"GRADIENT.ASK", "LINES.ASK", "TESTCARD.ASK", "PORTRAIT.TG2"}) {
            std::ifstream in(std::string(TEVO_SOURCE_DIR) + "/samples/" + name, std::ios::binary);
            std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            static PictureScreen screen;
            const bool tg2 = std::string(name).ends_with(".TG2");
            DecodedPicture picture =
                decodePicture(bytes.data(), bytes.size(), tg2 ? PictureKind::Tg2 : PictureKind::Ask, screen);
            if (!picture.drawn) std::abort();
            Sample s;
            s.planes.assign(screen.planes(), screen.planes() + 4 * kPlaneBytes);
            s.clip = picture.clip;
            std::copy(std::begin(picture.palette), std::end(picture.palette), s.palette);
            out.push_back(std::move(s));
        }
        return out;
    }();
    return list;
}

// Three screens of their own kind: busy (every pixel a random colour),
// flat (one colour) and a gradient of bands, the whole screen each.
const std::vector<Sample>& screens() {
    static const std::vector<Sample> list = [] {
        std::vector<Sample> out;
        std::uint32_t seed = 12345;
        for (int kind = 0; kind < 3; ++kind) {
            Sample s;
            s.planes.assign(kPlanesBytes, 0);
            for (std::size_t i = 0; i < kPlanesBytes; ++i) {
                seed = seed * 1103515245u + 12345u;
                const std::size_t line = i % kPlaneBytes / kLineBytes;
                s.planes[i] = kind == 0   ? static_cast<std::uint8_t>(seed >> 16)
                              : kind == 1 ? 0xFF
                                          : ((line / 25) >> (i / kPlaneBytes) & 1 ? 0xFF : 0x00);
            }
            s.clip = PictureRect{0, 0, kScreenWidth, kScreenHeight};
            for (int c = 0; c < 16; ++c) s.palette[c] = {std::uint8_t(c), std::uint8_t(15 - c), std::uint8_t(c / 2)};
            out.push_back(std::move(s));
        }
        return out;
    }();
    return list;
}

// One screen (range(0): 0 busy, 1 flat, 2 gradient) by zlib at level 1
// (range(1) 0) or libdeflate at level range(2) (range(1) 1).
void encodeScreen(benchmark::State& state) {
    const Sample& s = screens()[static_cast<std::size_t>(state.range(0))];
    PngCompression compression;
    compression.libdeflate = state.range(1) != 0;
    compression.level = static_cast<int>(state.range(2));
    std::vector<std::uint8_t> png;
    std::string error;
    for (auto _ : state) {
        if (encodePicturePng(s.planes.data(), s.clip, s.palette, png, error, compression) != 0) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    state.counters["bytes"] = static_cast<double>(png.size());
}
BENCHMARK(encodeScreen)
    ->ArgNames({"screen", "libdeflate", "level"})
    ->ArgsProduct({{0, 1, 2}, {0}, {1}})
    ->ArgsProduct({{0, 1, 2}, {1}, {1, 2, 3, 4, 6}})
    ->Unit(benchmark::kMicrosecond);

// range(0): level; range(1): zlib's strategy; range(2): 1 with libpng's row
// filters; range(3): 1 for libdeflate.
void encodeSamples(benchmark::State& state) {
    PngCompression compression;
    compression.libdeflate = state.range(3) != 0;
    compression.level = static_cast<int>(state.range(0));
    compression.strategy = static_cast<int>(state.range(1));
    compression.filtered = state.range(2) != 0;
    std::vector<std::uint8_t> png;
    std::string error;
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (const Sample& s : samples()) {
            if (encodePicturePng(s.planes.data(), s.clip, s.palette, png, error, compression) != 0) {
                state.SkipWithError(error.c_str());
                return;
            }
            bytes += png.size();
        }
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(samples().size()));
}
BENCHMARK(encodeSamples)
    ->ArgNames({"level", "strategy", "filters", "libdeflate"})
    ->Args({1, 0, 0, 0})
    ->Args({1, 3, 0, 0})
    ->Args({1, 2, 0, 0})
    ->Args({1, 0, 1, 0})
    ->Args({3, 0, 0, 0})
    ->Args({6, 0, 0, 0})
    ->Args({6, 0, 1, 0})
    ->Args({9, 0, 0, 0})
    ->Args({9, 1, 1, 0})
    ->Args({1, 0, 0, 1})
    ->Args({2, 0, 0, 1})
    ->Args({3, 0, 0, 1})
    ->Args({4, 0, 0, 1})
    ->Args({6, 0, 0, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// The deflate settings of --png side by side on the sample pictures: the
// time to encode the four kinds once each and the bytes they take
// ("bytes" counter). tevo writes level 1 with no row filter; the README
// has the figures that chose it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "decode/picture.h"
#include "output/png_export.h"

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

// range(0): zlib level; range(1): strategy; range(2): 1 with libpng's row filters.
void encodeSamples(benchmark::State& state) {
    PngCompression compression;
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
    ->ArgNames({"level", "strategy", "filters"})
    ->Args({1, 0, 0})
    ->Args({1, 3, 0})
    ->Args({1, 2, 0})
    ->Args({1, 0, 1})
    ->Args({3, 0, 0})
    ->Args({6, 0, 0})
    ->Args({6, 0, 1})
    ->Args({9, 0, 0})
    ->Args({9, 1, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// tevo-pack's encoders on a full 640 x 400 screen: the target is well under a
// second each. A noisy screen is the PD parse's worst case (every literal
// length tried at every byte); the test card is a picture as users make them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "pack/png_input.h"

namespace {

pack::Picture fullScreen(bool noise) {
    pack::Picture picture;
    picture.width = 640;
    picture.height = 400;
    picture.pixels.resize(640 * 400);
    std::uint32_t seed = 7;
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        seed = seed * 1664525 + 1013904223;
        const int x = static_cast<int>(i % 640), y = static_cast<int>(i / 640);
        picture.pixels[i] = static_cast<std::uint8_t>(noise ? seed >> 28 : (x / 40 + y / 50 * 3) % 16);
    }
    for (int c = 0; c < 16; ++c) {
        picture.palette[c] = {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(15 - c),
                              static_cast<std::uint8_t>(c / 2)};
    }
    picture.palette[0] = {0, 0, 0};
    return picture;
}

void encodeFullScreen(benchmark::State& state, PictureType target, bool noise) {
    const pack::Picture picture = fullScreen(noise);
    pack::Bytes out;
    for (auto _ : state) {
        pack::encodePicture(picture, target, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(out.size());
}

}  // namespace

BENCHMARK_CAPTURE(encodeFullScreen, pd_bars, PictureType::Pd1, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encodeFullScreen, pd_noise, PictureType::Pd1, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encodeFullScreen, nk_bars, PictureType::Nk, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encodeFullScreen, nk_noise, PictureType::Nk, true)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

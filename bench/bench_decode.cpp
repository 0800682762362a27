// Decoding a full-screen picture of each kind from memory into the planes.
// The figure that matters is bytes/s of plane bytes put (target: 1 GB/s, a
// 640 x 400 picture in about 130 us).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "decode/ask.h"
#include "decode/source.h"
#include "decode/tg2.h"
#include "display/plane_writer.h"
#include "machine/machine.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void append(Bytes& body, std::initializer_list<std::uint8_t> bytes) { body.insert(body.end(), bytes); }

// A 640 x 400 PD body: every plane column of 400 lines as 100 literals, a
// fill, a copy from the column to the left and two bytes by turns; planes 1
// to 3 copy half of theirs from the plane before, inverted.
Bytes makePdBody() {
    Bytes body;
    for (int column = 0; column < 80; ++column) {
        for (int plane = 0; plane < 4; ++plane) {
            append(body, {0x80, 100});
            for (int i = 0; i < 100; ++i) body.push_back(static_cast<std::uint8_t>(column * 7 + plane * 31 + i));
            append(body, {0x70, 100, static_cast<std::uint8_t>(0x5A + plane)});
            append(body, {0x10, 0x01, 100});
            if (plane == 0) {
                append(body, {0x90, 100, 0x11, 0x22});
            } else {
                append(body, {0xF0, 100});
            }
        }
    }
    return body;
}

// A 640 x 400 NK body: every 400 plane bytes as 100 literal pairs and one
// run of 100 pairs.
Bytes makeNkBody() {
    Bytes body;
    for (int piece = 0; piece < 4 * 80; ++piece) {
        for (int i = 0; i < 100; ++i) {
            const auto a = static_cast<std::uint8_t>(piece + 2 * i);
            append(body, {a, static_cast<std::uint8_t>(a + 1)});
        }
        const auto a = static_cast<std::uint8_t>(piece);
        append(body, {a, a, 100, static_cast<std::uint8_t>(~a)});
    }
    return body;
}

// A TG2 body: every column of 400 lines as 300 literals, 50 zeros and 50
// bytes FFh.
Bytes makeTg2Body() {
    Bytes body;
    for (int piece = 0; piece < 4 * 40; ++piece) {
        for (int i = 0; i < 300; ++i) body.push_back(static_cast<std::uint8_t>(1 + (piece + i) % 254));
        append(body, {0x00, 50, 0xFF, 50});
    }
    return body;
}

void setRectangle(int widthBytes, int height) {
    imageState.widthBytes = static_cast<std::int16_t>(widthBytes);
    imageState.height = static_cast<std::int16_t>(height);
    imageState.originColumn = 0;
    imageState.originRow = 0;
}

void runDecoder(benchmark::State& state, const Bytes& body, void (*decode)(), int widthBytes, int height) {
    useMemoryMachine();
    setRectangle(widthBytes, height);
    if (loadSourceBytes(body.data(), static_cast<std::int32_t>(body.size())) != 0) {
        state.SkipWithError("no source block");
        return;
    }
    for (auto _ : state) {
        imageState.readPosition = 0;
        imageState.remaining = static_cast<std::int32_t>(body.size());
        startPlaneCursor();
        decode();
        benchmark::DoNotOptimize(machinePlanes()[0]);
        benchmark::ClobberMemory();
    }
    releaseSource();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 4 * widthBytes * height);
}

void benchPd(benchmark::State& state) { runDecoder(state, makePdBody(), decodePdBody, 80, 400); }
void benchNk(benchmark::State& state) { runDecoder(state, makeNkBody(), decodeNkBody, 80, 400); }
void benchTg2(benchmark::State& state) { runDecoder(state, makeTg2Body(), decodeTg2Body, 40, 400); }

}  // namespace

BENCHMARK(benchPd)->Name("decode/PD 640x400");
BENCHMARK(benchNk)->Name("decode/NK 640x400");
BENCHMARK(benchTg2)->Name("decode/TG2 320x400");

BENCHMARK_MAIN();

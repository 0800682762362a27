// Decoding a full-screen picture of each kind from memory into the planes.
// The figure that matters is bytes/s of plane bytes put (target: 1 GB/s, a
// 640 x 400 picture in about 130 us); for the hostile bodies, the time. The
// easy bodies are made by hand of long runs; the busy ones are what the
// encoders make of a noisy screen.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "decode/ask.h"
#include "decode/source.h"
#include "decode/tg2.h"
#include "video/plane_writer.h"
#include "machine/machine.h"
#include "pack/encoder.h"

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

// Hostile input: long counts of 32,767 pairs, each token six bytes, on an
// NK rectangle of 32,760 x 32,767 (4,095 byte columns) that reaches far off
// the screen; and a PD picture 32,767 lines high of runs as long as the
// height. Nearly every byte put lands off the screen: the cost should follow
// the input's size and the screen, not the rectangle's.
Bytes makeNkLongCountBody() {
    Bytes body;
    for (int token = 0; token < 4000; ++token) {
        const auto a = static_cast<std::uint8_t>(token);
        append(body, {a, a, 0x00, static_cast<std::uint8_t>(~a), 0x7F, 0xFF});
    }
    return body;
}

Bytes makePdTallBody() {
    Bytes body;
    for (int run = 0; run < 4000; ++run) append(body, {0x70, 0x00, static_cast<std::uint8_t>(run)});
    return body;
}

// A noisy screen, as four planes, for the busy bodies: each pixel a new
// random colour, or that of its left or upper neighbour, by turns at random,
// so that the encoders mix short runs, copies and literals.
std::vector<std::uint8_t> noisyPlanes() {
    std::mt19937 random(24);
    std::vector<std::uint8_t> pixels(640 * 400);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const unsigned pick = random() % 4;
        if (pick == 1 && i % 640 != 0) {
            pixels[i] = pixels[i - 1];
        } else if (pick == 2 && i >= 640) {
            pixels[i] = pixels[i - 640];
        } else {
            pixels[i] = static_cast<std::uint8_t>(random() % 16);
        }
    }
    std::vector<std::uint8_t> planes(4 * 32000);
    pack::planesFromPixels(pixels.data(), planes.data());
    return planes;
}

PaletteEntry grey(int i) {
    const auto level = static_cast<std::uint8_t>(i);
    return {level, level, level};
}

// The file's body: what follows its header (48 bytes for PD, 40 for NK,
// none for TG2).
enum class BusyKind { Pd, Nk, Tg2 };
Bytes makeBusyBody(BusyKind kind) {
    const std::vector<std::uint8_t> planes = noisyPlanes();
    PaletteEntry palette[16];
    for (int i = 0; i < 16; ++i) palette[i] = grey(i);
    Bytes file;
    int status = -1;
    std::size_t header = 0;
    switch (kind) {
        case BusyKind::Pd:
            status = pack::encodeAskPd(planes.data(), palette, {0, 0, 80, 400}, {}, file);
            header = 48;
            break;
        case BusyKind::Nk:
            status = pack::encodeAskNk(planes.data(), palette, 640, 400, file);
            header = 40;
            break;
        case BusyKind::Tg2:
            status = pack::encodeTg2(planes.data(), file);
            break;
    }
    if (status != 0 || file.size() < header) std::abort();
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(header), file.end());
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
    // Plane bytes of the rectangle, or for hostile input the body's bytes.
    const std::int64_t rectangle = std::int64_t{4} * widthBytes * height;
    const std::int64_t perIteration = rectangle <= 4 * 32000 ? rectangle : static_cast<std::int64_t>(body.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * perIteration);
}

void benchPd(benchmark::State& state) { runDecoder(state, makePdBody(), decodePdBody, 80, 400); }
void benchNk(benchmark::State& state) { runDecoder(state, makeNkBody(), decodeNkBody, 80, 400); }
void benchTg2(benchmark::State& state) { runDecoder(state, makeTg2Body(), decodeTg2Body, 40, 400); }
void benchBusyPd(benchmark::State& state) { runDecoder(state, makeBusyBody(BusyKind::Pd), decodePdBody, 80, 400); }
void benchBusyNk(benchmark::State& state) { runDecoder(state, makeBusyBody(BusyKind::Nk), decodeNkBody, 80, 400); }
void benchBusyTg2(benchmark::State& state) { runDecoder(state, makeBusyBody(BusyKind::Tg2), decodeTg2Body, 40, 400); }
void benchNkLongCounts(benchmark::State& state) { runDecoder(state, makeNkLongCountBody(), decodeNkBody, 4095, 32767); }
void benchPdTall(benchmark::State& state) { runDecoder(state, makePdTallBody(), decodePdBody, 255, 32767); }

}  // namespace

BENCHMARK(benchPd)->Name("decode/PD 640x400");
BENCHMARK(benchNk)->Name("decode/NK 640x400");
BENCHMARK(benchTg2)->Name("decode/TG2 320x400");
BENCHMARK(benchBusyPd)->Name("decode/PD 640x400 busy");
BENCHMARK(benchBusyNk)->Name("decode/NK 640x400 busy");
BENCHMARK(benchBusyTg2)->Name("decode/TG2 320x400 busy");
BENCHMARK(benchNkLongCounts)->Name("decode/NK 32760x32767 long counts")->Unit(benchmark::kMillisecond);
BENCHMARK(benchPdTall)->Name("decode/PD 2040x32767 runs of its height")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

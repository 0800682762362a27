// Every picture of a full 2HD disk image, shown by one tevo run, against the
// same files in a host folder (target: at most 1.5 x the folder's cost).
// The disk is made by mtools: the four sample kinds again and again, in
// five subdirectories, until the disk is full; the folder holds the same
// tree. The image is shown raw (HDM) and as D88, whose sectors each carry
// a header of their own. One process an iteration, walked with --recursive.
// TEVO_BENCH_TEVO names another tevo to measure.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "child_run.h"

namespace {

using benchchild::kSamples;
using benchchild::runProgram;
using benchchild::scratchDirectory;
using benchchild::tevoPath;
namespace fs = std::filesystem;

constexpr int kDirectories = 5, kSetsPerDirectory = 5;

struct FullDisk {
    FullDisk() {
        dir = scratchDirectory() / "disk";
        fs::create_directories(dir / "pics");
        const fs::path hdm = dir / "GAME.HDM";
        ok = runProgram({"/usr/bin/mformat", "-C", "-i", hdm.string(), "-t", "77", "-h", "2", "-s", "8", "-S", "3",
                         "-c", "1", "-r", "6", "-m", "0xFE", "::"},
                        dir, dir / "m.vm")
                 .ok;
        for (int d = 0; ok && d < kDirectories; ++d) {
            const std::string sub = "CG" + std::to_string(d);
            fs::create_directories(dir / "pics" / sub);
            ok = runProgram({"/usr/bin/mmd", "-i", hdm.string(), "::" + sub}, dir, dir / "m.vm").ok;
            std::vector<std::string> copy = {"/usr/bin/mcopy", "-i", hdm.string()};
            for (int s = 0; s < kSetsPerDirectory; ++s) {
                for (const char* sample : kSamples) {
                    const std::string name = std::to_string(s) + sample;
                    fs::copy_file(fs::path(TEVO_SOURCE_DIR) / "samples" / sample, dir / "pics" / sub / name);
                    copy.push_back((dir / "pics" / sub / name).string());
                    ++pictures;
                }
            }
            copy.push_back("::" + sub + "/");
            ok = ok && runProgram(copy, dir, dir / "m.vm").ok;
        }
        // The D88 of the same disk: 154 tracks of 8 sectors, each with its header.
        if (ok) {
            std::vector<char> raw(1261568);
            FILE* in = std::fopen(hdm.c_str(), "rb");
            ok = in && std::fread(raw.data(), 1, raw.size(), in) == raw.size();
            if (in) std::fclose(in);
            std::vector<unsigned char> d88(0x2B0, 0);
            d88[0x1B] = 0x20;
            auto put32 = [&](std::size_t at, std::uint32_t v) {
                for (int i = 0; i < 4; ++i) d88[at + i] = static_cast<unsigned char>(v >> (8 * i));
            };
            put32(0x1C, 0x2B0 + 154 * 8 * 1040);
            for (std::uint32_t t = 0; t < 154; ++t) put32(0x20 + 4 * t, 0x2B0 + t * 8 * 1040);
            for (std::uint32_t t = 0; t < 154; ++t) {
                for (std::uint32_t r = 1; r <= 8; ++r) {
                    unsigned char h[16] = {static_cast<unsigned char>(t >> 1),
                                           static_cast<unsigned char>(t & 1),
                                           static_cast<unsigned char>(r),
                                           3,
                                           8,
                                           0,
                                           0,
                                           0,
                                           0,
                                           0,
                                           0,
                                           0,
                                           0,
                                           0,
                                           0,
                                           4};
                    d88.insert(d88.end(), h, h + 16);
                    const char* s = &raw[(t * 8 + r - 1) * 1024];
                    d88.insert(d88.end(), s, s + 1024);
                }
            }
            FILE* out = std::fopen((dir / "GAME.D88").c_str(), "wb");
            ok = ok && out && std::fwrite(d88.data(), 1, d88.size(), out) == d88.size();
            if (out) std::fclose(out);
        }
    }
    fs::path dir;
    int pictures = 0;
    bool ok = false;
};
const FullDisk& fullDisk() {
    static const FullDisk disk;
    return disk;
}

void showEveryPicture(benchmark::State& state, const char* what) {
    const FullDisk& disk = fullDisk();
    if (!disk.ok) {
        state.SkipWithError("mtools could not make the disk");
        return;
    }
    double cpu = 0;
    for (auto _ : state) {
        benchchild::Run run =
            runProgram({tevoPath(), "--monitor=off", "-C", "--recursive", what}, disk.dir, disk.dir / "m.vm");
        if (!run.ok) {
            state.SkipWithError("tevo failed");
            return;
        }
        cpu += run.cpuSeconds;
    }
    benchchild::countRuns(state, disk.pictures, cpu);
}

void hostFolder(benchmark::State& state) { showEveryPicture(state, "pics"); }
void rawImage(benchmark::State& state) { showEveryPicture(state, "GAME.HDM"); }
void d88Image(benchmark::State& state) { showEveryPicture(state, "GAME.D88"); }

BENCHMARK(hostFolder)->Name("full 2HD disk/host folder")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(rawImage)->Name("full 2HD disk/raw image (HDM)")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(d88Image)->Name("full 2HD disk/D88 image")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return benchchild::runBenchmarks(argc, argv); }

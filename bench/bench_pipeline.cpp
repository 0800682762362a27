// The whole path of a picture: file -> planes -> PNG, in process for each
// sample kind, and tevo --png on 100 pictures in one run. Each PNG gets a
// name of its own: a rename over an earlier one would measure the file
// system's flush on replace, not tevo.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "child_run.h"
#include "driver/driver.h"
#include "host/dos_files.h"
#include "machine/machine.h"
#include "output/png_export.h"

namespace {

namespace fs = std::filesystem;

using benchchild::scratchDirectory;

std::string samplePath(const char* name) { return std::string(TEVO_SOURCE_DIR) + "/samples/" + name; }

void filePlanesPng(benchmark::State& state, const char* sample) {
    useMemoryMachine();
    const std::string path = samplePath(sample);
    const bool tg2 = fs::path(sample).extension() == ".TG2";
    const std::string out = (scratchDirectory() / "inprocess").string();
    int count = 0;
    for (auto _ : state) {
        DosFile* file = dosOpenRead(path);
        if (!file) {
            state.SkipWithError("sample missing");
            return;
        }
        const std::int32_t length = dosFileLength(file);
        const int drawn = loadPicture(file, length, tg2 ? PictureKind::Tg2 : PictureKind::Ask);
        dosClose(file);
        if (drawn != 0 || exportPicturePng(out, std::string("P").append(std::to_string(count++))) != 0) {
            state.SkipWithError("picture not drawn or PNG not written");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(filePlanesPng, pdFullScreen, "GRADIENT.ASK")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(filePlanesPng, pdOffOrigin, "LINES.ASK")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(filePlanesPng, nkFullScreen, "TESTCARD.ASK")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(filePlanesPng, tg2, "PORTRAIT.TG2")->Unit(benchmark::kMicrosecond);

// The PNG step alone, on a full screen of the test card.
void pngOfFullScreen(benchmark::State& state) {
    useMemoryMachine();
    DosFile* file = dosOpenRead(samplePath("TESTCARD.ASK"));
    if (!file || loadPicture(file, dosFileLength(file), PictureKind::Ask) != 0) {
        state.SkipWithError("sample not drawn");
        return;
    }
    dosClose(file);
    const std::string out = (scratchDirectory() / "pngonly").string();
    int count = 0;
    for (auto _ : state) {
        if (exportPicturePng(out, std::string("S").append(std::to_string(count++))) != 0)
            state.SkipWithError("PNG not written");
    }
}
BENCHMARK(pngOfFullScreen)->Unit(benchmark::kMicrosecond);

// 100 pictures (25 of each sample kind) shown by one tevo run with --png,
// into a fresh directory each time (target: 3 x today's main on a 4-core share).
void tevoPngHundredPictures(benchmark::State& state) {
    const fs::path dir = scratchDirectory() / "hundred";
    fs::create_directories(dir / "pics");
    const char* kinds[] = {"GRADIENT.ASK", "LINES.ASK", "TESTCARD.ASK", "PORTRAIT.TG2"};
    for (int i = 0; i < 100; ++i) {
        const fs::path from = samplePath(kinds[i % 4]);
        std::string name = "P";
        name += std::to_string(i);
        name += from.extension().string();
        fs::copy_file(from, dir / "pics" / name, fs::copy_options::overwrite_existing);
    }
    double cpu = 0;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ec;
        const fs::path png = dir / std::string("png").append(std::to_string(round++));
        fs::remove_all(dir / std::string("png").append(std::to_string(round - 2)), ec);
        std::vector<std::string> words = {benchchild::tevoPath(), "--monitor=off", "--png=" + png.string(), "*"};
        state.ResumeTiming();
        benchchild::Run run = benchchild::runProgram(words, dir / "pics", dir / "machine.vm");
        if (!run.ok) {
            state.SkipWithError("tevo failed");
            break;
        }
        cpu += run.cpuSeconds;
        if (round == 1 && std::distance(fs::directory_iterator(png), fs::directory_iterator()) != 100) {
            state.SkipWithError("not 100 PNG files");
            break;
        }
    }
    benchchild::countRuns(state, 100, cpu);
}
BENCHMARK(tevoPngHundredPictures)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return benchchild::runBenchmarks(argc, argv); }

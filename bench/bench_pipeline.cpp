// The whole path of a picture: file -> planes -> PNG, in process for each
// sample kind, and tevo --png on 100 pictures in one run (target: < 0.3 s).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "decode/ask.h"
#include "decode/tg2.h"
#include "machine/dos_files.h"
#include "machine/machine.h"
#include "output/png_export.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const fs::path& scratchDirectory() {
    static const fs::path dir = [] {
        std::string pattern = (fs::temp_directory_path() / "tevo-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        return fs::path(pattern);
    }();
    return dir;
}

std::string samplePath(const char* name) { return std::string(TEVO_SOURCE_DIR) + "/samples/" + name; }

void filePlanesPng(benchmark::State& state, const char* sample) {
    useMemoryMachine();
    const std::string path = samplePath(sample);
    const bool tg2 = fs::path(sample).extension() == ".TG2";
    const std::string out = (scratchDirectory() / "inprocess").string();
    for (auto _ : state) {
        DosFile* file = dosOpenRead(path);
        if (!file) {
            state.SkipWithError("sample missing");
            return;
        }
        const std::int32_t length = dosFileLength(file);
        const int drawn = tg2 ? loadTg2(file, length) : loadAskPicture(file, length);
        dosClose(file);
        if (drawn != 0 || exportPicturePng(out, "PICTURE") != 0) {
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
    if (!file || loadAskPicture(file, dosFileLength(file)) != 0) {
        state.SkipWithError("sample not drawn");
        return;
    }
    dosClose(file);
    const std::string out = (scratchDirectory() / "pngonly").string();
    for (auto _ : state) {
        if (exportPicturePng(out, "SCREEN") != 0) state.SkipWithError("PNG not written");
    }
}
BENCHMARK(pngOfFullScreen)->Unit(benchmark::kMicrosecond);

// 100 pictures (25 of each sample kind) shown by one tevo run with --png.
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
    const std::string tevo = std::string(TEVO_BIN_DIR) + "/tevo";
    const std::string machine = "TEVO_MACHINE=" + (dir / "machine.vm").string();
    std::vector<std::string> words = {tevo, "--monitor=off", "--png=" + (dir / "png").string(), (dir / "pics/*").string()};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
        if (std::string(*e).rfind("TEVO_MACHINE=", 0) != 0) env.push_back(*e);
    }
    std::string machineWord = machine;
    env.push_back(machineWord.data());
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t pid = 0;
        int status = 0;
        if (posix_spawn(&pid, tevo.c_str(), &actions, nullptr, argv.data(), env.data()) != 0 ||
            waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("tevo failed");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    if (std::distance(fs::directory_iterator(dir / "png"), fs::directory_iterator()) != 100) {
        state.SkipWithError("not 100 PNG files");
    }
}
BENCHMARK(tevoPngHundredPictures)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code error;
    fs::remove_all(scratchDirectory(), error);
    return 0;
}

// tevo --recursive over trees of empty directories (one picture at the
// end), wide (N siblings with
// lower-case names, so each is found case-blind in its parent's listing)
// and deep (a chain N long): the walk should cost what the tree holds, so
// 10 and 100 times the directories within about 1.5 times of 10 and 100
// times the time (the complexity line says O(N)).
#include "child_run.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

namespace fs = std::filesystem;

fs::path makeTree(const std::string& shape, int n) {
    fs::path root = benchchild::scratchDirectory() / std::string(shape).append(std::to_string(n));
    if (fs::exists(root)) return root;
    fs::create_directories(root);
    fs::path last = root;
    if (shape == "wide") {
        for (int i = 0; i < n; ++i) fs::create_directory(last = root / std::string("d").append(std::to_string(i)));
    } else {
        for (int i = 0; i < n; ++i) last /= "d";
        fs::create_directories(last);
    }
    // One picture, in the last directory walked, so that the run handles something.
    std::FILE* picture = std::fopen((last / "P.TG2").c_str(), "wb");
    if (!picture) std::abort();
    std::fwrite("\x12\x34\x00\x03", 1, 4, picture);
    std::fclose(picture);
    return root;
}

void walkTree(benchmark::State& state, const std::string& shape) {
    const int n = static_cast<int>(state.range(0));
    const fs::path root = makeTree(shape, n);
    const fs::path machine = benchchild::scratchDirectory() / "walk.vm";
    double cpu = 0;
    for (auto _ : state) {
        benchchild::Run run =
            benchchild::runProgram({benchchild::tevoPath(), "--monitor=off", "--recursive", root.filename().string()},
                                   root.parent_path(), machine);
        if (!run.ok) state.SkipWithError("tevo failed");
        cpu += run.cpuSeconds;
    }
    benchchild::countRuns(state, 0, cpu);
    state.SetComplexityN(n);
}

void wideTree(benchmark::State& state) { walkTree(state, "wide"); }
void deepTree(benchmark::State& state) { walkTree(state, "deep"); }

BENCHMARK(wideTree)->Arg(120)->Arg(1200)->Arg(12000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(deepTree)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace

int main(int argc, char** argv) { return benchchild::runBenchmarks(argc, argv); }

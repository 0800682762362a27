// The walk's file work over a large directory: one search, then every match
// opened by its upper-cased name (each open resolves every component
// case-blind). Both should grow linearly with the directory.
#include "host/dos_files.h"

#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Changes only the ASCII letters a to z, so the bytes of a multi-byte UTF-8 character in the
// temporary path pass through unaltered.
std::string upper(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return s;
}

struct Folder {
    explicit Folder(int files) {
        std::string pattern = (fs::temp_directory_path() / "tevo-bench-XXXXXX").string();
        // mkdtemp overwrites the six X's in place, so the path can be taken from pattern only
        // after this call.
        if (!mkdtemp(pattern.data())) std::abort();
        path = pattern;
        for (int i = 0; i < files; ++i) {
            // Every third file, from 0 on, is a .tg2: of 100 files, 34 are .tg2 and 66 .ask.
            std::string name = path + "/scene_" + std::to_string(i) + (i % 3 ? ".ask" : ".tg2");
            close(open(name.c_str(), O_WRONLY | O_CREAT, 0600));
        }
    }
    ~Folder() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        fs::remove_all(path, ec);
    }
    std::string path;
};

void searchAndOpenEveryMatch(benchmark::State& state) {
    std::setlocale(LC_ALL, "C.UTF-8");
    Folder folder(static_cast<int>(state.range(0)));
    std::string dir = upper(folder.path) + "/";
    for (auto _ : state) {
        DosSearch search;
        int opened = 0;
        for (bool ok = dosFindFirst(dir + "*.*", search); ok; ok = dosFindNext(search)) {
            if (DosFile* f = dosOpenRead(dir + search.found)) {
                ++opened;
                dosClose(f);
            }
        }
        if (opened != state.range(0)) state.SkipWithError("a match did not open");
    }
    // Counts files, not passes, so linear growth shows as the same items per second at 100, 1,000
    // and 10,000 files.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(searchAndOpenEveryMatch)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

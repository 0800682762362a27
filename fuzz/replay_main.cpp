// Runs a fuzz target over files and directories of inputs, without
// libFuzzer: the plain (gcc, sanitizer) build replays corpora and crashers
// with it. With --prefixes it runs every file cut at shorter lengths too (a
// truncation sweep: every length near both ends, a spread between).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace fs = std::filesystem;

namespace {

bool everyPrefix = false;

// An exactly sized heap copy, so that a read past the input is caught.
void runInput(const std::vector<char>& bytes, std::size_t size) {
    auto* copy = new std::uint8_t[size];
    std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size), copy);
    LLVMFuzzerTestOneInput(copy, size);
    delete[] copy;
}

void replayFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::fprintf(stderr, "replay %s (%zu bytes%s)\n", path.c_str(), bytes.size(), everyPrefix ? ", every prefix" : "");
    if (!everyPrefix) return runInput(bytes, bytes.size());
    // Every length near both ends (headers, last tokens), about 512 between.
    constexpr std::size_t kEnds = 256;
    const std::size_t step = std::max<std::size_t>(1, bytes.size() / 512);
    for (std::size_t size = 0; size <= bytes.size();) {
        runInput(bytes, size);
        size += size < kEnds || size + kEnds >= bytes.size() ? 1 : step;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    int files = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--prefixes") {
            everyPrefix = true;
            continue;
        }
        fs::path arg(argv[i]);
        std::error_code ec;
        if (fs::is_directory(arg, ec)) {
            std::vector<fs::path> paths;
            for (const auto& e : fs::recursive_directory_iterator(arg, ec))
                if (e.is_regular_file()) paths.push_back(e.path());
            std::sort(paths.begin(), paths.end());
            for (const auto& p : paths) replayFile(p), ++files;
        } else if (fs::exists(arg, ec)) {
            replayFile(arg);
            ++files;
        } else {
            std::fprintf(stderr, "%s: no such file or directory\n", argv[i]);
            return 2;
        }
    }
    std::fprintf(stderr, "replayed %d inputs\n", files);
    return 0;
}

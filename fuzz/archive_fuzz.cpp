// The archive walker on arbitrary archives, showing (with palette files)
// and extracting, in a private directory: nothing is written outside it,
// no hidden or temporary file stays, every file it opened is closed.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "archive/flk.h"
#include "driver/driver.h"
#include "driver/option_pass.h"
#include "fuzz_support.h"

namespace fs = std::filesystem;

namespace {

const fs::path& workDirectory() {
    static fs::path dir = [] {
        fs::path d = fs::path(scratchDirectory()) / "w";
        fs::create_directory(d);
        if (chdir(d.c_str()) != 0) reportFinding(__FILE__, __LINE__, "chdir failed");
        return d;
    }();
    return dir;
}

void checkDirectories() {
    int outside = 0;
    for (const auto& e : fs::directory_iterator(scratchDirectory())) outside += e.path() != workDirectory();
    FUZZ_CHECK(outside == 0, "a file written outside the current directory");
    int files = 0;
    for (const auto& e : fs::directory_iterator(workDirectory())) {
        FUZZ_CHECK(e.is_regular_file() && !e.is_symlink(), "something other than a plain file written");
        FUZZ_CHECK(e.path().filename().string()[0] != '.', "a hidden or temporary file left behind");
        ++files;
    }
    // The archive, up to 31 members and as many palette files.
    FUZZ_CHECK(files <= 1 + 31 + 31, "more files than members");
}

void walk(bool extract) {
    resetRecords();
    options.extract = extract;
    options.paletteFile = !extract;
    int openBefore = countOpenFiles();
    int result = walkArchive("A.FLK", "", options.extract, showPicture);
    FUZZ_CHECK(result == 0 || result == -1, "walkArchive returned neither 0 nor -1");
    FUZZ_CHECK(countOpenFiles() == openBefore, "a file of the walk left open");
    checkDirectories();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    startFuzzProcess();
    resetRecords();
    clearDirectory(workDirectory());
    {
        std::ofstream out(workDirectory() / "A.FLK", std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    walk(false);
    walk(true);
    return 0;
}

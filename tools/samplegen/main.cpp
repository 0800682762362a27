// tevo-samplegen OUTDIR: draws the sample pictures and writes them, coded,
// into OUTDIR (the repository keeps them in samples/).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "samplegen/sample_pictures.h"

namespace {

int writeWhole(const std::filesystem::path& path, const pack::Bytes& bytes) {
    const std::filesystem::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) return -1;
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) std::filesystem::remove(temporary, error);
    return error ? -1 : 0;
}

void printPdStats(const samplegen::SamplePicture& picture) {
    pack::Bytes bytes;
    pack::PdStats stats;
    pack::encodeAskPd(picture.planes.data(), picture.palette, picture.rect, picture.pd, bytes, &stats);
    std::printf("  %s opcodes by group:", picture.name.c_str());
    for (long n : stats.groups) std::printf(" %ld", n);
    std::printf("; copies left 1: %ld, left 2: %ld\n", stats.copyLeft[1], stats.copyLeft[2]);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: tevo-samplegen OUTDIR\n"
                             "Draws the sample pictures and writes them as .ASK, .TG2 and .FLK files into OUTDIR.\n");
        return argc == 2 && std::string(argv[1]) == "--help" ? 0 : 1;
    }
    const std::filesystem::path directory = argv[1];
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) {
        std::fprintf(stderr, "tevo-samplegen: cannot create %s: %s\n", argv[1], error.message().c_str());
        return 1;
    }
    std::vector<samplegen::SampleFile> files;
    if (samplegen::makeSampleFiles(files) != 0) {
        std::fprintf(stderr, "tevo-samplegen: a sample picture cannot be coded\n");
        return 1;
    }
    for (const samplegen::SampleFile& file : files) {
        if (writeWhole(directory / file.name, file.bytes) != 0) {
            std::fprintf(stderr, "tevo-samplegen: cannot write %s\n", (directory / file.name).c_str());
            return 1;
        }
        std::printf("%-14s %7zu bytes\n", file.name.c_str(), file.bytes.size());
    }
    for (const samplegen::SamplePicture& picture : samplegen::samplePictures()) {
        if (picture.kind == samplegen::PictureKind::AskPd) printPdStats(picture);
    }
    return 0;
}

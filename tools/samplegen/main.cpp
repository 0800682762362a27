// tevo-samplegen OUTDIR: draws the sample pictures and writes them, coded,
// into OUTDIR (the repository keeps them in samples/).
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "pack/host_write.h"
#include "samplegen/sample_pictures.h"

namespace {

int writeWhole(const std::filesystem::path& path, const pack::Bytes& bytes) {
    std::string why;
    return pack::writeHostFile(path.string(), bytes, why);
}

// The bytes of the rectangle in the order the format's decoder puts them:
// column by column with the four planes in each (PD), or plane by plane
// (NK, TG2).
pack::Bytes bodyOrder(const samplegen::SamplePicture& picture) {
    const pack::Rectangle& r = picture.rect;
    pack::Bytes bytes;
    auto at = [&](int plane, int column, int row) {
        return picture.planes[static_cast<std::size_t>(plane) * kPlaneBytes +
                              static_cast<std::size_t>((r.originRow + row) * 80 + r.originColumn + column)];
    };
    if (picture.kind == samplegen::PictureKind::AskPd) {
        for (int c = 0; c < r.widthBytes; ++c)
            for (int p = 0; p < 4; ++p)
                for (int y = 0; y < r.height; ++y) bytes.push_back(at(p, c, y));
    } else {
        for (int p = 0; p < 4; ++p)
            for (int c = 0; c < r.widthBytes; ++c)
                for (int y = 0; y < r.height; ++y) bytes.push_back(at(p, c, y));
    }
    return bytes;
}

// The file's size under plain literal coding, the yardstick of the README:
// PD literal runs of 255 bytes (a count byte each), NK every pair a token of
// its own, TG2 every byte as itself (00h and FFh as runs of one).
std::size_t literalSize(const samplegen::SamplePicture& picture) {
    const pack::Bytes body = bodyOrder(picture);
    std::size_t size = 0;
    switch (picture.kind) {
        case samplegen::PictureKind::AskPd:
            size = 48;
            for (std::size_t left = body.size(); left > 0;) {
                const std::size_t n = std::min<std::size_t>(left, 255);
                size += (n <= 15 ? 1 : 2) + n;
                left -= n;
            }
            break;
        case samplegen::PictureKind::AskNk:
            size = 40;
            for (std::size_t i = 0; i + 1 < body.size(); i += 2) size += body[i] == body[i + 1] ? 3 : 2;
            break;
        case samplegen::PictureKind::Tg2:
            for (std::uint8_t b : body) size += b == 0x00 || b == 0xFF ? 2 : 1;
            break;
    }
    return size;
}

void printSizes(const samplegen::SamplePicture& picture) {
    pack::Bytes bytes;
    if (samplegen::encodeSamplePicture(picture, bytes) != 0) return;
    const std::size_t literal = literalSize(picture);
    std::printf("  %-12s %7zu bytes, plain literal coding %7zu (%.1f %%)\n", picture.name.c_str(), bytes.size(),
                literal, 100.0 * static_cast<double>(bytes.size()) / static_cast<double>(literal));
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
        std::fprintf(stderr,
                     "usage: tevo-samplegen OUTDIR\n"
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
    std::printf("Sizes against plain literal coding:\n");
    for (const samplegen::SamplePicture& picture : samplegen::samplePictures()) printSizes(picture);
    for (const samplegen::SamplePicture& picture : samplegen::samplePictures()) {
        if (picture.kind == samplegen::PictureKind::AskPd) printPdStats(picture);
    }
    return 0;
}

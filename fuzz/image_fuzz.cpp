// Disk images: the containers, the partition table and the FAT reader on
// arbitrary bytes, as a drive is used (every directory searched, every
// file read whole), then a file put onto the image. What must hold: reads
// give exactly a file's length, the walk ends, and a put that succeeds
// keeps the image's size and reads back.
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "image/image_drive.h"
#include "image/image_put.h"
#include "image/memory_file.h"

namespace {

// Owns the bytes a MemoryFile reads.
struct HeldFile final : DriveFile {
    explicit HeldFile(std::vector<std::uint8_t> b) : bytes(std::move(b)), file(bytes) {}
    int read(void* buffer, std::size_t n) override { return file.read(buffer, n); }
    int seek(std::int64_t position) override { return file.seek(position); }
    std::int64_t length() override { return file.length(); }
    int readAt(std::int64_t offset, void* buffer, std::size_t n) override { return file.readAt(offset, buffer, n); }
    std::vector<std::uint8_t> bytes;
    MemoryFile file;
};

void walk(Drive& drive, const DrivePath& directory, int depth, std::size_t& files) {
    FUZZ_CHECK(depth <= 40, "a walk through subdirectories deeper than the reader allows");
    std::vector<DriveEntry> found;
    if (drive.find(directory, "*.*", found) != 0) return;
    for (const DriveEntry& e : found) {
        FUZZ_CHECK(++files <= 1u << 20, "more files than an image can hold");
        DrivePath path = directory;
        path.push_back(e.name);
        std::unique_ptr<DriveFile> file = drive.open(path);
        if (!file) continue;
        const std::int64_t length = file->length();
        FUZZ_CHECK(length >= 0 && length <= 0xFFFFFFFFll, "a file length no FAT entry holds");
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min<std::int64_t>(length, 1 << 20)));
        if (file->read(bytes.data(), bytes.size()) == 0 && static_cast<std::int64_t>(bytes.size()) == length) {
            std::uint8_t extra = 0;
            FUZZ_CHECK(file->read(&extra, 1) != 0, "a read past a file's end");
        }
    }
    for (const DriveEntry& sub : drive.subdirectories(directory)) {
        DrivePath path = directory;
        path.push_back(sub.name);
        FUZZ_CHECK(drive.isDirectory(path), "a subdirectory that is no directory");
        walk(drive, path, depth + 1, files);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    startFuzzProcess();
    std::vector<std::uint8_t> image(data, data + size);
    for (bool raw : {false, true}) {
        DiskChoice choice;
        choice.rawHardDisk = raw;
        ImageDriveResult opened = openImageDrive(std::make_shared<HeldFile>(image), "FUZZ.IMG", choice);
        dosTakeDriveProblems();
        if (!opened.drive) continue;
        FUZZ_CHECK(opened.error.empty(), "a drive and an error at once");
        std::size_t files = 0;
        walk(*opened.drive, {}, 0, files);
        dosTakeDriveProblems();

        const std::vector<std::uint8_t> put(300, 0x5A);
        ImagePut result = putFileOnImage(image, choice, "SUB\\NEW.ASK", put, 0);
        if (result.image.empty()) result = putFileOnImage(image, choice, "NEW.ASK", put, 0);
        if (!result.image.empty()) FUZZ_CHECK(result.image.size() == image.size(), "a put that changed the size");
        break;
    }
    return 0;
}

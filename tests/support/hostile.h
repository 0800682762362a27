// Fixtures of the cases that meet what users meet: a PD picture with any
// header, listings, a disk that is full, and the texts tevo says there,
// byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <sys/mount.h>
#include <unistd.h>

#include "support/builders.h"
#include "support/e2e.h"

namespace testkit {

// A TG2 file of four bytes: 12h 34h, then three 00h.
inline const std::string kTg2 = std::string("\x12\x34\x00\x03", 4);

inline const std::string kAllocationFailed = "メモリ確保に失敗しました。\n";
inline const std::string kReadError = "リードエラーが発生しました。\n";
inline const std::string kWriteError = "ライトエラーが発生しました。\n";
inline const std::string kSeekError = "ファイル・シークでエラーが発生しました。\n";
inline const std::string kPaletteOpenFailed = "パレットファイルがオープンできませんでした\n";
inline const std::string kPaletteWriteFailed = "パレットファイル書き込み失敗\n";
inline const std::string kOpenFailed = "\tファイルがオープンできません。\033[m\n\n";

// A PD picture: the header's fields, palette entry i = (i, i, 15 - i).
inline std::string pdPicture(int widthBytes, int height, int originColumn, int originRow, const std::string& body,
                             const char* tag = "-PD1-") {
    PdHeader header{tag, widthBytes, height, originColumn, originRow};
    for (int i = 0; i < 16; ++i) {
        header.palette[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i),
                                                       static_cast<std::uint8_t>(15 - i)};
    }
    return pdHeader(header) + body;
}

// The lines a run wrote that are name lines ("NAME.EXT" in quotes).
inline std::vector<std::string> nameLines(const std::string& out) { return e2e::nameLines(out, true); }

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every byte of the machine before the text screen: planes, palette
// registers and the machine's state.
inline std::string machineHead(const e2e::Sandbox& box) { return box.machine().substr(0, 131072); }

// Names of the files in dir, hidden ones included.
inline std::vector<std::string> listDirectory(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A directory that takes no more data: a small tmpfs, filled up once the
// test has put its files there, when this process may mount one (root);
// else a plain directory (the caller then limits the file size instead).
class FullDisk {
public:
    explicit FullDisk(const std::string& dir) : dir_(dir) {
        std::filesystem::create_directories(dir);
        mounted_ = geteuid() == 0 && mount("tevo-full", dir.c_str(), "tmpfs", 0, "size=64k") == 0;
    }
    void fill() const {
        if (!mounted_) return;
        std::ofstream filler(dir_ + "/FILLER.DAT", std::ios::binary);
        std::string block(4096, 'f');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
        }
    }
    ~FullDisk() {
        if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

private:
    std::string dir_;
    bool mounted_ = false;
};

// Whether dir holds a hidden name (what a temporary file would be).
inline bool hasTemporaryFiles(const std::string& dir) {
    for (const std::string& name : listDirectory(dir))
        if (name[0] == '.') return true;
    return false;
}

}  // namespace testkit

// Bytes in memory as a drive file (host/drive.h): an image being changed,
// or a fuzzer's input.
#pragma once

#include "host/drive.h"

#include <cstdint>
#include <cstring>
#include <vector>

class MemoryFile final : public PositionedDriveFile {
public:
    explicit MemoryFile(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    std::int64_t length() override { return static_cast<std::int64_t>(bytes_.size()); }
    int readAt(std::int64_t offset, void* buffer, std::size_t n) override {
        if (offset < 0 || static_cast<std::uint64_t>(offset) > bytes_.size() ||
            n > bytes_.size() - static_cast<std::uint64_t>(offset))
            return -1;
        if (n) std::memcpy(buffer, bytes_.data() + offset, n);
        return 0;
    }

private:
    const std::vector<std::uint8_t>& bytes_;
};

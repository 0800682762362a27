#include "decode/source.h"

#include <cstdlib>
#include <cstring>

namespace {

thread_local std::uint8_t* block = nullptr;
thread_local std::size_t blockDataBytes = 0;

// A block of length + 15 bytes, the sum taken as an unsigned 32-bit number:
// from a length of -15 down it is 0 or far beyond memory. Such sizes, and any
// beyond 2 GiB, fail like a refused allocation without being asked for.
int allocateBlockQuietly(std::int32_t length) {
    const std::uint32_t blockBytes = static_cast<std::uint32_t>(length) + kSourceSpareBytes;
    constexpr std::uint32_t kBlockBytesLimit = 0x80000000u;
    releaseSource();  // one block at a time
    if (blockBytes != 0 && blockBytes <= kBlockBytesLimit) {
        block = static_cast<std::uint8_t*>(std::malloc(blockBytes));
    }
    if (block == nullptr) return -1;
    blockDataBytes = length > 0 ? static_cast<std::size_t>(length) : 0;
    return 0;
}

}  // namespace

std::uint8_t* reserveSource(std::int32_t length) { return allocateBlockQuietly(length) == 0 ? block : nullptr; }

void startSource(std::int32_t length) {
    imageState.readPosition = 0;
    imageState.remaining = length;
}

int takeSourceBytes(const void* data, std::int32_t length) {
    if (allocateBlockQuietly(length) != 0) return -1;
    if (blockDataBytes > 0) std::memcpy(block, data, blockDataBytes);
    startSource(length);
    return 0;
}

const std::uint8_t* sourceBlock() { return block; }
std::size_t sourceLength() { return blockDataBytes; }

std::uint8_t sourceByteAt(std::size_t offset) { return offset < blockDataBytes ? block[offset] : 0; }

std::uint8_t fetchByte() {
    SourceWalk walk = beginSourceWalk();
    const std::uint8_t value = fetchFrom(walk);
    endSourceWalk(walk);
    return value;
}

void skipBytes(std::int32_t n) {
    imageState.readPosition += static_cast<std::size_t>(n);
    imageState.remaining -= n;
}

void releaseSource() {
    std::free(block);
    block = nullptr;
    blockDataBytes = 0;
}

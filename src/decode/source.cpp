// First cut: replaced by the real implementation.
#include "decode/source.h"
ImageState imageState;
int loadSource(DosFile*, std::int32_t) { return -1; }
const std::uint8_t* sourceBlock() { return nullptr; }
std::size_t sourceLength() { return 0; }
std::uint8_t fetchByte() { return 0; }
void skipBytes(std::int32_t) {}
void releaseSource() {}

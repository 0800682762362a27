// The PC-9801's graphics screen in normal resolution: 640 x 400 pixels in
// four planes (blue, red, green, intensity) of 80 bytes a line, the
// leftmost pixel of a byte in its high bit. Every size of the screen is
// named here once.
#pragma once

#include <cstddef>

inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 400;
inline constexpr int kLineBytes = kScreenWidth / 8;
inline constexpr int kPlaneCount = 4;
inline constexpr std::size_t kPlaneBytes = static_cast<std::size_t>(kLineBytes) * kScreenHeight;
inline constexpr std::size_t kPlanesBytes = kPlaneCount * kPlaneBytes;
inline constexpr int kScreenPixels = kScreenWidth * kScreenHeight;
static_assert(kPlaneBytes == 32000);

// A second, deliberately plain reading of the picture bodies, written
// straight from the formats' rules one byte at a time: the decoder suites
// and the fuzz targets decode with it as well and compare plane for plane,
// byte for byte of the source consumed, and where the writing stopped.
#pragma once

#include <cstddef>
#include <cstdint>

namespace testkit {

struct ModelPicture {
    const std::uint8_t* data = nullptr;  // the source bytes (the header may stand before the body)
    std::int32_t length = 0;
    std::int32_t position = 0;  // the first body byte; the next byte to fetch as it runs
    std::int16_t widthBytes = 0, height = 0, originColumn = 0, originRow = 0;
    std::uint8_t* planes = nullptr;  // 4 x 32,000 bytes, changed in place
    // Where the writing stands at the end: the plane, the byte column and
    // raster line, and the offset row * 80 + column.
    int plane = 0, column = 0, row = 0, offset = 0;
};

// Each returns the source bytes left (remaining), negative when the last
// token read past the data.
std::int32_t modelTg2Body(ModelPicture& p);
std::int32_t modelNkBody(ModelPicture& p);
std::int32_t modelPdBody(ModelPicture& p);

}  // namespace testkit

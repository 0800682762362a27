// A second, deliberately plain reading of the picture bodies: the fuzz
// targets decode every input with it as well and compare plane for plane
// and byte for byte of the source consumed.
#pragma once

#include <cstddef>
#include <cstdint>

struct ModelPicture {
    const std::uint8_t* data = nullptr;  // the whole picture, header included
    std::int32_t length = 0;
    std::int32_t position = 0;           // next byte to fetch
    std::int16_t widthBytes = 0, height = 0, originColumn = 0, originRow = 0;
    std::uint8_t* planes = nullptr;      // 4 x 32,000 bytes, changed in place
};

// Each returns the source bytes left (remaining), negative when the last
// token read past the data.
std::int32_t modelTg2Body(ModelPicture& p);
std::int32_t modelNkBody(ModelPicture& p);
std::int32_t modelPdBody(ModelPicture& p);

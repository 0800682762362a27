// The ASK loader's steps on arbitrary bytes: header recognition and fields,
// the palette shown, the PD and NK bodies against the reference model.
#include <cstdint>
#include <cstring>

#include "decode/ask.h"
#include "decode/source.h"
#include "display/palette.h"
#include "video/plane_writer.h"
#include "picture_check.h"

namespace {

// What readHeader expects parseAskHeader to find. size is the length of the header, so it is also
// the offset where the body begins. When recognised is false the other members keep their defaults
// and are not compared.
struct ExpectedHeader {
    bool recognised = false;
    PictureType type = PictureType::Nk;
    std::int32_t size = 0;
    ImageState fields;
};

// The header as the format gives it, zeros behind the data.
ExpectedHeader readHeader(const std::uint8_t* data, std::size_t size) {
    // Reads past the end give 0, so a header cut short is still recognised once its tag is there:
    // the five bytes "-PD1-" alone count as a PD header with every field zero.
    auto at = [&](std::size_t i) -> std::uint8_t { return i < size ? data[i] : 0; };
    // The result is signed 16-bit in either byte order: 01 90 read big-endian is 400, FF FF is -1.
    auto word = [&](std::size_t i, bool big) {
        return static_cast<std::int16_t>(big ? at(i) << 8 | at(i + 1) : at(i + 1) << 8 | at(i));
    };
    ExpectedHeader h;
    char tag[5];
    for (std::size_t i = 0; i < 5; ++i) tag[i] = static_cast<char>(at(i));
    if (std::memcmp(tag, "-PD", 3) == 0 && tag[4] == '-' && tag[3] >= '1' && tag[3] <= '3') {
        h.recognised = true;
        h.type = tag[3] == '1' ? PictureType::Pd1 : tag[3] == '2' ? PictureType::Pd2 : PictureType::Pd3;
        h.size = 48;
        h.fields.widthBytes = at(5);
        h.fields.height = word(6, false);
        h.fields.originColumn = at(12);
        h.fields.originRow = word(13, false);
        for (std::size_t i = 0; i < 16; ++i) {
            // The high four bits of the even byte are ignored: bytes 0A 5C give {5, 10, 12}.
            h.fields.palette[i] = {static_cast<std::uint8_t>(at(17 + 2 * i) >> 4),
                                   static_cast<std::uint8_t>(at(16 + 2 * i) & 15),
                                   static_cast<std::uint8_t>(at(17 + 2 * i) & 15)};
        }
    } else if (tag[0] == 'N' && tag[1] == 'K') {
        h.recognised = true;
        h.size = 40;
        // The division truncates toward zero, so 640 gives 80 and a width below 8 gives 0.
        h.fields.widthBytes = static_cast<std::int16_t>(word(2, true) / 8);
        h.fields.height = word(4, true);
        // Entry 0 and the origin are not in an NK header and keep the defaults of ImageState. The
        // fifteen words fill bytes 10 to 39, right up to the body at 40.
        for (std::size_t i = 1; i < 16; ++i) {
            auto w = static_cast<std::uint16_t>(word(10 + 2 * (i - 1), true));
            // Three four-bit fields with unused bits between them: 0xA694 gives {13, 10, 5}. w is
            // unsigned so that the shift by 12 brings in no sign bits.
            h.fields.palette[i] = {static_cast<std::uint8_t>(w >> 7 & 15), static_cast<std::uint8_t>(w >> 12),
                                   static_cast<std::uint8_t>(w >> 2 & 15)};
        }
    }
    return h;
}

// Compares the palette as well as the rectangle. readPosition and remaining are left out, so the
// callers check those themselves.
bool sameRectangle(const ImageState& a, const ImageState& b) {
    return a.widthBytes == b.widthBytes && a.height == b.height && a.originColumn == b.originColumn &&
           a.originRow == b.originRow && std::memcmp(a.palette, b.palette, sizeof a.palette) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    PictureRun run = beginPictureRun(data, size);
    if (!loadPictureSource(run)) return 0;

    ExpectedHeader expected = readHeader(data, size);
    // Copied before the parse, because a refused header must leave these fields as they were.
    ImageState stateBefore = imageState;
    PictureType typeBefore = askType;
    if (parseAskHeader() != 0) {
        FUZZ_CHECK(!expected.recognised, "a PD or NK header refused");
        FUZZ_CHECK(sameRectangle(imageState, stateBefore) && askType == typeBefore && imageState.readPosition == 0 &&
                       imageState.remaining == run.length,
                   "a refused header changed ImageState or askType");
        releaseSource();
        endRefusedRun(run);
        return 0;
    }
    FUZZ_CHECK(expected.recognised, "a header taken that is neither PD nor NK");
    FUZZ_CHECK(askType == expected.type, "askType is not the tag's");
    FUZZ_CHECK(sameRectangle(imageState, expected.fields), "header fields differ from the format");
    // Holds for a header cut short too: the whole header size is subtracted, so remaining may go
    // below zero.
    FUZZ_CHECK(imageState.remaining == run.length - expected.size, "header not stepped over");

    startPlaneCursor();
    showPalette(imageState.palette);
    // The model starts from the loader's own fields, which the checks above have already matched
    // against readHeader.
    testkit::ModelPicture model{data,
                                run.length,
                                expected.size,
                                imageState.widthBytes,
                                imageState.height,
                                imageState.originColumn,
                                imageState.originRow,
                                run.modelPlanes};
    std::int32_t modelRemaining;
    // The longest token: an NK long run (6 bytes), a PD literal run whose
    // count byte 0 stands for the height (2 + 65,535 bytes).
    std::int32_t longestToken;
    if (askType == PictureType::Nk) {
        decodeNkBody();
        modelRemaining = testkit::modelNkBody(model);
        longestToken = 6;
    } else {
        decodePdBody();
        modelRemaining = testkit::modelPdBody(model);
        // The cast keeps a negative height from losing the max: -1 counts as 65,535. A height of
        // 100 gives 257, one of 400 gives 402.
        longestToken = 2 + std::max(255, static_cast<int>(static_cast<std::uint16_t>(imageState.height)));
    }
    std::int32_t bodyLength = run.length - expected.size;
    // A token begun on the last byte may take remaining below zero, but by no more than its other
    // bytes: for NK down to 1 - 6 = -5. The min covers a body length that is already lower because
    // the header was cut short; then nothing may be read at all.
    FUZZ_CHECK(imageState.remaining >= std::min(bodyLength, 1 - longestToken), "a token read more than it needs");
    releaseSource();

    std::uint8_t registers[48];
    std::memcpy(registers, imageState.palette, sizeof registers);  // tone 100
    endPictureRun(run, modelRemaining, registers);
    return 0;
}

#include "magdsave/picture_builder.h"

#include <random>

namespace magtest {

namespace {

std::uint8_t planeByte(const Screen& screen, int plane, int row, int column) {
    return screen.planes[static_cast<std::size_t>(plane * 32000 + row * 80 + column)];
}

}  // namespace

void Screen::set(int x, int y, int value) {
    std::size_t offset = static_cast<std::size_t>(y * 80 + x / 8);
    auto bit = static_cast<std::uint8_t>(0x80 >> (x % 8));
    for (int p = 0; p < 4; ++p) {
        std::uint8_t& b = planes[static_cast<std::size_t>(p) * 32000 + offset];
        b = static_cast<std::uint8_t>(value >> p & 1 ? b | bit : b & ~bit);
    }
}

int Screen::get(int x, int y) const {
    std::size_t offset = static_cast<std::size_t>(y * 80 + x / 8);
    int value = 0;
    for (int p = 0; p < 4; ++p) value |= (planes[static_cast<std::size_t>(p) * 32000 + offset] >> (7 - x % 8) & 1) << p;
    return value;
}

Screen texturedScreen(unsigned seed) {
    Screen screen;
    std::mt19937 random(seed);
    for (int y = 0; y < 400; ++y) {
        for (int x = 0; x < 640; ++x) {
            int up = 1 << random() % 5;
            int left = 4 << random() % 3;
            int value;
            switch (random() % 4) {
                case 0: value = static_cast<int>(random() % 16); break;
                case 1: value = y >= up ? screen.get(x, y - up) : 1; break;
                case 2: value = x >= left ? screen.get(x - left, y) : 2; break;
                default: value = (x / 16 + y / 8) % 16; break;
            }
            screen.set(x, y, value);
        }
    }
    return screen;
}

// Plane 0 of every column, then plane 1 ...; 00h and FFh as runs of one.
std::string tg2File(const Screen& screen) {
    std::string body;
    for (int p = 0; p < 4; ++p) {
        for (int column = 0; column < 40; ++column) {
            for (int row = 0; row < 400; ++row) {
                std::uint8_t b = planeByte(screen, p, row, column);
                body.push_back(static_cast<char>(b));
                if (b == 0x00 || b == 0xFF) body.push_back('\x01');
            }
        }
    }
    return body;
}

// Every byte literal (opcode 80h, a count byte, the bytes), column by
// column, each column in planes 0..3.
std::string pdFile(const Screen& screen, int originColumn, int originRow, int widthBytes, int height,
                   const PaletteEntry* palette) {
    std::string file = "-PD1-";
    file.push_back(static_cast<char>(widthBytes));
    file.push_back(static_cast<char>(height & 0xFF));
    file.push_back(static_cast<char>(height >> 8));
    file.append(4, '\0');
    file.push_back(static_cast<char>(originColumn));
    file.push_back(static_cast<char>(originRow & 0xFF));
    file.push_back(static_cast<char>(originRow >> 8));
    file.push_back('\0');
    for (int k = 0; k < 16; ++k) {
        file.push_back(static_cast<char>(palette[k].green));
        file.push_back(static_cast<char>(palette[k].red << 4 | palette[k].blue));
    }
    std::string bytes;
    for (int column = originColumn; column < originColumn + widthBytes; ++column)
        for (int p = 0; p < 4; ++p)
            for (int row = originRow; row < originRow + height; ++row) bytes.push_back(static_cast<char>(planeByte(screen, p, row, column)));
    for (std::size_t at = 0; at < bytes.size(); at += 255) {
        std::string piece = bytes.substr(at, 255);
        file.push_back('\x80');
        file.push_back(static_cast<char>(piece.size()));
        file += piece;
    }
    return file;
}

std::string differenceFromScreen(const MagPicture& picture, const Screen& screen) {
    int left = picture.left & ~7;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            int expected = screen.get(left + x, picture.top + y);
            if (picture.pixel(x, y) != expected) {
                return "pixel " + std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(picture.pixel(x, y)) +
                       " != " + std::to_string(expected);
            }
        }
    }
    return {};
}

}  // namespace magtest

#pragma once

/* Pictures written by the tests and benchmarks that need a large one: a BMP
 * is the one format whose file is as large as its picture. */

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace engine_test
{

/* A 24-bit BMP of `width` x `height` in one colour (0xRRGGBB). */
inline void WriteBmp(const std::string &path, uint32_t width, uint32_t height, uint32_t rgb)
{
    const uint32_t row = (width * 3 + 3) & ~3u;
    const uint32_t size = 54 + row * height;
    std::vector<uint8_t> file(size, 0);
    auto put32 = [&](size_t at, uint32_t value) {
        for (int i = 0; i < 4; i++)
            file[at + i] = (uint8_t)(value >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, width);
    put32(22, height);
    file[26] = 1;
    file[28] = 24;
    for (uint32_t y = 0; y < height; y++) {
        for (uint32_t x = 0; x < width; x++) {
            uint8_t *p = file.data() + 54 + (size_t)y * row + (size_t)x * 3;
            p[0] = (uint8_t)rgb;
            p[1] = (uint8_t)(rgb >> 8);
            p[2] = (uint8_t)(rgb >> 16);
        }
    }
    std::ofstream(path, std::ios::binary).write((const char *)file.data(), (std::streamsize)file.size());
}

} // namespace engine_test

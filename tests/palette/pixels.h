// Pixel fixtures for the palette tests: RGBA byte rows written and read as 0xRRGGBBAA values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

using Pixels = std::vector<uint8_t>;

// Pixels from 0xRRGGBBAA values.
inline Pixels rgba(std::initializer_list<uint32_t> colors) {
    Pixels out;
    for (uint32_t c : colors) {
        out.push_back(uint8_t(c >> 24));
        out.push_back(uint8_t(c >> 16));
        out.push_back(uint8_t(c >> 8));
        out.push_back(uint8_t(c));
    }
    return out;
}

// Pixel i as 0xRRGGBBAA.
inline uint32_t pixel_at(const Pixels& p, size_t i) {
    return uint32_t(p[i * 4]) << 24 | uint32_t(p[i * 4 + 1]) << 16 | uint32_t(p[i * 4 + 2]) << 8 | p[i * 4 + 3];
}

// A palette fixture the search tests share.
#pragma once

#include <cstdint>
#include <vector>

// `entries` rgba16 entries, all opaque and distinct.
inline std::vector<uint8_t> test_palette(int entries) {
    std::vector<uint8_t> palette;
    for (int i = 0; i < entries; i++) {
        const auto word = uint16_t((i * 0x0843 + 0x1800) | 1);
        palette.push_back(uint8_t(word >> 8));
        palette.push_back(uint8_t(word));
    }
    return palette;
}

// Writes the program's icon as a PNG of SIZE x SIZE pixels, for the desktop's icon theme:
//     grainpeek-make-icon SIZE OUT.png
// The picture is the window's own icon: a 4x4 checker of texture colours under a magnifier.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "sys/png.h"

namespace {

constexpr uint32_t colours[4] = {0xD04040, 0x40A040, 0x4060D0, 0xE0C040};

uint32_t icon_pixel(int size, int x, int y) {
    const int cell = (x * 4 / size) + (y * 4 / size);
    uint32_t rgb = colours[((x * 4 / size) + 2 * (y * 4 / size)) % 4];
    if (cell % 2) rgb = (rgb >> 1) & 0x7F7F7F;
    const double centre = size * 0.42, radius = size * 0.28, ring = size * 0.07;
    const double dx = x + 0.5 - centre, dy = y + 0.5 - centre;
    const double distance = std::sqrt(dx * dx + dy * dy);
    const double along = (dx + dy) / std::sqrt(2.0), across = (dx - dy) / std::sqrt(2.0);
    if (distance < radius - ring) rgb = ((rgb >> 1) & 0x7F7F7F) + 0x808080;  // the lens brightens
    else if (distance < radius + ring) rgb = 0x202020;                        // rim
    else if (along > radius && along < size * 0.75 && std::fabs(across) < ring * 1.4) rgb = 0x202020;  // handle
    return rgb;
}

}  // namespace

int main(int argc, char** argv) {
    const int size = argc == 3 ? std::atoi(argv[1]) : 0;
    if (size < 16 || size > 1024) {
        std::fputs("usage: grainpeek-make-icon SIZE OUT.png (SIZE 16 to 1024)\n", stderr);
        return 2;
    }
    std::vector<uint8_t> rgba(size_t(size) * size * 4);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            const uint32_t rgb = icon_pixel(size, x, y);
            uint8_t* p = &rgba[(size_t(y) * size + x) * 4];
            p[0] = uint8_t(rgb >> 16);
            p[1] = uint8_t(rgb >> 8);
            p[2] = uint8_t(rgb);
            p[3] = 255;
        }
    if (const char* message = png_save(argv[2], rgba.data(), size, size)) {
        std::fprintf(stderr, "grainpeek-make-icon: %s: %s\n", argv[2], message);
        return 2;
    }
    return 0;
}

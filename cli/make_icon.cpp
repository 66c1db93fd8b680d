// Writes the program's icon as a PNG of SIZE x SIZE pixels, for the desktop's icon theme:
//     grainpeek-make-icon SIZE OUT.png
// The picture is the window's own icon: a 4x4 checker of texture colours under a magnifier.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "sys/png.h"
#include "ui/icon.h"


int main(int argc, char** argv) {
    const int size = argc == 3 ? std::atoi(argv[1]) : 0;
    if (size < 16 || size > 1024) {
        std::fputs("usage: grainpeek-make-icon SIZE OUT.png (SIZE 16 to 1024)\n", stderr);
        return 2;
    }
    std::vector<uint8_t> rgba(size_t(size) * size * 4);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            const uint32_t rgb = icon_rgb(size, x, y);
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

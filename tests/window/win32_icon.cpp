// gp_win32_icon OUT.ico: writes the Windows program's icon resource, the picture of
// ui/icon.h at 16, 32 and 48 pixels as 32-bit images (bottom-up BGRA and an empty AND
// mask each). app/grainpeek.ico is its output, kept in the tree so that the cross build needs
// no tool of its own.
// gp_win32_icon --check FILE.ico: exit status 0 when FILE.ico is exactly that output (the
// test win32_icon_current runs it on app/grainpeek.ico), else 1 with a message.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sys/file.h"
#include "ui/icon.h"

namespace {

void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

std::vector<uint8_t> icon_image(int size) {
    std::vector<uint8_t> image;
    // BITMAPINFOHEADER: the height counts the colour rows and the mask rows.
    for (uint32_t v : {40u, uint32_t(size), uint32_t(size * 2)}) put32(image, v);
    put16(image, 1);
    put16(image, 32);
    for (int i = 0; i < 6; i++) put32(image, 0);
    for (int y = size - 1; y >= 0; y--)
        for (int x = 0; x < size; x++) {
            uint32_t rgb = icon_rgb(size, x, y);
            image.insert(image.end(), {uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16), 255});
        }
    image.resize(image.size() + size_t((size + 31) / 32 * 4) * size_t(size), 0);   // all opaque
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    const bool check = argc == 3 && std::string(argv[1]) == "--check";
    if (argc != 2 && !check) {
        std::fputs("usage: gp_win32_icon OUT.ico | --check FILE.ico\n", stderr);
        return 2;
    }
    constexpr int sizes[] = {16, 32, 48};
    std::vector<std::vector<uint8_t>> images;
    for (int size : sizes) images.push_back(icon_image(size));
    std::vector<uint8_t> out;
    put16(out, 0);
    put16(out, 1);   // an icon
    put16(out, uint32_t(images.size()));
    uint32_t offset = uint32_t(6 + 16 * images.size());
    for (size_t i = 0; i < images.size(); i++) {
        out.insert(out.end(), {uint8_t(sizes[i]), uint8_t(sizes[i]), 0, 0});
        put16(out, 1);
        put16(out, 32);
        put32(out, uint32_t(images[i].size()));
        put32(out, offset);
        offset += uint32_t(images[i].size());
    }
    for (const std::vector<uint8_t>& image : images) out.insert(out.end(), image.begin(), image.end());
    if (check) {
        FileBuffer file = load_file(argv[2], false, 0);   // a missing file says so on stderr
        if (file && file.size == out.size() && std::memcmp(file.data(), out.data(), out.size()) == 0) return 0;
        std::fprintf(stderr, "gp_win32_icon: %s is not the icon ui/icon.h draws; write it anew with gp_win32_icon %s\n",
                     argv[2], argv[2]);
        return 1;
    }
    if (const char* message = write_file_atomic(argv[1], out.data(), out.size())) {
        std::fprintf(stderr, "gp_win32_icon: %s: %s\n", argv[1], message);
        return 1;
    }
    return 0;
}

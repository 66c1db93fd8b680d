/*
 * Builds RGBA images from texture and palette bytes, and the file name they are exported under.
 * Palettes go through the same ci8 decoder as textures, first into a fixed buffer of 256 pixels
 * from which the grid image is cut. Each returned image or name is newly allocated.
 */
#include "viewer/texture_image.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "sys/memory.h"

RgbaImage decode_texture_image(const uint8_t* texture, const uint8_t* palette, int codec,
                               int32_t width, int32_t height) {
    const CodecInfo& info = codec_catalogue[codec];
    RgbaImage image;
    image.width = width;
    image.height = height;
    // byte_size depends on width and height, so both are set before this.
    image.pixels.reset(static_cast<uint8_t*>(alloc_or_die(image.byte_size())));
    bool ci = info.format == TexFormat::ci;
    decode_texels(codec_decoder(codec), image.data(), texture, palette, ci, info.bits, width, height);
    if (info.format == TexFormat::i)
        for (size_t k = 3; k < image.byte_size(); k += 4) image.data()[k] = 255;
    return image;
}

int32_t palette_grid_side(int32_t colors) { return colors < 17 ? 4 : 16; }

void decode_palette_pixels(uint8_t* pixels, const uint8_t* palette, int32_t colors) {
    colors = std::clamp(colors, 0, 256);
    std::memset(pixels, 0, 256 * 4);
    if (colors == 0) return;
    // Entry i through the index i, as the ci8 decoder reads a palette.
    uint8_t ramp[256];
    // Texel i holds index i, so decoding this row yields the palette entries in order.
    for (int i = 0; i < 256; i++) ramp[i] = uint8_t(i);
    decode_texels(texel_decoders[int(TexFormat::ci)][int(TexBits::b8)], pixels, ramp, palette, true, TexBits::b8,
                  colors, 1);
}

RgbaImage palette_grid_image(const uint8_t* palette, int32_t colors) {
    colors = std::clamp(colors, 0, 256);
    const int32_t side = palette_grid_side(colors);
    uint8_t all[256 * 4];
    decode_palette_pixels(all, palette, colors);
    RgbaImage image;
    image.width = side;
    image.height = side;
    image.pixels.reset(static_cast<uint8_t*>(alloc_or_die(image.byte_size())));
    // A side of 4 takes the first 16 pixels, which loses no entry because colors is then at most
    // 16; a side of 16 takes all 256.
    std::memcpy(image.data(), all, image.byte_size());
    return image;
}

char* export_png_name(const char* path) {
    const char* base = std::strrchr(path, '\\');
    if (!base) base = std::strrchr(path, '/');
    base = base ? base + 1 : path;
    const char* dot = std::strrchr(path, '.');
    size_t length = std::strlen(path);
    // A dot before base belongs to a folder name and does not count as an extension.
    bool has_png = dot && dot >= base && strcasecmp(dot + 1, "png") == 0;
    // Five more bytes hold ".png" and its terminating 0.
    char* name = static_cast<char*>(alloc_or_die(length + 5));
    std::memcpy(name, path, length + 1);
    if (!has_png) std::memcpy(name + length, ".png", 5);
    return name;
}

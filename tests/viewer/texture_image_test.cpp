/*
 * Checks the file name an export is written under, the RGBA pixels decoded from raw texture bytes,
 * and how many bytes a texture of a given size reads.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "viewer/texture_image.h"

// The match ignores case and looks only at the end of the path, so a dot in a folder name does not
// count and .bmp stays in front of the added .png.
TEST(ExportPngName, AddsTheExtensionOnlyWhenMissing) {
    struct Case { const char* chosen; const char* written; };
    const Case cases[] = {
        {"tex", "tex.png"},
        {"tex.PNG", "tex.PNG"},
        {"tex.png", "tex.png"},
        {"tex.bmp", "tex.bmp.png"},
        {"dir.old\\tex", "dir.old\\tex.png"},
        {"/home/me/dir.old/tex", "/home/me/dir.old/tex.png"},
        {"tex.", "tex..png"},
        {"/a/.png", "/a/.png"},
        {"tex.pngx", "tex.pngx.png"},
    };
    for (const Case& c : cases) {
        char* name = export_png_name(c.chosen);
        EXPECT_STREQ(name, c.written) << c.chosen;
        std::free(name);
    }
}

TEST(DecodeTextureImage, IntensityCodecsExportOpaque) {
    const uint8_t texture[4] = {0x00, 0x80, 0xFF, 0x10};
    for (int codec : {int(codec_i4), int(codec_i8), int(codec_ia8)}) {
        RgbaImage image = decode_texture_image(texture, nullptr, codec, 2, 2);
        ASSERT_TRUE(image);
        bool opaque = true;
        for (size_t k = 3; k < image.byte_size(); k += 4) opaque = opaque && image.data()[k] == 255;
        // ia8 stores its own alpha, and the byte 0x00 has alpha 0, so that image cannot be fully
        // opaque; i4 and i8 come out with 255.
        EXPECT_EQ(opaque, codec != codec_ia8) << codec_catalogue[codec].name;
    }
    RgbaImage image = decode_texture_image(texture, nullptr, codec_i8, 4, 1);
    EXPECT_EQ(image.data()[4], 0x80);  // grey level kept
}

TEST(DecodeTextureImage, CiThroughThePalette) {
    std::vector<uint8_t> palette(512, 0);
    palette[2 * 3] = 0xF8;  // entry 3: opaque red
    palette[2 * 3 + 1] = 0x01;
    // The high nibble comes first: pixel 0 takes entry 3, pixel 1 entry 0.
    const uint8_t texture[1] = {0x30};
    RgbaImage image = decode_texture_image(texture, palette.data(), codec_ci4, 2, 1);
    const uint8_t want[8] = {255, 0, 0, 255, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(image.data(), image.data() + 8), std::vector<uint8_t>(want, want + 8));
    // Nine 4-bit texels take 4.5 bytes, rounded up to 5; twelve take exactly 6.
    EXPECT_EQ(texture_read_size(3, 3, TexBits::b4), 5);
    EXPECT_EQ(texture_read_size(4, 3, TexBits::b4), 6);
    EXPECT_EQ(texture_read_size(3, 3, TexBits::b16), 18);
}

// The import's bytes without the window: what it refuses, and that a generated palette
// depends on the image alone.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/testing/test_support.h"
#include "viewer/texture_import.h"

namespace {

// Colours are 0xRRGGBBAA. Row 0 runs red, green, blue, so an image at least three pixels wide has
// all three in its first row; row 1 starts at blue.
uint32_t three_colours(int32_t x, int32_t y) {
    const uint32_t colours[3] = {0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu};
    return colours[(x + 2 * y) % 3];
}

// Fields not set here keep the request's defaults; the tests set kind, palette_override and
// palette_buffer afterwards where they need them.
ImportRequest texture_request(int codec, int32_t width, int32_t height, const uint8_t* palette, int32_t colors) {
    ImportRequest request;
    request.width = width;
    request.height = height;
    request.codec = codec;
    request.palette = palette;
    request.palette_colors = colors;
    return request;
}

TEST(TextureImport, RefusesWhatCannotBeEncodedAndWritesNothing) {
    const std::vector<uint8_t> palette(512, 0x01);
    struct Case {
        const char* name;
        ImportRequest request;
        int32_t image_width;
    };
    // The palette pointer is valid here, so the colour count of 0 is what has to be refused.
    ImportRequest no_colors = texture_request(codec_ci8, 4, 4, palette.data(), 0);
    ImportRequest override_no_colors = no_colors;
    override_no_colors.palette_override = true;
    ImportRequest palette_no_colors = texture_request(codec_rgba16, 4, 4, nullptr, 0);
    palette_no_colors.kind = ImportKind::palette;
    // Only the first case has an image of the wrong width, 5 against 4; the others match the
    // image's size and must be refused for their colour count or codec.
    const Case cases[] = {
        {"another size", texture_request(codec_rgba16, 4, 4, nullptr, 0), 5},
        {"ci without colours", no_colors, 4},
        {"override without colours", override_no_colors, 4},
        {"palette of 0 colours", palette_no_colors, 4},
        {"no such codec", texture_request(codec_count, 4, 4, nullptr, 0), 4},
    };
    for (const Case& c : cases) {
        RgbaImage image = make_image(c.image_width, 4, three_colours);
        const TextureImport result = texture_import_encode(image, c.request);
        EXPECT_FALSE(result.ok) << c.name;
        std::vector<uint8_t> dest(64, 0x5A);
        // Both targets are the same buffer, so a write to either the texture or the palette would
        // disturb the 0x5A bytes.
        texture_import_apply(result, dest.data(), dest.data());
        EXPECT_EQ(dest, std::vector<uint8_t>(64, 0x5A)) << c.name;
    }
    RgbaImage none;
    EXPECT_FALSE(texture_import_encode(none, texture_request(codec_rgba16, 4, 4, nullptr, 0)).ok);
}

// The shared palette buffer is scratch for others too (the search): what it held before must
// not reach the palette written into the file.
TEST(TextureImport, GeneratedPaletteDependsOnTheImageAlone) {
    std::vector<std::vector<uint8_t>> palettes;
    // Two passes use the same image with different leftovers in the buffer; a leftover byte that
    // got through would make the two palettes differ.
    for (uint8_t scratch : {uint8_t(0x00), uint8_t(0xAB)}) {
        std::vector<uint8_t> buffer(256 * 4, scratch);
        RgbaImage image = make_image(6, 4, three_colours);
        ImportRequest request = texture_request(codec_ci8, 6, 4, nullptr, 16);
        request.palette_override = true;
        request.palette_buffer = buffer.data();
        const TextureImport result = texture_import_encode(image, request);
        ASSERT_TRUE(result.ok);
        // The size follows the 16 colours asked for, 2 bytes each, not the three the image has.
        ASSERT_EQ(result.palette_size, 32);
        palettes.emplace_back(result.palette_bytes, result.palette_bytes + result.palette_size);
    }
    EXPECT_EQ(palettes[0], palettes[1]);
    // Three colours fill the first 6 bytes; the other 13 entries are the 26 zero bytes.
    EXPECT_EQ(std::vector<uint8_t>(palettes[0].begin() + 6, palettes[0].end()), std::vector<uint8_t>(26, 0))
        << "entries after the image's three colours are transparent black";
}

TEST(TextureImport, PaletteTargetTakesTheFirstColoursRowByRow) {
    // 10 colours of a 4 x 4 image: 20 bytes, the 11th pixel on is not used.
    RgbaImage image = make_image(4, 4, [](int32_t x, int32_t y) { return uint32_t(8 * (x + 4 * y)) << 24 | 0xFFu; });
    ImportRequest request = texture_request(codec_ci4, 4, 4, nullptr, 10);
    // For this kind the colours are the main output, counted in size, and no separate palette
    // comes with them, so the apply below needs no palette target.
    request.kind = ImportKind::palette;
    const TextureImport result = texture_import_encode(image, request);
    ASSERT_TRUE(result.ok);
    ASSERT_EQ(result.size, 20);
    EXPECT_EQ(result.palette_size, 0);
    // Four bytes more than the 20 to be written, so that dest[20] can show an overrun.
    std::vector<uint8_t> dest(24, 0x77);
    texture_import_apply(result, dest.data(), nullptr);
    // Pixel e has red 8 * e, whose top five bits are e, and alpha 255 sets the low bit: pixel 9
    // has red 72 and becomes 0x4801.
    for (int e = 0; e < 10; e++) EXPECT_EQ(uint16_t(dest[2 * e] << 8 | dest[2 * e + 1]), (e << 11) | 1) << e;
    EXPECT_EQ(dest[20], 0x77);
}

}  // namespace

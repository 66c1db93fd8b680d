// Real ROM images: textures at known places, shown in the previews and exported through the
// image action dialog, compared with digests of their pixels taken once by eye-checked runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/app_state.h"
#include "sys/png.h"
#include "tests/testing/test_support.h"
#include "tests/viewer/viewer_harness.h"
#include "viewer/texture_image.h"

namespace {

// FNV-1a over the RGBA bytes.
uint64_t pixel_digest(const RgbaImage& image) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < image.byte_size(); i++) h = (h ^ image.data()[i]) * 0x100000001B3ull;
    return h;
}

struct KnownTexture {
    const char* file;
    uint32_t offset;
    int codec;
    int32_t size;  // 32 or 64, square
    uint32_t palette_offset;
    uint64_t digest;
};

const KnownTexture known_textures[] = {
    {"krom_Cycle1TextureRectangle16BPPRGBA16B320X240.z64", 0x14c0, codec_rgba16, 32, 0, 0x5E38E058F4CBCB2D},
    {"krom_Cycle1TextureRectangle16BPPRGBA32B320X240.z64", 0x1740, codec_rgba32, 32, 0, 0x6293DC83AB43412D},
    {"krom_Cycle1TextureRectangle16BPPTLUTRGBA4B320X240.z64", 0x14f0, codec_ci4, 64, 0x1cf0, 0x82E0DB4D1001390D},
    {"krom_Cycle1TextureRectangle16BPPTLUTRGBA8B320X240.z64", 0x13a0, codec_ci8, 32, 0x17a0, 0x5E38E058F4CBCB2D},
    {"krom_Cycle1TextureRectangle16BPPIA4B320X240.z64", 0x14d0, codec_ia4, 64, 0, 0xE25F0F3A4289A28D},
    {"krom_Cycle1TextureRectangle16BPPIA8B320X240.z64", 0x1380, codec_ia8, 32, 0, 0x487698FE98E543CD},
    {"krom_Cycle1TextureRectangle16BPPIA16B320X240.z64", 0x14c0, codec_ia16, 32, 0, 0x486889729F9392CD},
    {"krom_Cycle1TextureRectangle16BPPI4B320X240.z64", 0x14d0, codec_i4, 64, 0, 0x5982CB99121168BD},
    {"krom_Cycle1TextureRectangle16BPPI8B320X240.z64", 0x1380, codec_i8, 32, 0, 0x671BA875D6E49E6D},
};

// The arrow: a white shaft down the middle reaching the bottom rows, background in the
// bottom-left corner.
bool looks_like_an_arrow(const RgbaImage& image) {
    auto at = [&](int32_t x, int32_t y) { return image.data() + 4 * (size_t(y) * size_t(image.width) + size_t(x)); };
    const int32_t n = image.width;
    const uint8_t* shaft = at(n / 2, n - 3);
    const uint8_t* corner = at(2, n - 3);
    const bool shaft_white = shaft[0] == 255 && shaft[1] == 255 && shaft[2] == 255 && shaft[3] == 255;
    const bool corner_white = corner[0] == 255 && corner[1] == 255 && corner[2] == 255 && corner[3] == 255;
    return shaft_white && !corner_white;
}

TEST(RomTextures, KnownTexturesShowAsArrowsAndExportTheirGoldenPixels) {
    const std::string roms = roms_dir();
    if (roms.empty()) GTEST_SKIP() << rom_skip_message();
    TempDir out;
    for (const KnownTexture& known : known_textures) {
        const char* name = codec_catalogue[known.codec].name;
        const std::string png_path = out.file(std::string(name) + ".png");
        const Rect frame = known.size == 64 ? fixed_views[1].frame : fixed_views[6].frame;
        const UiPoint at = inside(frame);
        std::vector<Step> steps = {
            [&] {
                app.view.view_codec = known.codec;
                app.view.texture_offset = known.offset;
                app.palette.palette_offset = known.palette_offset;
                app.view.view_dirty = app.palette.palette_dirty = true;
            },
            [&] {
                save_screenshot(std::string("rom_") + name + ".png");
                click_at(at);
            },
            [&] {
                headless_answer_file(png_path);
                click_at(dialog_export_button(at));
            },
        };
        EXPECT_EQ(run_steps({roms + "/" + known.file}, steps), 0) << name;
        RgbaImage image = png_load(png_path.c_str());
        ASSERT_TRUE(image) << name << ": no PNG written";
        EXPECT_EQ(image.width, known.size) << name;
        EXPECT_EQ(image.height, known.size) << name;
        EXPECT_TRUE(looks_like_an_arrow(image)) << name;
        char digest[20];
        std::snprintf(digest, sizeof digest, "%016llX", static_cast<unsigned long long>(pixel_digest(image)));
        char want[20];
        std::snprintf(want, sizeof want, "%016llX", static_cast<unsigned long long>(known.digest));
        EXPECT_STREQ(digest, want) << name << " at 0x" << std::hex << known.offset;
    }
}

TEST(RomTextures, I8SilhouetteFrameOf320x240) {
    const std::string roms = roms_dir();
    if (roms.empty()) GTEST_SKIP() << rom_skip_message();
    const std::vector<uint8_t> bytes = read_bytes(roms + "/krom_RDPI8Decode.z64");
    ASSERT_GE(bytes.size(), 0x14c0u + 320u * 240u);
    RgbaImage image = decode_texture_image(&bytes[0x14c0], nullptr, codec_i8, 320, 240);
    // A black figure on white: the top-left corner is white, the bottom edge near the middle
    // black, and the frame fully opaque.
    EXPECT_GE(image.data()[0], 250);
    const size_t bottom_middle = 4 * (size_t(238) * 320 + 200);
    EXPECT_EQ(image.data()[bottom_middle], 0);
    EXPECT_EQ(pixel_digest(image), 0x5BAFA7981C1FEE83ull);

    // The sidebar shows its first 128 x 508 bytes at scale 1 as they are (blend off).
    std::vector<Step> steps = {
        [] {
            app.view.view_codec = codec_i8;
            app.view.blend_choice = 1;
            app.view.texture_offset = 0x14c0;
            app.view.view_dirty = true;
        },
        [&] {
            save_screenshot("rom_i8_silhouette.png");
            // An i8 byte v is the grey v with alpha v: the stored word v v v v.
            for (int k : {0, 127, 128 * 200 + 64, 128 * 507 + 127})
                EXPECT_EQ(headless_pixel(16 + k % 128, 72 + k / 128), bytes[0x14c0 + size_t(k)] * 0x01010101u) << k;
        },
    };
    EXPECT_EQ(run_steps({roms + "/krom_RDPI8Decode.z64"}, steps), 0);
}

}  // namespace

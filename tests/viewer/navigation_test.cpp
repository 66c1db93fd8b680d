// Moving the texture offset by keys over a preview: each key's step for a view and codec,
// with the clamps at the start and the end of the file.
#include <gtest/gtest.h>

#include "codec/codec.h"
#include "viewer/navigation.h"

// Checks the byte steps that view_steps derives from a codec and a texture size, then feeds such
// steps to offset_after_key to see where each key lands. The second test relies on the first: its
// expected offsets hold only if the steps for 64 x 64 rgba16 are right.
TEST(Navigation, ViewStepsFollowTheCodec) {
    struct Case {
        int codec;
        int32_t width, height;
        ViewSteps want;
    };
    // Sizes in bytes round down, and the texture is computed from all its texels rather than from
    // rounded rows: i4 at 7 x 3 has 3.5 bytes a row, giving 3, but 10.5 in total, giving 10 and
    // not 3 x 3 = 9.
    const Case cases[] = {
        {codec_rgba16, 64, 64, {2, 128, 8192}}, {codec_rgba32, 32, 32, {4, 128, 4096}},
        {codec_ci4, 16, 32, {1, 8, 256}},       {codec_ci8, 128, 508, {1, 128, 65024}},
        {codec_i4, 7, 3, {1, 3, 10}},           {codec_ia16, 8, 8, {2, 16, 128}},
    };
    for (const Case& c : cases) {
        const ViewSteps s = view_steps(c.codec, c.width, c.height);
        EXPECT_EQ(s.texel, c.want.texel) << codec_name(c.codec);
        EXPECT_EQ(s.row, c.want.row) << codec_name(c.codec);
        EXPECT_EQ(s.texture, c.want.texture) << codec_name(c.codec);
    }
}

TEST(Navigation, EachKeyWithItsClampAtTheStartAndTheEnd) {
    const ViewSteps rgba16_64 = view_steps(codec_rgba16, 64, 64);  // 2, 128, 8192 bytes
    // Odd on purpose for 2-byte texels, so that rounding to a whole texel shows in the result of
    // the last key.
    constexpr uint32_t size = 0x10001;
    struct Case {
        NavKey key;
        uint32_t from, want;
    };
    // Offsets are unsigned, so a step back larger than the offset must give 0 instead of wrapping.
    // Forward steps stop at size itself, one past the last byte.
    const Case cases[] = {
        {NavKey::texel_back, 0x1000, 0xFFE},        {NavKey::texel_back, 1, 0},
        {NavKey::texel_forward, 0x1000, 0x1002},    {NavKey::texel_forward, size - 1, size},
        {NavKey::row_back, 0x1000, 0xF80},          {NavKey::row_back, 100, 0},
        {NavKey::row_forward, 0x1000, 0x1080},      {NavKey::row_forward, size - 100, size},
        {NavKey::texture_back, 0x4000, 0x2000},     {NavKey::texture_back, 0x1FFF, 0},
        {NavKey::texture_forward, 0x4000, 0x6000},  {NavKey::texture_forward, 0xF000, size},
        {NavKey::first, 0x4321, 0},                 {NavKey::first, 0, 0},
        // The last whole texture: 0x10001 - 0x2000 = 0xE001, down to a whole rgba16 texel.
        {NavKey::last, 0, 0xE000},                  {NavKey::last, size, 0xE000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(offset_after_key(c.from, c.key, rgba16_64, size), c.want)
            << "key " << int(c.key) << " from 0x" << std::hex << c.from;
    // Starting at 0x40 tells a result of 0 apart from an offset left unchanged.
    EXPECT_EQ(offset_after_key(0x40, NavKey::last, rgba16_64, 0x1000), 0u) << "a file smaller than one texture";
    // A 16 x 16 ci4 texture takes 0x80 bytes, and 0x1001 - 0x80 = 0xF81 stays odd because the
    // texel step is 1.
    EXPECT_EQ(offset_after_key(0, NavKey::last, view_steps(codec_ci4, 16, 16), 0x1001), 0xF81u)
        << "4-bit codecs move by bytes";
}

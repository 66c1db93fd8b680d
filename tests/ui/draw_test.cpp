// Fills, keyed blits with shear, colour mixing and image objects.
#include "tests/ui/ui_fixture.h"

using Draw = UiFixture;

TEST_F(Draw, FillClipsToFramebufferAndStoresRotatedColour) {
    struct Case {
        Rect r;
        uint32_t color;
        Rect drawn;  // what must hold the colour; everything else stays 0
        uint32_t stored;
    };
    const Case cases[] = {
        {{10, 20, 3, 2}, 0x000000FF, {10, 20, 3, 2}, 0xFF000000},
        {{630, 610, 50, 50}, 0x00FF00FF, {630, 610, 10, 6}, 0xFF00FF00},
        {{-5, -7, 10, 10}, 0x11223344, {0, 0, 5, 3}, 0x44112233},
        {{0, 0, 0, 10}, 0xFFFFFFFF, {0, 0, 0, 0}, 0},
        {{0, 0, 10, -1}, 0xFFFFFFFF, {0, 0, 0, 0}, 0},
        {{700, 0, 10, 10}, 0xFFFFFFFF, {0, 0, 0, 0}, 0},
        {{-2000000000, -2000000000, 2100000000, 2100000000}, 0x12345678, {0, 0, 640, 616}, 0x78123456},
    };
    for (const Case& c : cases) {
        clear();
        ui_fill_rect(c.r, c.color);
        const int inside = c.drawn.w * c.drawn.h;
        int stored = 0, other = 0;
        for (int y = 0; y < fb_h; ++y)
            for (int x = 0; x < fb_w; ++x) {
                const uint32_t px = stored_at(x, y);
                if (px == 0) continue;
                ++(ui_point_in(Rect{c.drawn.x - 1, c.drawn.y - 1, c.drawn.w + 1, c.drawn.h + 1}, x, y) && px == c.stored ? stored : other);
            }
        EXPECT_EQ(stored, inside) << "fill " << c.r.x << "," << c.r.y << " " << c.r.w << "x" << c.r.h;
        EXPECT_EQ(other, 0) << "fill " << c.r.x << "," << c.r.y << " " << c.r.w << "x" << c.r.h;
    }
}

TEST_F(Draw, BlitUsesWordZeroAsKey) {
    // 3 x 2 image: transparent, opaque black, "invisible" red (alpha 0, colour bytes set).
    const uint32_t src[6] = {0x00000000, 0x000000FF, 0xFF000000, 0x00000000, 0x000000FF, 0xFF000000};
    UiImage* image = ui_image_create(src, 3, 2);
    ASSERT_NE(image, nullptr);
    clear(0x123456FF);
    ui_image_blit(image, Rect{0, 0, 3, 2}, Rect{100, 50, 3, 2});
    for (int y = 0; y < 2; ++y) {
        EXPECT_EQ(at(100, 50 + y), 0x123456FFu) << "key pixel leaves the framebuffer alone";
        EXPECT_EQ(stored_at(101, 50 + y), 0xFF000000u) << "opaque black is drawn";
        EXPECT_EQ(stored_at(102, 50 + y), 0x00FF0000u) << "alpha 0 with colour bytes is drawn";
    }
    ui_image_destroy(image);
}

TEST_F(Draw, BlitShearsEveryNRows) {
    std::vector<uint32_t> column(16, 0xFFFFFFFF);  // a 1 x 16 white line
    UiImage* image = ui_image_create(column.data(), 1, 16);
    ASSERT_NE(image, nullptr);
    ui_ctx.shear_rows = 2;
    ui_image_blit(image, Rect{0, 0, 1, 16}, Rect{200, 100, 1, 16});
    ui_ctx.shear_rows = 0;
    for (int row = 0; row < 16; ++row) {
        const int want_x = 200 + row / 2;
        EXPECT_EQ(at(want_x, 100 + row), 0xFFFFFFFFu) << "row " << row;
        EXPECT_EQ(count(Rect{190, 100 + row, 30, 1}, 0xFFFFFFFF), 1) << "row " << row;
    }
    // Pushed past the right edge: dropped, not wrapped to the next row.
    clear();
    ui_ctx.shear_rows = 1;
    ui_image_blit(image, Rect{0, 0, 1, 16}, Rect{636, 0, 1, 16});
    ui_ctx.shear_rows = 0;
    EXPECT_EQ(count(Rect{0, 0, 640, 17}, 0xFFFFFFFF), 4);
    ui_image_destroy(image);
}

TEST_F(Draw, BlitClipsAgainstImageAndFramebuffer) {
    std::vector<uint32_t> white(4 * 4, 0xFFFFFFFF);
    UiImage* image = ui_image_create(white.data(), 4, 4);
    ASSERT_NE(image, nullptr);
    struct Case {
        Rect src, dst;
        int drawn;
    };
    const Case cases[] = {
        {{0, 0, 4, 4}, {10, 10, 99, 4}, 16},    // dst.w plays no part
        {{2, 2, 4, 4}, {10, 10, 4, 4}, 4},      // cut to the image
        {{0, 0, 4, 4}, {10, 10, 4, 2}, 8},      // dst.h limits the height
        {{0, 0, 4, 4}, {638, 614, 4, 4}, 4},    // cut to the framebuffer
        {{0, 0, 4, 4}, {-2, -3, 4, 4}, 2},      // left of and above it: only the inside part
        {{-2, 0, 4, 4}, {10, 10, 4, 4}, 8},     // source origin left of the image
        {{0, 0, 0, 4}, {10, 10, 4, 4}, 0},
    };
    for (const Case& c : cases) {
        clear();
        ui_image_blit(image, c.src, c.dst);
        EXPECT_EQ(count(Rect{0, 0, fb_w, fb_h}, 0xFFFFFFFF), c.drawn)
            << "src " << c.src.x << "," << c.src.y << " dst " << c.dst.x << "," << c.dst.y;
    }
    ui_image_destroy(image);
}

TEST(Blend, FactorIsPointZeroZeroThreeNineTimesAlpha) {
    struct Case {
        uint32_t base, over, want;
    };
    const Case cases[] = {
        {0x301818FF, 0xFFFFFF80, 0x978B8BFF},  // hover shade of the sidebar
        {0x301818FF, 0x00000080, 0x180C0CFF},  // pressed shade
        {0x301818FF, 0xFFFFFF40, 0x635151FF},  // idle shade
        {0x000000FF, 0xFFFFFFFF, 0xFDFDFDFF},  // not quite white: 0.0039 x 255 = 0.9945
        {0x10203000, 0xFFFFFF00, 0x102030FF},  // alpha 0: the base with alpha 0xFF
        {0x000000FF, 0xFFFFFF80, 0x7F7F7FFF},  // list item under the pointer
        {0x000000FF, 0xFFFFFF40, 0x3F3F3FFF},  // list item
    };
    for (const Case& c : cases)
        EXPECT_EQ(blend_color(c.base, c.over), c.want) << std::hex << c.base << " + " << c.over;
}

TEST(Image, CreateRefusesEmptyOrMissingPixels) {
    const uint32_t one = 0xFFFFFFFF;
    EXPECT_EQ(ui_image_create(&one, 0, 1), nullptr);
    EXPECT_EQ(ui_image_create(&one, 1, 0), nullptr);
    EXPECT_EQ(ui_image_create(&one, -1, -1), nullptr);
    EXPECT_EQ(ui_image_create(nullptr, 1, 1), nullptr);
    UiImage* image = ui_image_create(&one, 1, 1);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->surface.pitch, 4);
    EXPECT_EQ(image->surface.format.bytes_per_pixel, 4);
    EXPECT_EQ(image->surface.format.masks[2], 0x00FF0000u);
    ui_image_destroy(image);
}

TEST_F(Draw, RegisteredImagesAreDestroyedTogether) {
    const uint32_t one = 0xFFFFFFFF;
    ui_register_image(ui_image_create(&one, 1, 1));
    ui_register_image(ui_image_create(&one, 1, 1));
    ui_destroy_images();  // with the font sheet; the sanitizer build checks nothing leaks
    EXPECT_EQ(ui_ctx.image_registry, nullptr);
    EXPECT_EQ(ui_ctx.font_sheet, nullptr);
}

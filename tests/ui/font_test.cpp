// The font's shapes and metrics, text measuring and drawing, and a rendering of the sheet and
// of the top bar's labels to a PNG for looking at.
#include <cstdlib>
#include <cstring>
#include <string>

#include "sys/png.h"
#include "tests/testing/test_support.h"
#include "tests/ui/ui_fixture.h"

namespace {

bool glyph_pixel(int ch, int x, int y) {
    return (font_bits[y * font_char_count + (ch - font_first_char)] & (0x80 >> x)) != 0;
}

// First and last pixel rows a glyph uses, or (-1, -1) for a blank one.
std::pair<int, int> glyph_rows(int ch) {
    int top = -1, bottom = -1;
    for (int y = 0; y < font_cell_h; ++y)
        for (int x = 0; x < font_cell_w; ++x)
            if (glyph_pixel(ch, x, y)) {
                if (top < 0) top = y;
                bottom = y;
            }
    return {top, bottom};
}

}  // namespace

TEST(Font, EveryGlyphKeepsItsBordersEmpty) {
    for (int ch = 32; ch < 128; ++ch)
        for (int i = 0; i < 16; ++i) {
            EXPECT_FALSE(glyph_pixel(ch, i % 8, 0) || glyph_pixel(ch, i % 8, 15)) << "char " << ch << " top/bottom row";
            EXPECT_FALSE(glyph_pixel(ch, 0, i)) << "char " << ch << " column 0, row " << i;
        }
}

TEST(Font, GlyphsStandOnTheirRows) {
    struct Case {
        const char* chars;
        int top, bottom;  // -1: any
    };
    const Case cases[] = {
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 3, 11},
        {"acemnorsuvwxz", 6, 11},
        {"gpqy", 6, 14},
        {"bdhkl", 3, 11},
        {"_", 11, 11},
        {"()[]{}|", 2, 14},
        {"'\"`^~", 1, -1},
    };
    for (const Case& c : cases)
        for (const char* p = c.chars; *p; ++p) {
            const auto [top, bottom] = glyph_rows(*p);
            EXPECT_EQ(top, c.top) << "glyph '" << *p << "'";
            if (c.bottom >= 0) {
                EXPECT_EQ(bottom, c.bottom) << "glyph '" << *p << "'";
            }
        }
    EXPECT_EQ(glyph_rows(' ').first, -1);
    EXPECT_EQ(glyph_rows(127).first, -1);
    for (int ch = 33; ch < 127; ++ch) EXPECT_NE(glyph_rows(ch).first, -1) << "char " << ch << " is blank";
}

TEST(Font, GlyphsAreDistinct) {
    for (int a = 33; a < 127; ++a)
        for (int b = a + 1; b < 127; ++b) {
            bool same = true;
            for (int y = 0; y < 16 && same; ++y)
                same = font_bits[y * 96 + a - 32] == font_bits[y * 96 + b - 32];
            EXPECT_FALSE(same) << "'" << char(a) << "' and '" << char(b) << "' look alike";
        }
}

TEST(Font, SheetExpandsBitsMostSignificantFirst) {
    std::vector<uint32_t> sheet(size_t(font_sheet_w) * font_cell_h);
    font_expand(sheet.data());
    for (size_t k = 0; k < sizeof font_bits; ++k)
        for (int bit = 0; bit < 8; ++bit) {
            const uint32_t want = (font_bits[k] >> (7 - bit)) & 1 ? 0xFFFFFFFFu : 0u;
            ASSERT_EQ(sheet[(k / 96) * 768 + (k % 96) * 8 + bit], want) << "byte " << k << " bit " << bit;
        }
}

TEST(Font, MeasureText) {
    struct Case {
        const char* text;
        int32_t w, h;
    };
    const Case cases[] = {
        {"", 0, 16}, {"ab\ncde", 24, 32}, {"\xFF\xFF\xFF", 24, 16}, {"abc\n", 24, 32}, {"\n\n", 0, 48},
        {"caf\xC3\xA9", 40, 16},
    };
    for (const Case& c : cases) {
        const TextSize s = ui_measure_text(c.text);
        EXPECT_EQ(s.w, c.w) << c.text;
        EXPECT_EQ(s.h, c.h) << c.text;
    }
}

class TextDraw : public UiFixture {
protected:
    Pane pane{.x = 100, .y = 100, .w = 80, .h = 40, .bg_color = 0x000000FF, .no_scroll = true};
    static constexpr uint32_t white = 0xFFFFFFFF;
    // White pixels of the 8 x 16 cell at framebuffer (x, y).
    int ink(int x, int y) const { return count(Rect{x, y, 8, 16}, white); }
};

TEST_F(TextDraw, MetricsAfterInit) {
    const UiContext& c = ui_ctx;
    EXPECT_EQ(c.step_x, 8);
    EXPECT_EQ(c.step_y, 16);
    EXPECT_EQ(c.column_width, 8);
    EXPECT_EQ(c.line_height, 16);
    EXPECT_EQ(c.pad_x, 8);
    EXPECT_EQ(c.pad_y, 16);
    EXPECT_EQ(c.margin_x, 8);
    EXPECT_EQ(c.margin_y, 16);
    EXPECT_EQ(c.vbar_w, 4);
    EXPECT_EQ(c.hbar_h, 4);
    ASSERT_NE(c.font_sheet, nullptr);
    EXPECT_EQ(c.font_sheet->surface.width, 768);
    EXPECT_EQ(c.font_sheet->surface.height, 16);
}

TEST_F(TextDraw, WholeGlyphClippingPerCell) {
    // Pane 80 x 40 from (100, 100), cursor at (8, 8): cells at x 108..172, rows 108 and 124.
    // The tenth cell (x 172..180) fits exactly; an eleventh would pass the right edge. The
    // second line's cells reach y 140 = bottom edge, so they fit; a third line would not.
    frame([&] {
        ui_pane_begin(&pane);
        pane.cursor_x = 8;
        pane.cursor_y = 8;
        ui_draw_text("HHHHHHHHHHH\nHHHHHHHHHHH\nHHH");
        ui_pane_end();
    });
    EXPECT_GT(ink(172, 108), 0);
    EXPECT_EQ(count(Rect{180, 100, 60, 40}, white), 0) << "a cell past the right edge is not drawn";
    EXPECT_GT(ink(108, 124), 0) << "the next line's cells that fit are drawn";
    EXPECT_EQ(count(Rect{100, 140, 80, 30}, white), 0) << "the third line would reach below the pane";
    // Every cell counts for the content size, visible or not.
    EXPECT_EQ(pane.content_w, 8 + 80 + 8 - 8 + 8);
    EXPECT_EQ(pane.content_h, 8 + 32 + 16 + 16);

    // One pixel further up the pane's bottom edge cuts the second line away entirely.
    pane.h = 39;
    clear();
    frame([&] {
        ui_pane_begin(&pane);
        pane.cursor_y = 8;
        ui_draw_text("H\nH");
        ui_pane_end();
    });
    EXPECT_GT(ink(108, 108), 0);
    EXPECT_EQ(ink(108, 124), 0);
}

TEST_F(TextDraw, ClipWidthLimitsEachLine) {
    pane.w = 400;
    frame([&] {
        ui_pane_begin(&pane);
        ui_ctx.text_clip_w = 120;
        ui_draw_text("ABCDEFGHIJKLMNOPQRST\nABCDEFGHIJKLMNOPQRST");
        ui_ctx.text_clip_w = 0;
        ui_pane_end();
    });
    for (int line = 0; line < 2; ++line) {
        const int y = 108 + 16 * line;
        EXPECT_GT(ink(108 + 14 * 8, y), 0) << "15th character of line " << line;
        EXPECT_EQ(ink(108 + 15 * 8, y), 0) << "16th character of line " << line;
    }
}

TEST_F(TextDraw, BlankCellsForFFAndNonAscii) {
    frame([&] {
        ui_pane_begin(&pane);
        ui_draw_text("\xFF\xC3\x01H");
        ui_pane_end();
    });
    EXPECT_EQ(count(Rect{108, 108, 24, 16}, white), 0);
    EXPECT_GT(ink(132, 108), 0) << "each byte takes one cell";
}

TEST_F(TextDraw, CaretBeforeItsByteTwoPixelsLeft) {
    char text[] = "AB ";
    ui_ctx.caret_color = 0xFF0000FF;
    ui_ctx.column_width = 64;
    for (int index : {0, 2}) {
        clear();
        ui_ctx.caret_pos = text + index;
        frame([&] {
            ui_pane_begin(&pane);
            ui_draw_text(text);
            ui_pane_end();
        });
        const int x = 108 + 8 * index - 2;
        EXPECT_EQ(count(Rect{x, 108, 4, 16}, 0xFF0000FF), 4 * 16) << "caret at " << index;
        EXPECT_EQ(at(x - 1, 108), 0x000000FFu);
        EXPECT_EQ(at(x + 4, 108), index == 0 ? at(x + 4, 108) : 0x000000FFu);
    }
    // No caret without a byte to match (after the end) or past column_width.
    clear();
    ui_ctx.caret_pos = text + 3;
    frame([&] {
        ui_pane_begin(&pane);
        ui_draw_text(text);
        ui_pane_end();
    });
    EXPECT_EQ(count(Rect{100, 100, 80, 40}, 0xFF0000FF), 0);
    ui_ctx.caret_pos = text + 2;
    ui_ctx.column_width = 8;
    frame([&] {
        ui_pane_begin(&pane);
        ui_draw_text(text);
        ui_pane_end();
    });
    EXPECT_EQ(count(Rect{100, 100, 80, 40}, 0xFF0000FF), 0);
}

// Renders every glyph and the top bar's labels, 1:1 and magnified, into a temporary folder
// (GRAINPEEK_FONT_PNG names a file to keep the magnified picture).
TEST_F(TextDraw, SheetAndLabelsRenderToPng) {
    Pane sheet{.x = 0, .y = 0, .w = 432, .h = 200, .bg_color = 0x301818FF, .no_scroll = true};
    std::string glyphs;
    for (int ch = 32; ch < 128; ++ch) {
        glyphs += char(ch);
        if (ch % 32 == 31) glyphs += '\n';
    }
    frame([&] {
        ui_pane_begin(&sheet);
        ui_ctx.line_height = 20;
        ui_ctx.row_extra = 9;
        ui_ctx.row_index = 0;
        ui_ctx.column_width = 200;
        ui_ctx.shear_rows = 2;
        ui_label("grainpeek rev 1 <grainpeek.example>");
        ui_ctx.shear_rows = 0;
        ui_newline();
        ui_ctx.column_width = 120;
        ui_button("blend=on ");
        ui_ctx.column_width = 64;
        ui_button("manual");
        ui_newline();
        ui_ctx.column_width = 48;
        ui_button("Open");
        ui_ctx.column_width = 96;
        ui_button("Save As...");
        ui_ctx.column_width = 48;
        ui_label("Codec:");
        ui_ctx.column_width = 88;
        ui_button("rgba16][v");
        ui_newline();
        ui_ctx.column_width = 400;
        ui_label("Scale: [1][v]  no file loaded  EOF=00  {0x1F0} {128}");
        ui_newline();
        ui_label("The quick brown fox jumps over the lazy dog. 0O 1lI 5S 8B");
        ui_newline();
        ui_newline();
        ui_label(glyphs.c_str());
        ui_pane_end();
    });
    const int w = 432, h = 200, zoom = 3;
    std::vector<uint8_t> rgba(size_t(w) * h * 4), big(size_t(w) * zoom * h * zoom * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = at(x, y);
            const uint8_t px[4] = {uint8_t(c >> 24), uint8_t(c >> 16), uint8_t(c >> 8), 0xFF};
            std::memcpy(&rgba[(size_t(y) * w + x) * 4], px, 4);
            for (int dy = 0; dy < zoom; ++dy)
                for (int dx = 0; dx < zoom; ++dx)
                    std::memcpy(&big[((size_t(y) * zoom + dy) * w * zoom + size_t(x) * zoom + dx) * 4], px, 4);
        }
    TempDir dir;
    EXPECT_EQ(png_save(dir.file("font.png").c_str(), rgba.data(), w, h), nullptr);
    EXPECT_EQ(png_save(dir.file("font_x3.png").c_str(), big.data(), w * zoom, h * zoom), nullptr);
    EXPECT_TRUE(file_exists(dir.file("font.png")));
    if (const char* keep = std::getenv("GRAINPEEK_FONT_PNG")) {
        EXPECT_EQ(png_save(keep, big.data(), w * zoom, h * zoom), nullptr);
    }
}

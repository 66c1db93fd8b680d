/*
 * Builds the font sheet once, then measures and draws text from it one byte per cell. ui_font_init
 * has to run before ui_draw_text, which blits from ui_ctx.font_sheet and uses the metrics set
 * there. Measuring and drawing advance the pen by the same fixed cell size, so name_to_fit can
 * work out a cut from the width alone.
 */
#include "ui/text.h"

#include <cstdlib>
#include <string>

#include "sys/memory.h"
#include "ui/context.h"
#include "ui/draw.h"

void font_expand(uint32_t* out) {
    for (size_t k = 0; k < sizeof font_bits; ++k)
        for (int bit = 0; bit < 8; ++bit)
            *out++ = (font_bits[k] & (0x80u >> bit)) ? 0xFFFFFFFFu : 0u;
}

const char* ui_font_init() {
    auto* sheet = static_cast<uint32_t*>(std::malloc(size_t(font_sheet_w) * font_cell_h * sizeof(uint32_t)));
    if (!sheet) die_out_of_memory();
    font_expand(sheet);
    UiImage* image = ui_image_create(sheet, font_sheet_w, font_cell_h);
    // Freed before the image is checked, so success and failure both release the temporary array.
    std::free(sheet);
    if (!image) return "image ctor failed";
    ui_register_image(image);
    ui_ctx.font_sheet = image;
    ui_ctx.step_x = 8;
    ui_ctx.step_y = 16;
    ui_ctx.column_width = 8;
    ui_ctx.line_height = 16;
    ui_ctx.pad_x = 8;
    ui_ctx.pad_y = 16;
    ui_ctx.margin_x = 8;
    ui_ctx.margin_y = 16;
    ui_ctx.vbar_w = 4;
    ui_ctx.hbar_h = 4;
    return nullptr;
}

TextSize ui_measure_text(const char* text) {
    int32_t pen = 0, lines = 1, width = 0;
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '\n') {
            if (pen > width) width = pen;
            pen = 0;
            ++lines;
        } else {
            pen += font_cell_w;
        }
    }
    // The last line has no line feed to close it, so its width is compared here. "ab\n" measures
    // 16 x 32, because the line feed already opened a second line.
    if (pen > width) width = pen;
    return {width, font_cell_h * lines};
}

void ui_draw_text(const char* text) {
    UiContext& ui = ui_ctx;
    Pane* p = ui.current_pane;
    if (!p || !text) return;
    const bool overlay_test = ui_overlay_covers() && p != &ui.overlay;
    const Rect over{ui.overlay.x, ui.overlay.y, ui.overlay.w, ui.overlay.h};
    int32_t pen_x = 0, pen_y = 0;
    for (const char* s = text; *s; ++s) {
        const auto b = static_cast<uint8_t>(*s);
        if (b == '\n') {
            pen_x = 0;
            pen_y += font_cell_h;
            continue;
        }
        // Cells skipped here move the pen but do not grow the content size and cannot show the
        // caret.
        if (b == 0xFF || (ui.text_clip_w != 0 && pen_x >= ui.text_clip_w)) {
            pen_x += font_cell_w;
            continue;
        }
        const int32_t cx = p->cursor_x + pen_x, cy = p->cursor_y + pen_y;
        // Content size is measured without the scroll offset, so scrolling does not change it.
        // With the metrics of ui_font_init, a cell at cx 40 makes the content 48 wide.
        if (cx >= p->content_w) p->content_w = cx + ui.step_x - ui.pad_x + ui.margin_x;
        if (cy >= p->content_h) p->content_h = cy + ui.step_y + ui.margin_y;
        const int32_t sx = p->x + p->scroll_x + cx, sy = p->y + p->scroll_y + cy;
        const Rect cell{sx, sy, font_cell_w, font_cell_h};
        const bool inside = p->x <= sx && p->y <= sy && sx + font_cell_w <= p->x + p->w &&
                            sy + font_cell_h <= p->y + p->h;
        if (inside && b >= font_first_char && b <= 127 && !(overlay_test && ui_rects_overlap(cell, over)))
            ui_image_blit(ui.font_sheet, Rect{font_cell_w * (b - font_first_char), 0, font_cell_w, font_cell_h}, cell);
        // The loop ends at the terminating zero, so a caret there is not drawn; draw_box appends a
        // space to give it a cell.
        if (s == ui.caret_pos) {
            const int32_t x = p->scroll_x + cx - 2, y = p->scroll_y + cy;
            if (x >= -2 && y + ui.line_height >= -2 && x < ui.column_width && ui.fill_hook)
                ui.fill_hook(Rect{x + p->x, y + p->y, 4, ui.line_height}, ui.caret_color);
        }
        pen_x += font_cell_w;
    }
}

std::string name_to_fit(const std::string& name, int32_t width) {
    if (ui_measure_text(name.c_str()).w <= width) return name;
    // Three cells are kept for the dots: 80 pixels leave room for 7 characters plus "...", 24
    // pixels for the dots alone, and 20 give -1 and an empty result.
    const int32_t room = width / font_cell_w - 3;
    if (room < 0) return "";
    return name.substr(0, size_t(room)) + "...";
}

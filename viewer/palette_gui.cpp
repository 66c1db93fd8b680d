#include "viewer/palette_gui.h"

#include <cstdlib>
#include <cstring>

#include "app/app_state.h"
#include "app/file_flows.h"
#include "viewer/image_dialog_gui.h"
#include "viewer/navigation.h"

namespace {

// The preview frame, relative to the pane: 136 x 136 pixels, cells over 128 x 128 from its
// corner + 4.
constexpr Rect preview_frame{12, 68, 136, 136};
constexpr int32_t cells_side = 128;

// Puts the layout cursor at (x, y) of the pane for a widget `width` wide.
void place(int32_t x, int32_t y, int32_t width) {
    ui_ctx.current_pane->cursor_x = x;
    ui_ctx.current_pane->cursor_y = y;
    ui_ctx.row_index = 0;
    ui_ctx.column_width = width;
}

// Decodes the first palette_colors entries into palette_pixels (Surface byte order); the
// rest stays zero, so it shows the frame's fill.
void decode_palette() {
    decode_palette_pixels(app.palette_pixels, palette_first_byte(), app.palette_colors);
    for (int32_t i = 0; i < app.palette_colors; i++) std::swap(app.palette_pixels[4 * i], app.palette_pixels[4 * i + 2]);
    app.palette_dirty = false;
}

ImageActionTarget palette_target(int32_t grid) {
    return ImageActionTarget{.dest = palette_first_byte(), .pixels = app.palette_pixels, .width = grid,
                             .height = grid, .palette_flag = true};
}

// The preview's click area with its click, drop, wheel and drag.
void preview_input(Rect frame, int32_t grid, const PaletteSource& source) {
    if (ui_click_area(frame) == 1)
        open_image_dialog(palette_target(grid));
    else if (ui_file_dropped())
        import_dropped_png(palette_target(grid));

    uint32_t& offset = *source.offset;
    const uint32_t before = offset;
    offset = offset_after_wheel(offset, ui_wheel_step(), 2, source.size);
    if (const int32_t dy = ui_drag_delta()) {
        const int64_t moved = int64_t(drag_rows(dy, cells_side / grid)) * grid * 2;
        offset = offset_after_drag(app.palette_anchor, moved, source.size);
    } else {
        app.palette_anchor = offset;
    }
    if (offset != before) {
        app.palette_dirty = true;
        app.view_dirty = true;
    }
}

void draw_cells(Rect frame, int32_t grid) {
    const int32_t cell = cells_side / grid;
    for (int32_t e = 0; e < grid * grid; e++) {
        const uint8_t* p = app.palette_pixels + 4 * e;  // B, G, R, A
        if (p[3] == 0) continue;
        const uint32_t color = uint32_t(p[2]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 8 | p[3];
        ui_fill_rect(Rect{frame.x + 4 + cell * (e % grid), frame.y + 4 + cell * (e / grid), cell, cell}, color);
    }
}

void set_display_name_if_none(const char* path) {
    if (!app.display_name) app.display_name = make_display_name(path);
}

void adopt_external_palette(FileBuffer file) {
    if (!file) return;
    app.external_palette = std::move(file);
    app.palette_dirty = true;
    app.view_dirty = true;
}

// "Load External Palette", or "Close External Palette" and "Save Extern File As...".
void external_palette_buttons() {
    if (!app.external_palette) {
        if (ui_button("Load External Palette")) {
            adopt_external_palette(open_file_with_dialog(false, NameRule::set_if_none));
        } else if (ui_file_dropped()) {
            if (const char* path = next_dropped_path()) {
                FileBuffer file = load_file(path, false, app_tail_fill());
                if (file) set_display_name_if_none(path);
                adopt_external_palette(std::move(file));
            }
        }
        return;
    }
    if (ui_button("Close External Palette")) {
        discard_dropped_paths();
        app.external_palette = FileBuffer{};
        app.palette_dirty = true;
        app.view_dirty = true;
        return;
    }
    if (ui_button("Save Extern File As..."))
        save_file_as(app.external_palette.data(), app.external_palette.size, NameRule::set_if_none);
}

}  // namespace

PaletteSource palette_source() {
    if (app.external_palette)
        return PaletteSource{app.external_palette.data(), app.external_palette.size, &app.external_offset};
    return PaletteSource{app.main_file.data(), app.main_file.size, &app.palette_offset};
}

uint8_t* palette_first_byte() {
    const PaletteSource source = palette_source();
    if (!source.data) return nullptr;
    return source.data + (*source.offset < source.size ? *source.offset : source.size);
}

void palette_pane(Pane* pane) {
    ui_ctx.pad_x = 8;
    ui_ctx.pad_y = 8;
    if (!ui_pane_begin(pane)) return;
    ui_ctx.line_height = 20;
    ui_ctx.row_extra = 0;

    const PaletteSource source = palette_source();
    if (*source.offset > source.size) *source.offset = source.size;

    place(8, 8, 184);
    ui_label("CI Palette");
    place(8, 28, 46);
    ui_label("Offset");
    place(62, 28, 92);
    if (ui_hex_box(source.offset, source.size, 2)) {
        app.palette_dirty = true;
        app.view_dirty = true;
    }
    place(8, 48, 46);
    ui_label("Colors");
    place(62, 48, 92);
    if (ui_dec_box(&app.palette_colors, 0, 256)) app.palette_dirty = true;

    if (source.data) {
        if (app.palette_dirty) decode_palette();
        const int32_t grid = palette_grid_side(app.palette_colors);
        const Rect frame{pane->x + preview_frame.x, pane->y + preview_frame.y, preview_frame.w, preview_frame.h};
        preview_input(frame, grid, source);
        draw_cells(frame, grid);

        place(8, 212, pane->w - 16);
        external_palette_buttons();
        ui_checkbox("Palette Override", &app.palette_override);
        ui_label(" (generates new palette");
        ui_label("  when importing PNGs)");
    } else {
        app.palette_dirty = false;  // nothing to decode until a file is loaded, which sets it
    }
    ui_pane_end();
}

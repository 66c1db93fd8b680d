#include "viewer/palette_gui.h"

#include <cstdlib>
#include <cstring>

#include "ui/text.h"
#include "ui/ui.h"
#include "viewer/image_dialog_gui.h"
#include "viewer/navigation.h"
#include "viewer/texel_info.h"

namespace {

// The preview frame, relative to the pane: 136 x 136 pixels, cells over 128 x 128 from its
// corner + 4.
constexpr Rect preview_frame{12, 68, 136, 136};
constexpr int32_t cells_side = 128;
constexpr int32_t heading_w = 184;

// Puts the layout cursor at (x, y) of the pane for a widget `width` wide.
void place(int32_t x, int32_t y, int32_t width) {
    ui_ctx.current_pane->cursor_x = x;
    ui_ctx.current_pane->cursor_y = y;
    ui_ctx.row_index = 0;
    ui_ctx.column_width = width;
}

// Decodes the first palette_colors entries into palette_pixels (Surface byte order); the
// rest stays zero, so it shows the frame's fill.
void decode_palette(const ViewerContext& ctx) {
    PaletteState& palette = *ctx.palette;
    uint8_t* pixels = ctx.buffers.palette_pixels;
    decode_palette_pixels(pixels, palette_first_byte(ctx), palette.palette_colors);
    // The decoder leaves red first; swapping bytes 0 and 2 gives the B, G, R, A order that
    // draw_cells and the image dialog expect.
    for (int32_t i = 0; i < palette.palette_colors; i++) std::swap(pixels[4 * i], pixels[4 * i + 2]);
    palette.palette_dirty = false;
}

ImageActionTarget palette_target(const ViewerContext& ctx, int32_t grid) {
    return ImageActionTarget{.dest = palette_first_byte(ctx), .pixels = ctx.buffers.palette_pixels, .width = grid,
                             .height = grid, .palette_flag = true};
}

// The preview's click area with its click, drop, wheel and drag.
void preview_input(const ViewerContext& ctx, Rect frame, int32_t grid, const PaletteSource& source) {
    PaletteState& palette = *ctx.palette;
    if (ui_click_area(frame) == click_taken)
        open_image_dialog(*ctx.dialog, palette_target(ctx, grid));
    else if (ui_file_dropped())
        import_dropped_png(ctx, palette_target(ctx, grid));

    // This refers to the offset field in the PaletteState, so the assignments below move the
    // palette itself.
    uint32_t& offset = *source.offset;
    const uint32_t before = offset;
    // A palette entry is 2 bytes, so one wheel step moves by one entry.
    offset = offset_after_wheel(offset, ui_wheel_step(), 2, source.size);
    if (const int32_t dy = ui_drag_delta()) {
        // A grid of 16 has 8-pixel cells, so dragging 20 pixels covers 2 rows, or 2 * 16 * 2 = 64
        // bytes.
        const int64_t moved = int64_t(drag_rows(dy, cells_side / grid)) * grid * 2;
        offset = offset_after_drag(palette.palette_anchor, moved, source.size);
    } else {
        // While there is no drag distance the anchor follows the offset, so the next drag starts
        // from wherever the wheel, the box or a file change left it. During a drag it stays fixed,
        // since the distance is applied to the anchor and not to the last result.
        palette.palette_anchor = offset;
    }
    if (offset != before) {
        palette.palette_dirty = true;
        ctx.view->view_dirty = true;
    }
}

void draw_cells(const uint8_t* pixels, Rect frame, int32_t grid) {
    const int32_t cell = cells_side / grid;
    for (int32_t e = 0; e < grid * grid; e++) {
        const uint8_t* p = pixels + 4 * e;  // B, G, R, A
        // Skipping alpha 0 leaves the frame's fill visible, both for transparent entries and for
        // cells past the colour count.
        if (p[3] == 0) continue;
        // The fill colour has red in the top byte and alpha in the lowest: bytes 10 20 F8 FF
        // become 0xF82010FF.
        const uint32_t color = uint32_t(p[2]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 8 | p[3];
        ui_fill_rect(Rect{frame.x + 4 + cell * (e % grid), frame.y + 4 + cell * (e / grid), cell, cell}, color);
    }
}

// The status bar's text for the palette entry under the pointer, when it is over a cell.
void describe_pointed_entry(const ViewerContext& ctx, Rect frame, int32_t grid, const PaletteSource& source) {
    const int32_t cell = cells_side / grid;
    const int32_t x = ui_ctx.pointer_x - (frame.x + 4), y = ui_ctx.pointer_y - (frame.y + 4);
    // Negative distances must be rejected before the division, which truncates towards zero: -3 /
    // 8 is 0 and would count as the first cell.
    if (!ui_ctx.pane_hovered || x < 0 || y < 0 || x >= cells_side || y >= cells_side) return;
    const uint32_t offset = *source.offset < source.size ? *source.offset : source.size;
    // With a grid of 16, a pointer at (20, 10) within the cells is in column 2 of row 1, which is
    // entry 18.
    const TexelInfo info = inspect_palette_entry(source.data, offset, (y / cell) * grid + x / cell);
    texel_info_text(info, ctx.view->pointer_info, sizeof ctx.view->pointer_info);
}

// "Load External Palette", or "Close External Palette" and "Save Extern File As...".
void external_palette_buttons(const ViewerContext& ctx) {
    PaletteState& palette = *ctx.palette;
    if (!palette.external_palette) {
        if (ui_button("Load External Palette")) {
            ctx.flows->open_external_palette(nullptr);
        } else if (ui_file_dropped()) {
            if (const char* path = next_dropped_path()) ctx.flows->open_external_palette(path);
        }
        return;
    }
    if (ui_button("Close External Palette")) {
        discard_dropped_paths();
        // Changes an import made to it are asked about first; kept, it stays open.
        if (!ctx.flows->may_discard_palette_changes()) return;
        history_replace_buffer(ctx.file->history, EditBuffer::external_palette);
        palette.external_palette = FileBuffer{};
        palette.palette_dirty = true;
        ctx.view->view_dirty = true;
        return;
    }
    if (ui_button("Save Extern File As...")) ctx.flows->save_external_palette_as();
}

}  // namespace

PaletteSource palette_source(const LoadedFile& file, PaletteState& palette) {
    // An external palette takes precedence and has its own offset, so closing it brings back the
    // loaded file's palette at the position it had before.
    if (palette.external_palette)
        return PaletteSource{palette.external_palette.data(), palette.external_palette.size, &palette.external_offset};
    const FileBuffer& data = file.palette_data();
    return PaletteSource{data.data(), data.size, &palette.palette_offset};
}

uint8_t* palette_first_byte(const ViewerContext& ctx) {
    const PaletteSource source = palette_source(*ctx.file, *ctx.palette);
    if (!source.data) return nullptr;
    return source.data + (*source.offset < source.size ? *source.offset : source.size);
}

std::string palette_heading(const LoadedFile& file, const PaletteState& palette) {
    if (!palette.external_palette) return file.palette_title ? file.palette_title : "CI Palette";
    const std::string mark = history_changed(file.history, EditBuffer::external_palette) ? "*" : "";
    // The mark's width is taken off the space first, so shortening a long name never cuts off the
    // "*".
    return name_to_fit(palette.external_name, heading_w - ui_measure_text(mark.c_str()).w) + mark;
}

void palette_pane(Pane* pane, const ViewerContext& ctx) {
    PaletteState& palette = *ctx.palette;
    ui_ctx.pad_x = 8;
    ui_ctx.pad_y = 8;
    if (!ui_pane_begin(pane)) return;
    ui_ctx.line_height = 20;
    ui_ctx.row_extra = 0;

    const PaletteSource source = palette_source(*ctx.file, palette);
    if (*source.offset > source.size) *source.offset = source.size;

    place(8, 8, heading_w);
    ui_label(palette_heading(*ctx.file, palette).c_str());
    place(8, 28, 46);
    ui_label("Offset");
    place(62, 28, 92);
    if (ui_hex_box(source.offset, source.size, 2)) {
        palette.palette_dirty = true;
        ctx.view->view_dirty = true;
    }
    place(8, 48, 46);
    ui_label("Colors");
    place(62, 48, 92);
    if (ui_dec_box(&palette.palette_colors, 0, 256)) palette.palette_dirty = true;

    if (source.data) {
        if (palette.palette_dirty) decode_palette(ctx);
        const int32_t grid = palette_grid_side(palette.palette_colors);
        const Rect frame{pane->x + preview_frame.x, pane->y + preview_frame.y, preview_frame.w, preview_frame.h};
        preview_input(ctx, frame, grid, source);
        draw_cells(ctx.buffers.palette_pixels, frame, grid);
        describe_pointed_entry(ctx, frame, grid, source);

        // Below the frame, one element per row: with an external palette its two buttons,
        // the checkbox and its two lines take five rows, which fit above the pane's bottom
        // edge only 18 pixels apart.
        ui_ctx.line_height = palette.external_palette ? 18 : 20;
        place(8, 212, pane->w - 16);
        external_palette_buttons(ctx);
        ui_checkbox("Palette Override", &palette.palette_override);
        ui_label(" (generates new palette");
        ui_label("  when importing PNGs)");
    } else {
        palette.palette_dirty = false;  // nothing to decode until a file is loaded, which sets it
    }
    ui_pane_end();
}

#include "app/blocks_screen.h"

#include <cstdio>
#include <string>

#include "app/app_state.h"
#include "app/bars.h"
#include "app/rom_file.h"
#include "viewer/image_dialog_gui.h"
#include "ui/text.h"

namespace {

// Widgets here stand at fixed spots instead of following one another, so this is called before
// each of them.
void place(int32_t x, int32_t y, int32_t width) {
    ui_ctx.current_pane->cursor_x = x;
    ui_ctx.current_pane->cursor_y = y;
    ui_ctx.row_index = 0;
    ui_ctx.column_width = width;
}

constexpr int32_t row_x = 24;
constexpr int32_t row_w = 320;          // the row's text: "00A87000  Yaz0      12345      45678 *"
constexpr int32_t palette_x = row_x + row_w + 8;
constexpr int32_t palette_w = 80;       // "[palette]"
constexpr int32_t save_x = palette_x + palette_w + 8;
constexpr int32_t save_w = 144;         // "[Save Block As...]"

}  // namespace

void blocks_screen(Pane* header, Pane* list, Pane* back) {
    RomFileState& rom = app.rom;
    const int32_t count = int32_t(rom.blocks.size());
    // Ctrl+Z and Ctrl+Y first, so that the rows' "*" shows what they did.
    undo_keys(app_viewer_context());
    ui_ctx.line_height = blocks_row_height;
    ui_ctx.row_extra = 0;
    ui_ctx.row_index = 0;
    char text[128];
    if (ui_pane_begin(header)) {
        // The title ends before "[whole file palette]", at the right edge, shortening a long
        // name.
        const int32_t whole_palette_w = ui_measure_text("[whole file palette]").w;
        const int32_t whole_palette_x = header->w - 8 - whole_palette_w;
        std::snprintf(text, sizeof text, ": %d compressed block%s", count, count == 1 ? "" : "s");
        const std::string title =
            name_to_fit(app.file.display_name ? app.file.display_name : app.file.fallback_name,
                        whole_palette_x - 8 - 72 - ui_measure_text(text).w) + text;
        place(72, 8, whole_palette_x - 8 - 72);
        ui_label(title.c_str());
        if (rom.palette_block >= 0) {
            place(whole_palette_x, 8, whole_palette_w);
            if (ui_button("whole file palette")) rom_file_set_palette(-1);
        }
        std::snprintf(text, sizeof text, "%-8s  %-6s  %9s  %9s", "offset", "format", "packed", "unpacked");
        place(row_x, 32, row_w);
        ui_label(text);
        ui_pane_end();
    }
    // The whole list counts for scrolling, though only the rows in view are placed.
    list->content_h = count * blocks_row_height;
    if (ui_pane_begin(list)) {
        int32_t first = -list->scroll_y / blocks_row_height - 1;
        if (first < 0) first = 0;
        const int32_t last = first + list->h / blocks_row_height + 3;
        int32_t open = -1, palette = -1, save = -1;
        for (int32_t k = first; k < count && k < last; k++) {
            const Block& block = rom.blocks[size_t(k)];
            const int32_t y = k * blocks_row_height;
            const bool changed = rom_file_block_changed(k);
            std::snprintf(text, sizeof text, "%08X  %-6s  %9u  %9u%s", block.offset, block_format_names[int(block.format)],
                          block.packed_size, block.unpacked_size, changed ? " *" : "");
            place(row_x, y, row_w);
            ui_ctx.force_pressed = k == rom.shown_block;
            if (ui_text_button(text)) open = k;
            ui_ctx.force_pressed = k == rom.palette_block;
            place(palette_x, y, palette_w);
            if (ui_button("palette")) palette = k;
            ui_ctx.force_pressed = false;
            place(save_x, y, save_w);
            if (ui_button("Save Block As...")) save = k;
        }
        ui_pane_end();
        if (open >= 0) {
            rom_file_show(open);
            rom.blocks_open = false;
        }
        if (palette >= 0) rom_file_set_palette(palette);
        if (save >= 0) rom_file_save_block_as(save);
    }
    if (ui_pane_button(back, "Back")) rom.blocks_open = false;
    // Escape goes back as "Back" does, unless a list is open to take it.
    if ((ui_ctx.key_flags & keyflag_escape) && !ui_ctx.overlay_owner) rom.blocks_open = false;
}

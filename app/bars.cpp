#include "app/bars.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/app_state.h"
#include "app/file_flows.h"
#include "app/textures_screen.h"
#include "sys/message.h"
#include "ui/text.h"

namespace {

const char* const blend_items[] = {"blend=on ", "blend=off"};
const char* const scale_items[] = {"1", "2"};

// The drop-downs keep a reference to the text of their selection.
const char* blend_label = nullptr;
const char* codec_label = nullptr;
const char* scale_label = nullptr;

char status_text[300];  // what the status bar's label shows

Pane status_pane{.x = 0, .y = 596, .w = 640, .h = 20, .bg_color = 0x1C0E0EFF, .no_scroll = true, .wheel_widgets = false};

// The status bar's items: the "EOF=00" toggle at the right edge, "N blocks" and "N textures"
// before it (where the bar of a scan running as a job stands).
constexpr int32_t eof_item_x = 592;
constexpr int32_t scan_bar_x = 472;

int32_t status_item_width(const std::string& text) { return ui_measure_text(text.c_str()).w; }

// Puts the status bar's cursor at x for an item that must end before `end`.
void place_in_bar(int32_t x, int32_t end) {
    ui_ctx.current_pane->cursor_x = x;
    ui_ctx.current_pane->cursor_y = ui_ctx.pad_y;
    ui_ctx.row_index = 0;
    ui_ctx.column_width = end > x ? end - x : 0;
}

// A label cut where its item ends.
void bar_label(const char* text) {
    ui_ctx.text_clip_w = ui_ctx.column_width > 0 ? ui_ctx.column_width : 1;
    ui_label(text);
    ui_ctx.text_clip_w = 0;
}

void fill_tail(FileBuffer& file, uint8_t fill) {
    if (file) std::memset(file.data() + file.size, fill, file_tail_size);
}

}  // namespace

void top_bar() {
    ui_ctx.pad_x = 8;
    ui_ctx.pad_y = 8;
    ui_ctx.current_pane->cursor_x = 8;
    ui_ctx.current_pane->cursor_y = 8;
    ui_ctx.line_height = 20;
    ui_ctx.row_extra = 9;
    ui_ctx.row_index = 0;

    // Row 1: title, blend, gap, manual.
    ui_ctx.column_width = 200;
    ui_ctx.shear_rows = 2;
    ui_label(app_title);
    ui_ctx.shear_rows = 0;

    ui_ctx.column_width = 120;
    if (ui_dropdown_choice(&blend_label, &app.view.blend_choice, 2, [](int32_t i) { return blend_items[i]; }, 128, 48))
        app.view.view_dirty = true;
    ui_ctx.column_width = 8;
    ui_label("");
    ui_ctx.column_width = 64;
    if (ui_button("manual")) app.manual_open = true;
    ui_newline();

    // Row 2: files, codec, scale.
    ui_ctx.column_width = 48;
    if (ui_button("Open")) {
        open_main_file_with_dialog();
    } else if (ui_file_dropped()) {
        if (const char* path = next_dropped_path()) open_main_file(path);
    }
    ui_ctx.column_width = 96;
    if (ui_button("Save As...")) {
        if (!app.file.main_file)
            message_box(msg_icon_warning, msg_buttons_ok, msg_choice_ok, "Error", "No file has been opened, so we can't save one");
        else
            app.save_asked = true;  // after the frame, where the packing can show its progress bar
    }
    ui_ctx.column_width = 48;
    ui_label("Codec:");
    ui_ctx.column_width = 88;
    if (ui_dropdown_choice(&codec_label, &app.view.view_codec, codec_count, codec_name, 128, 256)) app.view.view_dirty = true;
    ui_ctx.column_width = 48;
    ui_label("Scale:");
    ui_dropdown_choice(&scale_label, &app.view.view_scale, 2, [](int32_t i) { return scale_items[i]; }, 48, 64);
    ui_pane_end();
}

Rect status_bar_job_rect() { return Rect{scan_bar_x, 598, eof_item_x - 8 - scan_bar_x, 16}; }

void status_bar() {
    status_pane.scroll_y = -6;
    // The bar of a scan running as a job stands where the blocks item will be.
    rom_file_scan_if_pending(&app.pending_job, status_bar_job_rect());
    if (!ui_pane_begin(&status_pane)) return;
    ui_ctx.row_extra = 0;
    ui_ctx.row_index = 0;
    const RomFileState& rom = app.rom;

    // What lies under the pointer takes the bar up to the EOF toggle, the blocks item too.
    const bool pointing = app.view.pointer_info[0] != '\0';
    const bool blocks_item = rom.scanned && !rom.blocks.empty() && !pointing;
    char blocks_text[32];
    std::snprintf(blocks_text, sizeof blocks_text, rom.blocks.size() == 1 ? "%zu block" : "%zu blocks", rom.blocks.size());
    const int32_t blocks_x = eof_item_x - 8 - status_item_width(blocks_text);
    // "N textures" before it: the textures found in what the previews show.
    const TextureList* textures = textures_shown_list();
    const bool textures_item = textures && !pointing;
    char textures_text[32];
    const size_t texture_count = textures ? textures->found.size() : 0;
    std::snprintf(textures_text, sizeof textures_text, texture_count == 1 ? "%zu texture" : "%zu textures", texture_count);
    const int32_t textures_end = (blocks_item ? blocks_x : eof_item_x) - 8;
    const int32_t textures_x = textures_end - status_item_width(textures_text);
    const int32_t right_end = textures_item ? textures_x : blocks_item ? blocks_x : eof_item_x;
    // The file's name (a "*" while it differs from what its file holds), its byte order and
    // the block shown, a way back to the whole file, and what the last save did to the
    // checksum; or what lies under the pointer. A long name is shortened so that the mark,
    // the block shown and "[whole file]" keep their room.
    std::string tail;
    if (loaded_file_changed(app.file)) tail += "*";
    if (app.file.main_file) tail += rom_file_name_suffix();
    const int32_t back_w = rom.shown_block >= 0 ? status_item_width("[whole file]") + 8 : 0;
    // The note of the last save keeps at least the room of its short form ("CRC recomputed").
    const int32_t note_w = rom.save_note_short.empty() ? 0 : status_item_width(rom.save_note_short) + 8;
    const std::string name =
        name_to_fit(app.file.display_name ? app.file.display_name : app.file.fallback_name,
                    right_end - 16 - back_w - note_w - status_item_width(tail)) + tail;
    place_in_bar(8, right_end - 8);
    if (pointing) {
        std::snprintf(status_text, sizeof status_text, "%s", app.view.pointer_info);
        bar_label(status_text);
    } else {
        std::snprintf(status_text, sizeof status_text, "%s", name.c_str());
        bar_label(status_text);
        int32_t x = 8 + status_item_width(name) + 8;
        if (rom.shown_block >= 0) {
            place_in_bar(x, std::min(right_end - 8, x + status_item_width("[whole file]")));
            if (ui_button("whole file")) rom_file_show(-1);
            x += status_item_width("[whole file]") + 8;
        }
        // The note in full where it fits, else in short ("CRC recomputed").
        if (!rom.save_note.empty()) {
            place_in_bar(x, right_end - 8);
            const bool fits = x + status_item_width(rom.save_note) <= right_end - 8;
            bar_label(fits ? rom.save_note.c_str() : rom.save_note_short.c_str());
        }
    }

    // "N blocks", which opens the Blocks screen.
    if (blocks_item) {
        place_in_bar(blocks_x, eof_item_x - 8);
        if (ui_text_button(blocks_text)) app.rom.blocks_open = true;
    }

    // "N textures", which opens the Textures screen when there are some; while the textures
    // are looked for, a bar of the scan's progress where the items stand.
    if (textures_item) {
        place_in_bar(textures_x, textures_end);
        if (texture_count == 0)
            bar_label(textures_text);
        else if (ui_text_button(textures_text))
            app.textures.open = true;
    }
    const float scan_done = textures_scan_progress();
    if (scan_done >= 0.0f && !pointing) {
        Rect bar{scan_bar_x, 598, eof_item_x - 8 - scan_bar_x, 16};
        ui_fill_rect(bar, 0x000000FF);
        bar.w = int32_t(float(bar.w) * scan_done);
        ui_fill_rect(bar, 0xFFFFFFFF);
        app.redraw_frames.fetch_add(1);  // the bar moves on
    }

    place_in_bar(eof_item_x, status_pane.w);
    if (ui_text_button(app.file.eof_choice ? "EOF=FF" : "EOF=00")) {
        app.view.view_dirty = true;
        app.palette.palette_dirty = true;
        app.file.eof_choice = !app.file.eof_choice;
        fill_tail(app.file.main_file, app.file.tail_fill());
        fill_tail(app.palette.external_palette, app.file.tail_fill());
        rom_file_fill_tails(app.file.tail_fill());
    }
    ui_pane_end();
}

const char* status_bar_text() { return status_text; }

#include "app/bars.h"

#include <cstdio>
#include <cstring>

#include "app/app_state.h"
#include "app/file_flows.h"
#include "sys/message.h"

namespace {

const char* const blend_items[] = {"blend=on ", "blend=off"};
const char* const scale_items[] = {"1", "2"};

// The drop-downs keep a reference to the text of their selection.
const char* blend_label = nullptr;
const char* codec_label = nullptr;
const char* scale_label = nullptr;

char status_text[300];  // what the status bar's label shows

Pane status_pane{.x = 0, .y = 596, .w = 640, .h = 20, .bg_color = 0x1C0E0EFF, .no_scroll = true, .wheel_widgets = false};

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
            save_file_as(app.file.main_file.data(), app.file.main_file.size, NameRule::replace);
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

void status_bar() {
    status_pane.scroll_y = -6;
    if (!ui_pane_begin(&status_pane)) return;
    ui_ctx.row_extra = 1;
    ui_ctx.row_index = 0;
    ui_ctx.column_width = status_pane.w - 64;
    if (app.view.pointer_info[0]) {
        std::snprintf(status_text, sizeof status_text, "%s", app.view.pointer_info);
    } else {
        // The name, with a "*" while the loaded file differs from what its file holds.
        const char* name = app.file.display_name ? app.file.display_name : app.file.fallback_name;
        const bool changed = app.file.main_file && history_changed(app.file.history, EditBuffer::main_file);
        std::snprintf(status_text, sizeof status_text, "%s%s", name, changed ? "*" : "");
    }
    ui_label(status_text);
    if (ui_text_button(app.file.eof_choice ? "EOF=FF" : "EOF=00")) {
        app.view.view_dirty = true;
        app.palette.palette_dirty = true;
        app.file.eof_choice = !app.file.eof_choice;
        fill_tail(app.file.main_file, app.file.tail_fill());
        fill_tail(app.palette.external_palette, app.file.tail_fill());
    }
    ui_pane_end();
}

const char* status_bar_text() { return status_text; }

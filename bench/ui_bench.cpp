// A busy frame of the toolkit: the main screen's panes with their widgets, and the manual's
// 8.7 KB of text drawn glyph by glyph into a scrolled pane.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ui/ui.h"

namespace {

// Times two toolkit frames drawn into a 640 x 616 pixel buffer in memory. Each benchmark builds a
// Screen first, which hands its surface to the toolkit and shuts the toolkit down on destruction,
// so it has to outlive the loop. Layout goes through the shared ui_ctx: a frame sets its fields,
// opens a pane, issues widgets, closes the pane and finishes with ui_end_frame. Since those fields
// carry over from one iteration to the next, the loops set them again each time.
struct Screen {
    std::vector<uint32_t> pixels = std::vector<uint32_t>(640 * 616);
    Surface fb = surface_wrap(pixels.data(), 640, 616);
    Screen() { ui_init(&fb); }
    ~Screen() { ui_shutdown(); }
};

const char* const codecs[] = {"rgba16", "rgba32", "ci4", "ci8", "ia4", "ia8", "ia16", "i4", "i8"};

void main_screen_frame(benchmark::State& state) {
    Screen screen;
    // The sidebar and the three right-hand panes tile the screen exactly: 432 + 208 = 640 across,
    // 300 + 158 + 158 = 616 down.
    Pane sidebar{.x = 0, .y = 0, .w = 432, .h = 616, .bg_color = 0x301818FF, .no_scroll = true, .wheel_widgets = true};
    Pane palette{.x = 432, .y = 0, .w = 208, .h = 300, .bg_color = 0x271313FF, .no_scroll = true, .wheel_widgets = true};
    Pane convert{.x = 432, .y = 300, .w = 208, .h = 158, .bg_color = 0x371E1EFF, .no_scroll = true, .wheel_widgets = true};
    Pane search{.x = 432, .y = 458, .w = 208, .h = 158, .bg_color = 0x271313FF, .no_scroll = true, .wheel_widgets = true};
    Pane status{.x = 0, .y = 596, .w = 640, .h = 20, .bg_color = 0x1C0E0EFF, .no_scroll = true};
    const char* codec_label = nullptr;
    int32_t codec = 3;
    uint32_t offset = 0x1F0;
    int32_t width = 128, colors = 256;
    bool override_palette = false;
    // The pointer rests inside the preview area with i = 7, which spans x 176 to 256 and y 200 to
    // 328.
    ui_ctx.pointer_x = 200;
    ui_ctx.pointer_y = 300;
    for (auto _ : state) {
        ui_ctx.root_clip = Rect{0, 0, 640, 616};
        ui_ctx.pad_x = ui_ctx.pad_y = 8;
        ui_pane_begin(&sidebar);
        ui_ctx.line_height = 20;
        // The status pane leaves row_extra at 1, so the next iteration has to restore 9 here.
        ui_ctx.row_extra = 9;
        ui_ctx.row_index = 0;
        // Ten preview frames, as click areas with their queries.
        for (int i = 0; i < 10; ++i) {
            ui_click_area(Rect{8 + (i % 5) * 84, 60 + (i / 5) * 140, 80, 128});
            benchmark::DoNotOptimize(ui_wheel_step() + ui_drag_delta() + ui_file_dropped());
        }
        sidebar.cursor_x = sidebar.cursor_y = 8;
        ui_ctx.column_width = 200;
        ui_ctx.shear_rows = 2;
        ui_label("grainpeek rev 1 <grainpeek.example>");
        // Back to zero, or the shear would carry over to the widgets after the label.
        ui_ctx.shear_rows = 0;
        ui_ctx.column_width = 64;
        ui_button("manual");
        ui_newline();
        ui_ctx.column_width = 48;
        ui_button("Open");
        ui_ctx.column_width = 96;
        ui_button("Save As...");
        ui_ctx.column_width = 88;
        // The nine items and the closing call run only when begin returns true, so a closed list
        // costs just its header.
        if (ui_dropdown_begin(&codec_label, &codec, 128, 256)) {
            for (const char* name : codecs) ui_dropdown_item(name);
            ui_dropdown_end();
        }
        ui_newline();
        ui_ctx.column_width = 96;
        ui_hex_box(&offset, 0xFFFFFF, 2);
        ui_pane_end();

        for (Pane* p : {&palette, &convert, &search}) {
            ui_pane_begin(p);
            ui_ctx.line_height = 20;
            ui_ctx.row_extra = 1;
            ui_ctx.row_index = 0;
            ui_ctx.column_width = 88;
            ui_label("Offset:");
            ui_hex_box(&offset, 0xFFFFFF, 2);
            ui_label("Colors:");
            ui_dec_box(&colors, 0, 256);
            ui_label("Width:");
            ui_dec_box(&width, 1, 256);
            ui_ctx.row_extra = 0;
            ui_ctx.column_width = 192;
            ui_checkbox("Palette Override", &override_palette);
            ui_button("Load External Palette");
            ui_button("New File from PNGs");
            ui_pane_end();
        }
        // This pane covers y 596 to 616, which the sidebar and the search pane also reach, so it
        // is drawn after them.
        status.scroll_y = -6;
        ui_pane_begin(&status);
        ui_ctx.row_extra = 1;
        ui_ctx.row_index = 0;
        ui_ctx.column_width = 576;
        ui_label("no file loaded");
        ui_text_button("EOF=00");
        ui_pane_end();
        ui_end_frame(0);
        benchmark::DoNotOptimize(screen.pixels.data());
    }
}
BENCHMARK(main_screen_frame);

void manual_text_frame(benchmark::State& state) {
    Screen screen;
    std::string text;
    while (text.size() < 8692) text += "   Right-drag inside a preview to move through the file by whole rows.\n";
    // The loop appends whole 71-byte lines and stops at 8733, so this trims the last 41 bytes.
    text.resize(8692);
    Pane manual{.x = 0, .y = 0, .w = 640, .h = 616, .bg_color = 0x301818FF, .wheel_widgets = true};
    manual.scroll_y = -1200;
    for (auto _ : state) {
        ui_ctx.root_clip = Rect{0, 0, 640, 616};
        ui_ctx.pad_x = 24;
        ui_ctx.pad_y = 8;
        ui_pane_begin(&manual);
        ui_label(text.c_str());
        ui_pane_end();
        ui_end_frame(0);
        benchmark::DoNotOptimize(screen.pixels.data());
    }
    // Counts the full text handed over per frame, including whatever falls outside the pane.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(manual_text_frame);

}  // namespace

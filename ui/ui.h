// grainpeek's immediate-mode GUI toolkit: the manual.
//
// Everything is drawn into one 640 x 616 framebuffer. Each frame the application calls the
// toolkit top to bottom; a widget draws itself and reports its use in the same call. All
// lasting state is the caller's own values plus the one UiContext (ui_ctx) and the Pane
// records. Coordinates are framebuffer pixels, origin top-left, y down; colours 0xRRGGBBAA.
//
//   ui/draw.h     Rect, Surface, UiImage; ui_fill_rect, ui_image_blit, blend_color;
//                 the strict point rule ui_point_in
//   ui/text.h     the 8 x 16 font (font_bits), ui_measure_text, ui_draw_text with the caret
//   ui/context.h  Pane, UiContext (ui_ctx), ui_init / ui_shutdown, ui_pane_begin / _end,
//                 layout (ui_newline, row advance), ui_mouse_button, scrolling, the overlay,
//                 ui_end_frame
//   ui/widgets.h  ui_click_area, ui_wheel_step, ui_drag_delta / _step, ui_file_dropped,
//                 next_dropped_path, discard_dropped_paths; ui_label, ui_text_button,
//                 ui_button, ui_checkbox; ui_dropdown_begin / _item / _end;
//                 ui_hex_box, ui_dec_box, ui_text_edit
//   ui/input.h    recording input (characters, EditKeys, pointer, buttons, wheel, drops)
//                 for the next frame; the application's window handlers call it
//
// Start-up:  Surface fb = surface_wrap(pixels, 640, 616);
//            if (const char* why = ui_init(&fb)) { fprintf(stderr, "init failure: %s\n", why); exit(1); }
//            (the application's window handlers record input with the ui_input_* calls)
// Frame:     ui_ctx.root_clip = {0, 0, 640, 616}; ui_ctx.pad_x = ui_ctx.pad_y = 8;
//            if (ui_pane_begin(&pane)) { ui_ctx.column_width = 48; if (ui_button("Open")) ...; ui_pane_end(); }
//            ui_end_frame(clock_ms());
// Exit:      ui_shutdown();
#pragma once

#include "ui/draw.h"
#include "ui/text.h"
#include "ui/context.h"
#include "ui/widgets.h"

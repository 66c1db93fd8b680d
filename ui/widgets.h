// Widgets: click areas with wheel, drag and drops; labels, buttons, checkboxes, drop-down
// lists; value boxes.
//
// Every widget is one call per frame at the current pane's layout cursor; it draws itself,
// moves the cursor on (the row advance of ui/context.h) and reports its use in the same
// call. Widgets keep no state of their own: the caller owns every value.
//
// A click is a left press and a left release both strictly inside the same area, with the
// pointer inside it in the frame after the release; the first area placed there takes it.
#pragma once

#include <cstdint>

#include "ui/context.h"
#include "ui/draw.h"

// ---------------------------------------------------------------------------------------
// Click areas, wheel, drag and dropped files. The queries after ui_click_area refer to the
// rectangle given to it last (last_area).

// What ui_click_area reports.
enum ClickResult : int {
    click_none = 0,
    click_taken = 1,  // a click, taken: no later area sees it
    click_held = 2,   // the left button pressed inside is held there
};

// Places an area: paints r (clipped to the framebuffer only) in the pressed shade (held, or
// force_pressed), the hover shade (pointer inside) or the idle shade, or green (0x00FF00FF)
// while files are dragged over it.
ClickResult ui_click_area(Rect r);

// +1 for a wheel notch away from the user, -1 towards, 0 for none: only when the pointer is
// inside the last area and the current pane has wheel_widgets; the notch is then used up.
int ui_wheel_step();

// While the right button is held after going down inside the last area: the pointer's
// vertical distance from where it went down (positive downwards); otherwise 0.
int32_t ui_drag_delta();

// Under the same condition: the vertical movement since the previous call (since the button
// went down, for the first call); otherwise 0.
int32_t ui_drag_step();

// 1 when the last drop landed inside the last area (the drop point is then used up, so no
// other area takes it); the paths stay for next_dropped_path.
int ui_file_dropped();

// The next path of the last drop (UTF-8, zero-terminated, inside the toolkit's copy; valid
// until the paths are discarded or replaced), in drop order, each whole as the window
// delivered it (a name holding a line break too); null after the last one, and null with no
// drop.
const char* next_dropped_path();

// Releases the dropped paths and ends any iteration. The drop point is left as it is.
void discard_dropped_paths();

// ---------------------------------------------------------------------------------------
// Labels, buttons, checkboxes.

// Draws the text at the cursor and moves on. Nothing without a current pane.
void ui_label(const char* text);

// A button showing the text unchanged; its area is column_width wide and as high as the text,
// clipped to the pane (no area when wholly outside it or over the open overlay), and its
// text is cut after column_width pixels. Returns 1 if clicked in this frame.
int ui_text_button(const char* text);

// ui_text_button of "[" + text + "]" (texts of up to 253 bytes fit).
int ui_button(const char* text);

// One button filling `pane`: with padding 8 (which stays set afterwards) the pane is begun,
// ui_button(text) drawn as wide as it, and the pane ended. Returns 1 if clicked in this frame,
// 0 also when the pane is not shown.
int ui_pane_button(Pane* pane, const char* text);

// A checkbox: ui_text_button of "[ ] " + name, "[x] " while *on is set; a click toggles *on.
// Returns 1 when it was toggled.
int ui_checkbox(const char* name, bool* on);

// ---------------------------------------------------------------------------------------
// Drop-down lists, three calls per frame:
//
//   if (ui_dropdown_begin(&label, &selected, 128, 256)) {
//       for (const char* item : items) ui_dropdown_item(item);
//       ui_dropdown_end();
//   }
//
// The button reads "[" + label + "][v]"; a click opens a list_w x list_h list below it in the
// overlay (from the next frame on). The wheel over the closed button steps the selection
// (away from the user: the previous item) and wraps around; Up and Down move it in the open
// list; a click on an item, Enter or Escape close the list. `label` is the caller's reference
// to the selected item's text: items must be the same texts, in the same order, every frame,
// and stay valid (string constants or buffers the caller keeps). A selection past the items is
// wrapped to 0 at the end of the next pass.

// Returns 1 when the caller must now emit every item and call ui_dropdown_end; 0 when it
// emits nothing. label_ref and selection must not be null.
int ui_dropdown_begin(const char** label_ref, int32_t* selection, int32_t list_w, int32_t list_h);
// One item; its index is its position in the pass.
void ui_dropdown_item(const char* text);
void ui_dropdown_end();

// The three calls for a list of `count` fixed items, item i being item_text(i): the button
// shows the text of *selection, which must be in 0..count-1 (anything else shows the first
// item and becomes 0); `label` is the caller's lasting reference (as for ui_dropdown_begin).
// Afterwards *selection is again in 0..count-1. Returns 1 when it changed in this frame.
int ui_dropdown_choice(const char** label, int32_t* selection, int32_t count,
                       const char* (*item_text)(int32_t index), int32_t list_w, int32_t list_h);

// ---------------------------------------------------------------------------------------
// Value boxes: {0x1A2} or {128} in a column_width cell. The wheel steps the value, a
// right-drag steps it by one step per pixel (up increases), a click opens an editor in place
// (typed text is parsed every frame; Enter, Escape or a click outside close it). While any
// other overlay is open a box shows as plain text and does not react.

// Hexadecimal box for *value in 0..maximum; the wheel and drags move it by `step` (0: typed
// values only), never below 0 nor above maximum. Returns 1 if changed in this frame.
int ui_hex_box(uint32_t* value, uint32_t maximum, uint32_t step);

// Decimal box for *value in minimum..maximum, step 1. Returns 1 if changed in this frame.
int ui_dec_box(int32_t* value, int32_t minimum, int32_t maximum);

// The box and its editor on `buf` (ui_edit_text_size bytes, changed in place); used by the
// two boxes above.
void ui_text_edit(char* buf);

/*
 * Draws the widgets and answers in the same call whether they were used, working on the shared
 * ui_ctx. A button passes its area to ui_click_area, which stores it in last_area; the wheel, drag
 * and drop queries test that area, so they must follow their widget before another one is placed.
 * Drop-down lists run as begin, items, end, with the items and the end called only when begin
 * returned 1. The same sequence also serves as a quiet pass that draws no items and just matches
 * the label to the selection.
 */
#include "ui/widgets.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui/context.h"
#include "ui/text.h"

// ---------------------------------------------------------------------------------------
// Click areas, wheel, drag, drops.

ClickResult ui_click_area(Rect r) {
    UiContext& c = ui_ctx;
    c.last_area = r;
    const bool inside = ui_point_in(r, c.pointer_x, c.pointer_y);
    ClickResult result = click_none;
    // A click needs the press point, the current pointer and the release point all inside the
    // area, so dragging off before letting go cancels it.
    if ((c.released_button == 0 || c.released_button == 1) && (c.held_button == 1 || c.button_released) &&
        c.pane_hovered && inside && ui_point_in(r, c.press_point)) {
        if (c.button_released) {
            if (ui_point_in(r, c.release_point)) {
                ui_mouse_button(0, 0, 0);
                result = click_taken;
            }
        } else {
            result = click_held;
        }
    }
    uint32_t shade = (c.force_pressed || result == click_held) ? c.pressed_color : inside ? c.hover_color : c.idle_color;
    if (ui_point_in(r, c.outside_point)) shade = 0x00FF00FFu;
    // Filled before the caller draws its text, which then lies on top.
    if (c.fill_hook) c.fill_hook(r, shade);
    return result;
}

// While an overlay is open everything outside it is inert: only the overlay's own pane takes
// the wheel, drags and drops on it.
static bool under_overlay() { return ui_ctx.overlay_owner != nullptr && ui_ctx.current_pane != &ui_ctx.overlay; }

int ui_wheel_step() {
    UiContext& c = ui_ctx;
    if (under_overlay() || !c.current_pane || !c.current_pane->wheel_widgets || !c.wheel_moved || c.wheel_y == 0) return 0;
    if (!ui_point_in(c.last_area, c.pointer_x, c.pointer_y)) return 0;
    // Consumed by the first area that qualifies, so widgets placed later see no movement. However
    // many notches were recorded, the result is a single step.
    c.wheel_moved = false;
    return c.wheel_y > 0 ? 1 : -1;
}

// Judged by where the drag began, not by where the pointer is now, so a drag goes on after leaving
// the widget.
static bool right_drag_here() {
    return !under_overlay() && ui_ctx.held_button == 3 && ui_point_in(ui_ctx.last_area, ui_ctx.drag_origin);
}

// The whole distance since the press, the same however often it is asked. With the origin at 100
// and the pointer at 103, then 107, it gives 3, then 7.
int32_t ui_drag_delta() {
    return right_drag_here() ? ui_ctx.pointer_y - ui_ctx.drag_origin.y : 0;
}

int32_t ui_drag_step() {
    if (!right_drag_here()) return 0;
    // Only the distance since the last call: 3, then 4 for the same movement if drag_last_y began
    // at 100. A second call in the same frame gets 0.
    const int32_t d = ui_ctx.pointer_y - ui_ctx.drag_last_y;
    ui_ctx.drag_last_y = ui_ctx.pointer_y;
    return d;
}

int ui_file_dropped() {
    UiContext& c = ui_ctx;
    if (!c.dropped_paths || !ui_point_in(c.last_area, c.drop_point)) return 0;
    if (under_overlay() && ui_point_in(Rect{c.overlay.x, c.overlay.y, c.overlay.w, c.overlay.h}, c.drop_point))
        return 0;
    // Moves the point away so that the next area asked does not report the same drop; the paths
    // stay until they are read or discarded.
    c.drop_point = UiPoint{-1, -1};
    return 1;
}

// The paths are zero-terminated in the copy, each one whole whatever bytes it holds.
const char* next_dropped_path() {
    UiContext& c = ui_ctx;
    if (!c.dropped_paths || c.dropped_next >= c.dropped_size) return nullptr;
    // Points into the stored list, so it is valid only until discard_dropped_paths or the next
    // ui_input_drop frees it.
    const char* path = c.dropped_paths + c.dropped_next;
    c.dropped_next += std::strlen(path) + 1;
    return path;
}

void discard_dropped_paths() {
    std::free(ui_ctx.dropped_paths);
    ui_ctx.dropped_paths = nullptr;
    ui_ctx.dropped_size = 0;
    ui_ctx.dropped_next = 0;
}

// ---------------------------------------------------------------------------------------
// Labels and buttons.

void ui_label(const char* text) {
    UiContext& c = ui_ctx;
    Pane* p = c.current_pane;
    if (!p) return;
    // Noted before the row advance, while the cursor is still at this widget. A null text draws
    // nothing but still takes its place in the layout.
    c.last_widget_pos = UiPoint{p->cursor_x, p->cursor_y};
    ui_draw_text(text);
    ui_row_advance();
}

// The button's area: one layout cell wide, as high as the text, clipped to the pane; empty
// when it lies outside the pane or over the open overlay (then it is never clicked).
static Rect button_area(const char* text) {
    const UiContext& c = ui_ctx;
    const Pane* p = c.current_pane;
    const Rect clip = c.pane_clip;
    Rect a{p->scroll_x + clip.x + p->cursor_x, p->scroll_y + clip.y + p->cursor_y, c.column_width,
           ui_measure_text(text).h};
    const bool over_overlay = ui_overlay_covers() && p != &c.overlay &&
                              ui_rects_overlap(a, Rect{c.overlay.x, c.overlay.y, c.overlay.w, c.overlay.h});
    // Touching the overlay drops the whole area, not just the covered part.
    if (!ui_rects_overlap(a, clip) || over_overlay) return Rect{};
    // Keeps the part inside the clip: a 16-pixel button starting 8 pixels above the clip's top
    // edge becomes an area 8 pixels high at that edge.
    const int32_t x0 = a.x > clip.x ? a.x : clip.x, y0 = a.y > clip.y ? a.y : clip.y;
    const int32_t x1 = a.x + a.w < clip.x + clip.w ? a.x + a.w : clip.x + clip.w;
    const int32_t y1 = a.y + a.h < clip.y + clip.h ? a.y + a.h : clip.y + clip.h;
    if (x1 - x0 <= 0 || y1 - y0 <= 0) return Rect{};
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

int ui_text_button(const char* text) {
    UiContext& c = ui_ctx;
    if (!c.current_pane) return 0;
    if (!text) text = "";
    const ClickResult result = ui_click_area(button_area(text));
    // Keeps the text from running into the next column. It must return to 0, or later labels would
    // be cut as well.
    c.text_clip_w = c.column_width;
    ui_label(text);
    c.text_clip_w = 0;
    return result == click_taken ? 1 : 0;
}

int ui_button(const char* text) {
    // `text` must not be scratch_text itself, since the source and target of snprintf may not
    // overlap. A text too long for the buffer loses its closing bracket.
    std::snprintf(ui_ctx.scratch_text, sizeof ui_ctx.scratch_text, "[%s]", text ? text : "");
    return ui_text_button(ui_ctx.scratch_text);
}

int ui_pane_button(Pane* pane, const char* text) {
    ui_ctx.pad_x = 8;
    ui_ctx.pad_y = 8;
    if (!ui_pane_begin(pane)) return 0;
    ui_ctx.column_width = pane->w;
    const int clicked = ui_button(text);
    ui_pane_end();
    return clicked;
}

int ui_checkbox(const char* name, bool* on) {
    std::snprintf(ui_ctx.scratch_text, sizeof ui_ctx.scratch_text, "[ ] %s", name ? name : "");
    // Index 1 is the blank between the brackets. The mark shows the state before this frame's
    // click, so a flip appears with the next draw.
    if (*on) ui_ctx.scratch_text[1] = 'x';
    if (!ui_text_button(ui_ctx.scratch_text)) return 0;
    *on = !*on;
    return 1;
}

// ---------------------------------------------------------------------------------------
// Drop-down lists.

// A pass that only brings the label in line with the selection: nothing is drawn or clicked.
// Whatever overlay was open is replaced and closed at the end of the pass.
static void quiet_pass(Pane* owner, int32_t* selection) {
    UiContext& c = ui_ctx;
    if (c.overlay_owner && c.overlay_live) c.frame_owed = true;  // a showing list goes
    c.quiet_pass = true;
    // Paired with the ui_restore_context in ui_dropdown_end, so the caller must reach that call.
    ui_save_context();
    c.overlay_owner = owner;
    c.overlay_live = false;
    c.list_selection = selection;
    ui_pane_begin(&c.overlay);
    c.item_index = 0;
}

int ui_dropdown_begin(const char** label_ref, int32_t* selection, int32_t list_w, int32_t list_h) {
    UiContext& c = ui_ctx;
    Pane* p = c.current_pane;
    if (!p) return 0;
    // The length left by the last list pass, read before this one resets item_index. It bounds the
    // Down key; ui_dropdown_end corrects a selection that still lies past the end.
    const int32_t count = c.item_index;
    c.first_item_text = c.last_item_text = nullptr;
    // Counted on every call, open or closed, because the overlay recognises its owner by this
    // number. The pane must place its widgets in the same order from frame to frame.
    const int32_t n = ++p->widget_count;

    const char* label = *label_ref;
    std::snprintf(c.scratch_text, sizeof c.scratch_text, "[%s][v]", label ? label : "");
    const bool clicked = ui_text_button(c.scratch_text) != 0;
    c.list_label = label_ref;

    // Without a label the items run once quietly, and the selected one supplies it.
    if (!label || !*label) {
        quiet_pass(p, selection);
        return 1;
    }
    if (ui_overlay_is_mine(n, OverlayKind::list)) {
        // Arrow keys write to *selection directly, so Escape closes the list but does not bring
        // back the earlier choice.
        if (c.key_flags & (keyflag_enter | keyflag_escape)) {
            ui_overlay_close();
            return 0;
        }
        const int32_t old = *selection;
        if ((c.key_flags & keyflag_down) && *selection < count - 1) ++*selection;
        if ((c.key_flags & keyflag_up) && *selection > 0) --*selection;
        // A newly opened list is centred in its second frame, once drawing the items has grown the
        // overlay's content size. With list_h 160, line_height 16 and selection 12 the scroll is
        // 80 - 192 = -112, before clamping.
        if (*selection != old || (c.list_shown && c.list_center_due)) {
            c.overlay.scroll_y = list_h / 2 - c.line_height * *selection;
            ui_clamp_scroll(&c.overlay);
            c.list_center_due = false;
        } else if (!c.list_shown) {
            c.list_shown = true;
        }
        c.list_selection = selection;
        ui_save_context();
        c.row_extra = 0;
        c.row_index = 0;
        c.column_width = c.overlay.w;
        if (ui_pane_begin(&c.overlay)) {
            c.item_index = 0;
            return 1;
        }
        ui_restore_context();
        return 0;
    }
    if (clicked) {
        ui_overlay_open(n, OverlayKind::list, list_w, list_h, c.line_height);
        c.list_center_due = true;
        c.list_shown = false;
        return 0;
    }
    // Tests the area of the button just drawn. Wheel up moves to the previous item, and the
    // selection may briefly be -1 or the item count until ui_dropdown_end wraps it.
    const int s = ui_wheel_step();
    if (s == 0) return 0;
    *selection -= s;
    quiet_pass(p, selection);
    return 1;
}

void ui_dropdown_item(const char* text) {
    UiContext& c = ui_ctx;
    const int32_t i = c.item_index;
    if (!c.first_item_text) c.first_item_text = text;
    c.last_item_text = text;
    const bool selected = c.list_selection && i == *c.list_selection;
    c.force_pressed = selected;
    const bool clicked = !c.quiet_pass && ui_text_button(text) != 0;
    c.force_pressed = false;
    // The label keeps the pointer, not a copy, so `text` must stay valid for as long as the label
    // is used.
    if (selected && c.list_label) *c.list_label = text;
    if (clicked) {
        if (c.list_label) *c.list_label = text;
        // Stored at once, so a later item in this pass cannot match the old selection and
        // overwrite the label.
        if (c.list_selection) *c.list_selection = i;
        ui_overlay_close();
    }
    c.item_index = i + 1;
}

void ui_dropdown_end() {
    UiContext& c = ui_ctx;
    if (!c.quiet_pass) ui_draw_vertical_bar(&c.overlay);  // every item can be reached
    ui_pane_end();
    if (c.list_selection && c.list_label) {
        // Wraps both ways: in a list of five, 5 becomes 0 and -1 becomes 4, with the matching
        // text. If there are no items the label becomes null, so the next ui_dropdown_begin runs a
        // quiet pass again.
        if (*c.list_selection >= c.item_index) {
            *c.list_selection = 0;
            *c.list_label = c.first_item_text;
        }
        if (*c.list_selection < 0) {
            *c.list_selection = c.item_index - 1;
            *c.list_label = c.last_item_text;
        }
    }
    ui_restore_context();
    if (c.quiet_pass) {
        // Cleared only after the pane has ended and the context is restored; the close then gives
        // up the overlay that quiet_pass claimed.
        c.quiet_pass = false;
        ui_overlay_close();
    }
}

int ui_dropdown_choice(const char** label, int32_t* selection, int32_t count,
                       const char* (*item_text)(int32_t index), int32_t list_w, int32_t list_h) {
    // Keeps the index given to item_text in range. `count` must be at least 1, because item 0 is
    // asked for even when it is 0.
    if (*selection < 0 || *selection >= count) *selection = 0;
    const int32_t before = *selection;
    *label = item_text(before);
    if (ui_dropdown_begin(label, selection, list_w, list_h)) {
        for (int32_t i = 0; i < count; i++) ui_dropdown_item(item_text(i));
        ui_dropdown_end();
    }
    if (*selection < 0 || *selection >= count) *selection = 0;
    // `before` was read after the range check, so correcting a bad selection on entry does not
    // count as a change.
    return *selection != before;
}

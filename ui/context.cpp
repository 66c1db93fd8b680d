/*
 * Runs the frame cycle of an immediate-mode interface on one shared context. Input gathers in
 * ui_ctx, ui_pane_begin places and paints a pane and applies its scrolling, widgets then lay out
 * from the pane's cursor, and ui_end_frame clears the input once the panes have read it. One
 * overlay can be open at a time: while it has an owner, other panes get no hover. ui_init has to
 * come first, since it sets the fill hook and the slot that saving and restoring need.
 */
#include "ui/context.h"

#include <cassert>
#include <cstdlib>

#include "ui/text.h"
#include "ui/widgets.h"

UiContext ui_ctx;

namespace {

// Room for ui_save_context: fixed storage, so saving never allocates or fails.
UiContext saved_storage;

void fill(Rect r, uint32_t color) {
    if (ui_ctx.fill_hook) ui_ctx.fill_hook(r, color);
}

Rect overlay_rect() {
    const Pane& o = ui_ctx.overlay;
    return Rect{o.x, o.y, o.w, o.h};
}

// Keeps one axis of a pane inside the clip: moved back, shrunk only when larger than it.
void fit_axis(int32_t& pos, int32_t& size, int32_t clip_pos, int32_t clip_size) {
    if (pos < clip_pos) pos = clip_pos;
    if (pos + size > clip_pos + clip_size) {
        // In a clip from 0 to 100, a pane at 90 of size 20 moves to 80; one of size 150 starts at
        // 0 and is cut to 100.
        pos = clip_pos + clip_size - size > clip_pos ? clip_pos + clip_size - size : clip_pos;
        if (size > clip_size) size = clip_size;
    }
}

// Paints r except where it lies under the overlay rectangle o.
void fill_around(Rect r, Rect o, uint32_t color) {
    // The rectangles must overlap, or the left strip could be wider than r. The side strips take
    // the full height and the other two only the span between them, so no pixel is painted twice.
    // Where o sticks out past r a strip gets a negative size, which the hook has to ignore: with r
    // from 0 to 100 and o from 30 to 130, the right strip is -30 wide.
    const int32_t r_right = r.x + r.w, r_bottom = r.y + r.h;
    const int32_t o_right = o.x + o.w, o_bottom = o.y + o.h;
    fill(Rect{r.x, r.y, o.x - r.x, r.h}, color);
    fill(Rect{o_right, r.y, r_right - o_right, r.h}, color);
    const int32_t mid_x = o.x > r.x ? o.x : r.x;
    const int32_t mid_right = o_right < r_right ? o_right : r_right;
    fill(Rect{mid_x, r.y, mid_right - mid_x, o.y - r.y}, color);
    fill(Rect{mid_x, o_bottom, mid_right - mid_x, r_bottom - o_bottom}, color);
}

// Page Up and Page Down move by the pane's height less one step, so that a line stays in
// view; Home goes to the top, End to the bottom (ui_clamp_scroll stops it there).
void scroll_by_page_keys(Pane* p) {
    const UiContext& c = ui_ctx;
    // With h 100, pad_y 4 and step_y 16 a page is 76. A very low pane falls back to one step, so
    // the keys still move it.
    int32_t page = p->h - 2 * c.pad_y - c.step_y;
    if (page < c.step_y) page = c.step_y;
    int32_t pos = 0;
    EditKey key;
    while (ui_next_edit_key(&pos, &key)) {
        if (key == EditKey::page_up) p->scroll_y += page;
        else if (key == EditKey::page_down) p->scroll_y -= page;
        else if (key == EditKey::home) p->scroll_y = 0;
        else if (key == EditKey::end) p->scroll_y = INT32_MIN / 2;
        else continue;
        // Clamping after each key lets Page Up right after End start from the real bottom, not
        // from the huge negative value.
        ui_clamp_scroll(p);
    }
}

// Offsets are 0 at the start of the content and negative further on, so adding to them moves the
// view back up or left.
void scroll_by_input(Pane* p) {
    UiContext& c = ui_ctx;
    if (!c.edit_open) {
        if (c.key_flags & keyflag_up) p->scroll_y += c.step_y;
        if (c.key_flags & keyflag_down) p->scroll_y -= c.step_y;
        if (c.key_flags & keyflag_left) p->scroll_x += c.step_x;
        if (c.key_flags & keyflag_right) p->scroll_x -= c.step_x;
        if (c.key_flags & keyflag_zero) p->scroll_x = p->scroll_y = 0;
        scroll_by_page_keys(p);
    }
    if (c.wheel_moved) {
        p->scroll_x += c.wheel_x * c.step_x;
        p->scroll_y += c.wheel_y * c.step_y;
        // The wheel turn is spent here, so a pane begun later in the frame does not scroll by it
        // too.
        c.wheel_moved = false;
    }
    if (c.held_button == 3) {
        p->scroll_x += c.pointer_x - c.drag_origin.x;
        p->scroll_y += c.pointer_y - c.drag_origin.y;
        // The origin follows the pointer, so the next call adds only the movement since this one.
        c.drag_origin = UiPoint{c.pointer_x, c.pointer_y};
    }
    ui_clamp_scroll(p);
}

void draw_vertical_bar(const Pane* p, Rect r) {
    const UiContext& c = ui_ctx;
    // The caller must rule out a content_h of 0. With r.h 200, content_h 800 and pad_y 4 the bar
    // is 48 high; at the lowest scroll, -608, it starts at 152 and so ends exactly at the pane's
    // bottom edge.
    const auto y = static_cast<int32_t>(r.y + double(r.h) * -p->scroll_y / p->content_h);
    const auto h = static_cast<int32_t>(double(r.h) * (r.h - 2 * c.pad_y) / p->content_h);
    fill(Rect{r.x + r.w - c.vbar_w, y, c.vbar_w, h}, 0xFFFFFFFFu);
}

void draw_scroll_bars(const Pane* p, Rect r) {
    UiContext& c = ui_ctx;
    if (p->content_w > r.w) {
        const auto x = static_cast<int32_t>(r.x + double(r.w) * -p->scroll_x / p->content_w);
        const auto w = static_cast<int32_t>(double(r.w) * (r.w - 2 * c.pad_x) / p->content_w);
        fill(Rect{x, r.y + r.h - c.hbar_h, w, c.hbar_h}, 0xFFFFFFFFu);
        // Narrowing the clip keeps widgets off the bar. The vertical bar is still measured from
        // the full r.
        c.pane_clip.h -= c.hbar_h;
    }
    if (p->content_h > r.h) {
        draw_vertical_bar(p, r);
        c.pane_clip.w -= c.vbar_w;
    }
}

}  // namespace

const char* ui_init(Surface* framebuffer) {
    // Starting from a cleared context makes a repeated call work; it must precede the assignments
    // below, which it would wipe.
    ui_shutdown();
    ui_ctx.framebuffer = framebuffer;
    ui_ctx.fill_hook = ui_fill_rect;
    ui_ctx.saved_context = &saved_storage;
    return ui_font_init();
}

void ui_shutdown() {
    ui_destroy_images();
    discard_dropped_paths();
    ui_ctx = UiContext{};
    saved_storage = UiContext{};
}

bool ui_end_frame(int32_t now_ms) {
    UiContext& c = ui_ctx;
    if (c.frame_begun) {
        // An overlay that was not drawn during a frame with panes has lost the code that shows it,
        // so it is closed. This comes before frame_owed is read, because closing may set it, and
        // the result tells the caller to run another frame.
        if (c.overlay_owner && !c.overlay_drawn) ui_overlay_close();
        c.overlay_drawn = false;
        c.frame_begun = false;
    }
    const bool owed = c.frame_owed;
    c.frame_owed = false;
    if (c.caret_restart) {
        c.caret_base_time = now_ms;
        c.caret_restart = false;
    }
    // The masked bit flips every 512 ms: 700 ms after the restart gives 512, 1100 ms gives 0.
    // Unsigned subtraction lets the clock wrap around.
    const int32_t phase = int32_t(uint32_t(now_ms) - uint32_t(c.caret_base_time)) & 512;
    if (phase != c.caret_phase) {
        c.caret_phase = phase;
        c.caret_color = phase == 0 ? 0xFFFFFFFFu : 0x000000FFu;
    }
    // Only input belonging to one frame is cleared; held_button and the pointer position stay, so
    // a drag carries on.
    c.text_input[0] = 0;
    c.text_input_pos = 0;
    c.text_input_free = ui_text_input_size - 1;
    c.key_flags = 0;
    c.wheel_x = c.wheel_y = 0;
    c.button_released = false;
    c.pointer_moved = false;
    c.button_changed = false;
    c.wheel_moved = false;
    return owed;
}

int ui_pane_begin(Pane* p) {
    assert(p && "ui_pane_begin needs a pane record");
    UiContext& c = ui_ctx;
    c.current_pane = p;
    if (!c.frame_begun) {
        c.frame_begun = true;
        // Decided once, at the first pane of the frame, so that all panes agree. Enter or Escape
        // makes ui_overlay_covers false, and the panes beneath paint in full.
        c.overlay_closing = c.overlay_owner && c.overlay_live && (c.key_flags & (keyflag_enter | keyflag_escape));
    }
    if (p == &c.overlay) c.overlay_drawn = true;
    if (p->w <= 0 || p->h <= 0) return 0;
    // The fitted place and size are written back to the pane record, so they last beyond this
    // frame.
    fit_axis(p->x, p->w, c.root_clip.x, c.root_clip.w);
    fit_axis(p->y, p->h, c.root_clip.y, c.root_clip.h);
    Rect r{p->x, p->y, p->w, p->h};
    p->cursor_x = c.pad_x;
    p->cursor_y = c.pad_y;

    const bool shadowed = c.overlay_owner != nullptr && p != &c.overlay;
    // A left click that began outside the overlay closes it. The made-up release then sets
    // released_button to 0, as no button is held by now, so the click does not also act on a
    // widget below. Since shadowed was worked out earlier, this pane stays without hover for now.
    if (p == c.overlay_owner && c.button_released && c.released_button == 1 &&
        !ui_point_in(overlay_rect(), c.press_point)) {
        ui_overlay_close();
        ui_mouse_button(0, 0, 0);
    }
    // An overlay closed earlier in the frame may still be begun; an empty rectangle leaves it
    // nothing to paint or hit.
    if (p == &c.overlay && !c.overlay_live) r = Rect{};
    // A drop on the showing overlay goes to nothing under it, now or once it has closed.
    if (p == &c.overlay && c.overlay_live && ui_point_in(r, c.drop_point)) c.drop_point = UiPoint{-1, -1};
    c.pane_hovered = !shadowed && ui_point_in(r, c.pointer_x, c.pointer_y);

    p->widget_count = 0;
    c.pane_clip = r;
    c.pane_color = p->bg_color;
    c.hover_color = blend_color(p->bg_color, 0xFFFFFF80u);
    c.pressed_color = blend_color(p->bg_color, 0x00000080u);
    c.idle_color = blend_color(p->bg_color, 0xFFFFFF40u);

    if (shadowed && ui_overlay_covers() && ui_rects_overlap(r, overlay_rect()))
        fill_around(r, overlay_rect(), p->bg_color);
    else
        fill(r, p->bg_color);

    // Bars appear, and the clip shrinks for them, only in the hovered pane. Scrolling goes first
    // so they show the new position.
    if (!c.pane_hovered || p->no_scroll) return 1;
    scroll_by_input(p);
    draw_scroll_bars(p, r);
    return 1;
}

void ui_pane_end() {}

bool ui_next_edit_key(int32_t* pos, EditKey* key) {
    const UiContext& c = ui_ctx;
    // An edit key is stored as a lead byte and a code, and both must be present. For the text "a",
    // lead, code, a search from 0 returns the key and leaves pos at 3. Nothing is consumed, so
    // several callers can read the same keys.
    for (int32_t i = *pos; i + 1 < c.text_input_pos; i++) {
        if (c.text_input[i] != edit_key_lead) continue;
        *key = static_cast<EditKey>(c.text_input[i + 1]);
        *pos = i + 2;
        return true;
    }
    *pos = c.text_input_pos;
    return false;
}

int32_t ui_edit_key_count(EditKey key) {
    int32_t pos = 0, count = 0;
    EditKey next;
    while (ui_next_edit_key(&pos, &next)) count += next == key;
    return count;
}

void ui_newline() {
    UiContext& c = ui_ctx;
    if (!c.current_pane) return;
    c.current_pane->cursor_y += c.line_height;
    c.current_pane->cursor_x = c.pad_x;
    c.row_index = 0;
}

void ui_row_advance() {
    UiContext& c = ui_ctx;
    if (!c.current_pane) return;
    // With row_extra 2, two calls move right and the third starts a new line, giving three
    // columns.
    if (++c.row_index > c.row_extra)
        ui_newline();
    else
        c.current_pane->cursor_x += c.pad_x + c.column_width;
}

void ui_context_mouse_button(UiContext* ctx, int32_t x, int32_t y, int32_t button) {
    UiContext& c = *ctx;
    c.button_changed = true;
    if (button != 0) {
        c.press_point = UiPoint{x, y};
        c.button_released = false;
        c.released_button = 0;
    } else {
        c.release_point = UiPoint{x, y};
        c.button_released = true;
        // Must be read before held_button is overwritten below; a button of 0 means release and
        // does not say which one.
        c.released_button = c.held_button;
    }
    c.drag_origin = UiPoint{x, y};
    c.drag_last_y = y;
    c.held_button = button;
}

void ui_mouse_button(int32_t x, int32_t y, int32_t button) {
    ui_context_mouse_button(&ui_ctx, x, y, button);
}

void ui_clamp_scroll(Pane* p) {
    const UiContext& c = ui_ctx;
    const int32_t min_y = p->h - p->content_h - 2 * c.pad_y;
    const int32_t min_x = p->w - p->content_w - 2 * c.pad_x;
    // The lower limit goes first. Content of 50 in a pane of 200 with pad_y 4 gives min_y 142,
    // which the later test brings back to 0.
    if (p->scroll_y < min_y) p->scroll_y = min_y;
    if (p->scroll_x < min_x) p->scroll_x = min_x;
    if (p->scroll_y > 0) p->scroll_y = 0;
    if (p->scroll_x > 0) p->scroll_x = 0;
}

void ui_save_context() {
    // There is a single slot, so a second save replaces the first and pairs cannot be nested.
    assert(ui_ctx.saved_context && "ui_init has not been called");
    *ui_ctx.saved_context = ui_ctx;
}

// Only the drawing and layout state goes back; input, button state, hovering, the overlay and
// everything the widgets keep across frames stay as they are now.
void ui_restore_context() {
    assert(ui_ctx.saved_context && "ui_init has not been called");
    const UiContext& s = *ui_ctx.saved_context;
    UiContext& c = ui_ctx;
    // The pane saved here must still exist. A new layout field has to be added to this list to be
    // restored.
    c.current_pane = s.current_pane;
    c.pane_clip = s.pane_clip;
    c.root_clip = s.root_clip;
    c.pane_color = s.pane_color;
    c.hover_color = s.hover_color;
    c.pressed_color = s.pressed_color;
    c.idle_color = s.idle_color;
    c.force_pressed = s.force_pressed;
    c.column_width = s.column_width;
    c.line_height = s.line_height;
    c.pad_x = s.pad_x;
    c.pad_y = s.pad_y;
    c.row_extra = s.row_extra;
    c.row_index = s.row_index;
    c.last_widget_pos = s.last_widget_pos;
    c.step_x = s.step_x;
    c.step_y = s.step_y;
    c.margin_x = s.margin_x;
    c.margin_y = s.margin_y;
    c.vbar_w = s.vbar_w;
    c.hbar_h = s.hbar_h;
    c.text_clip_w = s.text_clip_w;
    c.caret_pos = s.caret_pos;
    c.shear_rows = s.shear_rows;
    c.last_area = s.last_area;
    c.overlay_widget = s.overlay_widget;
    c.list_selection = s.list_selection;
    c.list_label = s.list_label;
    c.first_item_text = s.first_item_text;
    c.last_item_text = s.last_item_text;
}

void ui_overlay_open(int32_t widget, OverlayKind kind, int32_t w, int32_t h, int32_t below) {
    UiContext& c = ui_ctx;
    Pane* owner = c.current_pane;
    assert(owner && "an overlay opens from a widget in a pane");
    c.overlay_owner = owner;
    c.overlay_widget = widget;
    c.overlay_kind = kind;
    c.overlay_live = true;
    // Counts as drawn already, so ui_end_frame does not close it before its own pane has begun.
    c.overlay_drawn = true;
    c.overlay_closing = false;
    c.overlay = Pane{};
    c.overlay.bg_color = 0x000000FFu;
    const int32_t x = owner->x + owner->scroll_x + c.last_widget_pos.x;
    const int32_t top = owner->y + owner->scroll_y + c.last_widget_pos.y;
    int32_t y = top + below < owner->y ? owner->y : top + below;
    const int32_t bottom = c.root_clip.y + c.root_clip.h;
    // With the root ending at 600, top 500, below 20 and h 200, only 80 fit beneath, so it opens
    // above at 300. If neither side has room, the larger one sets the height.
    if (below > 0 && y + h > bottom) {
        const int32_t room_below = bottom - y, room_above = top - c.root_clip.y;
        if (room_above > room_below) {
            if (h > room_above) h = room_above;
            y = top - h;
        } else {
            h = room_below;
        }
    }
    c.overlay.w = w;
    c.overlay.h = h;
    c.overlay.x = x < owner->x ? owner->x : x;
    c.overlay.y = y;
}

void ui_overlay_close() {
    UiContext& c = ui_ctx;
    // Panes painted earlier in this frame left a gap where the overlay stood, so another frame is
    // owed. Closing again asks for none.
    if (c.overlay_owner && c.overlay_live) c.frame_owed = true;
    c.overlay_owner = nullptr;
    c.overlay_live = false;
    c.edit_open = false;
    c.overlay_closing = false;
}

bool ui_overlay_covers() { return ui_ctx.overlay_owner != nullptr && !ui_ctx.overlay_closing; }

void ui_draw_vertical_bar(const Pane* p) {
    const Rect r{p->x, p->y, p->w, p->h};
    // Unlike the bars of a hovered pane, this one leaves pane_clip alone. The test also keeps the
    // divisor above 0.
    if (p->content_h > r.h && r.w > 0 && r.h > 0) draw_vertical_bar(p, r);
}

bool ui_overlay_is_mine(int32_t widget, OverlayKind kind) {
    // The pane is compared too, because widget_count restarts at 0 in each pane.
    return ui_ctx.overlay_owner != nullptr && ui_ctx.overlay_owner == ui_ctx.current_pane &&
           ui_ctx.overlay_widget == widget && ui_ctx.overlay_kind == kind;
}

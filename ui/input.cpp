/*
 * Turns window events into fields of the given UiContext, where they wait for the widgets of the
 * next frame. Characters and edit keys share one byte queue counted by text_input_pos and
 * text_input_free, while key_flags records them a second time as bits. A button event carries no
 * position of its own and is passed on with the stored one, so the pointer event must be recorded
 * first.
 */
#include "ui/input.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "sys/memory.h"

namespace {

// The caller checks the room. The closing zero lands one byte past the counted text, so
// text_input_free must leave that byte out.
void append_text(UiContext& c, const char* bytes, int32_t n) {
    c.key_flags = uint8_t(c.key_flags | keyflag_text);
    if (bytes[0] == '0') c.key_flags = uint8_t(c.key_flags | keyflag_zero);
    std::memcpy(c.text_input + c.text_input_pos, bytes, size_t(n));
    c.text_input_pos += n;
    c.text_input_free -= n;
    c.text_input[c.text_input_pos] = '\0';
}

uint8_t edit_key_flag(EditKey key) {
    switch (key) {
    case EditKey::left: return keyflag_left;
    case EditKey::right: return keyflag_right;
    case EditKey::up: return keyflag_up;
    case EditKey::down: return keyflag_down;
    case EditKey::enter: return keyflag_enter;
    case EditKey::escape: return keyflag_escape;
    default: return 0;
    }
}

// Whole notches, truncated toward zero; out-of-range or NaN deltas count as no movement.
int32_t notches(float delta) {
    // The negated comparison also catches NaN, and the bound keeps the cast below within int32_t.
    if (!(std::fabs(delta) < 1e9f)) return 0;
    return int32_t(std::trunc(delta));
}

}  // namespace

void ui_input_char(UiContext* c, char ch) {
    if (c->text_input_free >= 1) append_text(*c, &ch, 1);
}

void ui_input_edit_key(UiContext* c, EditKey key) {
    // Set before the room check, so Enter and Escape still close an open editor when the queue is
    // full.
    c->key_flags = uint8_t(c->key_flags | edit_key_flag(key));
    if (c->text_input_free >= 2) {
        const char seq[2] = {edit_key_lead, char(key)};
        append_text(*c, seq, 2);
    }
}

void ui_input_pointer(UiContext* c, int32_t x, int32_t y) {
    c->pointer_x = x;
    c->pointer_y = y;
    c->pointer_moved = true;
    c->pointer_gone = false;
}

void ui_input_pointer_outside(UiContext* c, int32_t x, int32_t y) {
    const bool gone = x == -1 && y == -1;
    if (gone && c->held_button != 0) {
        c->pointer_gone = true;
    } else {
        c->pointer_x = x;
        c->pointer_y = y;
        c->pointer_gone = false;
    }
    c->outside_point = UiPoint{x, y};
    c->pointer_moved = true;
}

void ui_input_button(UiContext* c, int32_t button) {
    if (button == 0 && c->pointer_gone) {
        // Let go outside the window: the release is outside every area, and the pointer is
        // no longer over the place where it was last seen.
        c->pointer_gone = false;
        c->pointer_x = c->pointer_y = -1;
    }
    ui_context_mouse_button(c, c->pointer_x, c->pointer_y, button);
}

void ui_input_wheel(UiContext* c, float dx, float dy) {
    c->wheel_x = notches(dx);
    c->wheel_y = notches(dy);
    c->wheel_moved = true;
}

void ui_input_drop(UiContext* c, const char* paths, int32_t x, int32_t y) {
    // The old copy goes first, so `paths` must not point into it.
    std::free(c->dropped_paths);
    // The list's length: zero-terminated paths up to the empty string that ends it.
    size_t n = 0;
    // "a\0bc\0\0" gives n = 2, then 5; the final zero is stored but not counted, and
    // next_dropped_path stops at 5.
    if (paths)
        while (paths[n]) n += std::strlen(paths + n) + 1;
    c->dropped_paths = static_cast<char*>(alloc_or_die(n + 1));
    if (n) std::memcpy(c->dropped_paths, paths, n);
    c->dropped_paths[n] = '\0';
    c->dropped_size = n;
    c->dropped_next = 0;
    c->drop_point = UiPoint{x, y};
}

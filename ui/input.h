// Recording input for the next frame: what the application's window event handlers hand
// the toolkit, in its own terms. Nothing is acted on here; widgets react to the recorded
// input when the next frame is drawn. All of it writes only the given context.
#pragma once

#include <cstdint>

#include "ui/context.h"

// A typed character: appended to text_input when a byte is free, with keyflag_text (and
// keyflag_zero for '0').
void ui_input_char(UiContext* c, char ch);

// An editing key: its key_flags bit (arrows, Enter, Escape) is always set; the two bytes
// edit_key_lead, key are appended when both fit, else neither.
void ui_input_edit_key(UiContext* c, EditKey key);

// The pointer moved to (x, y), framebuffer coordinates.
void ui_input_pointer(UiContext* c, int32_t x, int32_t y);

// The pointer reported outside the window, or (-1, -1) once it left or after a drop. While a
// button is held a drag goes on from where the pointer was last seen: the pointer stays there
// (or follows the real position where the window reports one), so a drag measured from its
// start does not jump to (-1, -1).
void ui_input_pointer_outside(UiContext* c, int32_t x, int32_t y);

// A press of GUI button 1 (left), 2 (middle) or 3 (right), or a release (0), at the pointer;
// a release after the pointer left the window during the press is outside every area.
void ui_input_button(UiContext* c, int32_t button);

// A wheel movement in notches (up positive): whole notches, truncated toward zero; out of
// range or NaN counts as none. The last movement of a frame counts.
void ui_input_wheel(UiContext* c, float dx, float dy);

// Dropped files: UTF-8 paths, each followed by a zero byte, the list ended by an empty string
// (null: none), dropped at (x, y). Replaces the paths of an earlier drop.
void ui_input_drop(UiContext* c, const char* paths, int32_t x, int32_t y);

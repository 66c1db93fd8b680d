// The application's input handlers, the glue between the window and the toolkit: they fill
// the WindowEvents of the window and record input in a UiContext for the next frame
// (ui/input.h); nothing is acted on inside a handler. Key codes become typed characters by a
// US-layout table and editing keys EditKeys; the window's buttons are renumbered for the GUI.
//
// Each handler assigns (not adds) *redraw_frames: 2 after a button or wheel event, so that
// the frame after the one reacting to it shows the result, 1 after any other event.
// Platform-free: sees only window/window.h.
#pragma once

#include <atomic>
#include <cstdint>

#include "ui/context.h"
#include "window/window.h"

// Fills window_events(window) with the handlers. `ui` (normally &ui_ctx) receives the input,
// `redraw_frames` the frame requests; both must outlive the window. Replaces the window's
// built-in key handler, so Escape no longer closes it. window must not be null.
void input_install_handlers(FbWindow* window, UiContext* ui, std::atomic<int32_t>* redraw_frames);

// Fills `events` with the same handlers without a window (tests, other backends).
void input_fill_events(WindowEvents* events, UiContext* ui, std::atomic<int32_t>* redraw_frames);

// The character a key types on a US layout: the shifted column when modifier bit 0x01 is
// set (Caps Lock, Control and Alt play no part here; the key handler types nothing while
// Control is held); 0 for keys that type nothing (Tab, function
// keys, the extra ISO key...). Keypad digits and operators type the same either way.
char input_key_char(int key_code, int modifiers);

// The EditKey code of an editing key (Backspace, arrows, Delete, Home, End, both Enters,
// Escape, Page Up, Page Down), or 0 for any other key. Editing keys act with or without
// Control.
uint8_t input_edit_key(int key_code);

// The EditKey command of a Control chord: Ctrl+Z undo, Ctrl+Y and Ctrl+Shift+Z redo, Ctrl+C
// copy, Ctrl+V paste; 0 for any other key and without Control. Any key other than an
// editing key types nothing while Control is held (Ctrl+A types no "a").
uint8_t input_chord(int key_code, int modifiers);

// Where a 640 x 616 framebuffer goes in a client area of cw x ch: centred and unscaled where
// the client is larger, squeezed into it where smaller.
PresentationRect input_place_framebuffer(int32_t client_width, int32_t client_height);

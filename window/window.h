// The platform seam: one framebuffer window and the services around it.
//
// Everything above this header (toolkit, application) sees only what is declared here and
// in window/platform.h. Each backend (window_gtk.cpp for Linux, window_headless.cpp for
// tests, window_win32.cpp for Windows) implements all of it; a program links exactly one.
//
//   FbWindow, WindowEvents      the window and the handlers it calls
//   window_open, window_update  create it; present a frame and dispatch pending input
//                               (WindowUpdate)
//   window_frame_unchanged      a promise that the next frame is the last one again
//   window_wait                 the frame loop's pause, ended early by input
//   key_modifiers               keyboard modifier state
//   KeyCode values              layout-independent key numbers
#pragma once

#include <cstdint>

struct FbWindow;

// Modifier bits (key_modifiers and the handlers' `modifiers` argument).
enum KeyModifier : int {
    mod_shift = 0x01, mod_control = 0x02, mod_alt = 0x04, mod_super = 0x08,
    mod_caps_lock = 0x10, mod_num_lock = 0x20,
};

// Key codes: printable keys give the code of their unshifted character on a US layout
// (letters upper case, 32..96, 162 for the extra ISO key); the others these values.
// Keys without a code give 0.
enum KeyCode : int {
    key_unknown = 0, key_space = 32, key_world_1 = 162,
    key_escape = 256, key_enter = 257, key_tab = 258, key_backspace = 259,
    key_insert = 260, key_delete = 261, key_right = 262, key_left = 263, key_down = 264, key_up = 265,
    key_page_up = 266, key_page_down = 267, key_home = 268, key_end = 269,
    key_caps_lock = 280, key_scroll_lock = 281, key_num_lock = 282, key_print_screen = 283, key_pause = 284,
    key_f1 = 290, key_f12 = 301, key_f13 = 302, key_f24 = 313,
    key_kp_0 = 320, key_kp_9 = 329, key_kp_decimal = 330, key_kp_divide = 331, key_kp_multiply = 332,
    key_kp_subtract = 333, key_kp_add = 334, key_kp_enter = 335,
    key_left_shift = 340, key_left_control = 341, key_left_alt = 342, key_left_super = 343,
    key_right_shift = 344, key_right_control = 345, key_right_alt = 346, key_right_super = 347,
    key_menu = 348,
};

// Handlers; any slot may be null. All run on the main thread from inside window_update
// (or inside a modal dialog or message box); none may call window_update.
struct WindowEvents {
    void (*on_active)(FbWindow* window, int active);                       // 1 focus gained, 0 lost
    void (*on_resize)(FbWindow* window, int client_width, int client_height);
    void (*on_key)(FbWindow* window, int key_code, int modifiers, int pressed);
    void (*on_char)(FbWindow* window, uint32_t code);                      // not used for text
    // button: 1 left, 2 right, 3 middle, 5 and 6 the extra buttons
    void (*on_mouse_button)(FbWindow* window, int button, int modifiers, int pressed);
    void (*on_mouse_move)(FbWindow* window, int x, int y);                 // client coordinates
    void (*on_wheel)(FbWindow* window, int modifiers, float dx, float dy); // notches, up positive
    // (-1, -1) when the pointer left the window and after a drop; the pointer's client
    // position while the left button is held outside, or while files are dragged over it.
    void (*on_pointer_outside)(FbWindow* window, int x, int y);
    // The dropped paths, UTF-8, each followed by a zero byte, the list ended by an empty
    // string (so a name may hold any byte but 0, line breaks too), and the drop point in
    // client coordinates.
    void (*on_drop)(FbWindow* window, const char* paths, int x, int y);
    // The close button (WM_CLOSE, the window manager's delete request). With this handler
    // the window stays open and the handler decides: window_close closes it. Without one the
    // window closes.
    void (*on_close)(FbWindow* window);
};

struct PresentationRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

// Opens the one window for a framebuffer of width x height pixels (640 x 616), shown and
// accepting dropped files, with a built-in on_key handler that requests closing on Escape
// (the application replaces it). Returns null when no window can be created.
FbWindow* window_open(int fb_width, int fb_height);

// The window's handler table, for the application to fill.
WindowEvents* window_events(FbWindow* window);

// Where the framebuffer is drawn in the client area (initially the whole framebuffer), and
// the client size; the application's on_resize handler places the framebuffer with these.
PresentationRect* window_presentation_rect(FbWindow* window);
void window_client_size(FbWindow* window, int* width, int* height);

// What window_update reports.
enum WindowUpdate : int {
    window_presented = 0,   // shown, events dispatched
    window_closed = -1,     // closed: destroyed on that call, and reported on every later one
    window_missing = -2,    // a null window
    window_no_pixels = -3,  // null pixels
};

// Presents `pixels` (fb_width x fb_height words 0xAARRGGBB, rows top to bottom, not copied
// and not owned) and dispatches pending events until none is left or closing was requested.
WindowUpdate window_update(FbWindow* window, const uint32_t* pixels);

// Promises that the next window_update presents the same buffer as the last one with the
// same pixels in it (nothing was drawn since), so that a backend which compares or copies
// frames may skip that work: an idle program then costs no memory traffic per frame. Only
// the next call is covered. The GTK backend skips its compare, the Win32 backend its paint
// (an expose still repaints in both); the headless backend checks the promise and ends the
// program when it is broken. Null is ignored.
void window_frame_unchanged(FbWindow* window);

// Waits until input for the window or another event the backend must handle arrives, or
// until `ms` milliseconds have passed, whichever comes first; 0 returns at once. Nothing is
// handled here: the next window_update dispatches what arrived. GTK blocks in its main
// context with the remaining time as the timeout, Win32 in MsgWaitForMultipleObjectsEx; the
// headless backend advances its clock, to headless().input_at_ms when that comes first.
// A null window only waits.
void window_wait(FbWindow* window, uint32_t ms);

// Closes the window as its close button does without an on_close handler: the next
// window_update destroys it and reports window_closed. Null is ignored.
void window_close(FbWindow* window);

// Current modifier bits (KeyModifier).
int key_modifiers();

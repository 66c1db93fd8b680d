// The scripted headless backend: window/window.h and window/platform.h without a display.
//
// A test links gp_window_headless instead of gp_window_gtk and runs the real program
// (start-up, frame loop, job wait) unchanged. Everything the backend does is kept in one
// record, `headless()`, which the test fills before the run and reads after it:
//
//   script               called inside every window_update, after the frame was taken:
//                        it injects input with the headless_* event functions below, looks
//                        at the presented pixels, and asks for closing
//   clock                clock_ms reads `now_ms`; sleep_ms and window_wait advance it (no
//                        real sleeping); `input_at_ms` ends a window_wait early
//   file dialogs         answers queued in order (a path text, several files, cancel, out of
//                        memory); every call recorded with its filter and mode
//   message boxes        choices queued in order (an empty queue answers the box's default);
//                        every box recorded with icon, buttons, default, caption and text
//   clipboard            the last text set, and how many times it was set
//
// headless_reset() puts everything back to its start (call it at the start of each test).
// A typical test:
//
//   headless_reset();
//   headless_answer_file("/tmp/x/out.png");
//   headless().script = [](FbWindow*, const uint32_t*) {
//       if (headless().frames == 3) headless_click(20, 30);
//       if (headless().frames == 10) headless_request_close();
//   };
//   EXPECT_EQ(app_main(argc, argv), 0);
//   EXPECT_EQ(headless().dialog_calls.size(), 1u);
//   EXPECT_EQ(headless_pixel(20, 30), 0xFF000000u);
//
// All of it runs on the main thread, except that message boxes may also be shown from a
// worker thread (the search job): the backend guards the box queue and record with its own
// lock while a box is answered; read them once the worker has been joined.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "window/platform.h"
#include "window/window.h"

// One recorded file_dialog call. `has_filter` is false for a null filter.
struct HeadlessDialogCall {
    int mode = 0;
    bool has_filter = false;
    std::string filter;
};

// A queued file_dialog answer: `result` is file_dialog's return value; `text` is the result
// text with its inner zeros, without the final empty string (file_dialog adds it).
struct HeadlessDialogAnswer {
    DialogResult result = dialog_cancelled;
    std::string text;
};

// One recorded message box, with the choice it was answered with.
struct HeadlessBoxCall {
    int icon = 0, buttons = 0, default_choice = 0;
    std::string caption, text;
    int answer = 0;
};

// Called inside every window_update that presents a frame. `pixels` is the frame just
// presented (fb_width x fb_height words 0xAARRGGBB; also copied to `headless().frame`).
using HeadlessScript = std::function<void(FbWindow* window, const uint32_t* pixels)>;

struct HeadlessState {
    // Display and window.
    bool display_available = true;      // what platform_init returns
    bool window_open_fails = false;     // window_open returns null when set
    FbWindow* window = nullptr;         // the open window, null before window_open and after
                                        // the update that destroyed it
    int windows_opened = 0;             // window_open calls that succeeded
    int fb_width = 0, fb_height = 0;    // of the last window opened

    // Frames.
    HeadlessScript script;              // may be empty
    int64_t frames = 0;                 // window_update calls that presented pixels
    int64_t unchanged_frames = 0;       // of those, frames presented under the promise of
                                        // window_frame_unchanged (a broken promise aborts)
    std::vector<uint32_t> frame;        // copy of the last presented pixels (survives the run)
    int64_t frame_limit = 200000;       // after this many frames the window is closed, so a
                                        // script that never closes cannot hang a test
    bool frame_limit_hit = false;       // set when frame_limit closed the window
    bool closed = false;                // the window was destroyed by window_update

    // Input state.
    int modifiers = 0;                  // what key_modifiers returns; passed to the handlers

    // Clock.
    int64_t now_ms = 0;                 // clock_ms returns it (truncated to 32 bits)
    int64_t slept_ms = 0;               // total time of sleep_ms and window_wait
    int64_t sleeps = 0;                 // number of sleep_ms and window_wait calls
    int64_t input_at_ms = -1;           // scripted input arrives at this time (-1: none): a
                                        // window_wait that reaches it ends there, and it is
                                        // set back to -1; one already due ends the next wait
                                        // at once
    int64_t woken_waits = 0;            // window_wait calls that input_at_ms ended early

    // File dialogs. An empty queue answers dialog_cancelled.
    std::deque<HeadlessDialogAnswer> dialog_answers;
    std::vector<HeadlessDialogCall> dialog_calls;

    // Message boxes. An empty queue answers the box's default choice.
    std::deque<int> box_answers;
    std::vector<HeadlessBoxCall> box_calls;

    // Clipboard.
    std::string clipboard;              // the last text set (bytes as given)
    int clipboard_sets = 0;             // successful clipboard_set_text calls
    bool clipboard_fails = false;       // clipboard_set_text returns 1 when set
};

// The backend's one state record.
HeadlessState& headless();

// Clears the whole state to its start values (a window still open is forgotten and freed)
// and installs the headless message boxes as the message_box backend (platform_init does
// that too).
void headless_reset();

// Answers for the next file dialogs, taken in the order queued.
void headless_answer_file(const std::string& path);            // one full path
void headless_answer_files(const std::string& folder, const std::vector<std::string>& names);
void headless_cancel_file_dialog();                             // dialog_cancelled
void headless_fail_file_dialog();                               // dialog_out_of_memory

// Answer (a MsgChoice) for the next message box.
void headless_answer_box(int choice);

// Event injection into the open window's handlers (nothing happens when no window is open
// or the handler slot is null). Modifiers come from headless().modifiers.
void headless_key(int key_code, int pressed);
void headless_press_key(int key_code);                          // pressed, then released
void headless_char(uint32_t code);
void headless_active(int active);
void headless_mouse_move(int x, int y);
void headless_mouse_button(int button, int pressed);
void headless_click(int x, int y, int button = 1);              // move, press, release
void headless_wheel(float dy, float dx = 0.0f);
void headless_pointer_outside(int x, int y);
// on_drop with the paths (each followed by a zero byte, then an empty string), then
// on_pointer_outside (-1, -1).
void headless_drop(const std::vector<std::string>& paths, int x, int y);

// The close button: calls the window's on_close handler when it has one, else sets the close
// flag, so the next window_update destroys the window and returns -1. (The frame limit closes
// the window without asking.)
void headless_request_close();
// Closes the window without asking anyone, as the frame limit does: for a test or benchmark
// that is done with the program, whatever it holds.
void headless_close_window();

// Advances the clock without sleeping.
void headless_advance_clock(int64_t ms);

// Pixel (x, y) of the last presented frame, 0xAARRGGBB; 0 outside it or before any frame.
uint32_t headless_pixel(int x, int y);

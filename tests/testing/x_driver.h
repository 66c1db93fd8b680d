// Driving windows of an X server from outside, for the tests that run under Xvfb
// (tests/window/run_xvfb_test.sh): xdotool, pictures of X windows, GTK file dialogs and
// message boxes answered by keys and clicks, and real XDND drops from gp_xtest_helper's drag
// source. Every wait polls for what it needs, with a deadline; none relies on a sleep alone.
// The functions only run commands, so a thread may answer a dialog that another one opened.
//
// gp_xtest_helper is the program named by GP_XTEST_HELPER.
#pragma once

#ifndef _WIN32
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/testing/test_support.h"
#include "tests/testing/weston_screen.h"

// An opaque picture as 0xRRGGBB words, rows top to bottom.
using Frame = Screen;

// A rectangle of window pixels; one with w == 0 stands for the whole picture.
struct Area {
    int32_t x = 0, y = 0, w = 0, h = 0;
};

// "" when `a` and `b` agree inside `area`, else where and how they first differ and how many
// pixels do.
std::string frame_difference(const Frame& a, const Frame& b, Area area);

// The program named by environment variable `name`, or "" when it is not set.
std::string tool_path(const char* name);

// gp_xtest_helper, quoted for the shell.
std::string xtest_helper();

// Calls `done` every 100 ms until it returns true or `timeout_ms` passed; returns its last
// answer.
bool poll(int timeout_ms, const std::function<bool()>& done);

// "timeout 30 xdotool ARGUMENTS", the command xdotool() runs.
std::string xdotool_command(const std::string& arguments);
// Runs xdotool with `arguments`; a failure is added when it fails.
void xdotool(const std::string& arguments);

// xdotool arguments that move the pointer to (x, y) of X window `window` and wait until it
// is there.
std::string move_to(const std::string& window, int32_t x, int32_t y);

// The X id of the newest shown window titled exactly `title`, within `seconds`; "" when none.
std::string find_window(const std::string& title, int seconds);

// True while a shown window titled exactly `title` exists.
bool dialog_shown(const std::string& title);

// Waits until X window `id` differs from `before`, when that is given, and then until it
// shows the same picture twice in a row; each within 10 s (what comes next checks what it
// needs). False when it never changed.
bool dialog_settles(const std::string& id, const Frame& before = Frame());

// The dialog titled `title` found, drawn and given the keyboard focus (within 30 s each); its
// X id, or "" (with a failure added) when it never appeared or never took the focus.
std::string focus_dialog(const std::string& title);

// Answers the GTK file dialog titled `title`: gives it the keyboard, presses `keys_before`
// (e.g. "ctrl+l" or "ctrl+a") and waits until that shows, types `text` and presses Return,
// again while the dialog stays open; then waits until it is gone. With `keep_open` it does not
// wait for that: the dialog may ask something first (that a file is replaced). False (with a
// failure added) when it never appeared or did not close.
bool answer_file_dialog(const std::string& title, const std::string& keys_before, const std::string& text, bool keep_open = false);

// Answers the multi-select open dialog titled `title` with every file it lists in `folder`:
// the folder typed into its location bar, Return to go there, Ctrl+A in the file list until
// more than one file shows selected (the folder holds two or more), Return to open them.
// False (with a failure added) when it did not close.
bool answer_with_whole_folder(const std::string& title, const std::string& folder);

// Presses `key` (xdotool's name: "Return", "Escape") in the window titled `title` once it is
// drawn and focused, again while it stays open (a key before it takes keys is lost); true
// once it is gone, else false with a failure added.
bool answer_with_key(const std::string& title, const std::string& key);

// Clicks the button of message box `title` that stands in `column` of `columns` equal
// columns of its bottom row (GTK lays out OK | Cancel that way), then waits until it is gone.
bool click_box_button(const std::string& title, int column, int columns);

// The CLIPBOARD text once it equals `expected`, else its last value within `timeout_ms`.
std::string wait_for_clipboard(const std::string& expected, int timeout_ms);

// gp_xtest_helper's drag source (a 120x120 window at (0, 0) of the X server), shown and ready
// to be dragged from, offering `paths`. One at a time.
struct DragSource {
    std::unique_ptr<OutputLines> lines;   // what it says: "ready", "pressed", "dragging", "answered"
    // Called while the source is waited for, e.g. to keep a window of the test presenting.
    std::function<void()> meanwhile;
    // Waits up to 30 s for `line` from the source; false (with a failure added) when it did not come.
    bool wait_for(const std::string& line);
};
// Starts the source; false (with a failure added) when it did not come up.
bool start_drag_source(DragSource* source, const std::vector<std::string>& paths);
// Presses the left button on the source and moves the pointer past the drag threshold;
// true once the source has begun its drag.
bool begin_drag(DragSource* source);
// Drags from the source over (x - 2, y - 2) and then (x, y) of X window `window`, each
// waited for until the window has answered it, and drops there; true once the source saw
// the drag end.
bool finish_drop(DragSource* source, const std::string& window, int32_t x, int32_t y);
#endif

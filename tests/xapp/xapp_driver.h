// Driving the real grainpeek program in its GTK window under Xvfb (run_xvfb_test.sh):
// starting and ending it, screenshots, clicks and keys with xdotool, file dialogs and
// message boxes answered by typing or clicking, real XDND drops and the clipboard through
// gp_xtest_helper.
//
// The programs come from the environment (CMake sets them): GP_GRAINPEEK, GP_XTEST_HELPER,
// GP_HEADLESS_FRAME, GP_CLI. Every wait polls with a deadline; nothing relies on a sleep
// alone.
#pragma once

#include "tests/testing/test_support.h"

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// A rectangle of window pixels.
struct Area {
    int32_t x = 0, y = 0, w = 0, h = 0;
};

// run_command and shell_quote come from tests/testing/test_support.h.

// The program named by environment variable `name`, or "" when it is not set.
std::string tool_path(const char* name);

// What the tests need beyond the X server ("" when everything is there, else what is missing).
std::string missing_tools();

// Calls `done` every 100 ms until it returns true or `timeout_ms` passed; returns its last
// answer.
bool poll(int timeout_ms, const std::function<bool()>& done);

// An opaque image as 0xRRGGBB words, rows top to bottom.
struct Frame {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> rgb;
    explicit operator bool() const { return !rgb.empty(); }
    uint32_t at(int32_t x, int32_t y) const { return rgb[size_t(y) * size_t(width) + size_t(x)]; }
};

// The PNG at `path` (alpha dropped); empty when it cannot be read.
Frame frame_from_png(const std::string& path);

// The framebuffer the headless backend shows for "grainpeek FILE" once idle ("" for no file).
Frame headless_frame(const std::string& file);

// "" when `a` and `b` agree inside `area`, else where and how they first differ and how many
// pixels do.
std::string frame_difference(const Frame& a, const Frame& b, Area area);

// Writes `frame` as NAME.png into the folder named by GRAINPEEK_SCREENSHOTS, when it is set.
void keep_frame(const Frame& frame, const std::string& name);

// True when the tests run on weston (tests/window/run_wayland_test.sh): the program is then
// started without DISPLAY, and its window is found on weston's output, an X window.
bool on_wayland();

// One run of the grainpeek program with its window.
struct App {
    pid_t pid = -1;
    std::string window;      // X id of its window, decimal (on weston: of weston's output)
    int32_t left = 0, top = 0;   // where the framebuffer stands in `window` (0, 0 on X)
    std::string err_path;    // its standard error goes here
    std::string release_path;  // the held program's job runs once this file exists
    int exit_status = -2;    // once it ended: exit status, or -1 after a signal

    App() = default;
    App(const App&) = delete;
    App& operator=(const App&) = delete;
    ~App();  // a program still running is killed

    // Starts grainpeek with `args` (standard error to err_path, under `folder`) and waits for
    // its window; false (with a failure added) when it does not appear within 30 s.
    // `program` names the variable that holds the program's path: GP_HELD_GRAINPEEK starts
    // it with its searches held until release_job.
    bool start(const std::vector<std::string>& args, const std::string& folder, const char* program = "GP_GRAINPEEK");
    // Lets the held program's next (or waiting) search run.
    void release_job() const;
    bool running();
    // Waits up to `timeout_ms` for the end; true when it ended.
    bool wait_exit(int timeout_ms);
    std::string stderr_text() const;

    // The window's pixels on screen (640x616), or an empty frame when import failed.
    Frame screenshot() const;
    // Polls screenshots until `area` matches `expected` (true) or `timeout_ms` passed; the
    // last difference goes to *why.
    bool wait_for_frame(const Frame& expected, Area area, int timeout_ms, std::string* why) const;

    // The close button of the window (on X as a window manager sends it, on weston GTK's
    // own in the title bar).
    void close() const;

    // Mouse and keys, window coordinates.
    void click(int32_t x, int32_t y) const;
    // Notches one at a time (negative: up), each waited for until the window changes, or
    // (`each_notch_shows` false) until it is still.
    void wheel(int32_t x, int32_t y, int notches_down, bool each_notch_shows = true) const;
    // Holds the right button down at the first point, moves the pointer straight to each
    // further point of the window in turn (outside it too), and lets go at the last. Each
    // move inside the window is waited for until the window changes (`each_move_shows`
    // false, and outside it: until it is still).
    void right_drag(const std::vector<std::pair<int32_t, int32_t>>& points, bool each_move_shows = true) const;
    void focus() const;
    void keys(const std::string& xdotool_keys) const;
    void type(const std::string& text) const;
    // Moves the pointer off the window, so that nothing is drawn hovered.
    static void pointer_away();
    void settle(const Frame& before, bool shows) const;

    // Drags `paths` from gp_xtest_helper's drag source and drops them at (x, y) of the window.
    bool drop(const std::vector<std::string>& paths, int32_t x, int32_t y) const;
};

// gp_xtest_helper's drag source, shown and ready to be dragged from, offering `paths`; the
// drop itself (finish_drop) then takes about a second. One at a time (its window stands at
// (0, 0)).
struct DragSource {
    FILE* pipe = nullptr;
    DragSource() = default;
    DragSource(const DragSource&) = delete;
    DragSource& operator=(const DragSource&) = delete;
    ~DragSource();
};
// False (with a failure added) when the source did not come up.
bool start_drag_source(DragSource* source, const std::vector<std::string>& paths);
// Drags from the source to (x, y) of `window` and drops; true once the source saw the drag end.
bool finish_drop(DragSource* source, const std::string& window, int32_t x, int32_t y);

// True while a shown window titled exactly `title` exists.
bool dialog_shown(const std::string& title);

// Answers the GTK file dialog titled `title`: gives it the keyboard, presses `keys_before`
// (e.g. "ctrl+l" or "ctrl+a"), types `text` and presses Return, again while the dialog stays
// open; then waits until it is gone. False (with a failure added) when it never appeared or
// did not close.
bool answer_file_dialog(const std::string& title, const std::string& keys_before, const std::string& text);

// Answers the multi-select open dialog titled `title` with every file it lists in `folder`:
// the folder typed into its location bar, Return to go there, Ctrl+A in the file list until
// more than one file shows selected (the folder holds two or more), Return to open them.
// False (with a failure added) when it did not close.
bool answer_with_whole_folder(const std::string& title, const std::string& folder);

// Clicks the button of message box `title` that stands in `column` of `columns` equal
// columns of its bottom row (GTK lays out OK | Cancel that way), then waits until it is gone.
bool click_box_button(const std::string& title, int column, int columns);

// The CLIPBOARD text once it equals `expected`, else its last value within `timeout_ms`.
std::string wait_for_clipboard(const std::string& expected, int timeout_ms);

// Driving the real grainpeek program in its GTK window under Xvfb (run_xvfb_test.sh):
// starting and ending it, screenshots, clicks, keys and drops. Its dialogs, boxes and the
// clipboard are reached through tests/testing/x_driver.h.
//
// The programs come from the environment (CMake sets them): GP_GRAINPEEK, GP_XTEST_HELPER,
// GP_HEADLESS_FRAME, GP_CLI. Every wait polls with a deadline; nothing relies on a sleep
// alone.
#pragma once

#include "tests/testing/test_support.h"
#include "tests/testing/x_driver.h"

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// What the tests need beyond the X server ("" when everything is there, else what is missing).
std::string missing_tools();

// The PNG at `path` (alpha dropped); empty when it cannot be read.
Frame frame_from_png(const std::string& path);

// The framebuffer the headless backend shows for "grainpeek FILE" once idle ("" for no file).
Frame headless_frame(const std::string& file);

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
    // Moves the pointer to (x, y), over a widget, and waits until the window shows it hovered.
    void hover(int32_t x, int32_t y) const;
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

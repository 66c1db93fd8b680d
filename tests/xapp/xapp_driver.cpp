/*
 * Runs grainpeek as a child process and drives it from outside, with xdotool for input and
 * screenshots for results. start forks the program and fills in window, left and top, which the
 * input and screenshot methods then read, so it has to succeed first. Input calls return no result
 * from the program: settle or wait_for_frame compares successive screenshots to learn when
 * something was drawn. The child is collected through running, which stores its exit status once.
 */
#include "tests/xapp/xapp_driver.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "sys/png.h"
#include "tests/testing/test_support.h"


bool on_wayland() {
    const char* output = std::getenv("GP_WESTON_WINDOW");
    return output && *output && std::getenv("WAYLAND_DISPLAY");
}

// Each entry carries its own leading space, so the result can follow a label directly: without
// import and GP_CLI it is " import $GP_CLI".
std::string missing_tools() {
    std::string missing;
    for (const char* tool : {"xdotool", "import", "xwininfo"})
        if (run_command(std::string("command -v ") + tool + " >/dev/null 2>&1").status != 0) missing += std::string(" ") + tool;
    for (const char* name : {"GP_GRAINPEEK", "GP_HELD_GRAINPEEK", "GP_XTEST_HELPER", "GP_HEADLESS_FRAME", "GP_CLI"})
        if (tool_path(name).empty()) missing += std::string(" $") + name;
    return missing;
}

Frame frame_from_png(const std::string& path) {
    Frame frame;
    RgbaImage image = png_load(path.c_str());
    if (!image) return frame;
    frame.width = image.width;
    frame.height = image.height;
    const uint8_t* p = image.data();
    // Each pixel becomes 0xRRGGBB: the bytes 255, 0, 255 and any alpha give 0xFF00FF. The pointer
    // steps over four bytes though three are used.
    for (size_t i = 0; i < size_t(image.width) * size_t(image.height); i++, p += 4)
        frame.rgb.push_back(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
    return frame;
}

Frame headless_frame(const std::string& file) {
    TempDir dir;
    std::string out = dir.file("frame.png");
    std::string command = shell_quote(tool_path("GP_HEADLESS_FRAME")) + " " + shell_quote(out);
    if (!file.empty()) {
        command += ' ';
        command += shell_quote(file);
    }
    CommandResult r = run_command(command + " 2>&1");
    EXPECT_EQ(r.status, 0) << "gp_headless_frame " << file << ": " << r.out;
    return frame_from_png(out);
}

void keep_frame(const Frame& frame, const std::string& name) { save_screenshot_png(name + ".png", frame.rgb, frame.width, frame.height); }

// ---- the program

App::~App() {
    // running() also collects a child that has ended, so the signal goes only to a pid that is
    // still ours. The waitpid after it keeps a killed child from staying a zombie.
    if (running()) {
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
    }
}

bool App::start(const std::vector<std::string>& args, const std::string& folder, const char* program_variable) {
    err_path = folder + "/grainpeek.stderr";
    release_path = folder + "/release-job";
    // A file left from an earlier run in this folder would let the first held search go at once.
    std::remove(release_path.c_str());
    std::string program = tool_path(program_variable);
    std::vector<std::string> storage = {program};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of storage, so storage must be complete before this loop:
    // growing it later could move them. execv needs the closing null.
    for (std::string& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid = fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        return false;
    }
    if (pid == 0) {
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int out = open("/dev/null", O_WRONLY);
        if (err >= 0) dup2(err, 2);
        if (out >= 0) dup2(out, 1);
        if (on_wayland()) unsetenv("DISPLAY");
        setenv("GP_RELEASE_JOB", release_path.c_str(), 1);
        execv(program.c_str(), argv.data());
        // Reached only when execv failed. _exit skips the exit handlers and stdio buffers copied
        // from the test process; the parent notices through the missing window and running(),
        // which then gives 127.
        _exit(127);
    }
    if (on_wayland()) {
        // Found by its top rows, which every start shows alike (none of them hovered).
        static const Frame start = headless_frame("");
        pointer_away();
        window = std::getenv("GP_WESTON_WINDOW");
        // An empty start frame ends this at once instead of after 30 s. The match covers the top
        // 20 rows and sets left and top, the offset that later clicks and screenshots add.
        bool found = start && poll(30000, [&] { return find_picture(read_screen(window), start.rgb.data(), start.width, 20, &left, &top); });
        if (!found) {
            ADD_FAILURE() << "the grainpeek window did not appear on weston within 30 s; its standard error: " << stderr_text();
            return false;
        }
        return true;
    }
    window = find_window("grainpeek", 30);
    if (window.empty()) {
        ADD_FAILURE() << "the grainpeek window did not appear within 30 s; its standard error: " << stderr_text();
        return false;
    }
    return true;
}

// The held program deletes the file as it starts a search, so one call frees one search. Called
// early, the file waits for the next search; two calls before that still free just one.
void App::release_job() const {
    std::ofstream(release_path) << "go\n";
}

bool App::running() {
    if (pid <= 0 || exit_status != -2) return false;
    int status = 0;
    pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == 0) return true;
    // A child can be collected once, so the result is kept and -2 means not collected yet. Exit
    // code 0 gives 0; a signal or a failed waitpid gives -1.
    exit_status = ended == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return false;
}

bool App::wait_exit(int timeout_ms) {
    return poll(timeout_ms, [this] { return !running(); });
}

std::string App::stderr_text() const {
    std::ifstream in(err_path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Frame App::screenshot() const {
    if (on_wayland()) {
        Screen screen = read_screen(window);
        Frame frame;
        // A framebuffer reaching past the output's right or bottom edge counts as no screenshot:
        // with left 400 the screen must be at least 1040 wide.
        if (!screen || left + 640 > screen.width || top + 616 > screen.height) return frame;
        frame.width = 640;
        frame.height = 616;
        for (int32_t y = 0; y < 616; y++)
            for (int32_t x = 0; x < 640; x++) frame.rgb.push_back(screen.at(left + x, top + y));
        return frame;
    }
    return read_screen(window);
}

bool App::wait_for_frame(const Frame& expected, Area area, int timeout_ms, std::string* why) const {
    return poll(timeout_ms, [&] {
        // *why is rewritten on each try and is empty exactly when the frames match; a failed
        // screenshot counts as a difference.
        Frame shot = screenshot();
        *why = shot ? frame_difference(shot, expected, area) : "no screenshot of window " + window;
        return why->empty();
    });
}

// On weston: entering its output at the point (see enter_at).
static std::string move_to(const App& app, int32_t x, int32_t y) {
    // Returns xdotool arguments and moves nothing itself, so a caller can append a click to the
    // same command.
    return on_wayland() ? enter_at(app.left + x, app.top + y) : move_to(app.window, x, y);
}

void App::click(int32_t x, int32_t y) const { xdotool(move_to(*this, x, y) + " click 1"); }

void App::hover(int32_t x, int32_t y) const {
    // Taken before the move, since settle needs the picture without the hover to see a change.
    Frame before = screenshot();
    xdotool(move_to(*this, x, y));
    settle(before, true);
}

// After an input: when it `shows`, until the window differs from `before`; else until it
// shows the same picture twice in a row. Both within 10 s (the caller checks what it
// needs). The program takes the last wheel movement and pointer position of a frame, so
// the next input waits for this one to be drawn.
void App::settle(const Frame& before, bool shows) const {
    // If no change comes in 10 s, this falls through to the wait for a still picture.
    if (shows && before && poll(10000, [&] {
            Frame shot = screenshot();
            return shot && !frame_difference(shot, before, Area{}).empty();
        }))
        return;
    // With a filled `before`, a single equal screenshot ends the wait; with an empty one, two new
    // screenshots must agree. A failed screenshot empties `last`, so the comparison starts over.
    Frame last = before;
    poll(10000, [&] {
        Frame shot = screenshot();
        bool same = shot && last && frame_difference(shot, last, Area{}).empty();
        last = shot;
        return same;
    });
}

void App::wheel(int32_t x, int32_t y, int notches_down, bool each_notch_shows) const {
    xdotool(move_to(*this, x, y));
    settle(Frame(), false);  // hovered
    // A count of -2 sends two separate "click 4"; 0 only places the pointer.
    for (int i = 0; i < std::abs(notches_down); i++) {
        Frame before = screenshot();
        xdotool(notches_down > 0 ? "click 5" : "click 4");
        settle(before, each_notch_shows);
    }
}

void App::right_drag(const std::vector<std::pair<int32_t, int32_t>>& points, bool each_move_shows) const {
    if (points.empty()) return;
    xdotool(move_to(window, points[0].first, points[0].second) + " mousedown 3");
    settle(Frame(), false);
    for (size_t i = 1; i < points.size(); i++) {
        Frame before = screenshot();
        auto [x, y] = points[i];
        xdotool("mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y));
        // At (260, 700) y is past 615, so that move waits for stillness even when each_move_shows
        // is set.
        bool inside = x >= 0 && y >= 0 && x < 640 && y < 616;
        settle(before, each_move_shows && inside);
    }
    xdotool("mouseup 3");
    settle(Frame(), false);
}

// On weston its output has the X keyboard, and the keyboard follows a click on the title bar:
// the window has it once GTK draws the title bar in the active colours.
void App::focus() const {
    xdotool("windowfocus --sync " + window);
    if (!on_wayland()) return;
    xdotool(enter_at(left + 200, top - 12) + " click 1");
    int x = 0, y = 0;
    // Only whether the button is found matters here; its position is dropped, and a timeout goes
    // unreported.
    poll(10000, [&] { return find_close_button(read_screen(window), left, top, 640, &x, &y); });
}

void App::close() const {
    if (!on_wayland()) {
        CommandResult r = run_command(xtest_helper() + " close " + window);
        EXPECT_EQ(r.status, 0) << "gp_xtest_helper close " << window;
        return;
    }
    focus();
    int x = 0, y = 0;
    bool found = find_close_button(read_screen(window), left, top, 640, &x, &y);
    EXPECT_TRUE(found) << "no close button above the framebuffer at (" << left << ", " << top << ")";
    if (found) xdotool(enter_at(x, y) + " click 1");
}

// Left unquoted so that "Escape alt+F4" reaches xdotool as two keys; type quotes its text to keep
// it one argument.
void App::keys(const std::string& xdotool_keys) const { xdotool("key --delay 60 " + xdotool_keys); }

void App::type(const std::string& text) const { xdotool("type --delay 60 " + shell_quote(text)); }

// The first move makes the second a real movement even if the pointer already rests at (5, 1000),
// giving --sync a change to wait for.
void App::pointer_away() { xdotool(on_wayland() ? enter_at(2, 2) : "mousemove 6 1001 mousemove --sync 5 1000"); }

bool App::drop(const std::vector<std::string>& paths, int32_t x, int32_t y) const {
    DragSource source;
    // The source must live through both steps, and nothing is dropped when the drag could not
    // start.
    return start_drag_source(&source, paths) && finish_drop(&source, window, x, y);
}


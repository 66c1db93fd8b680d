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
#include "tests/testing/weston_screen.h"

namespace {

void sleep_for_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string xdotool_command(const std::string& arguments) { return "timeout 30 xdotool " + arguments; }

void xdotool(const std::string& arguments) {
    CommandResult r = run_command(xdotool_command(arguments) + " 2>&1");
    EXPECT_EQ(r.status, 0) << "xdotool " << arguments << ": " << r.out;
}

std::string helper() { return shell_quote(tool_path("GP_XTEST_HELPER")); }

// The X id of the newest shown window titled `title`, within `seconds`; "" when none.
std::string find_window(const std::string& title, int seconds) {
    CommandResult r = run_command(helper() + " window " + shell_quote(title) + " " + std::to_string(seconds));
    if (r.status != 0) return "";
    return r.out.substr(0, r.out.find('\n'));
}

// Window geometry from xwininfo: width and height.
bool window_size(const std::string& id, int* width, int* height) {
    CommandResult r = run_command("xwininfo -id " + id + " 2>/dev/null");
    if (r.status != 0) return false;
    std::istringstream lines(r.out);
    std::string line;
    *width = *height = 0;
    while (std::getline(lines, line)) {
        if (line.find("  Width: ") == 0) *width = std::atoi(line.c_str() + 9);
        if (line.find("  Height: ") == 0) *height = std::atoi(line.c_str() + 10);
    }
    return *width > 0 && *height > 0;
}

// A picture of X window `id`, which is `width` x `height`; empty when import fails.
Frame window_picture(const std::string& id, int width, int height) {
    TempDir dir;
    std::string file = dir.file("shot.rgb");
    Frame frame;
    CommandResult r = run_command("timeout 30 import -window " + id + " -depth 8 rgb:" + shell_quote(file) + " 2>&1");
    if (r.status != 0) return frame;
    std::vector<uint8_t> bytes = read_bytes(file);
    if (bytes.size() != size_t(width) * size_t(height) * 3u) return frame;
    frame.width = width;
    frame.height = height;
    for (size_t i = 0; i + 2 < bytes.size(); i += 3) frame.rgb.push_back(uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2]);
    return frame;
}

}  // namespace

bool on_wayland() {
    const char* output = std::getenv("GP_WESTON_WINDOW");
    return output && *output && std::getenv("WAYLAND_DISPLAY");
}

std::string tool_path(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string missing_tools() {
    std::string missing;
    for (const char* tool : {"xdotool", "import", "xwininfo"})
        if (run_command(std::string("command -v ") + tool + " >/dev/null 2>&1").status != 0) missing += std::string(" ") + tool;
    for (const char* name : {"GP_GRAINPEEK", "GP_HELD_GRAINPEEK", "GP_XTEST_HELPER", "GP_HEADLESS_FRAME", "GP_CLI"})
        if (tool_path(name).empty()) missing += std::string(" $") + name;
    return missing;
}

bool poll(int timeout_ms, const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        sleep_for_ms(100);
    }
}

Frame frame_from_png(const std::string& path) {
    Frame frame;
    RgbaImage image = png_load(path.c_str());
    if (!image) return frame;
    frame.width = image.width;
    frame.height = image.height;
    const uint8_t* p = image.data();
    for (size_t i = 0; i < size_t(image.width) * size_t(image.height); i++, p += 4)
        frame.rgb.push_back(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
    return frame;
}

Frame headless_frame(const std::string& file) {
    TempDir dir;
    std::string out = dir.file("frame.png");
    std::string command = shell_quote(tool_path("GP_HEADLESS_FRAME")) + " " + shell_quote(out);
    if (!file.empty()) command += " " + shell_quote(file);
    CommandResult r = run_command(command + " 2>&1");
    EXPECT_EQ(r.status, 0) << "gp_headless_frame " << file << ": " << r.out;
    return frame_from_png(out);
}

std::string frame_difference(const Frame& a, const Frame& b, Area area) {
    if (a.width != b.width || a.height != b.height)
        return "sizes differ: " + std::to_string(a.width) + "x" + std::to_string(a.height) + " and " + std::to_string(b.width) + "x" +
               std::to_string(b.height);
    if (area.w == 0) area = Area{0, 0, a.width, a.height};
    size_t wrong = 0;
    char first[160] = "";
    for (int32_t y = area.y; y < area.y + area.h; y++)
        for (int32_t x = area.x; x < area.x + area.w; x++)
            if (a.at(x, y) != b.at(x, y) && wrong++ == 0)
                std::snprintf(first, sizeof first, "first difference at (%d, %d): %06x and %06x", x, y, a.at(x, y), b.at(x, y));
    if (wrong == 0) return "";
    return std::string(first) + ", " + std::to_string(wrong) + " pixels differ";
}

void keep_frame(const Frame& frame, const std::string& name) { save_screenshot_png(name + ".png", frame.rgb, frame.width, frame.height); }

// ---- the program

App::~App() {
    if (running()) {
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
    }
}

bool App::start(const std::vector<std::string>& args, const std::string& folder, const char* program_variable) {
    err_path = folder + "/grainpeek.stderr";
    release_path = folder + "/release-job";
    std::remove(release_path.c_str());
    std::string program = tool_path(program_variable);
    std::vector<std::string> storage = {program};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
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
        _exit(127);
    }
    if (on_wayland()) {
        // Found by its top rows, which every start shows alike (none of them hovered).
        static const Frame start = headless_frame("");
        pointer_away();
        window = std::getenv("GP_WESTON_WINDOW");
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

void App::release_job() const {
    std::ofstream(release_path) << "go\n";
}

bool App::running() {
    if (pid <= 0 || exit_status != -2) return false;
    int status = 0;
    pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == 0) return true;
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
        if (!screen || left + 640 > screen.width || top + 616 > screen.height) return frame;
        frame.width = 640;
        frame.height = 616;
        for (int32_t y = 0; y < 616; y++)
            for (int32_t x = 0; x < 640; x++) frame.rgb.push_back(screen.at(left + x, top + y));
        return frame;
    }
    return window_picture(window, 640, 616);
}

bool App::wait_for_frame(const Frame& expected, Area area, int timeout_ms, std::string* why) const {
    return poll(timeout_ms, [&] {
        Frame shot = screenshot();
        *why = shot ? frame_difference(shot, expected, area) : "no screenshot of window " + window;
        return why->empty();
    });
}

// xdotool arguments that move the pointer to (x, y) of `window` and wait until it is there.
// A --sync move to where the pointer already is waits for a motion that never comes, so the
// pointer goes one pixel aside first.
static std::string move_to(const std::string& window, int32_t x, int32_t y) {
    return "mousemove --window " + window + " " + std::to_string(x + 1) + " " + std::to_string(y + 1) + " mousemove --sync --window " +
           window + " " + std::to_string(x) + " " + std::to_string(y);
}

// On weston: entering its output at the point (see enter_at).
static std::string move_to(const App& app, int32_t x, int32_t y) {
    return on_wayland() ? enter_at(app.left + x, app.top + y) : move_to(app.window, x, y);
}

void App::click(int32_t x, int32_t y) const { xdotool(move_to(*this, x, y) + " click 1"); }

// After an input: when it `shows`, until the window differs from `before`; else until it
// shows the same picture twice in a row. Both within 10 s (the caller checks what it
// needs). The program takes the last wheel movement and pointer position of a frame, so
// the next input waits for this one to be drawn.
void App::settle(const Frame& before, bool shows) const {
    if (shows && before && poll(10000, [&] {
            Frame shot = screenshot();
            return shot && !frame_difference(shot, before, Area{}).empty();
        }))
        return;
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
        bool inside = x >= 0 && y >= 0 && x < 640 && y < 616;
        settle(before, each_move_shows && inside);
    }
    xdotool("mouseup 3");
    settle(Frame(), false);
}

// On weston its output has the X keyboard, and the keyboard follows a click on the title bar.
void App::focus() const {
    xdotool("windowfocus --sync " + window);
    if (on_wayland()) xdotool(enter_at(left + 200, top - 12) + " click 1 sleep 0.2");
}

void App::close() const {
    if (!on_wayland()) {
        CommandResult r = run_command(helper() + " close " + window);
        EXPECT_EQ(r.status, 0) << "gp_xtest_helper close " << window;
        return;
    }
    focus();
    int x = 0, y = 0;
    bool found = find_close_button(read_screen(window), left, top, 640, &x, &y);
    EXPECT_TRUE(found) << "no close button above the framebuffer at (" << left << ", " << top << ")";
    if (found) xdotool(enter_at(x, y) + " click 1");
}

void App::keys(const std::string& xdotool_keys) const { xdotool("key --delay 60 " + xdotool_keys); }

void App::type(const std::string& text) const { xdotool("type --delay 60 " + shell_quote(text)); }

void App::pointer_away() { xdotool(on_wayland() ? enter_at(2, 2) : "mousemove 6 1001 mousemove --sync 5 1000"); }

bool App::drop(const std::vector<std::string>& paths, int32_t x, int32_t y) const {
    DragSource source;
    return start_drag_source(&source, paths) && finish_drop(&source, window, x, y);
}

DragSource::~DragSource() {
    if (pipe) pclose(pipe);
}

bool start_drag_source(DragSource* source, const std::vector<std::string>& paths) {
    std::string command = helper() + " drag-source";
    for (const std::string& path : paths) {
        command += ' ';
        command += shell_quote(path);
    }
    source->pipe = popen(command.c_str(), "r");
    char line[64] = "";
    if (!source->pipe || !std::fgets(line, sizeof line, source->pipe) || std::string(line) != "ready\n") {
        ADD_FAILURE() << "the drag source did not come up";
        return false;
    }
    return true;
}

bool finish_drop(DragSource* source, const std::string& window, int32_t x, int32_t y) {
    // Past GTK's drag threshold inside the source, then over the target twice (the first
    // motion only enters it), then the release.
    std::string to = " mousemove --window " + window + " ";
    xdotool("mousemove 61 61 mousemove --sync 60 60 mousedown 1 sleep 0.1 mousemove 70 70 sleep 0.1 mousemove 90 90 sleep 0.1" + to +
            std::to_string(x - 2) + " " + std::to_string(y - 2) + " sleep 0.3" + to + std::to_string(x) + " " + std::to_string(y) +
            " sleep 0.3 mouseup 1");
    int status = pclose(source->pipe);
    source->pipe = nullptr;
    bool ended = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    EXPECT_TRUE(ended) << "the drag source saw no finished drag";
    return ended;
}

// ---- dialogs, boxes, clipboard

bool dialog_shown(const std::string& title) {
    std::string pattern = "^";
    for (char c : title) {
        if (std::string("\\.^$*+?()[]{}|").find(c) != std::string::npos) pattern += '\\';
        pattern += c;
    }
    pattern += "$";
    return run_command(xdotool_command("search --onlyvisible --name " + shell_quote(pattern)) + " >/dev/null 2>&1").status == 0;
}

// Whether window `id` has the keyboard focus.
static bool has_focus(const std::string& id) {
    CommandResult r = run_command(xdotool_command("getwindowfocus") + " 2>/dev/null");
    return r.status == 0 && r.out.substr(0, r.out.find('\n')) == id;
}

// A picture of X window `id` at its size now; empty when there is none.
static Frame picture_of(const std::string& id) {
    int width = 0, height = 0;
    return window_size(id, &width, &height) ? window_picture(id, width, height) : Frame();
}

// Until X window `id` (a dialog) differs from `before`, when given, and then shows the same
// picture twice in a row; each within 10 s (what the keys need is checked after them).
// False when it never changed.
static bool dialog_settles(const std::string& id, const Frame& before = Frame()) {
    bool changed = !before || poll(10000, [&] {
        Frame shot = picture_of(id);
        return shot && !frame_difference(shot, before, Area{}).empty();
    });
    Frame last;
    poll(10000, [&] {
        Frame shot = picture_of(id);
        bool same = shot && last && frame_difference(shot, last, Area{}).empty();
        last = shot;
        return same;
    });
    return changed;
}

// The dialog found, focused and typed into; "" (with a failure added) when it never appeared.
static std::string focus_dialog_and_type(const std::string& title, const std::string& keys_before, const std::string& text) {
    std::string id = find_window(title, 30);
    if (id.empty()) {
        ADD_FAILURE() << "no file dialog titled \"" << title << "\" appeared";
        return "";
    }
    // The dialog takes keys only once it is mapped and focused; typing before that loses them.
    if (!poll(20000, [&] {
            run_command(xdotool_command("windowfocus " + id) + " >/dev/null 2>&1");
            return has_focus(id);
        })) {
        ADD_FAILURE() << "the file dialog \"" << title << "\" never took the focus";
        return "";
    }
    if (!keys_before.empty()) {
        // Ctrl+L shows the location entry, Ctrl+A selects the name: typed once that shows.
        Frame before = picture_of(id);
        xdotool("key " + keys_before);
        dialog_settles(id, before);
    }
    xdotool("type --delay 15 " + shell_quote(text));
    return id;
}

// Presses Return in the dialog until it closes (a Return while the location entry still
// completes is lost).
static bool return_until_closed(const std::string& title, const std::string& id, const std::string& what) {
    for (int attempt = 0; attempt < 4; attempt++) {
        if (!dialog_shown(title)) return true;
        dialog_settles(id);  // the entry's completion shown
        run_command(xdotool_command("windowfocus --sync " + id + " key Return") + " >/dev/null 2>&1");
        if (poll(5000, [&] { return !dialog_shown(title); })) return true;
    }
    ADD_FAILURE() << "the file dialog \"" << title << "\" did not close after " << what;
    return false;
}

// How many pixels of the file list's middle column of dialog `id` show a selected row (the
// theme's blue); -1 when there is no picture of it. The list starts below the location bar.
static int selected_rows_height(const std::string& id) {
    int width = 0, height = 0;
    if (!window_size(id, &width, &height)) return -1;
    Frame shot = window_picture(id, width, height);
    if (!shot) return -1;
    int selected = 0;
    for (int32_t y = height / 12; y < height * 17 / 20; y++) {
        uint32_t c = shot.at(width / 2, y);
        int r = int(c >> 16), b = int(c & 0xFF);
        if (b > 0xC0 && b > r + 80) selected++;
    }
    return selected;
}

bool answer_with_whole_folder(const std::string& title, const std::string& folder) {
    std::string id = focus_dialog_and_type(title, "ctrl+l", folder + "/");
    if (id.empty()) return false;
    // Return opens the folder; its files listed, the first is selected and the list focused.
    // A Return while the location entry still completes is lost: pressed again while nothing
    // is selected.
    int first = 0;
    for (int attempt = 0; attempt < 4 && first <= 0 && dialog_shown(title); attempt++) {
        run_command(xdotool_command("windowfocus --sync " + id + " key Return") + " >/dev/null 2>&1");
        poll(5000, [&] { return (first = selected_rows_height(id)) > 0 || !dialog_shown(title); });
    }
    if (first <= 0) {
        ADD_FAILURE() << "the file dialog \"" << title << "\" listed no selected file of " << folder;
        return false;
    }
    // Select them all: until more than the first row is selected (a Ctrl+A before the list
    // has every file, or before it takes keys, is pressed again).
    bool all = false;
    for (int attempt = 0; attempt < 10 && !all; attempt++) {
        xdotool("key ctrl+a");
        all = poll(2000, [&] { return selected_rows_height(id) > first + first / 2; });
    }
    if (!all) {
        ADD_FAILURE() << "Ctrl+A selected no more than one file of " << folder << " in \"" << title << "\"";
        return false;
    }
    return return_until_closed(title, id, "selecting the files of " + folder);
}

bool answer_file_dialog(const std::string& title, const std::string& keys_before, const std::string& text) {
    std::string id = focus_dialog_and_type(title, keys_before, text);
    return !id.empty() && return_until_closed(title, id, "typing " + text);
}

bool click_box_button(const std::string& title, int column, int columns) {
    std::string id = find_window(title, 30);
    if (id.empty()) {
        ADD_FAILURE() << "no message box titled \"" << title << "\" appeared";
        return false;
    }
    int width = 0, height = 0;
    if (!window_size(id, &width, &height)) {
        ADD_FAILURE() << "no size for the box " << id;
        return false;
    }
    dialog_settles(id);  // drawn, its buttons shown
    int x = width * (2 * column + 1) / (2 * columns), y = height - 16;
    xdotool(move_to(id, x, y));
    dialog_settles(id);  // the button under the pointer hovered
    xdotool("click 1");
    if (poll(10000, [&] { return !dialog_shown(title); })) return true;
    ADD_FAILURE() << "the box \"" << title << "\" stayed open after a click at (" << x << ", " << y << ")";
    return false;
}

std::string wait_for_clipboard(const std::string& expected, int timeout_ms) {
    std::string last;
    poll(timeout_ms, [&] {
        CommandResult r = run_command(helper() + " clipboard");
        last = r.status == 0 ? r.out : "(no clipboard text)";
        return last == expected;
    });
    return last;
}

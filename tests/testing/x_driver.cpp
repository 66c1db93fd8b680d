#include "tests/testing/x_driver.h"

#ifndef _WIN32
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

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

std::string tool_path(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string xtest_helper() { return shell_quote(tool_path("GP_XTEST_HELPER")); }

bool poll(int timeout_ms, const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

std::string xdotool_command(const std::string& arguments) { return "timeout 30 xdotool " + arguments; }

void xdotool(const std::string& arguments) {
    CommandResult r = run_command(xdotool_command(arguments) + " 2>&1");
    EXPECT_EQ(r.status, 0) << "xdotool " << arguments << ": " << r.out;
}

std::string find_window(const std::string& title, int seconds) {
    CommandResult r = run_command(xtest_helper() + " window " + shell_quote(title) + " " + std::to_string(seconds));
    if (r.status != 0) return "";
    return r.out.substr(0, r.out.find('\n'));
}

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

bool dialog_settles(const std::string& id, const Frame& before) {
    bool changed = !before || poll(10000, [&] {
        Frame shot = read_screen(id);
        return shot && !frame_difference(shot, before, Area{}).empty();
    });
    Frame last;
    poll(10000, [&] {
        Frame shot = read_screen(id);
        bool same = shot && last && frame_difference(shot, last, Area{}).empty();
        last = shot;
        return same;
    });
    return changed;
}

std::string focus_dialog(const std::string& title) {
    std::string id = find_window(title, 30);
    if (id.empty()) {
        ADD_FAILURE() << "no window titled \"" << title << "\" appeared";
        return "";
    }
    dialog_settles(id);  // drawn
    // A window takes keys only once it is mapped and focused; typing before that loses them.
    if (!poll(30000, [&] {
            run_command(xdotool_command("windowfocus " + id) + " >/dev/null 2>&1");
            return has_focus(id);
        })) {
        ADD_FAILURE() << "the window \"" << title << "\" never took the focus";
        return "";
    }
    return id;
}

// The dialog found, focused and typed into; "" (with a failure added) when it never appeared.
static std::string focus_dialog_and_type(const std::string& title, const std::string& keys_before, const std::string& text) {
    std::string id = focus_dialog(title);
    if (id.empty()) return "";
    if (!keys_before.empty()) {
        // Ctrl+L shows the location entry, Ctrl+A selects the name: typed once that shows.
        Frame before = read_screen(id);
        xdotool("key " + keys_before);
        dialog_settles(id, before);
    }
    xdotool("type --delay 15 " + shell_quote(text));
    return id;
}

// Whether X window `id` exists and is shown.
static bool window_shown(const std::string& id) {
    return run_command("xwininfo -id " + id + " 2>/dev/null | grep -q 'Map State: IsViewable'").status == 0;
}

// Presses `key` in window `id` (titled `title`) until it is gone (a Return while the
// location entry still completes is lost, and so is a key before the window takes keys).
static bool key_until_closed(const std::string& title, const std::string& id, const std::string& key, const std::string& what) {
    for (int attempt = 0; attempt < 4; attempt++) {
        if (!window_shown(id)) return true;
        dialog_settles(id);  // the entry's completion shown
        run_command(xdotool_command("windowfocus --sync " + id + " key " + key) + " >/dev/null 2>&1");
        if (poll(5000, [&] { return !window_shown(id); })) return true;
    }
    ADD_FAILURE() << "the window \"" << title << "\" did not close after " << what;
    return false;
}

// How many pixels of the file list's middle column of dialog `id` show a selected row (the
// theme's blue); -1 when there is no picture of it. The list starts below the location bar.
static int selected_rows_height(const std::string& id) {
    Frame shot = read_screen(id);
    if (!shot) return -1;
    int selected = 0;
    for (int32_t y = shot.height / 12; y < shot.height * 17 / 20; y++) {
        uint32_t c = shot.at(shot.width / 2, y);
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
    for (int attempt = 0; attempt < 4 && first <= 0 && window_shown(id); attempt++) {
        run_command(xdotool_command("windowfocus --sync " + id + " key Return") + " >/dev/null 2>&1");
        poll(5000, [&] { return (first = selected_rows_height(id)) > 0 || !window_shown(id); });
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
    return key_until_closed(title, id, "Return", "selecting the files of " + folder);
}

bool answer_file_dialog(const std::string& title, const std::string& keys_before, const std::string& text, bool keep_open) {
    std::string id = focus_dialog_and_type(title, keys_before, text);
    if (id.empty()) return false;
    if (!keep_open) return key_until_closed(title, id, "Return", "typing " + text);
    dialog_settles(id);  // the entry's completion shown
    xdotool("windowfocus --sync " + id + " key Return");
    return true;
}

bool answer_with_key(const std::string& title, const std::string& key) {
    std::string id = focus_dialog(title);
    return !id.empty() && key_until_closed(title, id, key, "pressing " + key);
}

// xdotool arguments that move the pointer to (x, y) of X window `window` and wait until it is
// there. A --sync move to where the pointer already is waits for a motion that never comes,
// so the pointer goes one pixel aside first.
std::string move_to(const std::string& window, int32_t x, int32_t y) {
    return "mousemove --window " + window + " " + std::to_string(x + 1) + " " + std::to_string(y + 1) + " mousemove --sync --window " +
           window + " " + std::to_string(x) + " " + std::to_string(y);
}

bool click_box_button(const std::string& title, int column, int columns) {
    std::string id = find_window(title, 30);
    if (id.empty()) {
        ADD_FAILURE() << "no message box titled \"" << title << "\" appeared";
        return false;
    }
    dialog_settles(id);  // drawn, its buttons shown
    Frame shown = read_screen(id);
    if (!shown) {
        ADD_FAILURE() << "no picture of the box " << id;
        return false;
    }
    int x = shown.width * (2 * column + 1) / (2 * columns), y = shown.height - 16;
    xdotool(move_to(id, x, y));
    dialog_settles(id);  // the button under the pointer hovered
    xdotool("click 1");
    if (poll(10000, [&] { return !window_shown(id); })) return true;
    ADD_FAILURE() << "the box \"" << title << "\" stayed open after a click at (" << x << ", " << y << ")";
    return false;
}

std::string wait_for_clipboard(const std::string& expected, int timeout_ms) {
    std::string last;
    poll(timeout_ms, [&] {
        CommandResult r = run_command(xtest_helper() + " clipboard");
        last = r.status == 0 ? r.out : "(no clipboard text)";
        return last == expected;
    });
    return last;
}

// ---- drops

bool DragSource::wait_for(const std::string& line) {
    if (lines && lines->wait_for_line(line, 30000, meanwhile)) return true;
    ADD_FAILURE() << "the drag source did not say \"" << line << "\"";
    return false;
}

bool start_drag_source(DragSource* source, const std::vector<std::string>& paths) {
    std::string command = xtest_helper() + " drag-source";
    for (const std::string& path : paths) {
        command += ' ';
        command += shell_quote(path);
    }
    source->lines = std::make_unique<OutputLines>(command);
    return source->wait_for("ready");
}

bool begin_drag(DragSource* source) {
    // Into the source, the button down there, then past GTK's drag threshold (8 pixels).
    xdotool("mousemove 61 61 mousemove --sync 60 60 mousedown 1");
    if (!source->wait_for("pressed")) return false;
    xdotool("mousemove 70 70 mousemove 90 90");
    return source->wait_for("dragging");
}

bool finish_drop(DragSource* source, const std::string& window, int32_t x, int32_t y) {
    if (!begin_drag(source)) return false;
    // Over the target twice; each point is answered before the next move (on X a source
    // sends the next point only after the answer to the last), and the drop comes at the last.
    for (int32_t step : {2, 0}) {
        xdotool("mousemove --window " + window + " " + std::to_string(x - step) + " " + std::to_string(y - step));
        if (!source->wait_for("answered")) return false;
    }
    xdotool("mouseup 1");
    bool ended = source->lines->finish(source->meanwhile) == 0;
    EXPECT_TRUE(ended) << "the drag source saw no finished drag";
    return ended;
}
#endif

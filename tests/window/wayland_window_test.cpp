// The GTK backend in a real window on a Wayland compositor (weston, started by
// run_wayland_test.sh), driven with xdotool through weston's X11 output and read back from
// it: every presented frame on screen, keys with the usual evdev layout, every point of the
// framebuffer taking the pointer, the wheel, a drag outside, a file dropped from another
// Wayland client, GTK's own close button; the demo program's idle cost against the same
// program on the X server; no GTK criticals on a compositor without a seat.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/testing/test_support.h"
#include "tests/testing/weston_screen.h"
#include "tests/window/gtk_test_common.h"
#include "window/platform.h"
#include "window/window.h"

namespace {

using namespace gtk_test;

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A shell command run on another thread while the main thread keeps the window alive.
// Where the unmirrored test picture stands on `screen` (each of its pixels tells its own
// position); false when it is not shown whole.
bool find_pattern(const Screen& screen, int* origin_x, int* origin_y) {
    const std::vector<uint32_t> expected = pattern(false);
    for (int sy = 0; sy < screen.height; sy++)
        for (int sx = 0; sx < screen.width; sx++) {
            uint32_t p = screen.at(sx, sy), b = p & 0xFF;
            if ((b & 0xF0) != 0x80) continue;
            int x = int(p >> 16 & 0xFF) + 256 * int(b & 3), y = int(p >> 8 & 0xFF) + 256 * int(b >> 2 & 3);
            int ox = sx - x, oy = sy - y;
            if (ox < 0 || oy < 0 || ox + fb_width > screen.width || oy + fb_height > screen.height) continue;
            bool whole = true;
            for (int i = 0; i < 64 && whole; i++) {
                int tx = (i * 97) % fb_width, ty = (i * 61) % fb_height;
                whole = screen.at(ox + tx, oy + ty) == (expected[size_t(ty) * fb_width + tx] & 0xFFFFFF);
            }
            if (whole) {
                *origin_x = ox;
                *origin_y = oy;
                return true;
            }
        }
    return false;
}

bool find_close_button(const Screen& screen, int ox, int oy, int* x, int* y) {
    return find_close_button(screen, ox, oy, fb_width, x, y);
}

bool on_wayland() { return !env("WAYLAND_DISPLAY").empty() && !env("GP_WESTON_WINDOW").empty(); }

class WaylandWindow : public testing::Test, protected PresentedWindow {
protected:
    std::string output = env("GP_WESTON_WINDOW");   // weston's output, an X window
    int ox = 0, oy = 0;                             // the framebuffer's place on it

    void SetUp() override {
        if (!on_wayland()) GTEST_SKIP() << "no Wayland compositor (run through run_wayland_test.sh)";
        static bool ready = platform_init(nullptr, nullptr);
        ASSERT_TRUE(ready) << "platform_init failed with WAYLAND_DISPLAY=" << env("WAYLAND_DISPLAY");
        events.clear();
        window = window_open(fb_width, fb_height);
        ASSERT_NE(window, nullptr);
        *window_events(window) = recording_handlers();
        Screen screen;
        bool found = pump_until([&] {
            screen = shot();
            return find_pattern(screen, &ox, &oy);
        }, 20000);
        ASSERT_TRUE(found) << "the window's first frame did not appear on the compositor's output";
        // weston's output window has the X keyboard focus, wherever the pointer is.
        xdotool("windowfocus --sync " + output);
        focus();
        pump_until([] { return count(Event::active) > 0; }, 5000);
        pointer_away();
        events.clear();
    }

    // The keyboard follows a click in weston: one on the title bar, until the window is
    // active (SetUp leaves it active, so without a report since it still is).
    void focus() {
        xdotool(enter_at(ox + 200, oy - 12) + " click 1");
        pump_until([] {
            for (auto e = events.rbegin(); e != events.rend(); ++e)
                if (e->kind == Event::active) return e->a == 1;
            return true;
        }, 5000);
    }

    void TearDown() override {
        if (!window || closed) return;
        window_events(window)->on_key = nullptr;
        // GTK's own close button, drawn above the framebuffer; the window is made active
        // first (another client may have had the keyboard), where the button is dark.
        focus();
        int x = 0, y = 0;
        ASSERT_TRUE(pump_until([&] { return find_close_button(shot(), ox, oy, &x, &y); }, 10000)) << "no close button in the title bar";
        xdotool(enter_at(x, y) + " click 1");
        pump_until([&] { return closed; }, 10000);
        EXPECT_TRUE(closed) << "the close button did not close the window";
    }

    void xdotool(const std::string& arguments) {
        CommandResult r = run_pumping("timeout 30 xdotool " + arguments);
        EXPECT_EQ(r.status, 0) << "xdotool " << arguments;
    }

    // To weston's empty background: the window has no pointer.
    void pointer_away() { xdotool(enter_at(2, 2)); }

    // xdotool arguments that move the pointer to framebuffer point (x, y): entering there,
    // or with `held` (a button down) straight there.
    std::string to(int x, int y, bool held = false) const {
        return held ? "mousemove --sync " + std::to_string(ox + x) + " " + std::to_string(oy + y) : enter_at(ox + x, oy + y);
    }

    Screen shot() {
        Screen screen;
        std::atomic<bool> done{false};
        std::thread reader([&] {
            screen = read_screen(output);
            done = true;
        });
        pump_until([&] { return done.load(); }, 60000);
        reader.join();
        return screen;
    }

    // Waits until the framebuffer's place shows `expected` (a few frames at most; the time
    // limit is only there for a broken presentation).
    bool shows(const std::vector<uint32_t>& expected, std::string* why) {
        return pump_until([&] {
            Screen screen = shot();
            size_t wrong = 0;
            for (int y = 0; y < fb_height && screen.width; y++)
                for (int x = 0; x < fb_width; x++) wrong += screen.at(ox + x, oy + y) != (expected[size_t(y) * fb_width + x] & 0xFFFFFF);
            *why = screen.width ? std::to_string(wrong) + " pixels differ" : "no screenshot";
            return screen.width && wrong == 0;
        }, 10000);
    }
};

TEST_F(WaylandWindow, EveryPresentedFrameReachesTheScreen) {
    std::string why;
    EXPECT_TRUE(shows(pixels, &why)) << "first frame: " << why;
    pixels = pattern(true);
    EXPECT_TRUE(shows(pixels, &why)) << "changed frame: " << why;
    pixels = pattern(false);
    EXPECT_TRUE(shows(pixels, &why)) << "the first frame again: " << why;
}

TEST_F(WaylandWindow, KeysArriveAsTheCodesOfTheUsualLayout) {
    xdotool("key --delay 40 a shift+b KP_End Escape F5 Right Return");
    std::vector<int> expected = {'A', 'B', key_kp_0 + 1, key_escape, key_f1 + 4, key_right, key_enter};
    auto presses = [] {
        std::vector<const Event*> list;
        for (const Event& e : events)
            if (e.kind == Event::key && e.c == 1 && e.a != key_left_shift && e.a != key_num_lock) list.push_back(&e);
        return list;
    };
    pump_until([&] { return presses().size() >= expected.size(); }, 5000);
    std::vector<int> codes;
    for (const Event* e : presses()) codes.push_back(e->a);
    ASSERT_EQ(codes, expected);
    EXPECT_TRUE(presses()[1]->b & mod_shift) << "shift+b without Shift";
    bool typed_a = false;
    for (const Event& e : events) typed_a |= e.kind == Event::character && e.a == 'a';
    EXPECT_TRUE(typed_a) << "no character for the key a";
}

// The corners and edges of the framebuffer included: nothing of it belongs to the title bar.
TEST_F(WaylandWindow, EveryPointOfTheFramebufferTakesTheClick) {
    const std::pair<int, int> points[] = {{0, 0}, {639, 0}, {0, 615}, {639, 615}, {320, 0}, {0, 308}, {639, 308}, {320, 615}, {13, 19}};
    for (auto [x, y] : points) {
        SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
        events.clear();
        xdotool(to(x, y) + " click 1");
        pump_until([] { return count(Event::button) >= 2; }, 5000);
        bool moved = false;
        for (const Event& e : events) moved |= e.kind == Event::move && e.a == x && e.b == y;
        EXPECT_TRUE(moved) << "no move to the point";
        std::vector<std::pair<int, int>> buttons;
        for (const Event& e : events)
            if (e.kind == Event::button) buttons.push_back({e.a, e.c});
        EXPECT_EQ(buttons, (std::vector<std::pair<int, int>>{{1, 1}, {1, 0}}));
        EXPECT_FALSE(closed) << "the click closed the window";
    }
}

TEST_F(WaylandWindow, WheelLeavingAndDraggingOutside) {
    xdotool(to(100, 50) + " click 4 click 5 click 5");
    pump_until([] { return count(Event::wheel) >= 3; }, 5000);
    std::vector<float> wheel;
    for (const Event& e : events)
        if (e.kind == Event::wheel) wheel.push_back(e.dy);
    EXPECT_EQ(wheel, (std::vector<float>{1, -1, -1}));

    events.clear();
    pointer_away();
    pump_until([] { return count(Event::outside) >= 1; }, 5000);
    ASSERT_GE(count(Event::outside), 1);
    EXPECT_EQ(events.back().a, -1);
    EXPECT_EQ(events.back().b, -1);

    // Out over the top left, past the title bar, with the left button held.
    drag_out_and_release(to(30, 40), to(-20, -50, true), enter_at(2, 2), to(50, 60));
}

TEST_F(WaylandWindow, FilesDroppedFromAnotherWaylandClientArrive) {
    TempDir dir;
    std::string first = dir.file("a.png"), second = dir.file("\xc3\xa9 x.png");
    write_text(first, "a");
    write_text(second, "b");
    // The helper's drag source, a GTK program on the same compositor, filled with magenta.
    OutputLines source(shell_quote(env("GP_XTEST_HELPER")) + " drag-source " + shell_quote(first) + " " + shell_quote(second));
    auto present = [this] { update(); };
    ASSERT_TRUE(source.wait_for_line("ready", 30000, present)) << "the drag source did not come up";
    int sx = -1, sy = -1;
    pump_until([&] {
        Screen screen = shot();
        for (int y = 0; y < screen.height && sx < 0; y++)
            for (int x = 0; x < screen.width; x++)
                if (screen.at(x, y) == 0xFF00FF && x + 40 < screen.width && y + 40 < screen.height && screen.at(x + 40, y + 40) == 0xFF00FF) {
                    sx = x + 20;
                    sy = y + 20;
                    break;
                }
        return sx >= 0;
    }, 20000);
    ASSERT_GE(sx, 0) << "the drag source did not appear";
    auto at = [](int x, int y) { return "mousemove --sync " + std::to_string(x) + " " + std::to_string(y); };
    // Past the drag threshold; then over the window, each point waited for until it came.
    xdotool(enter_at(sx, sy) + " mousedown 1");
    ASSERT_TRUE(source.wait_for_line("pressed", 30000, present)) << "the source did not take the press";
    xdotool(at(sx + 10, sy + 10) + " " + at(sx + 30, sy + 30));
    ASSERT_TRUE(source.wait_for_line("dragging", 30000, present)) << "no drag began";
    auto dragged_over = [](int x, int y) {
        for (const Event& e : events)
            if (e.kind == Event::outside && e.a == x && e.b == y) return true;
        return false;
    };
    xdotool(to(200, 150, true));
    pump_until([&] { return dragged_over(200, 150); }, 10000);
    xdotool(to(210, 160, true));
    EXPECT_TRUE(pump_until([&] { return dragged_over(210, 160); }, 10000)) << "drag motion did not reach on_pointer_outside";
    xdotool("mouseup 1");
    pump_until([&] { return count(Event::drop) > 0; }, 20000);
    EXPECT_EQ(source.finish(present), 0) << "the drag source saw no finished drag";
    ASSERT_EQ(count(Event::drop), 1);
    const Event* drop = nullptr;
    for (const Event& e : events)
        if (e.kind == Event::drop) drop = &e;
    EXPECT_EQ(drop->text, drop_list({first, second}));
    EXPECT_EQ(drop->a, 210);
    EXPECT_EQ(drop->b, 160);
}

// ---- the demo program (window_gtk_test --demo, GP_GTK_DEMO)

struct Child {
    pid_t pid = -1;
    std::string err;   // its standard error, once it ended
    int status = -1;   // exit status, once it ended (-2: killed)
};

// Starts the demo program with `mode` and `backend`; standard error goes to `err_file`.
Child start_demo(const char* mode, const char* backend, const std::string& err_file, const std::string& wayland = "") {
    Child child;
    std::string program = env("GP_GTK_DEMO");
    child.pid = fork();
    if (child.pid == 0) {
        setenv("GDK_BACKEND", backend, 1);
        if (!wayland.empty()) setenv("WAYLAND_DISPLAY", wayland.c_str(), 1);
        if (!std::freopen(err_file.c_str(), "w", stderr)) _exit(126);
        execl(program.c_str(), program.c_str(), "--demo", mode, static_cast<char*>(nullptr));
        _exit(127);
    }
    return child;
}

int wait_child(Child* child, int timeout_ms) {
    int status = 0;
    for (int waited = 0; waited < timeout_ms; waited += 50) {
        if (waitpid(child->pid, &status, WNOHANG) == child->pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        sleep_ms(50);
    }
    kill(child->pid, SIGKILL);
    waitpid(child->pid, &status, 0);
    return -2;
}

// Percent of one core that process `pid` used over `seconds`.
double idle_cpu(pid_t pid, int seconds) {
    long before = cpu_ticks(pid);
    sleep_ms(uint32_t(seconds) * 1000);
    return 100.0 * double(cpu_ticks(pid) - before) / double(sysconf(_SC_CLK_TCK)) / seconds;
}

// The demo presents an idle frame (promised unchanged, as the program does) on weston and on
// the X server beside it; on Wayland it costs no more, and GTK's close button ends it with
// status 0. GP_IDLE_SECONDS sets the time (10 s).
TEST(WaylandProgram, IdleCostsNoMoreThanOnXAndTheCloseButtonEndsItWithStatusZero) {
    if (!on_wayland() || env("GP_GTK_DEMO").empty()) GTEST_SKIP() << "no Wayland compositor or no GP_GTK_DEMO";
    const int seconds = env("GP_IDLE_SECONDS").empty() ? 10 : std::atoi(env("GP_IDLE_SECONDS").c_str());
    TempDir dir;
    const std::string output = env("GP_WESTON_WINDOW");
    const pid_t weston = pid_t(std::atol(env("GP_WESTON_PID").c_str()));

    // On the X server: closed with WM_DELETE_WINDOW, as its window manager would.
    Child x11 = start_demo("promise", "x11", dir.file("x11.err"));
    const std::string x_helper = "GDK_BACKEND=x11 " + shell_quote(env("GP_XTEST_HELPER"));
    CommandResult found = run_command(x_helper + " window grainpeek");
    std::string id = found.out.substr(0, found.out.find('\n'));
    ASSERT_FALSE(id.empty()) << "the demo's X window did not appear";
    sleep_ms(1000);
    double x11_cpu = idle_cpu(x11.pid, seconds);
    EXPECT_EQ(run_command(x_helper + " close " + id).status, 0);
    EXPECT_EQ(wait_child(&x11, 10000), 0);

    Child wayland = start_demo("promise", "wayland", dir.file("wayland.err"));
    Screen screen;
    int ox = 0, oy = 0;
    bool shown = false;
    for (int i = 0; i < 200 && !shown; i++) {
        screen = read_screen(output);
        shown = find_pattern(screen, &ox, &oy);
        if (!shown) sleep_ms(100);
    }
    if (!shown) kill(wayland.pid, SIGKILL);
    ASSERT_TRUE(shown) << "the demo's frame did not appear on weston";
    sleep_ms(1000);
    long weston_before = cpu_ticks(weston);
    double wayland_cpu = idle_cpu(wayland.pid, seconds);
    double weston_cpu = 100.0 * double(cpu_ticks(weston) - weston_before) / double(sysconf(_SC_CLK_TCK)) / seconds;
    std::printf("idle CPU of the demo window over %d s: %.2f %% of one core on X, %.2f %% on Wayland (weston meanwhile %.2f %%)\n",
                seconds, x11_cpu, wayland_cpu, weston_cpu);
    // One tick a second more is noise of the measurement, not work of the window.
    EXPECT_LE(wayland_cpu, x11_cpu + 100.0 / double(sysconf(_SC_CLK_TCK))) << "the idle window costs more on Wayland";
    EXPECT_LE(weston_cpu, 1.0) << "the idle window keeps the compositor busy";

    int x = 0, y = 0;
    ASSERT_TRUE(find_close_button(read_screen(output), ox, oy, &x, &y)) << "no close button in the title bar";
    EXPECT_EQ(run_command("xdotool " + enter_at(x, y) + " click 1").status, 0);
    EXPECT_EQ(wait_child(&wayland, 10000), 0) << "the close button did not end the program with status 0";
}

// A compositor without a seat (weston's headless backend: no keyboard, no pointer): the
// window opens and presents with nothing on standard error.
TEST(WaylandProgram, WithoutASeatTheWindowWorksSilently) {
    if (env("GP_GTK_DEMO").empty() || run_command("command -v weston >/dev/null").status != 0)
        GTEST_SKIP() << "no weston or no GP_GTK_DEMO";
    TempDir dir;
    std::string socket = "gp-seatless-" + std::to_string(getpid());
    std::string command = "exec weston --backend=headless-backend.so --use-pixman --socket=" + socket + " --log=" +
                          shell_quote(dir.file("weston.log")) + " >/dev/null 2>&1";
    pid_t weston = fork();
    if (weston == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string runtime = env("XDG_RUNTIME_DIR");
    bool up = false;
    for (int i = 0; i < 300 && !up; i++) {
        up = file_exists(runtime + "/" + socket);
        if (!up) sleep_ms(100);
    }
    if (up) {
        Child demo = start_demo("frames", "wayland", dir.file("demo.err"), socket);
        EXPECT_EQ(wait_child(&demo, 60000), 0) << "the demo did not present its frames";
        std::vector<uint8_t> err = read_bytes(dir.file("demo.err"));
        EXPECT_EQ(std::string(err.begin(), err.end()), "") << "messages on standard error";
    }
    kill(weston, SIGTERM);
    int status = 0;
    waitpid(weston, &status, 0);
    ASSERT_TRUE(up) << "weston's headless backend did not start";
}

}  // namespace

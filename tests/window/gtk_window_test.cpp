// The GTK backend in a real window under Xvfb (run by run_xvfb_test.sh), driven by xdotool
// and gp_xtest_helper: pixels on screen, keys, mouse, close, file dialogs, message boxes,
// the clipboard and a real XDND drop.
//
// `window_gtk_test --demo [compare|promise|frames]` is a stand-alone program used by the tests
// (also under Wayland): it opens the window, presents an unchanged pattern in the
// application's frame pace until the window is closed, and exits 0; with "promise" it
// announces each frame as unchanged; with "frames" it presents 30 frames, each different
// from the last, and exits 0.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sys/message.h"
#include "tests/testing/test_support.h"
#include "tests/testing/x_driver.h"
#include "tests/window/gtk_test_common.h"
#include "window/clipboard.h"
#include "window/platform.h"
#include "window/window.h"

namespace {

using namespace gtk_test;

// ---- commands

// GP_XTEST_HELPER, else the helper built beside this program.
const char* helper() {
    static std::string path = [] {
        if (const char* set = std::getenv("GP_XTEST_HELPER")) return std::string(set);
        char self[4096] = {};
        ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        std::string dir = n > 0 ? std::string(self, size_t(n)) : std::string();
        return dir.substr(0, dir.rfind('/') + 1) + "gp_xtest_helper";
    }();
    return path.c_str();
}

// A shell command run on another thread while the main thread keeps the window alive.
bool have_display() {
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

bool platform_ready() {
    static bool ready = have_display() && platform_init(nullptr, nullptr);
    return ready;
}

class GtkWindowTest : public testing::Test, protected PresentedWindow {
protected:
    std::string id;        // X window id of the main window

    void SetUp() override {
        if (!have_display()) GTEST_SKIP() << "no X display (run through run_xvfb_test.sh)";
        ASSERT_TRUE(platform_ready()) << "platform_init failed with DISPLAY=" << std::getenv("DISPLAY");
        events.clear();
        window = window_open(fb_width, fb_height);
        ASSERT_NE(window, nullptr);
        if (replace_handlers())
            *window_events(window) = recording_handlers();
        Background search;
        search.start(std::string(helper()) + " window grainpeek");
        pump_until([&] { return search.done.load(); }, 25000);
        search.join();
        id = search.result.out.substr(0, search.result.out.find('\n'));
        ASSERT_FALSE(id.empty()) << "the window did not appear on the X server";
        pump_until([&] { return shows(screenshot(), pixels); }, 20000);   // up and drawn
    }

    void TearDown() override {
        if (!window || closed) return;
        CommandResult r = run_command(std::string(helper()) + " close " + id);
        EXPECT_EQ(r.status, 0) << "gp_xtest_helper close " << id;
        pump_until([&] { return closed; }, 10000);
        EXPECT_TRUE(closed) << "WM_DELETE_WINDOW did not close the window";
    }

    virtual bool replace_handlers() { return true; }

    void xdotool(const std::string& arguments) {
        CommandResult r = run_pumping("timeout 30 xdotool " + arguments);
        EXPECT_EQ(r.status, 0) << "xdotool " << arguments;
    }

    // The window's pixels on screen as 0xRRGGBB.
    std::vector<uint32_t> screenshot() {
        std::string file = std::string(std::getenv("GP_XVFB_TMP") ? std::getenv("GP_XVFB_TMP") : "/tmp") + "/shot.rgb";
        CommandResult r = run_pumping("import -window " + id + " -depth 8 rgb:" + shell_quote(file));
        EXPECT_EQ(r.status, 0) << "import failed";
        std::vector<uint8_t> bytes = read_bytes(file);
        std::vector<uint32_t> shot;
        for (size_t i = 0; i + 2 < bytes.size(); i += 3) shot.push_back(uint32_t(bytes[i]) << 16 | bytes[i + 1] << 8 | bytes[i + 2]);
        return shot;
    }

    // Whether the window on screen shows `expected` (0xRRGGBB in its low bytes).
    static bool shows(const std::vector<uint32_t>& shot, const std::vector<uint32_t>& expected) {
        if (shot.size() != expected.size()) return false;
        for (size_t i = 0; i < shot.size(); i++)
            if (shot[i] != (expected[i] & 0xFFFFFF)) return false;
        return true;
    }

    // Reads the window back until it shows `expected`, within 20 s, then compares.
    void expect_on_screen(const std::vector<uint32_t>& expected, const char* what) {
        std::vector<uint32_t> shot;
        pump_until([&] { return shows(shot = screenshot(), expected); }, 20000);
        ASSERT_EQ(shot.size(), expected.size()) << what << ": the window is not 640x616";
        size_t wrong = 0, first = 0;
        for (size_t i = 0; i < shot.size(); i++)
            if (shot[i] != (expected[i] & 0xFFFFFF) && wrong++ == 0) first = i;
        EXPECT_EQ(wrong, 0u) << what << ": first difference at (" << first % fb_width << ", " << first / fb_width
                             << "): screen " << std::hex << shot[first] << ", framebuffer " << (expected[first] & 0xFFFFFF);
    }
};

// The window's look from outside: class, title, fixed size, icon.
TEST_F(GtkWindowTest, IsAFixedSizeWindowNamedGrainpeekWithAnIcon) {
    CommandResult props = run_pumping("xprop -id " + id + " WM_CLASS WM_NAME WM_NORMAL_HINTS _NET_WM_ICON");
    EXPECT_NE(props.out.find("WM_CLASS(STRING) = \"grainpeek\", \"grainpeek\""), std::string::npos) << props.out;
    EXPECT_NE(props.out.find("WM_NAME(STRING) = \"grainpeek\""), std::string::npos) << props.out;
    EXPECT_NE(props.out.find("minimum size: 640 by 616"), std::string::npos) << props.out;
    EXPECT_NE(props.out.find("maximum size: 640 by 616"), std::string::npos) << props.out;
    EXPECT_NE(props.out.find("Icon (16 x 16)"), std::string::npos) << props.out;
    int width = 0, height = 0;
    window_client_size(window, &width, &height);
    EXPECT_EQ(width, fb_width);
    EXPECT_EQ(height, fb_height);
}

TEST_F(GtkWindowTest, ScreenShowsTheFramebufferPixelForPixel) {
    expect_on_screen(pixels, "first frame");
    // A changed frame is shown; an unchanged one is not redrawn, but an expose still repaints.
    pixels = pattern(true);
    expect_on_screen(pixels, "changed frame");
    Background cover;
    cover.start(std::string(helper()) + " drag-source /tmp >/dev/null 2>&1");
    xdotool("search --sync --onlyvisible --name '^gp-drag-source$' windowmove --sync %1 400 300");
    EXPECT_TRUE(pump_until([&] { return !shows(screenshot(), pixels); }, 20000)) << "the covering window never showed";
    xdotool("search --onlyvisible --name '^gp-drag-source$' windowkill %1");
    expect_on_screen(pixels, "after a window covering it went away");
    cover.join();
}

TEST_F(GtkWindowTest, KeysArriveAsLayoutIndependentCodes) {
    xdotool("windowfocus --sync " + id);
    // KP_End and KP_1 are one key with Num Lock off and on (xdotool switches it for KP_1).
    xdotool("key --delay 40 a shift+b KP_End KP_1 Escape alt+F4 Alt_R XF86AudioMute F5");
    std::vector<int> expected = {'A', 'B', key_kp_0 + 1, key_kp_0 + 1, key_escape, key_f1 + 3, key_right_alt, 0, key_f1 + 4};
    auto presses = [] {
        std::vector<const Event*> list;
        for (const Event& e : events)
            if (e.kind == Event::key && e.c == 1 && (e.a < key_left_shift || e.a > key_left_alt) && e.a != key_right_shift &&
                e.a != key_num_lock)
                list.push_back(&e);
        return list;
    };
    // Keys are taken in order: once the last one came, a close by an earlier one would have.
    pump_until([&] { return presses().size() >= expected.size(); }, 5000);
    ASSERT_FALSE(closed) << "Escape or Alt+F4 closed the window";
    // A window manager sends Alt+F4 as a close request while Alt is held: ignored too. The
    // request reaches the window before the release of Alt that follows it.
    auto alt = [](int pressed) {
        int n = 0;
        for (const Event& e : events) n += e.kind == Event::key && e.a == key_left_alt && e.c == pressed;
        return n;
    };
    const int downs = alt(1), ups = alt(0);
    xdotool("keydown alt");
    pump_until([&] { return alt(1) > downs; }, 5000);
    EXPECT_EQ(run_pumping(std::string(helper()) + " close " + id).status, 0);
    xdotool("keyup alt");
    pump_until([&] { return alt(0) > ups; }, 5000);
    ASSERT_FALSE(closed) << "a close request with Alt held (Alt+F4) closed the window";
    std::vector<const Event*> got = presses();
    std::vector<int> codes;
    for (const Event* e : got) codes.push_back(e->a);
    ASSERT_EQ(codes, expected);
    EXPECT_TRUE(got[1]->b & mod_shift) << "shift+b without Shift";
    EXPECT_TRUE(got[5]->b & mod_alt) << "alt+F4 without Alt";
    // Every press is released; Alt itself and right Alt arrive as keys with their own bit.
    int releases_of_a = 0, left_alt = 0;
    for (const Event& e : events) {
        releases_of_a += e.kind == Event::key && e.a == 'A' && e.c == 0;
        if (e.kind == Event::key && e.a == key_left_alt && e.c == 1) left_alt = e.b;
    }
    EXPECT_EQ(releases_of_a, 1);
    for (const Event& e : events) EXPECT_FALSE(e.kind == Event::key && e.a == key_left_control) << "right Alt came with a left Control";
    EXPECT_TRUE(left_alt & mod_alt);
    bool typed_a = false;
    for (const Event& e : events) typed_a |= e.kind == Event::character && e.a == 'a';
    EXPECT_TRUE(typed_a) << "no character for the key a";
}

// The frame loop's pause ends when input arrives (other events may end it sooner); the
// next update dispatches what came.
TEST_F(GtkWindowTest, AWaitEndsWhenInputArrives) {
    xdotool("windowfocus --sync " + id);
    events.clear();
    // The key is sent once the loop below has begun (its first wait then runs for 30 s).
    TempDir dir;
    const std::string begun = dir.file("begun");
    Background key;
    key.start("while [ ! -e " + shell_quote(begun) + " ]; do sleep 0.02; done; timeout 30 xdotool key a");
    write_text(begun, "");
    const int32_t start = clock_ms();
    for (int i = 0; i < 1000 && count(Event::key) == 0; i++) {
        window_wait(window, 30000);
        update();
    }
    const int32_t waited = clock_ms() - start;
    key.join();
    EXPECT_GT(count(Event::key), 0) << "no key arrived";
    EXPECT_LT(waited, 25000) << "the wait ran on after the key arrived";
}

TEST_F(GtkWindowTest, MouseButtonsWheelLeavingAndDraggingOutside) {
    xdotool("mousemove --sync --window " + id + " 100 50 click 1 click 3 click 2 click 8 click 9 click 4 click 5 click 5");
    pump_until([] { return count(Event::wheel) >= 3; }, 5000);
    bool moved = false;
    std::vector<std::pair<int, int>> buttons;
    std::vector<float> wheel;
    for (const Event& e : events) {
        moved |= e.kind == Event::move && e.a == 100 && e.b == 50;
        if (e.kind == Event::button) buttons.push_back({e.a, e.c});
        if (e.kind == Event::wheel) wheel.push_back(e.dy);
    }
    EXPECT_TRUE(moved) << "no move to (100, 50)";
    EXPECT_EQ(buttons, (std::vector<std::pair<int, int>>{{1, 1}, {1, 0}, {2, 1}, {2, 0}, {3, 1}, {3, 0}, {5, 1}, {5, 0}, {6, 1}, {6, 0}}));
    EXPECT_EQ(wheel, (std::vector<float>{1, -1, -1}));

    // Leaving without a button, then a left-button drag from inside to outside.
    events.clear();
    xdotool("mousemove --sync 2 2");
    pump_until([] { return count(Event::outside) >= 1; }, 5000);
    ASSERT_GE(count(Event::outside), 1);
    EXPECT_EQ(events.back().a, -1);
    EXPECT_EQ(events.back().b, -1);

    drag_out_and_release("mousemove --sync --window " + id + " 30 40", "mousemove --sync 5 5", "mousemove --sync 20 20",
                         "mousemove --sync --window " + id + " 50 60");
}

TEST_F(GtkWindowTest, DroppedFilesArriveAsPathsWithThePoint) {
    TempDir dir;
    // A Linux name may hold a line break: it arrives whole.
    std::string first = dir.file("a.png"), second = dir.file("\xc3\xa9 x.png"), third = dir.file("two\nlines.png");
    write_text(first, "a");
    write_text(second, "b");
    write_text(third, "c");
    DragSource source;
    source.meanwhile = [this] { update(); };   // this window answers the drag
    ASSERT_TRUE(start_drag_source(&source, {first, second, third}));
    EXPECT_TRUE(finish_drop(&source, id, 210, 160));
    pump_until([] { return count(Event::drop) > 0; }, 5000);
    ASSERT_EQ(count(Event::drop), 1);
    const Event* drop = nullptr;
    bool dragged_over = false;
    for (const Event& e : events) {
        if (e.kind == Event::drop) drop = &e;
        dragged_over |= e.kind == Event::outside && e.a == 208 && e.b == 158;
    }
    EXPECT_EQ(drop->text, drop_list({first, second, third}));
    EXPECT_EQ(drop->a, 210);
    EXPECT_EQ(drop->b, 160);
    EXPECT_TRUE(dragged_over) << "drag motion did not reach on_pointer_outside";
    const Event& last = events.back();
    EXPECT_TRUE(last.kind == Event::outside && last.a == -1 && last.b == -1) << "no (-1, -1) after the drop";
}

// Touchpads scroll in fractions of a notch; xdotool cannot make such events, so one is
// given to GTK directly, as the X backend would deliver it.
TEST_F(GtkWindowTest, SmoothScrollingGivesFractionalNotches) {
    GList* toplevels = gtk_window_list_toplevels();
    GtkWidget* main_window = nullptr;
    for (GList* item = toplevels; item; item = item->next)
        if (gtk_widget_get_mapped(GTK_WIDGET(item->data)) && g_strcmp0(gtk_window_get_title(GTK_WINDOW(item->data)), "grainpeek") == 0)
            main_window = GTK_WIDGET(item->data);
    g_list_free(toplevels);
    ASSERT_NE(main_window, nullptr);
    GtkWidget* framebuffer = gtk_bin_get_child(GTK_BIN(main_window));   // the widget that takes the pointer
    ASSERT_NE(framebuffer, nullptr);
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    for (double delta : {0.25, -1.5}) {
        GdkEvent* event = gdk_event_new(GDK_SCROLL);
        event->scroll.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(framebuffer)));
        event->scroll.direction = GDK_SCROLL_SMOOTH;
        event->scroll.delta_y = delta;   // GDK counts downwards
        event->scroll.x = 10;
        event->scroll.y = 10;
        gdk_event_set_device(event, gdk_seat_get_pointer(seat));
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
    std::vector<float> wheel;
    for (const Event& e : events)
        if (e.kind == Event::wheel) wheel.push_back(e.dy);
    EXPECT_EQ(wheel, (std::vector<float>{-0.25f, 1.5f}));
}

// Ends the test program with a message when a modal dialog was never answered, instead of
// leaving it to the test's time limit.
struct Watchdog {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    std::thread thread;
    Watchdog(int seconds, std::string what) {
        thread = std::thread([this, seconds, what] {
            std::unique_lock<std::mutex> guard(lock);
            if (!done.wait_for(guard, std::chrono::seconds(seconds), [this] { return finished; })) {
                std::fprintf(stderr, "FAILED: %s was not answered within %d s\n", what.c_str(), seconds);
                _exit(1);
            }
        });
    }
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> guard(lock);
            finished = true;
        }
        done.notify_one();
        thread.join();
    }
};

std::string result_text(const char* text) {
    std::string out;
    for (const char* p = text; *p; p += std::strlen(p) + 1) out += std::string(p) + "|";
    return out;
}

TEST_F(GtkWindowTest, FileDialogsAnsweredByTypingAPath) {
    TempDir dir;
    std::string existing = dir.file("pick me.png");
    write_text(existing, "x");
    write_text(dir.file("other.txt"), "y");

    struct Case {
        int mode;
        const char* title;
        std::string typed;
        std::string keys_before;
    };
    const Case cases[] = {
        {dialog_open, "Open", existing, "ctrl+l"},
        {dialog_open_many, "Open Files", existing, "ctrl+l"},
        {dialog_save, "Save As", dir.file("new one.png"), "ctrl+a"},
    };
    for (const Case& c : cases) {
        Background answer;
        bool answered = false;
        answer.run([&] { answered = answer_file_dialog(c.title, c.keys_before, c.typed); });
        char* result = nullptr;
        {
            Watchdog watchdog(90, c.title);
            EXPECT_EQ(file_dialog("png", c.mode, &result), 1) << c.title;
        }
        answer.join();
        EXPECT_TRUE(answered) << c.title << ": the dialog was not found or answered";
        if (result) {
            EXPECT_EQ(result_text(result), c.typed + "|") << c.title;
        }
        std::free(result);
    }

    // Saving over an existing file asks first; Escape cancels the dialog (result 2).
    Background answer;
    // The confirmation is a box without a title.
    bool asked = false;
    answer.run([&] { asked = answer_file_dialog("Save As", "ctrl+a", existing, true) && answer_with_key("", "Return"); });
    char* result = nullptr;
    {
        Watchdog watchdog(90, "the overwrite confirmation");
        EXPECT_EQ(file_dialog("png", dialog_save, &result), 1);
    }
    answer.join();
    EXPECT_TRUE(asked) << "no confirmation before overwriting";
    if (result) {
        EXPECT_EQ(result_text(result), existing + "|");
    }
    std::free(result);

    answer.run([] { answer_with_key("Open", "Escape"); });
    result = reinterpret_cast<char*>(1);
    {
        Watchdog watchdog(90, "the cancelled dialog");
        EXPECT_EQ(file_dialog(nullptr, dialog_open, &result), 2);
    }
    EXPECT_EQ(result, nullptr);
    answer.join();
}

TEST_F(GtkWindowTest, MessageBoxesAnswerWithTheirDefaultButtonOnEnter) {
    struct Case {
        int buttons, default_choice, expected;
    };
    constexpr Case cases[] = {
        {msg_buttons_ok_cancel, msg_choice_cancel, msg_choice_cancel},
        {msg_buttons_ok_cancel, msg_choice_ok, msg_choice_ok},
        {msg_buttons_yes_no_cancel, msg_choice_no, msg_choice_no},
        {msg_buttons_yes_no_cancel, msg_choice_cancel, msg_choice_cancel},
        {msg_buttons_yes_no, msg_choice_ok, msg_choice_ok},
        {msg_buttons_ok, msg_choice_cancel, msg_choice_ok},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string caption = "Bo\xc3\xaete " + std::to_string(++n);   // non-ASCII titles come through
        Background answer;
        answer.run([caption] { answer_with_key(caption, "Return"); });
        Watchdog watchdog(60, caption);
        EXPECT_EQ(message_box(msg_icon_question, c.buttons, c.default_choice, caption.c_str(), "Are you sure? \xc3\xa9"), c.expected)
            << caption;
        answer.join();
    }

    // While a box is open the main window's input still reaches its handlers; a box asked
    // for by a worker thread is shown by the main thread.
    // The main thread shows the box inside its update, so another thread clicks, waits until
    // the clicks came (counted apart: `events` is the main thread's) and answers.
    events.clear();
    static std::atomic<int> buttons{0};
    window_events(window)->on_mouse_button = [](FbWindow* w, int button, int mods, int pressed) {
        on_button(w, button, mods, pressed);
        buttons++;
    };
    Background answer;
    answer.run([this] {
        if (find_window("From a worker", 30).empty()) return;
        ::xdotool("mousemove --sync --window " + id + " 20 20 click 1");
        poll(10000, [] { return buttons.load() >= 2; });
        answer_with_key("From a worker", "Return");
    });
    std::atomic<int> choice{-1};
    std::thread worker([&] { choice = message_box(msg_icon_warning, msg_buttons_ok_cancel, msg_choice_cancel, "From a worker", "text"); });
    {
        Watchdog watchdog(90, "From a worker");
        pump_until([&] { return choice.load() != -1; }, 60000);
        worker.join();
    }
    answer.join();
    EXPECT_EQ(choice.load(), msg_choice_cancel);
    EXPECT_EQ(count(Event::button), 2) << "clicks on the main window during the box were lost";
}

// A box opened in the middle of a frame lets the window repaint from the half-drawn
// framebuffer while it is up; the next frame is shown whole, even when it ends up equal to
// the one presented before the box.
TEST_F(GtkWindowTest, AFrameHalfDrawnUnderAModalBoxIsShownWholeAfterIt) {
    expect_on_screen(pixels, "first frame");
    const std::vector<uint32_t> presented = pixels;
    const std::vector<uint32_t> half = pattern(true);
    std::copy(half.begin(), half.end(), pixels.begin());   // the next frame is being drawn
    // While the box is up a window covers the main window and goes away again, and the box
    // itself moves off it: the exposes are painted inside the box's loop, and the window is
    // read back (until it shows the frame presented, within 20 s) before the box is answered.
    Frame presented_frame;
    presented_frame.width = fb_width;
    presented_frame.height = fb_height;
    for (uint32_t p : presented) presented_frame.rgb.push_back(p & 0xFFFFFF);
    Frame under_box;
    std::string failed;
    Background answer;
    answer.run([&] {
        if (find_window("Half drawn", 30).empty()) return void(failed = "the box did not appear");
        run_command(std::string(helper()) + " drag-source /tmp >/dev/null 2>&1 &");
        const std::string cover = find_window("gp-drag-source", 30);
        if (cover.empty()) return void(failed = "the covering window did not appear");
        ::xdotool("windowmove --sync " + cover + " 300 300");
        if (!poll(20000, [&] { return frame_difference(read_screen(id), presented_frame, Area{}) != ""; }))
            failed = "the covering window never showed over the main window";
        ::xdotool("windowkill " + cover);
        ::xdotool("search --onlyvisible --name '^Half drawn$' windowmove --sync %1 970 0");
        poll(20000, [&] { return frame_difference(under_box = read_screen(id), presented_frame, Area{}).empty(); });
        if (!answer_with_key("Half drawn", "Return")) failed += " the box was not answered";
    });
    {
        Watchdog watchdog(90, "Half drawn");
        message_box(msg_icon_warning, msg_buttons_ok, msg_choice_ok, "Half drawn", "text");
    }
    answer.join();
    EXPECT_EQ(failed, "");
    EXPECT_EQ(frame_difference(under_box, presented_frame, Area{}), "") << "under the box the window is not the last frame presented";
    std::copy(presented.begin(), presented.end(), pixels.begin());   // and ends as the last one
    expect_on_screen(pixels, "the frame after the box");
}

TEST_F(GtkWindowTest, ClipboardTextCanBeReadByAnotherProgram) {
    const std::string text = "offset\tcodec\r\n0x00001000\tci4\r\n";
    ASSERT_EQ(clipboard_set_text(text.data(), text.size()), 0);
    CommandResult r = run_pumping(std::string(helper()) + " clipboard");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, text);
    char* back = clipboard_get_text();  // and by the program itself, for a paste
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::string(back), text);
    std::free(back);

    TempDir dir;
    write_text(dir.file("notes.txt"), "notes\r\n");
    std::FILE* file = std::fopen(dir.file("notes.txt").c_str(), "rb");
    ASSERT_EQ(clipboard_from_file(file), 0);
    std::fclose(file);
    r = run_pumping(std::string(helper()) + " clipboard");
    EXPECT_EQ(r.out, "notes\r\n");
}

// Without the application's handlers the built-in one closes the window on Escape.
class GtkWindowBuiltIn : public GtkWindowTest {
    bool replace_handlers() override { return false; }
};

TEST_F(GtkWindowBuiltIn, EscapeClosesUntilTheApplicationReplacesTheKeyHandler) {
    EXPECT_EQ(window_update(nullptr, pixels.data()), -2);
    EXPECT_EQ(window_update(window, nullptr), -3);
    EXPECT_EQ(window_open(fb_width, fb_height), nullptr) << "a second window while one is open";
    xdotool("windowfocus --sync " + id);
    xdotool("key Escape");
    pump_until([&] { return closed; }, 5000);
    EXPECT_TRUE(closed);
    EXPECT_EQ(window_update(window, pixels.data()), -1) << "-1 again on later calls";
    CommandResult gone = run_command("xwininfo -id " + id + " >/dev/null 2>&1");
    EXPECT_NE(gone.status, 0) << "the X window still exists";
}

// main() sets LC_ALL=C.UTF-8 before platform_init: the character type follows it, numbers do not.
TEST(GtkPlatform, OnlyTheCharacterTypeFollowsTheEnvironment) {
    if (!have_display()) GTEST_SKIP() << "no X display";
    ASSERT_TRUE(platform_ready());
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C.UTF-8");
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", 1.5);
    EXPECT_STREQ(text, "1.5");
}

// The demo program: the window closed by its close button ends it with status 0. Its CPU use
// while it presents an unchanged frame is printed for both ways of presenting it, compared
// by the backend and promised unchanged (GP_IDLE_SECONDS sets the time, 3 s each).
TEST(GtkProgram, ClosingTheWindowEndsTheProgramWithStatusZero) {
    if (!have_display()) GTEST_SKIP() << "no X display";
    std::string self = std::string("/proc/") + std::to_string(getpid()) + "/exe";
    char path[4096] = {};
    ASSERT_GT(readlink(self.c_str(), path, sizeof path - 1), 0);
    const int seconds = std::getenv("GP_IDLE_SECONDS") ? std::atoi(std::getenv("GP_IDLE_SECONDS")) : 3;

    for (const char* mode : {"compare", "promise"}) {
        SCOPED_TRACE(mode);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            execl(path, path, "--demo", mode, static_cast<char*>(nullptr));
            _exit(127);
        }
        CommandResult found = run_command(std::string(helper()) + " window grainpeek");
        std::string id = found.out.substr(0, found.out.find('\n'));
        if (id.empty()) kill(child, SIGKILL);
        ASSERT_FALSE(id.empty());

        sleep_ms(1000);   // past start-up
        long before = cpu_ticks(child);
        sleep_ms(uint32_t(seconds) * 1000);
        long used = cpu_ticks(child) - before;
        double percent = 100.0 * double(used) / double(sysconf(_SC_CLK_TCK)) / seconds;
        std::printf("idle CPU of the demo window (%s) over %d s: %.2f %% of one core (%ld ticks)\n", mode, seconds,
                    percent, used);

        EXPECT_EQ(run_command(std::string(helper()) + " close " + id).status, 0);
        int status = 0;
        pid_t ended = 0;
        for (int i = 0; i < 200 && ended == 0; i++) {
            ended = waitpid(child, &status, WNOHANG);
            if (ended == 0) sleep_ms(50);
        }
        if (ended != child) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            FAIL() << "the program did not end after its window was closed";
        }
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

TEST(NoDisplay, PlatformInitFailsAndNothingIsShown) {
    if (have_display() || std::getenv("WAYLAND_DISPLAY")) GTEST_SKIP() << "a display is set";
    int argc = 1;
    char name[] = "window_gtk_test";
    char* args[] = {name, nullptr};
    char** argv = args;
    EXPECT_FALSE(platform_init(&argc, &argv));
    EXPECT_EQ(window_open(fb_width, fb_height), nullptr);
    EXPECT_EQ(clipboard_set_text("x", 1), 1);
    char* result = nullptr;
    EXPECT_EQ(file_dialog("png", dialog_open, &result), 2);
    EXPECT_EQ(key_modifiers(), 0);
}

// The application's frame pace: two presentations per iteration, a sleep against a 100 ms
// budget measured from the time before the previous sleep.
// With `promise`, every frame after the first is announced with window_frame_unchanged, as
// the application does while idle; without it the backend compares each frame.
int run_demo(bool promise, bool frames) {
    if (!platform_init(nullptr, nullptr)) return 1;
    FbWindow* window = window_open(fb_width, fb_height);
    if (!window) return 1;
    window_events(window)->on_key = nullptr;
    std::vector<uint32_t> pixels = pattern(false);
    if (frames) {
        const std::vector<uint32_t> mirrored = pattern(true);
        for (int i = 0; i < 30; i++) {
            if (window_update(window, (i % 2 ? mirrored : pixels).data()) != 0) return 1;
            sleep_ms(20);
        }
        return 0;
    }
    uint32_t last = 0;
    bool first = true;
    for (;;) {
        uint32_t now = uint32_t(clock_ms());
        if (now - last <= 100) sleep_ms(100 - (now - last));
        last = now;
        for (int i = 0; i < 2; i++) {
            if (promise && !first) window_frame_unchanged(window);
            first = false;
            if (window_update(window, pixels.data()) != 0) return 0;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--demo") == 0)
        return run_demo(argc == 3 && std::strcmp(argv[2], "promise") == 0, argc == 3 && std::strcmp(argv[2], "frames") == 0);
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("GP_XTEST_HELPER", helper(), 0);   // for the dialog and drop drivers
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

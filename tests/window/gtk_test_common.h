// What the tests of the GTK backend share, under X (gtk_window_test.cpp) and Wayland
// (wayland_window_test.cpp): the test picture, the handlers that record what arrives, and the
// window the test keeps presenting while commands run beside it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/testing/test_support.h"
#include "window/platform.h"
#include "window/window.h"

namespace gtk_test {

constexpr int fb_width = 640, fb_height = 616;

// Every pixel differs from every other, and the top byte is noise that must be ignored: any
// shift, flip, swap of channels or scaling shows. Pixel (x, y) of the unmirrored picture is
// red x & 0xFF, green y & 0xFF, blue 0x80 | x >> 8 | (y >> 8) << 2.
inline std::vector<uint32_t> pattern(bool mirrored) {
    std::vector<uint32_t> pixels(size_t(fb_width) * fb_height);
    for (int y = 0; y < fb_height; y++)
        for (int x = 0; x < fb_width; x++) {
            int px = mirrored ? fb_width - 1 - x : x;
            uint32_t r = uint32_t(px & 0xFF), g = uint32_t(y & 0xFF), b = uint32_t(0x80 | (px >> 8) | ((y >> 8) << 2));
            pixels[size_t(y) * fb_width + x] = (uint32_t(x * 7 + y) & 0xFF) << 24 | r << 16 | g << 8 | b;
        }
    return pixels;
}

// ---- what the handlers received

struct Event {
    enum Kind { key, character, button, move, wheel, outside, drop, active } kind;
    int a = 0, b = 0, c = 0;
    float dy = 0;
    std::string text;
};
inline std::vector<Event> events;

inline void on_key(FbWindow*, int key, int mods, int pressed) { events.push_back({Event::key, key, mods, pressed}); }
inline void on_char(FbWindow*, uint32_t code) { events.push_back({Event::character, int(code)}); }
inline void on_button(FbWindow*, int button, int mods, int pressed) { events.push_back({Event::button, button, mods, pressed}); }
inline void on_move(FbWindow*, int x, int y) { events.push_back({Event::move, x, y}); }
inline void on_wheel(FbWindow*, int mods, float, float dy) { events.push_back({Event::wheel, mods, 0, 0, dy}); }
inline void on_outside(FbWindow*, int x, int y) { events.push_back({Event::outside, x, y}); }
inline void on_drop(FbWindow*, const char* paths, int x, int y) { events.push_back({Event::drop, x, y, 0, 0, drop_list_bytes(paths)}); }
inline void on_active(FbWindow*, int active) { events.push_back({Event::active, active}); }

// The handler table that records into `events`.
inline WindowEvents recording_handlers() {
    return {on_active, nullptr, on_key, on_char, on_button, on_move, on_wheel, on_outside, on_drop};
}

inline int count(Event::Kind kind) {
    int n = 0;
    for (const Event& e : events) n += e.kind == kind;
    return n;
}

// ---- presenting while something else runs

// A command, or other work, run on a thread of its own while the test keeps presenting.
struct Background {
    std::thread thread;
    std::atomic<bool> done{false};
    CommandResult result;

    void run(std::function<void()> work) {
        thread = std::thread([this, work] {
            work();
            done = true;
        });
    }
    void start(const std::string& command) {
        run([this, command] { result = run_command(command); });
    }
    void join() {
        if (thread.joinable()) thread.join();
    }
    ~Background() { join(); }
};

// The window under test and the picture it shows; the fixtures open it.
struct PresentedWindow {
    FbWindow* window = nullptr;
    std::vector<uint32_t> pixels = pattern(false);
    bool closed = false;   // window_update reported the window closed

    void update() {
        if (closed) return;
        WindowUpdate result = window_update(window, pixels.data());
        if (result == window_closed) closed = true;
        else EXPECT_EQ(result, window_presented);
    }

    // Keeps presenting (at a 10 ms pace) until `done` or `timeout_ms`; returns `done()`.
    template <typename Done>
    bool pump_until(Done done, int timeout_ms) {
        int32_t start = clock_ms();
        while (!done()) {
            if (clock_ms() - start > timeout_ms) return false;
            update();
            sleep_ms(10);
        }
        return true;
    }

    // A left-button drag from inside the window to outside and the release there, then the
    // pointer on outside and back in; each step is waited for until its event came. Checks
    // that the points outside were reported while the button was held and none after the
    // release (whatever came before the move back in). The arguments are xdotool's: to the
    // start inside, to a point outside above and left of the window (the button held), on
    // elsewhere outside, and back to point (50, 60) of the window.
    void drag_out_and_release(const std::string& start, const std::string& outside, const std::string& away, const std::string& back_in) {
        auto xdotool = [this](const std::string& arguments) {
            EXPECT_EQ(run_pumping("timeout 30 xdotool " + arguments).status, 0) << "xdotool " << arguments;
        };
        auto left_button = [](int pressed) {
            for (const Event& e : events)
                if (e.kind == Event::button && e.a == 1 && e.c == pressed) return true;
            return false;
        };
        auto outside_points = [] {
            int n = 0;
            for (const Event& e : events) n += e.kind == Event::outside && e.a < -1 && e.b < -1;
            return n;
        };
        events.clear();
        xdotool(start + " mousedown 1");
        pump_until([&] { return left_button(1); }, 5000);
        xdotool(outside);
        pump_until([&] { return outside_points() > 0; }, 5000);
        EXPECT_GT(outside_points(), 0) << "a drag outside the window was not reported through on_pointer_outside";
        xdotool("mouseup 1");
        pump_until([&] { return left_button(0); }, 5000);
        ASSERT_TRUE(left_button(0)) << "no release of the left button";
        const size_t after = events.size();
        xdotool(away);
        xdotool(back_in);
        size_t back = 0;
        pump_until([&] {
            for (size_t i = after; i < events.size() && !back; i++)
                if (events[i].kind == Event::move && events[i].a == 50 && events[i].b == 60) back = i;
            return back != 0;
        }, 5000);
        ASSERT_NE(back, 0u) << "no move back into the window";
        for (size_t i = after; i < back; i++)
            EXPECT_FALSE(events[i].kind == Event::outside && events[i].a != -1) << "pointer still reported after the release";
    }

    // Runs `command` while presenting; gives its result.
    CommandResult run_pumping(const std::string& command, int timeout_ms = 60000) {
        Background job;
        job.start(command);
        bool finished = pump_until([&] { return job.done.load(); }, timeout_ms);
        if (!finished) ADD_FAILURE() << "still running after " << timeout_ms << " ms: " << command;
        job.join();
        return job.result;
    }
};

}  // namespace gtk_test

// The headless backend: no display, a fake clock, scripted dialogs and boxes (headless.h).
#include "window/headless.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "sys/message.h"

// Keeps one simulated window and everything a test scripts or reads back about it in a single
// shared state, so a program's frame loop runs without a display. A frame goes through
// window_update, which copies the pixels, runs the test's script and applies the frame limit.
// Injected input calls the window's event handlers directly, on the caller's stack. Closing takes
// two steps: handlers and helpers set a flag, and the next window_update acts on it. Time moves
// when the code sleeps, waits or advances the clock, and dialogs and message boxes take their
// answers from queues filled beforehand.
struct FbWindow {
    WindowEvents events{};
    PresentationRect presentation;
    int fb_width = 0, fb_height = 0;
    bool close_requested = false;
    bool destroyed = false;
    const uint32_t* last_pixels = nullptr;  // the buffer of the last presented frame
    bool next_unchanged = false;            // window_frame_unchanged promised the next frame
};

static HeadlessState state;
// Guards the box queues and the replacement of the whole state in headless_reset. The other fields
// are used without it, so they belong to the thread that drives the window.
static std::mutex box_lock;                 // message boxes may come from the worker thread
static FbWindow* window_record = nullptr;   // the last window opened, freed by the next open

HeadlessState& headless() { return state; }

// Queued answers are used in order, one per box, and an empty queue gives the caller's default.
// With the single answer 2 queued, the first box returns 2 and the second its default_choice.
static int headless_message_box(int icon, int buttons, int default_choice, const char* caption, const char* text) {
    std::lock_guard<std::mutex> guard(box_lock);
    int answer = default_choice;
    if (!state.box_answers.empty()) {
        answer = state.box_answers.front();
        state.box_answers.pop_front();
    }
    state.box_calls.push_back({icon, buttons, default_choice, caption, text, answer});
    return answer;
}

// Frees the window record as well, so a pointer from an earlier window_open must not be used
// afterwards.
void headless_reset() {
    {
        std::lock_guard<std::mutex> guard(box_lock);
        state = HeadlessState{};
    }
    delete window_record;
    window_record = nullptr;
    set_message_box_backend(headless_message_box);
}

bool platform_init(int*, char***) {
    set_message_box_backend(headless_message_box);
    return state.display_available;
}

// ---- window

static void close_on_escape(FbWindow* window, int key_code, int, int pressed) {
    if (key_code == key_escape && pressed) window->close_requested = true;
}

FbWindow* window_open(int fb_width, int fb_height) {
    if (state.window_open_fails || fb_width <= 0 || fb_height <= 0) return nullptr;
    // A closed record stays allocated until the next open or reset, so a caller still holding the
    // pointer gets window_closed from window_update.
    if (window_record && !window_record->destroyed) return nullptr;   // one window at a time
    delete window_record;
    window_record = new FbWindow;
    window_record->fb_width = fb_width;
    window_record->fb_height = fb_height;
    window_record->presentation = {0, 0, fb_width, fb_height};
    // A default that the application can replace through window_events.
    window_record->events.on_key = close_on_escape;
    state.window = window_record;
    state.windows_opened++;
    state.fb_width = fb_width;
    state.fb_height = fb_height;
    state.closed = false;
    return window_record;
}

WindowEvents* window_events(FbWindow* window) { return window ? &window->events : nullptr; }

PresentationRect* window_presentation_rect(FbWindow* window) { return window ? &window->presentation : nullptr; }

void window_client_size(FbWindow* window, int* width, int* height) {
    if (width) *width = window ? window->fb_width : 0;
    if (height) *height = window ? window->fb_height : 0;
}

WindowUpdate window_update(FbWindow* window, const uint32_t* pixels) {
    if (!window) return window_missing;
    if (window->destroyed) return window_closed;
    // Tested before the pixels, so a requested close goes through even with a null buffer, and no
    // further frame is counted or scripted.
    if (window->close_requested) {
        window->destroyed = true;
        if (state.window == window) state.window = nullptr;
        state.closed = true;
        return window_closed;
    }
    if (!pixels) return window_no_pixels;
    const size_t count = static_cast<size_t>(window->fb_width) * static_cast<size_t>(window->fb_height);
    if (window->next_unchanged) {
        // The promise is checked, so that every run of the real program tests it.
        window->next_unchanged = false;
        state.unchanged_frames++;
        // The size test must come before std::equal, which reads as many pixels from the buffer as
        // the stored frame holds. A promise made before the first frame fails here too, because
        // last_pixels is still null.
        if (pixels != window->last_pixels || state.frame.size() != count ||
            !std::equal(state.frame.begin(), state.frame.end(), pixels)) {
            // The frame is not counted yet, hence the + 1: after two presented frames the message
            // names frame 3.
            std::fprintf(stderr, "headless: frame %lld was promised unchanged but differs from the last one\n",
                         static_cast<long long>(state.frames + 1));
            std::abort();
        }
    }
    window->last_pixels = pixels;
    state.frames++;
    state.frame.assign(pixels, pixels + count);
    // Runs after the copy, so headless_pixel called from the script sees this frame. A close
    // requested here takes effect at the next update; this one still returns window_presented.
    if (state.script) state.script(window, pixels);
    // With a limit of 3 the third frame is still presented and the fourth call returns
    // window_closed. When the script has already asked to close, the limit is not recorded as the
    // cause.
    if (state.frame_limit > 0 && state.frames >= state.frame_limit && !window->close_requested) {
        window->close_requested = true;
        state.frame_limit_hit = true;
    }
    return window_presented;
}

void window_frame_unchanged(FbWindow* window) {
    if (window) window->next_unchanged = true;
}

int key_modifiers() { return state.modifiers; }

// ---- clock

int32_t clock_ms() { return static_cast<int32_t>(static_cast<uint32_t>(state.now_ms)); }

void sleep_ms(uint32_t ms) {
    state.now_ms += ms;
    state.slept_ms += ms;
    state.sleeps++;
}

void window_wait(FbWindow*, uint32_t ms) {
    int64_t end = state.now_ms + ms;
    // A negative input_at_ms means that no input is scheduled. Input due exactly at the end of the
    // wait does not cut it short and stays scheduled for the next one.
    if (state.input_at_ms >= 0 && state.input_at_ms < end) {
        // At time 100, a wait of 50 with input due at 120 ends at 120 and counts 20 ms slept.
        // Input due at 90 is already past, so max keeps the end at 100 and the clock never runs
        // backwards.
        end = std::max(state.input_at_ms, state.now_ms);
        state.input_at_ms = -1;
        state.woken_waits++;
    }
    state.slept_ms += end - state.now_ms;
    state.now_ms = end;
    state.sleeps++;
}

// Moves time without adding to slept_ms or sleeps, so those counters reflect the program's own
// waiting.
void headless_advance_clock(int64_t ms) { state.now_ms += ms; }

// ---- file dialogs

DialogResult file_dialog(const char* filter, int mode, char** result) {
    if (result) *result = nullptr;
    // The flag tells a null filter from an empty one, since both are stored as empty text.
    state.dialog_calls.push_back({mode, filter != nullptr, filter ? filter : ""});
    HeadlessDialogAnswer answer;
    if (!state.dialog_answers.empty()) {
        answer = state.dialog_answers.front();
        state.dialog_answers.pop_front();
    }
    if (answer.result != dialog_chosen) return answer.result;
    if (!result) return dialog_cancelled;
    // The text's own terminator and the empty string that ends the sequence.
    char* text = static_cast<char*>(std::malloc(answer.text.size() + 2));
    if (!text) return dialog_out_of_memory;
    // Copied by size because a multiple choice has zeros inside: folder "a" with names "b" and "c"
    // is 5 bytes in a block of 7. The block comes from malloc and passes to the caller.
    std::memcpy(text, answer.text.data(), answer.text.size());
    text[answer.text.size()] = 0;
    text[answer.text.size() + 1] = 0;
    *result = text;
    return dialog_chosen;
}

void headless_answer_file(const std::string& path) { state.dialog_answers.push_back({dialog_chosen, path}); }

void headless_answer_files(const std::string& folder, const std::vector<std::string>& names) {
    std::string text = folder;
    for (const std::string& name : names) {
        text.push_back('\0');
        text += name;
    }
    state.dialog_answers.push_back({dialog_chosen, text});
}

void headless_cancel_file_dialog() { state.dialog_answers.push_back({dialog_cancelled, ""}); }
void headless_fail_file_dialog() { state.dialog_answers.push_back({dialog_out_of_memory, ""}); }

void headless_answer_box(int choice) {
    std::lock_guard<std::mutex> guard(box_lock);
    state.box_answers.push_back(choice);
}

// ---- clipboard

int clipboard_set_text(const char* text, size_t length) {
    if (state.clipboard_fails || (!text && length > 0)) return 1;
    // A null text gets here only with length 0; it empties the clipboard and counts as a
    // successful set.
    state.clipboard.assign(text ? text : "", length);
    state.clipboard_sets++;
    return 0;
}

char* clipboard_get_text() {
    if (state.clipboard.empty()) return nullptr;
    const size_t n = std::strlen(state.clipboard.c_str());
    auto* text = static_cast<char*>(std::malloc(n + 1));
    if (!text) return nullptr;
    std::memcpy(text, state.clipboard.c_str(), n + 1);
    return text;
}

// ---- event injection

static WindowEvents* open_events() { return state.window ? &state.window->events : nullptr; }

void headless_key(int key_code, int pressed) {
    if (WindowEvents* e = open_events(); e && e->on_key) e->on_key(state.window, key_code, state.modifiers, pressed);
}

void headless_press_key(int key_code) {
    headless_key(key_code, 1);
    headless_key(key_code, 0);
}

void headless_char(uint32_t code) {
    if (WindowEvents* e = open_events(); e && e->on_char) e->on_char(state.window, code);
}

void headless_active(int active) {
    if (WindowEvents* e = open_events(); e && e->on_active) e->on_active(state.window, active);
}

void headless_mouse_move(int x, int y) {
    if (WindowEvents* e = open_events(); e && e->on_mouse_move) e->on_mouse_move(state.window, x, y);
}

void headless_mouse_button(int button, int pressed) {
    if (WindowEvents* e = open_events(); e && e->on_mouse_button)
        e->on_mouse_button(state.window, button, state.modifiers, pressed);
}

void headless_click(int x, int y, int button) {
    headless_mouse_move(x, y);
    headless_mouse_button(button, 1);
    headless_mouse_button(button, 0);
}

// Takes the vertical step first, while the handler receives dx before dy.
void headless_wheel(float dy, float dx) {
    if (WindowEvents* e = open_events(); e && e->on_wheel) e->on_wheel(state.window, state.modifiers, dx, dy);
}

void headless_pointer_outside(int x, int y) {
    if (WindowEvents* e = open_events(); e && e->on_pointer_outside) e->on_pointer_outside(state.window, x, y);
}

void headless_drop(const std::vector<std::string>& paths, int x, int y) {
    WindowEvents* e = open_events();
    if (!e) return;
    std::string text;
    for (const std::string& path : paths) {
        text += path;
        text += '\0';  // c_str() adds the empty string that ends the list
    }
    // The list lives in a local string, so a handler must copy any paths it wants to keep.
    if (e->on_drop) e->on_drop(state.window, text.c_str(), x, y);
    headless_pointer_outside(-1, -1);
}

// An installed on_close decides alone: the window stays open unless the handler asks for the
// close, for instance through window_close. headless_close_window bypasses that handler.
void headless_request_close() {
    if (!state.window) return;
    if (state.window->events.on_close)
        state.window->events.on_close(state.window);
    else
        state.window->close_requested = true;
}

void headless_close_window() { window_close(state.window); }

void window_close(FbWindow* window) {
    if (window) window->close_requested = true;
}

uint32_t headless_pixel(int x, int y) {
    if (x < 0 || y < 0 || x >= state.fb_width || y >= state.fb_height) return 0;
    // Rows are stored top down without padding: in a frame 4 wide, x 1 and y 2 give index 9. The
    // bound below covers reads before the first frame has been presented.
    size_t index = static_cast<size_t>(y) * static_cast<size_t>(state.fb_width) + static_cast<size_t>(x);
    return index < state.frame.size() ? state.frame[index] : 0;
}

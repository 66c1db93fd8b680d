// The scripted headless backend: window life, scripts and frames, injected input, the fake
// clock, queued dialog and box answers, the clipboard.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "sys/message.h"
#include "tests/testing/test_support.h"
#include "window/headless.h"

namespace {

// The backend keeps its state in one place reached through headless(), so a window, script or
// queued answer left by one test would leak into the next. Resetting before and after each test
// rules that out. A test sets fields or queues answers, calls the same window, dialog, clock and
// clipboard functions a program would call, then reads the recorded state back.
class Headless : public testing::Test {
protected:
    void SetUp() override { headless_reset(); }
    void TearDown() override { headless_reset(); }
};

// What the handlers received, one line per call.
std::vector<std::string> calls;

// Each recorder turns its arguments into one line of text, so a single vector comparison checks
// the values and also the order of calls across different handlers.
void record_key(FbWindow*, int key, int mods, int pressed) { calls.push_back("key " + std::to_string(key) + " " + std::to_string(mods) + " " + std::to_string(pressed)); }
void record_char(FbWindow*, uint32_t code) { calls.push_back("char " + std::to_string(code)); }
void record_active(FbWindow*, int active) { calls.push_back("active " + std::to_string(active)); }
void record_button(FbWindow*, int button, int mods, int pressed) { calls.push_back("button " + std::to_string(button) + " " + std::to_string(mods) + " " + std::to_string(pressed)); }
void record_move(FbWindow*, int x, int y) { calls.push_back("move " + std::to_string(x) + " " + std::to_string(y)); }
void record_wheel(FbWindow*, int mods, float dx, float dy) { calls.push_back("wheel " + std::to_string(mods) + " " + std::to_string(dx) + " " + std::to_string(dy)); }
void record_outside(FbWindow*, int x, int y) { calls.push_back("outside " + std::to_string(x) + " " + std::to_string(y)); }
// The dropped paths go through drop_list_bytes, and the tests build the expected text with
// drop_list from the same paths. The drop point follows as "@x,y".
void record_drop(FbWindow*, const char* paths, int x, int y) { calls.push_back("drop " + drop_list_bytes(paths) + "@" + std::to_string(x) + "," + std::to_string(y)); }

// Fills the handler table by position, so the entries must stay in the order of the table's
// fields; the second slot is left null. This also replaces the built-in key handler, so Escape no
// longer closes a window after this call. Call it after window_open, as it needs a window, and
// note that it drops earlier recorded lines.
void install_recorder(FbWindow* window) {
    calls.clear();
    *window_events(window) = {record_active, nullptr, record_key, record_char, record_button, record_move,
                              record_wheel, record_outside, record_drop};
}

// Flattens a list of zero-terminated strings into one comparable string, with '|' standing for
// each terminator. The bytes "/home/u", 0, "a.png", 0, 0 give "/home/u|a.png|". A result lacking
// the second zero would send the loop past its end.
std::string dialog_text(const char* text) {
    // The result up to and including the empty string that ends it.
    std::string out;
    const char* p = text;
    while (*p) {
        out += p;
        out.push_back('|');
        // Steps over the string and its terminator; landing on another zero means the list is
        // finished.
        p += std::char_traits<char>::length(p) + 1;
    }
    return out;
}

}  // namespace

TEST_F(Headless, WindowLifeAndUpdateResults) {
    uint32_t pixels[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(window_update(nullptr, pixels), -2);

    FbWindow* window = window_open(3, 2);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window_open(3, 2), nullptr) << "only one window at a time";
    int width = 0, height = 0;
    window_client_size(window, &width, &height);
    EXPECT_EQ(width, 3);
    EXPECT_EQ(height, 2);
    PresentationRect* rect = window_presentation_rect(window);
    EXPECT_EQ(rect->width, 3);
    EXPECT_EQ(rect->height, 2);

    // A missing buffer has its own result, -3, and is not counted as a frame, unlike the valid
    // update that follows.
    EXPECT_EQ(window_update(window, nullptr), -3);
    EXPECT_EQ(headless().frames, 0);
    EXPECT_EQ(window_update(window, pixels), 0);
    EXPECT_EQ(headless().frames, 1);
    // Pixels are stored row by row: (2, 1) is index 1 * 3 + 2 = 5, which holds 6, and (0, 1) is
    // index 3, which holds 4.
    EXPECT_EQ(headless_pixel(2, 1), 6u);
    EXPECT_EQ(headless_pixel(0, 1), 4u);
    // x = 3 is one past the right edge. It reads as 0 instead of running on into the next row,
    // where index 3 holds 4.
    EXPECT_EQ(headless_pixel(3, 0), 0u);

    // The built-in key handler closes on Escape: the next update destroys, later ones repeat -1.
    headless_press_key(key_escape);
    EXPECT_EQ(window_update(window, pixels), -1);
    EXPECT_TRUE(headless().closed);
    EXPECT_EQ(headless().window, nullptr);
    EXPECT_EQ(window_update(window, pixels), -1);
    EXPECT_EQ(headless().frames, 1);

    // A program run again gets a new window.
    FbWindow* again = window_open(3, 2);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(headless().windows_opened, 2);

    // The flag is set while the second window is still open, and that window is closed first. The
    // null from window_open below therefore comes from the flag and not from the one-window rule.
    headless().window_open_fails = true;
    headless_request_close();
    EXPECT_EQ(window_update(again, pixels), -1);
    EXPECT_EQ(window_open(3, 2), nullptr);
}

TEST_F(Headless, ScriptRunsInEveryUpdateAndEndsTheLoop) {
    std::vector<uint32_t> framebuffer(4 * 4, 0);
    std::vector<uint32_t> seen;
    // The script runs inside window_update, after the current frame has been counted: the close
    // request at frames == 5 comes in the fifth call, so five values are seen. The loop writes
    // pixel 5 after each successful update, so the first call sees 0 and the fifth sees 4.
    headless().script = [&](FbWindow*, const uint32_t* pixels) {
        seen.push_back(pixels[5]);
        if (headless().frames == 3) headless_click(1, 2);
        if (headless().frames == 5) headless_request_close();
    };
    FbWindow* window = window_open(4, 4);
    ASSERT_NE(window, nullptr);
    install_recorder(window);
    int loops = 0;
    while (window_update(window, framebuffer.data()) == 0) framebuffer[5] = static_cast<uint32_t>(++loops);
    EXPECT_EQ(seen, (std::vector<uint32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(headless().frames, 5);
    EXPECT_FALSE(headless().frame_limit_hit);
    // One click arrives as a move to the point, then a press and a release of button 1.
    EXPECT_EQ(calls, (std::vector<std::string>{"move 1 2", "button 1 0 1", "button 1 0 0"}));
    // The copy of the last frame outlives the program's buffer.
    framebuffer.assign(framebuffer.size(), 0xDEAD);
    // (1, 1) is index 1 * 4 + 1 = 5, the pixel the loop was counting in, and 4 was its value in
    // the last frame shown.
    EXPECT_EQ(headless_pixel(1, 1), 4u);
}

TEST_F(Headless, FrameLimitStopsALoopThatNeverCloses) {
    headless().frame_limit = 50;
    uint32_t pixel = 0;
    FbWindow* window = window_open(1, 1);
    ASSERT_NE(window, nullptr);
    // Nothing here asks for a close, so only the limit can end the loop; the flag checked below
    // tells this ending apart from an ordinary close.
    while (window_update(window, &pixel) == 0) {
    }
    EXPECT_EQ(headless().frames, 50);
    EXPECT_TRUE(headless().frame_limit_hit);
}

TEST_F(Headless, UnchangedFramesAreCountedAndABrokenPromiseEndsTheProgram) {
    std::vector<uint32_t> pixels(4, 7);
    FbWindow* window = window_open(2, 2);
    ASSERT_NE(window, nullptr);
    // A promise without a window is ignored, so it does not count towards unchanged_frames below.
    window_frame_unchanged(nullptr);
    EXPECT_EQ(window_update(window, pixels.data()), 0);
    window_frame_unchanged(window);
    EXPECT_EQ(window_update(window, pixels.data()), 0);
    EXPECT_EQ(window_update(window, pixels.data()), 0);   // the promise covered one frame only
    EXPECT_EQ(headless().frames, 3);
    EXPECT_EQ(headless().unchanged_frames, 1);

    // Drawn since, or another buffer with the same pixels: the promise is broken.
    EXPECT_DEATH(
        {
            pixels[3] = 8;
            window_frame_unchanged(window);
            window_update(window, pixels.data());
        },
        "frame 4 was promised unchanged but differs from the last one");
    // The copy holds the same four 7s as the last frame, so only the buffer's address differs. The
    // death statement above ran in a child process, so its write to pixels[3] and its frame never
    // reached this one.
    std::vector<uint32_t> copy(4, 7);
    EXPECT_DEATH(
        {
            window_frame_unchanged(window);
            window_update(window, copy.data());
        },
        "promised unchanged");
}

TEST_F(Headless, InjectedInputReachesTheHandlersWithModifiers) {
    FbWindow* window = window_open(8, 8);
    ASSERT_NE(window, nullptr);
    install_recorder(window);
    headless().modifiers = mod_shift | mod_control;
    EXPECT_EQ(key_modifiers(), mod_shift | mod_control);
    // One key press yields two calls, pressed 1 then 0. The 3 in the expected lines is the shift
    // and control modifiers combined, taken from headless().modifiers.
    headless_press_key('A');
    headless_char('a');
    headless_active(0);
    // The single argument is the vertical amount; the horizontal one is reported as 0.
    headless_wheel(-0.5f);
    headless_mouse_button(2, 1);
    headless_pointer_outside(-3, 700);
    // A drop is followed by an outside call at (-1, -1), which is why the expected list ends with
    // one more line than there are injections.
    headless_drop({"/tmp/a b.png", "/tmp/\xc3\xa9.png"}, 4, 5);
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "key 65 3 1", "key 65 3 0", "char 97", "active 0", "wheel 3 0.000000 -0.500000", "button 2 3 1",
                         "outside -3 700", "drop " + drop_list({"/tmp/a b.png", "/tmp/\xc3\xa9.png"}) + "@4,5", "outside -1 -1"}));

    // Null slots are skipped; with no window open nothing is called.
    window_events(window)->on_key = nullptr;
    calls.clear();
    headless_press_key('B');
    headless_request_close();
    uint32_t pixels[64] = {};
    EXPECT_EQ(window_update(window, pixels), -1);
    headless_click(1, 1);
    EXPECT_TRUE(calls.empty());
}

TEST_F(Headless, SleepAdvancesTheClockWithoutWaiting) {
    EXPECT_EQ(clock_ms(), 0);
    auto start = std::chrono::steady_clock::now();
    sleep_ms(100);
    sleep_ms(0);
    sleep_ms(3600000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    // 100 + 0 + 3600000 = 3600100. The zero sleep adds no time but still counts as one of the
    // three sleeps.
    EXPECT_EQ(clock_ms(), 3600100);
    EXPECT_EQ(headless().sleeps, 3);
    EXPECT_EQ(headless().slept_ms, 3600100);
    headless_advance_clock(-100);
    EXPECT_EQ(clock_ms(), 3600000);
    // The clock wraps like a 32-bit millisecond counter.
    headless().now_ms = (int64_t(1) << 32) + 5;
    EXPECT_EQ(clock_ms(), 5);
}

TEST_F(Headless, FileDialogsAnswerInOrderAndAreRecorded) {
    headless_answer_file("/home/u/a.png");
    headless_answer_files("/home/u", {"a.png", "b.png", "c.png"});
    headless_cancel_file_dialog();
    headless_fail_file_dialog();

    // Starts as a non-null junk pointer, so the test cannot pass on a value the dialog never
    // wrote. The results are 1 for a choice, 2 for a cancel and 0 for a failure; after a choice
    // the caller owns the buffer and releases it with std::free.
    char* result = reinterpret_cast<char*>(1);
    ASSERT_EQ(file_dialog("png", dialog_open, &result), 1);
    EXPECT_EQ(dialog_text(result), "/home/u/a.png|");
    std::free(result);
    ASSERT_EQ(file_dialog(nullptr, dialog_open_many, &result), 1);
    EXPECT_EQ(dialog_text(result), "/home/u|a.png|b.png|c.png|");
    std::free(result);
    EXPECT_EQ(file_dialog("png", dialog_save, &result), 2);
    // Before this call result still held the freed pointer, so null here shows that a cancel
    // clears it and that nothing is left to free twice.
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(file_dialog("png", dialog_save, &result), 0);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(file_dialog("png,bmp", dialog_open, &result), 2) << "an empty queue cancels";

    const auto& asked = headless().dialog_calls;
    // All five calls are recorded, including the last one, which found no queued answer.
    ASSERT_EQ(asked.size(), 5u);
    EXPECT_EQ(asked[0].mode, dialog_open);
    EXPECT_TRUE(asked[0].has_filter);
    EXPECT_EQ(asked[0].filter, "png");
    EXPECT_EQ(asked[1].mode, dialog_open_many);
    EXPECT_FALSE(asked[1].has_filter);
    EXPECT_EQ(asked[2].mode, dialog_save);
    EXPECT_EQ(asked[4].filter, "png,bmp");
}

TEST_F(Headless, MessageBoxesAnswerQueuedChoicesThenDefaults) {
    headless_answer_box(msg_choice_ok);
    EXPECT_EQ(message_box(msg_icon_question, msg_buttons_ok_cancel, msg_choice_cancel, "Are you sure?", "overwrite?"), msg_choice_ok);
    EXPECT_EQ(message_box(msg_icon_question, msg_buttons_ok_cancel, msg_choice_cancel, "Are you sure?", "again"), msg_choice_cancel);
    show_error("size of file == 0");
    // A box raised by a worker thread is answered and recorded as well.
    headless_answer_box(msg_choice_no);
    int worker_choice = -1;
    // The queued answer differs from the default passed here, so the check below shows that the
    // worker took it from the queue.
    std::thread worker([&] { worker_choice = message_box(msg_icon_warning, msg_buttons_yes_no, msg_choice_ok, "Worker", "from a thread"); });
    // The join must come before worker_choice and box_calls are read, since the worker writes to
    // both.
    worker.join();
    EXPECT_EQ(worker_choice, msg_choice_no);

    const auto& boxes = headless().box_calls;
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0].icon, msg_icon_question);
    EXPECT_EQ(boxes[0].buttons, msg_buttons_ok_cancel);
    EXPECT_EQ(boxes[0].default_choice, msg_choice_cancel);
    EXPECT_EQ(boxes[0].caption, "Are you sure?");
    EXPECT_EQ(boxes[0].text, "overwrite?");
    EXPECT_EQ(boxes[1].answer, msg_choice_cancel);
    EXPECT_EQ(boxes[2].caption, "Error");
    EXPECT_EQ(boxes[2].text, "size of file == 0");
    EXPECT_EQ(boxes[2].icon, msg_icon_error);
    EXPECT_EQ(boxes[3].caption, "Worker");
}

TEST_F(Headless, ClipboardKeepsTheBytesAsGiven) {
    const char text[] = "a\tb\r\nc\0d";
    // sizeof text - 1 drops only the literal's own terminator, leaving 8 bytes with the embedded
    // zero and the \r\n intact.
    EXPECT_EQ(clipboard_set_text(text, sizeof text - 1), 0);
    EXPECT_EQ(headless().clipboard, std::string(text, sizeof text - 1));
    EXPECT_EQ(clipboard_set_text("", 0), 0);
    EXPECT_EQ(headless().clipboard, "");
    EXPECT_EQ(headless().clipboard_sets, 2);
    EXPECT_EQ(clipboard_set_text(nullptr, 3), 1);
    headless().clipboard_fails = true;
    EXPECT_EQ(clipboard_set_text("x", 1), 1);
    // The failed call did not store "x"; the clipboard still holds the empty text set earlier.
    EXPECT_EQ(headless().clipboard, "");
}

TEST_F(Headless, ClipboardTextIsReadBackUpToItsFirstZero) {
    EXPECT_EQ(clipboard_get_text(), nullptr) << "an empty clipboard holds no text";
    // The length 11 is passed explicitly (6 characters, a zero, then "rest"), because building the
    // string from the literal alone would stop at the zero.
    headless().clipboard = std::string(" 0x1F0\0rest", 11);
    char* text = clipboard_get_text();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, " 0x1F0");
    std::free(text);
}

TEST_F(Headless, PlatformInitAndResetRestoreTheStart) {
    int argc = 0;
    char** argv = nullptr;
    EXPECT_TRUE(platform_init(&argc, &argv));
    headless().display_available = false;
    EXPECT_FALSE(platform_init(&argc, &argv));

    // Changes several kinds of state, including a window left open, so that the reset below has
    // something to undo in each check.
    headless_answer_file("/x");
    headless_answer_box(msg_choice_no);
    headless().now_ms = 99;
    headless().script = [](FbWindow*, const uint32_t*) {};
    ASSERT_NE(window_open(2, 2), nullptr);
    headless_reset();
    EXPECT_TRUE(headless().display_available);
    EXPECT_TRUE(headless().dialog_answers.empty());
    EXPECT_TRUE(headless().box_answers.empty());
    EXPECT_FALSE(headless().script);
    EXPECT_EQ(clock_ms(), 0);
    EXPECT_NE(window_open(2, 2), nullptr) << "the window left open was forgotten";
    // The headless boxes are installed again, answering the default.
    EXPECT_EQ(message_box(msg_icon_question, msg_buttons_yes_no, msg_choice_no, "c", "t"), msg_choice_no);
    EXPECT_EQ(headless().box_calls.size(), 1u);
}

// The application's window handlers: the US-layout character table, editing keys, frame
// requests, the renumbered buttons and the framebuffer placement on resize, on a headless
// window.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "app/input.h"
#include "tests/testing/test_support.h"
#include "ui/ui.h"
#include "window/headless.h"

// Key codes go in and a character or 0 comes out. Letter keys are numbered by their capitals, so
// 'A' alone gives 'a' and of the modifiers tried only Shift gives 'A'; Caps Lock, Control and Alt
// leave the letter small.
TEST(KeyTable, UsLayoutCharacters) {
    struct Case {
        int key, modifiers;
        char want;
    };
    // The zeros at the end are codes that type nothing. '!' and 'a' are among them because they
    // are characters, not keys: '!' comes from '1' with Shift, and the letter key is 'A'. Shift
    // leaves keypad keys alone, so key_kp_9 with it stays '9'.
    const Case cases[] = {
        {'/', 0, '/'},          {'/', mod_shift, '?'},  {'A', 0, 'a'},
        {'A', mod_shift, 'A'},  {'A', mod_caps_lock, 'a'}, {'C', mod_control, 'c'},
        {'Z', mod_alt, 'z'},    {'0', mod_shift, ')'},  {'2', mod_shift, '@'},
        {'6', mod_shift, '^'},  {'\'', mod_shift, '"'}, {';', mod_shift, ':'},
        {'=', mod_shift, '+'},  {'[', mod_shift, '{'},  {'\\', mod_shift, '|'},
        {'`', mod_shift, '~'},  {'-', mod_shift, '_'},  {' ', mod_shift, ' '},
        {key_kp_0, 0, '0'},     {key_kp_9, mod_shift, '9'}, {key_kp_decimal, 0, '.'},
        {key_kp_divide, 0, '/'}, {key_kp_multiply, 0, '*'}, {key_kp_subtract, 0, '-'},
        {key_kp_add, mod_shift, '+'},
        {key_tab, 0, 0},        {key_f1, 0, 0},         {key_world_1, 0, 0},
        {'!', 0, 0},            {'a', 0, 0},            {key_insert, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(input_key_char(c.key, c.modifiers), c.want) << "key " << c.key << " modifiers " << c.modifiers;
}

TEST(Placement, CentredWhenLargerSqueezedWhenSmaller) {
    struct Case {
        int cw, ch;
        PresentationRect want;
    };
    // Each axis is worked out by itself. 800 x 700 leaves (800 - 640) / 2 = 80 and (700 - 616) / 2
    // = 42; one spare pixel, as in 641, halves to 0 in whole numbers. In 320 x 900 the width is
    // cut to 320 while the height stays 616, so the proportions are not kept. An empty client area
    // gives an empty rectangle.
    const Case cases[] = {
        {640, 616, {0, 0, 640, 616}}, {800, 700, {80, 42, 640, 616}}, {641, 617, {0, 0, 640, 616}},
        {320, 900, {0, 142, 320, 616}}, {0, 0, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const PresentationRect r = input_place_framebuffer(c.cw, c.ch);
        EXPECT_EQ(r.x, c.want.x) << c.cw << "x" << c.ch;
        EXPECT_EQ(r.y, c.want.y) << c.cw << "x" << c.ch;
        EXPECT_EQ(r.width, c.want.width) << c.cw << "x" << c.ch;
        EXPECT_EQ(r.height, c.want.height) << c.cw << "x" << c.ch;
    }
}

// The handlers installed into a headless window (whose client area is the 640 x 616
// framebuffer), writing a context of their own.
class Handlers : public ::testing::Test {
protected:
    // The memory behind fb, one 32-bit value a pixel. surface_wrap gets just the pointer and the
    // dimensions, so the size must match the 640 x 616 given in SetUp and the vector must not be
    // resized afterwards.
    std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(640) * 616, 0);
    Surface fb{};
    FbWindow* window = nullptr;
    WindowEvents* events = nullptr;
    // The handlers get this address and write their frame requests here. Tests that check a
    // request set it to 0 first, since it starts at 1.
    std::atomic<int32_t> redraw{1};

    // The interface is set up before the handlers are installed because they write into ui_ctx. A
    // failed ASSERT here makes gtest skip the test body, so the tests can use window and events
    // without checking them.
    void SetUp() override {
        headless_reset();
        fb = surface_wrap(pixels.data(), 640, 616);
        ASSERT_EQ(ui_init(&fb), nullptr);
        window = window_open(640, 616);
        ASSERT_NE(window, nullptr);
        input_install_handlers(window, &ui_ctx, &redraw);
        events = window_events(window);
    }
    // gtest calls this even when SetUp stopped at an ASSERT. ui_ctx and the headless window state
    // are global, so both are put back for the next test.
    void TearDown() override {
        ui_shutdown();
        headless_reset();
    }
    // Sends a press, the final 1. No release follows; a test that needs one calls on_key itself
    // with 0.
    void key(int code, int modifiers = 0) { events->on_key(window, code, modifiers, 1); }
};

TEST_F(Handlers, ResizePlacesTheFramebufferWhenItFits) {
    events->on_resize(window, 320, 300);
    // 320 x 300 is smaller than the framebuffer on both axes, so it is filled from the corner. The
    // 800 x 700 resize further down would ask for 640 x 616 at (80, 42), which ends at 720 x 658,
    // outside the window, and so the rectangle read here stays in force.
    const PresentationRect r = *window_presentation_rect(window);
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.width, 320);
    EXPECT_EQ(r.height, 300);
    EXPECT_EQ(redraw.load(), 1);
    // A placement beyond the window's client area (640 x 616 here) is not taken.
    events->on_resize(window, 800, 700);
    EXPECT_EQ(window_presentation_rect(window)->width, 320);
}

TEST_F(Handlers, EditingKeysAndTypedText) {
    struct Case {
        int key;
        uint8_t code;
    };
    // An editing key puts two bytes into text_input and the second is its code. Both Enter keys
    // share 13.
    const Case cases[] = {
        {key_backspace, 2}, {key_left, 3}, {key_right, 4}, {key_up, 5},     {key_down, 6},     {key_delete, 7},
        {key_home, 11},     {key_end, 12}, {key_enter, 13}, {key_kp_enter, 13}, {key_escape, 14},
        {key_page_up, 15},  {key_page_down, 16},
    };
    for (const Case& c : cases) {
        // Ending the frame empties text_input. Without it the second key would leave
        // text_input_pos at 4 instead of 2.
        ui_end_frame(0);
        key(c.key);
        ASSERT_EQ(ui_ctx.text_input_pos, 2) << "key " << c.key;
        EXPECT_EQ(uint8_t(ui_ctx.text_input[1]), c.code) << "key " << c.key;
        EXPECT_EQ(input_edit_key(c.key), c.code);
    }
    EXPECT_EQ(input_edit_key('A'), 0);

    ui_end_frame(0);
    key('0');
    EXPECT_EQ(ui_ctx.key_flags, keyflag_text | keyflag_zero);
    key('/', mod_shift);
    key('/');
    key('A', mod_caps_lock);
    // Characters pile up in order until the frame ends: '0', then '?' from the shifted slash, '/',
    // and a small 'a' despite Caps Lock.
    EXPECT_EQ(std::string(ui_ctx.text_input), "0?/a");
    // Releases and keys without a character type nothing, but still ask for a frame.
    redraw = 0;
    events->on_key(window, 'B', 0, 0);
    key(key_tab);
    key(key_f12);
    EXPECT_EQ(std::string(ui_ctx.text_input), "0?/a");
    // Three events came in since redraw was set to 0, yet it is 1: a request is stored, not
    // summed.
    EXPECT_EQ(redraw.load(), 1);
    // A keypad 0 counts as typing the digit 0 too.
    ui_end_frame(0);
    key(key_kp_0);
    EXPECT_EQ(ui_ctx.key_flags, keyflag_text | keyflag_zero);
}

TEST_F(Handlers, ControlChordsTypeNothingAndFourAreCommands) {
    struct Case {
        int key, modifiers;
        uint8_t code;  // 0: nothing at all
    };
    // Control with Shift and Z gives the same 18 as Control with Y. 0xFF is not a code a chord
    // returns; it marks the one row that is checked by its typed text instead.
    const Case cases[] = {
        {'Z', mod_control, 17},  {'Z', mod_control | mod_shift, 18}, {'Y', mod_control, 18},
        {'C', mod_control, 19},  {'V', mod_control, 20},             {'A', mod_control, 0},
        {'1', mod_control, 0},   {'F', mod_control | mod_alt, 0},    {'V', mod_alt, 0xFF},
    };
    for (const Case& c : cases) {
        ui_end_frame(0);
        key(c.key, c.modifiers);
        if (c.code == 0xFF) {  // without Control the key types as before
            EXPECT_EQ(std::string(ui_ctx.text_input), "v");
            continue;
        }
        // A chord that is no command leaves the buffer at 0, so Control with A does not type 'a'
        // either. A command takes two bytes, like an editing key.
        EXPECT_EQ(ui_ctx.text_input_pos, c.code ? 2 : 0) << "key " << c.key << " modifiers " << c.modifiers;
        if (c.code) {
            EXPECT_EQ(uint8_t(ui_ctx.text_input[1]), c.code);
        }
        EXPECT_EQ(input_chord(c.key, c.modifiers), c.code);
    }
    // Editing keys still act with Control held.
    ui_end_frame(0);
    key(key_left, mod_control);
    EXPECT_EQ(ui_edit_key_count(EditKey::left), 1);
}

TEST_F(Handlers, FrameRequestsAreAssignedNotAdded) {
    redraw = 0;
    events->on_mouse_move(window, 10, 10);
    EXPECT_EQ(redraw.load(), 1);
    events->on_mouse_button(window, 1, 0, 1);
    events->on_mouse_button(window, 1, 0, 0);
    // A press and its release leave 2, whatever stood there before, and the next move brings the
    // value down to 1. A handler that added would only climb.
    EXPECT_EQ(redraw.load(), 2);
    events->on_mouse_move(window, 11, 11);
    EXPECT_EQ(redraw.load(), 1);
    events->on_wheel(window, 0, 0.0f, 1.0f);
    EXPECT_EQ(redraw.load(), 2);
    EXPECT_EQ(ui_ctx.wheel_y, 1);
    events->on_char(window, 'x');
    EXPECT_EQ(redraw.load(), 1);
    events->on_active(window, 1);
    EXPECT_EQ(redraw.load(), 1);
    events->on_pointer_outside(window, 3, 4);
    EXPECT_EQ(redraw.load(), 1);
    EXPECT_EQ(ui_ctx.outside_point.x, 3);
    events->on_drop(window, drop_list({"/a.png"}).c_str(), 5, 6);
    EXPECT_EQ(redraw.load(), 1);
    // The string made by drop_list is gone once the on_drop call ends, so the path read here must
    // not point into it.
    EXPECT_STREQ(next_dropped_path(), "/a.png");
}

TEST_F(Handlers, ButtonsAreRenumberedAndExtraButtonsRelease) {
    // Button events carry no position. The release point checked at the end comes from this move.
    events->on_mouse_move(window, 30, 40);
    struct Case {
        int window_button, pressed;
        int32_t held;
        bool released;
    };
    // The rows run in order on one context with no frame ended between them, so each starts from
    // the state the row before left. A press also has to clear button_released, which the
    // preceding release had set.
    const Case cases[] = {
        {1, 1, 1, false}, {1, 0, 0, true},  // left
        {2, 1, 3, false}, {2, 0, 0, true},  // the window's right is the GUI's 3
        {3, 1, 2, false}, {3, 0, 0, true},  // middle is 2
        {1, 1, 1, false}, {5, 1, 0, true},  // "back" pressed while left is held: a release of left
        {6, 0, 0, true},
    };
    for (const Case& c : cases) {
        events->on_mouse_button(window, c.window_button, 0, c.pressed);
        EXPECT_EQ(ui_ctx.held_button, c.held) << "button " << c.window_button << " pressed " << c.pressed;
        EXPECT_EQ(ui_ctx.button_released, c.released) << "button " << c.window_button;
    }
    EXPECT_EQ(ui_ctx.release_point.x, 30);
    EXPECT_EQ(ui_ctx.release_point.y, 40);
}

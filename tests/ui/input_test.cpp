// Recording input for the next frame: EditKey sequences and key flags, the 255-byte text
// limit, wheel truncation, pointer, buttons and drops.
#include <limits>
#include <string>
#include <vector>

#include "tests/ui/ui_fixture.h"

using Input = UiFixture;

TEST_F(Input, EditKeysBecomeSequencesWithTheirFlags) {
    struct Case {
        EditKey key;
        uint8_t code, flag;
    };
    const Case cases[] = {
        {EditKey::backspace, 2, 0},  {EditKey::left, 3, keyflag_left}, {EditKey::right, 4, keyflag_right},
        {EditKey::up, 5, keyflag_up}, {EditKey::down, 6, keyflag_down}, {EditKey::del, 7, 0},
        {EditKey::home, 11, 0},      {EditKey::end, 12, 0},            {EditKey::enter, 13, keyflag_enter},
        {EditKey::escape, 14, keyflag_escape}, {EditKey::page_up, 15, 0}, {EditKey::page_down, 16, 0},
        {EditKey::undo, 17, 0},      {EditKey::paste, 20, 0},
    };
    for (const Case& c : cases) {
        ui_end_frame(0);
        key(c.key);
        EXPECT_EQ(ui_ctx.text_input_pos, 2) << "code " << int(c.code);
        EXPECT_EQ(ui_ctx.text_input[0], edit_key_lead);
        EXPECT_EQ(uint8_t(ui_ctx.text_input[1]), c.code);
        EXPECT_EQ(ui_ctx.text_input[2], 0);
        EXPECT_EQ(ui_ctx.key_flags, uint8_t(c.flag | keyflag_text)) << "code " << int(c.code);
    }
}

TEST_F(Input, TypedTextAndTheDigitZeroFlag) {
    type("0");
    EXPECT_EQ(ui_ctx.key_flags, keyflag_text | keyflag_zero);
    type("?/a");
    EXPECT_EQ(std::string(ui_ctx.text_input), "0?/a");
    EXPECT_EQ(ui_ctx.text_input_free, 255 - 4);
    ui_end_frame(0);
    type("a");
    EXPECT_EQ(ui_ctx.key_flags, keyflag_text) << "only the digit 0 sets the zero flag";
}

TEST_F(Input, EditKeysAreReadBackInOrder) {
    key(EditKey::home);
    type("a");
    key(EditKey::undo);
    key(EditKey::page_down);
    key(EditKey::page_down);
    std::vector<EditKey> seen;
    int32_t pos = 0;
    EditKey k;
    while (ui_next_edit_key(&pos, &k)) seen.push_back(k);
    EXPECT_EQ(seen, (std::vector<EditKey>{EditKey::home, EditKey::undo, EditKey::page_down, EditKey::page_down}));
    EXPECT_EQ(ui_edit_key_count(EditKey::page_down), 2);
    EXPECT_EQ(ui_edit_key_count(EditKey::redo), 0);
    ui_end_frame(0);
    pos = 0;
    EXPECT_FALSE(ui_next_edit_key(&pos, &k));
}

TEST_F(Input, TextStopsAt255BytesAndSequencesGoWholeOrNotAtAll) {
    for (int i = 0; i < 254; ++i) type("a");
    EXPECT_EQ(ui_ctx.text_input_free, 1);
    key(EditKey::backspace);  // two bytes do not fit into one: dropped
    EXPECT_EQ(ui_ctx.text_input_pos, 254);
    EXPECT_EQ(ui_ctx.key_flags & keyflag_text, keyflag_text);
    key(EditKey::up);  // its flag is still set
    EXPECT_EQ(ui_ctx.key_flags & keyflag_up, keyflag_up);
    type("b");
    EXPECT_EQ(ui_ctx.text_input_pos, 255);
    type("cd");
    EXPECT_EQ(ui_ctx.text_input_pos, 255);
    EXPECT_EQ(ui_ctx.text_input[254], 'b');
    EXPECT_EQ(ui_ctx.text_input[255], 0);
    EXPECT_EQ(ui_ctx.text_input_free, 0);
}

TEST_F(Input, WheelIsTruncatedAndTheLastEventCounts) {
    struct Case {
        std::vector<float> events;
        int32_t want;
    };
    const Case cases[] = {{{-1.0f}, -1}, {{-1.0f, -1.0f}, -1}, {{2.0f, -1.0f}, -1}, {{0.5f}, 0}, {{-1.9f}, -1}, {{3.2f}, 3}};
    for (const Case& c : cases) {
        ui_end_frame(0);
        for (float dy : c.events) wheel(dy);
        EXPECT_EQ(ui_ctx.wheel_y, c.want);
        EXPECT_EQ(ui_ctx.wheel_x, 0);
        EXPECT_TRUE(ui_ctx.wheel_moved) << "even a fraction of a notch counts as movement";
    }
    ui_end_frame(0);
    ui_input_wheel(&ui_ctx, 1e10f, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(ui_ctx.wheel_x, 0);
    EXPECT_EQ(ui_ctx.wheel_y, 0);
}

TEST_F(Input, PointerOutsideMovesThePointerToo) {
    pointer_outside(3, 4);
    EXPECT_EQ(ui_ctx.outside_point.x, 3);
    EXPECT_EQ(ui_ctx.pointer_y, 4);
    EXPECT_TRUE(ui_ctx.pointer_moved);
}

TEST_F(Input, ButtonsPressAndReleaseAtThePointer) {
    move(30, 40);
    struct Case {
        int button;
        int32_t held;
        bool released;
    };
    const Case cases[] = {{1, 1, false}, {0, 0, true}, {3, 3, false}, {0, 0, true}, {2, 2, false}, {0, 0, true}};
    for (const Case& c : cases) {
        ui_input_button(&ui_ctx, c.button);
        EXPECT_EQ(ui_ctx.held_button, c.held) << "button " << c.button;
        EXPECT_EQ(ui_ctx.button_released, c.released) << "button " << c.button;
        EXPECT_TRUE(ui_ctx.button_changed);
    }
    EXPECT_EQ(ui_ctx.release_point.x, 30);
    EXPECT_EQ(ui_ctx.release_point.y, 40);
    EXPECT_EQ(ui_ctx.drag_origin.y, 40);
}

TEST_F(Input, SecondDropReplacesTheFirst) {
    drop({"/first/a.png", "/first/b.png"}, 5, 6);
    EXPECT_STREQ(next_dropped_path(), "/first/a.png");
    drop({"/second/c.png"}, 7, 8);
    EXPECT_EQ(ui_ctx.drop_point.x, 7);
    EXPECT_EQ(ui_ctx.drop_point.y, 8);
    EXPECT_STREQ(next_dropped_path(), "/second/c.png");
    EXPECT_EQ(next_dropped_path(), nullptr);
    drop({}, 1, 1);
    EXPECT_NE(ui_ctx.dropped_paths, nullptr);
    EXPECT_EQ(next_dropped_path(), nullptr);
    ui_input_drop(&ui_ctx, nullptr, 1, 1);
    EXPECT_EQ(next_dropped_path(), nullptr);
}

// A right-drag that leaves the window: the window reports (-1, -1) while the button is still
// held, and then nothing more or the real position outside. The drag carries on from the
// last position inside (or follows the real one) instead of jumping to (-1, -1), for each
// kind of widget that is dragged; a left button let go outside clicks nothing.
TEST_F(Input, ADragThatLeavesTheWindowKeepsItsLastPositionInside) {
    enum Kind { preview, value_box, scrolling_pane };
    struct Case {
        const char* what;
        Kind kind;
        UiPoint press, inside, outside;  // outside (-1, -1): only "gone" is reported
        int64_t want;                    // drag distance, box value, or pane scroll
    };
    const Case cases[] = {
        {"preview, down out of the bottom edge", preview, {100, 300}, {100, 612}, {-1, -1}, 312},
        {"preview, up out of the top edge", preview, {100, 300}, {100, 3}, {-1, -1}, -297},
        {"preview, out at the side", preview, {100, 300}, {2, 400}, {-1, -1}, 100},
        {"preview, real position below the window", preview, {100, 300}, {100, 612}, {100, 700}, 400},
        {"value box, down out of the bottom edge", value_box, {20, 14}, {20, 600}, {-1, -1}, 50000 - 586},
        {"value box, up out of the top edge", value_box, {20, 14}, {20, 2}, {-1, -1}, 50000 + 12},
        {"scrolling pane, up out of the top edge", scrolling_pane, {500, 300}, {500, 2}, {-1, -1}, -50000 - 298},
    };
    for (const Case& c : cases) {
        Pane pane{.x = 0, .y = 0, .w = 432, .h = 616, .bg_color = 0x301818FF, .no_scroll = true, .wheel_widgets = true};
        Pane manual{.x = 432, .y = 0, .w = 208, .h = 616, .bg_color = 0x301818FF, .wheel_widgets = true};
        manual.content_h = 100000;
        manual.scroll_y = -50000;
        uint32_t value = 50000;
        int32_t delta = 0;
        auto draw = [&] {
            frame([&] {
                ui_pane_begin(&pane);
                ui_click_area(Rect{0, 100, 432, 516});  // a preview
                delta = ui_drag_delta();
                ui_ctx.column_width = 96;
                ui_hex_box(&value, 100000, 1);  // at (8, 8)
                ui_pane_end();
                ui_pane_begin(&manual);
                ui_pane_end();
            });
        };
        auto seen = [&]() -> int64_t { return c.kind == preview ? delta : c.kind == value_box ? int64_t(value) : manual.scroll_y; };
        move(c.press.x, c.press.y);
        button(3, true);
        draw();
        move(c.inside.x, c.inside.y);
        draw();
        pointer_outside(-1, -1);
        draw();
        if (c.outside.x != -1) pointer_outside(c.outside.x, c.outside.y);
        draw();
        EXPECT_EQ(seen(), c.want) << c.what;
        button(3, false);
        draw();
        EXPECT_FALSE(ui_point_in(Rect{-1, -1, 641, 617}, ui_ctx.pointer_x, ui_ctx.pointer_y))
            << c.what << ": let go outside, the pointer is no longer over the window";
    }
    // A left press on a button at the bottom edge, dragged out and let go there: no click.
    Pane status{.x = 0, .y = 596, .w = 640, .h = 20, .bg_color = 0x1C0E0EFF, .no_scroll = true};
    int clicks = 0;
    auto draw_status = [&] {
        frame([&] {
            ui_pane_begin(&status);
            clicks += ui_click_area(Rect{580, 598, 60, 18}) == 1;
            ui_pane_end();
        });
    };
    move(600, 610);
    press();
    draw_status();
    move(600, 615);
    pointer_outside(-1, -1);
    draw_status();
    release();
    draw_status();
    draw_status();
    EXPECT_EQ(clicks, 0);
}

// Panes: fitting into the root clip, hovering, background around the overlay, scrolling by
// keys, wheel and right-drag with its clamp, scroll bars, and the layout cursor.
#include "tests/ui/ui_fixture.h"

using Panes = UiFixture;

TEST_F(Panes, BeginMovesPanesBackInsideAndShrinksOnlyOversizedOnes) {
    struct Case {
        Rect in, out;
    };
    const Case cases[] = {
        {{0, 0, 700, 50}, {0, 0, 640, 50}},
        {{600, 0, 128, 50}, {512, 0, 128, 50}},
        {{-20, -30, 100, 100}, {0, 0, 100, 100}},
        {{0, 600, 50, 100}, {0, 516, 50, 100}},
        {{100, 100, 800, 700}, {0, 0, 640, 616}},
    };
    for (const Case& c : cases) {
        Pane p{.x = c.in.x, .y = c.in.y, .w = c.in.w, .h = c.in.h, .bg_color = 0x301818FF, .no_scroll = true};
        int shown = 0;
        frame([&] { shown = ui_pane_begin(&p); });
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(p.x, c.out.x) << "pane " << c.in.x << "," << c.in.y << " " << c.in.w << "x" << c.in.h;
        EXPECT_EQ(p.y, c.out.y) << "pane " << c.in.x << "," << c.in.y << " " << c.in.w << "x" << c.in.h;
        EXPECT_EQ(p.w, c.out.w) << "pane " << c.in.x << "," << c.in.y << " " << c.in.w << "x" << c.in.h;
        EXPECT_EQ(p.h, c.out.h) << "pane " << c.in.x << "," << c.in.y << " " << c.in.w << "x" << c.in.h;
        EXPECT_EQ(count(Rect{c.out.x, c.out.y, c.out.w, c.out.h}, 0x301818FF), c.out.w * c.out.h);
    }
}

TEST_F(Panes, EmptyPaneIsNotShown) {
    Pane p{.x = 10, .y = 10, .w = 0, .h = 100, .bg_color = 0xFFFFFFFF};
    int shown = 1;
    frame([&] { shown = ui_pane_begin(&p); });
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(ui_ctx.current_pane, &p);
    EXPECT_EQ(count(Rect{0, 0, fb_w, fb_h}, 0xFFFFFFFF), 0);
}

TEST_F(Panes, HoverIsStrictlyInside) {
    Pane p{.x = 100, .y = 50, .w = 40, .h = 30, .no_scroll = true};
    struct Case {
        int x, y;
        bool hovered;
    };
    const Case cases[] = {{100, 60, false}, {120, 50, false}, {101, 51, true}, {139, 79, true}, {140, 60, false}, {120, 80, false}};
    for (const Case& c : cases) {
        move(c.x, c.y);
        bool hovered = false;
        frame([&] {
            ui_pane_begin(&p);
            hovered = ui_ctx.pane_hovered;
        });
        EXPECT_EQ(hovered, c.hovered) << c.x << "," << c.y;
    }
}

class Scrolling : public UiFixture {
protected:
    // A scrollable pane with widgets that take the wheel, holding a tall text.
    Pane pane{.x = 0, .y = 0, .w = 320, .h = 616, .bg_color = 0x301818FF, .wheel_widgets = true};
    int widget_wheel = 0;
    void draw() {
        frame([&] {
            if (!ui_pane_begin(&pane)) return;
            ui_ctx.column_width = 64;
            ui_text_button("wheel");
            widget_wheel = ui_wheel_step();
            ui_label("a\nb\nc\nd\ne\nf");
            ui_pane_end();
        });
    }
};

TEST_F(Scrolling, WheelScrollsTheHoveredPaneAndNoWidgetSeesTheNotch) {
    pane.content_h = 3600;
    move(20, 14);  // over the pane and over its button
    wheel(-1.0f);
    draw();
    EXPECT_EQ(pane.scroll_y, -16);
    EXPECT_EQ(widget_wheel, 0);
    // Once the manual has doubled step_y the notch moves 32 pixels.
    ui_ctx.step_y = 32;
    wheel(-1.0f);
    draw();
    EXPECT_EQ(pane.scroll_y, -48);
    // Away from the user moves the view back up.
    wheel(2.0f);
    draw();
    EXPECT_EQ(pane.scroll_y, 0);
    // Not hovered: the pane keeps its place.
    move(400, 14);
    wheel(-1.0f);
    draw();
    EXPECT_EQ(pane.scroll_y, 0);
}

TEST_F(Scrolling, ClampKeepsTheContentInView) {
    pane.content_h = 3600;
    move(100, 300);
    for (int i = 0; i < 200; ++i) {
        wheel(-1.0f);
        draw();
    }
    EXPECT_EQ(pane.scroll_y, 616 - 3600 - 16);
    EXPECT_EQ(pane.scroll_x, 0) << "content narrower than the pane does not scroll sideways";
    wheel(300.0f);
    draw();
    EXPECT_EQ(pane.scroll_y, 0);
}

TEST_F(Scrolling, KeysAndTheDigitZero) {
    pane.content_h = 3600;
    pane.content_w = 1000;
    move(100, 300);
    key(EditKey::down);
    draw();
    EXPECT_EQ(pane.scroll_y, -16);
    key(EditKey::down);  // a held key's repeats within one frame count once: the flags are bits
    key(EditKey::down);
    key(EditKey::right);
    draw();
    EXPECT_EQ(pane.scroll_y, -32);
    EXPECT_EQ(pane.scroll_x, -8);
    key(EditKey::up);
    draw();
    EXPECT_EQ(pane.scroll_y, -16);
    type("0");
    draw();
    EXPECT_EQ(pane.scroll_y, 0);
    EXPECT_EQ(pane.scroll_x, 0);
    // While an editor is open the keys belong to it.
    pane.scroll_y = -100;
    ui_ctx.edit_open = true;
    key(EditKey::down);
    type("0");
    draw();
    EXPECT_EQ(pane.scroll_y, -100);
}

TEST_F(Scrolling, PageKeysHomeAndEnd) {
    pane.content_h = 3600;
    move(100, 300);
    // A page is the pane's height less the padding and one step: 616 - 16 - 16.
    key(EditKey::page_down);
    draw();
    EXPECT_EQ(pane.scroll_y, -584);
    key(EditKey::page_down);
    key(EditKey::page_down);  // each press counts
    draw();
    EXPECT_EQ(pane.scroll_y, -3 * 584);
    key(EditKey::page_up);
    draw();
    EXPECT_EQ(pane.scroll_y, -2 * 584);
    key(EditKey::end);
    draw();
    EXPECT_EQ(pane.scroll_y, 616 - 3600 - 16) << "the bottom";
    key(EditKey::page_down);
    draw();
    EXPECT_EQ(pane.scroll_y, 616 - 3600 - 16);
    key(EditKey::home);
    draw();
    EXPECT_EQ(pane.scroll_y, 0);
    key(EditKey::page_up);
    draw();
    EXPECT_EQ(pane.scroll_y, 0) << "clamped at the top";
    // In order within a frame: End then Page Up is a page above the bottom.
    key(EditKey::end);
    key(EditKey::page_up);
    draw();
    EXPECT_EQ(pane.scroll_y, 616 - 3600 - 16 + 584);
}

TEST_F(Scrolling, RightDragMovesTheContentWithThePointer) {
    pane.content_h = 3600;
    move(100, 300);
    button(3, true);  // the right button
    draw();
    move(100, 260);
    draw();
    EXPECT_EQ(pane.scroll_y, -40);
    move(100, 250);
    draw();
    EXPECT_EQ(pane.scroll_y, -50);
    button(3, false);
    move(100, 400);
    draw();
    EXPECT_EQ(pane.scroll_y, -50);
}

TEST_F(Scrolling, BarsOnlyUnderThePointerAndOnlyWhenContentIsLarger) {
    pane.content_h = 1232;  // twice the pane's height
    pane.scroll_y = -308;
    move(400, 300);
    draw();
    EXPECT_EQ(count(Rect{316, 0, 4, 616}, 0xFFFFFFFF), 0) << "pointer elsewhere: no bar";
    move(100, 300);
    draw();
    // y = 616 x 308 / 1232 = 154, height 616 x (616 - 16) / 1232 = 300.
    EXPECT_EQ(count(Rect{316, 154, 4, 300}, 0xFFFFFFFF), 4 * 300);
    EXPECT_EQ(at(316, 153), 0x301818FFu);
    EXPECT_EQ(at(316, 454), 0x301818FFu);
    EXPECT_EQ(ui_ctx.pane_clip.w, 316);
    // A pane whose content fits has none.
    pane.content_h = 100;
    pane.scroll_y = 0;
    draw();
    EXPECT_EQ(count(Rect{316, 0, 4, 616}, 0xFFFFFFFF), 0);
    // Nor has a pane that does not scroll, whatever its content.
    pane.content_h = 3600;
    pane.no_scroll = true;
    draw();
    EXPECT_EQ(count(Rect{316, 0, 4, 616}, 0xFFFFFFFF), 0);
}

TEST_F(Panes, TopBarRowsPlaceWidgetsInCells) {
    Pane sidebar{.x = 0, .y = 0, .w = 432, .h = 616, .bg_color = 0x301818FF, .no_scroll = true, .wheel_widgets = true};
    std::vector<UiPoint> placed;
    frame([&] {
        ui_pane_begin(&sidebar);
        ui_ctx.line_height = 20;
        ui_ctx.row_extra = 9;
        ui_ctx.row_index = 0;
        for (int width : {200, 120, 8, 64}) {
            ui_ctx.column_width = width;
            ui_label("x");
            placed.push_back(ui_ctx.last_widget_pos);
        }
        ui_newline();
        for (int width : {48, 96, 48, 88, 48, 48}) {
            ui_ctx.column_width = width;
            ui_label("x");
            placed.push_back(ui_ctx.last_widget_pos);
        }
        ui_pane_end();
    });
    const int xs[] = {8, 216, 344, 360, 8, 64, 168, 224, 320, 376};
    ASSERT_EQ(placed.size(), 10u);
    for (size_t i = 0; i < placed.size(); ++i) {
        EXPECT_EQ(placed[i].x, xs[i]) << "widget " << i;
        EXPECT_EQ(placed[i].y, i < 4 ? 8 : 28) << "widget " << i;
    }
    // row_extra 0: each widget on its own row.
    frame([&] {
        ui_pane_begin(&sidebar);
        ui_ctx.row_extra = 0;
        ui_ctx.line_height = 20;
        ui_label("a");
        ui_label("b");
        EXPECT_EQ(ui_ctx.last_widget_pos.y, 28);
        EXPECT_EQ(ui_ctx.last_widget_pos.x, 8);
        ui_pane_end();
    });
}

TEST_F(Panes, SaveAndRestoreKeepInputAndOverlayButNotLayout) {
    Pane p{.x = 0, .y = 0, .w = 100, .h = 100};
    frame([&] {
        ui_pane_begin(&p);
        ui_ctx.column_width = 77;
        ui_ctx.wheel_moved = true;
        ui_save_context();
        ui_ctx.column_width = 5;
        ui_ctx.pad_x = 0;
        ui_ctx.wheel_moved = false;  // used up inside
        ui_ctx.overlay_owner = &p;
        ui_ctx.item_index = 4;
        ui_ctx.current_pane = &ui_ctx.overlay;
        ui_restore_context();
        EXPECT_EQ(ui_ctx.column_width, 77);
        EXPECT_EQ(ui_ctx.pad_x, 8);
        EXPECT_EQ(ui_ctx.current_pane, &p);
        EXPECT_FALSE(ui_ctx.wheel_moved);
        EXPECT_EQ(ui_ctx.overlay_owner, &p);
        EXPECT_EQ(ui_ctx.item_index, 4);
        ui_ctx.overlay_owner = nullptr;
    });
}

TEST_F(Panes, EndOfFrameBlinksTheCaretAndClearsPerFrameInput) {
    move(10, 10);
    press();
    wheel(1.0f);
    type("ab");
    pointer_outside(5, 6);
    drop({"/a"}, 1, 2);
    EXPECT_EQ(ui_ctx.caret_color, 0u);
    ui_ctx.caret_restart = true;
    ui_end_frame(1000);
    EXPECT_EQ(ui_ctx.text_input[0], 0);
    EXPECT_EQ(ui_ctx.text_input_pos, 0);
    EXPECT_EQ(ui_ctx.text_input_free, 255);
    EXPECT_EQ(ui_ctx.key_flags, 0);
    EXPECT_EQ(ui_ctx.wheel_y, 0);
    EXPECT_FALSE(ui_ctx.wheel_moved || ui_ctx.pointer_moved || ui_ctx.button_changed || ui_ctx.button_released);
    EXPECT_EQ(ui_ctx.held_button, 1) << "held button, pointer and drops survive";
    EXPECT_EQ(ui_ctx.pointer_x, 5);
    EXPECT_NE(ui_ctx.dropped_paths, nullptr);
    EXPECT_EQ(ui_ctx.drop_point.x, 1);
    // Phase 0 right after the restart keeps the colour (0 until the phase first changes).
    EXPECT_EQ(ui_ctx.caret_color, 0u);
    struct Step {
        int32_t now;
        uint32_t color;
    };
    const Step steps[] = {{1511, 0u}, {1512, 0x000000FF}, {2023, 0x000000FF}, {2024, 0xFFFFFFFF}, {2536, 0x000000FF}};
    for (const Step& s : steps) {
        ui_end_frame(s.now);
        EXPECT_EQ(ui_ctx.caret_color, s.color) << "at " << s.now;
    }
    // A restart while black shows white at once.
    ui_ctx.caret_restart = true;
    ui_end_frame(2600);
    EXPECT_EQ(ui_ctx.caret_color, 0xFFFFFFFFu);
}

// Click areas, buttons, checkboxes, drop-down lists and the overlay they open, the wheel and
// drag queries, and dropped files, driven through real frames.
#include <string>

#include "tests/ui/ui_fixture.h"

namespace {

constexpr uint32_t sidebar_bg = 0x301818FF;
constexpr uint32_t hover = 0x978B8BFF, pressed = 0x180C0CFF, idle = 0x635151FF;
constexpr uint32_t green = 0x00FF00FF;
const char* const codecs[] = {"rgba16", "rgba32", "ci4", "ci8", "ia4", "ia8", "ia16", "i4", "i8"};

}  // namespace

// One button at the cursor of a plain pane: area (8, 8, 64, 16).
class Clicks : public UiFixture {
protected:
    Pane pane{.x = 0, .y = 0, .w = 200, .h = 100, .bg_color = sidebar_bg, .no_scroll = true, .wheel_widgets = true};
    int result = 0;
    int draw_area() {
        frame([&] {
            ui_pane_begin(&pane);
            result = ui_click_area(Rect{8, 8, 64, 16});
            ui_pane_end();
        });
        return result;
    }
};

TEST_F(Clicks, PressAndReleaseStrictlyInsideTheSameArea) {
    struct Case {
        const char* what;
        UiPoint press, release;
        int want;
    };
    const Case cases[] = {
        {"inside", {20, 12}, {30, 14}, 1},
        {"top-left pixel", {8, 8}, {8, 8}, 0},
        {"left column", {8, 12}, {8, 12}, 0},
        {"top row", {20, 8}, {20, 8}, 0},
        {"last column inside", {71, 23}, {71, 23}, 1},
        {"just right of it", {72, 12}, {72, 12}, 0},
        {"just below it", {20, 24}, {20, 24}, 0},
        {"press outside, release inside", {100, 50}, {20, 12}, 0},
        {"press inside, release outside", {20, 12}, {100, 50}, 0},
    };
    for (const Case& c : cases) {
        move(c.press.x, c.press.y);
        press();
        move(c.release.x, c.release.y);
        release();
        EXPECT_EQ(draw_area(), c.want) << c.what;
        EXPECT_EQ(draw_area(), 0) << c.what << ": a click counts once";
    }
}

TEST_F(Clicks, HeldButtonShowsPressedAndOutAndBackInStillClicks) {
    move(20, 12);
    press();
    EXPECT_EQ(draw_area(), 2);
    EXPECT_EQ(at(30, 16), pressed);
    move(150, 50);
    EXPECT_EQ(draw_area(), 0);
    EXPECT_EQ(at(30, 16), idle);
    move(30, 14);
    EXPECT_EQ(draw_area(), 2);
    release();
    EXPECT_EQ(draw_area(), 1);
    EXPECT_EQ(at(30, 16), hover);
}

TEST_F(Clicks, OtherButtonsOnlyHover) {
    for (int gui_button : {3, 2}) {  // right, middle
        move(20, 12);
        button(gui_button, true);
        EXPECT_EQ(draw_area(), 0) << "button " << gui_button;
        button(gui_button, false);
        EXPECT_EQ(draw_area(), 0) << "button " << gui_button;
        EXPECT_EQ(at(30, 16), hover);
    }
}

TEST_F(Clicks, FirstOfTwoOverlappingAreasTakesTheClick) {
    click_at(30, 14);
    int first = 0, second = 0;
    frame([&] {
        ui_pane_begin(&pane);
        first = ui_click_area(Rect{8, 8, 64, 16});
        second = ui_click_area(Rect{0, 0, 100, 50});
        ui_pane_end();
    });
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
}

TEST_F(Clicks, DraggedFilesLightTheAreaGreenAndTheFirstAreaTakesTheDrop) {
    pointer_outside(30, 14);  // files dragged over the window
    draw_area();
    EXPECT_EQ(at(30, 16), green);
    drop({"/tmp/a.png", "/tmp/two\nlines.png", "/tmp/c\r.png", "/tmp/\n"}, 30, 14);
    pointer_outside(-1, -1);  // the window reports the pointer gone after a drop
    int first = 0, second = 0;
    frame([&] {
        ui_pane_begin(&pane);
        ui_click_area(Rect{8, 8, 64, 16});
        first = ui_file_dropped();
        ui_click_area(Rect{0, 0, 100, 50});
        second = ui_file_dropped();
        ui_pane_end();
    });
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    EXPECT_NE(at(30, 16), green);
    // Each path whole, line breaks and all: a Linux name may hold them.
    const char* expected[] = {"/tmp/a.png", "/tmp/two\nlines.png", "/tmp/c\r.png", "/tmp/\n"};
    for (const char* want : expected) {
        const char* got = next_dropped_path();
        ASSERT_NE(got, nullptr);
        EXPECT_STREQ(got, want);
    }
    EXPECT_EQ(next_dropped_path(), nullptr);
    EXPECT_EQ(next_dropped_path(), nullptr);
    // A new drop starts a new iteration; discarding ends it.
    drop({"/x"}, 30, 14);
    EXPECT_STREQ(next_dropped_path(), "/x");
    discard_dropped_paths();
    EXPECT_EQ(next_dropped_path(), nullptr);
    EXPECT_EQ(draw_area(), 0);
    frame([&] {
        ui_pane_begin(&pane);
        ui_click_area(Rect{8, 8, 64, 16});
        EXPECT_EQ(ui_file_dropped(), 0) << "no paths, no drop";
        ui_pane_end();
    });
}

TEST_F(Clicks, WheelStepIsUsedUpByTheFirstQuery) {
    move(30, 14);
    wheel(-1.0f);
    int first = 9, second = 9;
    frame([&] {
        ui_pane_begin(&pane);
        ui_click_area(Rect{8, 8, 64, 16});
        first = ui_wheel_step();
        second = ui_wheel_step();
        ui_pane_end();
    });
    EXPECT_EQ(first, -1);
    EXPECT_EQ(second, 0);
    // Not over the area, or in a pane without wheel widgets: nothing.
    pane.wheel_widgets = false;
    wheel(1.0f);
    frame([&] {
        ui_pane_begin(&pane);
        ui_click_area(Rect{8, 8, 64, 16});
        first = ui_wheel_step();
        ui_pane_end();
    });
    EXPECT_EQ(first, 0);
}

TEST_F(Clicks, RightDragDeltaAndSteps) {
    std::vector<int32_t> deltas, steps;
    auto draw = [&] {
        frame([&] {
            ui_pane_begin(&pane);
            ui_click_area(Rect{8, 8, 64, 16});
            deltas.push_back(ui_drag_delta());
            steps.push_back(ui_drag_step());
            ui_pane_end();
        });
    };
    move(20, 12);
    button(3, true);
    draw();
    move(20, 22);
    draw();
    move(20, 42);
    draw();
    draw();
    button(3, false);
    draw();
    EXPECT_EQ(deltas, (std::vector<int32_t>{0, 10, 30, 30, 0}));
    EXPECT_EQ(steps, (std::vector<int32_t>{0, 10, 20, 0, 0}));
    // A drag that started outside the area is not its drag.
    deltas.clear();
    move(150, 50);
    button(3, true);
    move(20, 12);
    draw();
    button(3, false);
    EXPECT_EQ(deltas, (std::vector<int32_t>{0}));
}

class Buttons : public UiFixture {
protected:
    Pane pane{.x = 0, .y = 0, .w = 200, .h = 100, .bg_color = sidebar_bg, .no_scroll = true};
};

TEST_F(Buttons, LongTextIsCutToTheCellAndTheAreaIsOneCellWide) {
    frame([&] {
        ui_pane_begin(&pane);
        ui_ctx.column_width = 100;
        ui_ctx.row_extra = 9;
        ui_button("ABCDEFGHIJKLMNOPQRST");
        ui_pane_end();
    });
    // "[ABCDEFGHIJKL" fits 13 cells of 100 pixels: x 8..112.
    EXPECT_GT(count(Rect{8 + 12 * 8, 8, 8, 16}, 0xFFFFFFFF), 0);
    EXPECT_EQ(count(Rect{8 + 13 * 8, 8, 8, 16}, 0xFFFFFFFF), 0);
    EXPECT_EQ(at(8 + 99, 9), idle);
    EXPECT_EQ(at(8 + 100, 9), sidebar_bg);
}

TEST_F(Buttons, ScrolledPartlyOutClicksOnlyOnItsVisiblePart) {
    pane.scroll_y = -14;  // the button's area runs from y -6 to 10: visible rows 0..9
    int clicked = 0;
    auto draw = [&] {
        frame([&] {
            ui_pane_begin(&pane);
            ui_ctx.column_width = 64;
            clicked = ui_button("Open");
            ui_pane_end();
        });
    };
    click_at(30, 5);
    draw();
    EXPECT_EQ(clicked, 1);
    click_at(30, -2);
    draw();
    EXPECT_EQ(clicked, 0);
    // Wholly outside: no area at all, but the cell is still taken.
    pane.scroll_y = -40;
    click_at(30, 1);
    frame([&] {
        ui_pane_begin(&pane);
        ui_ctx.column_width = 64;
        clicked = ui_button("Open");
        EXPECT_EQ(ui_ctx.last_area.w, 0);
        EXPECT_EQ(pane.cursor_y, 8 + 16);
        ui_pane_end();
    });
    EXPECT_EQ(clicked, 0);
}

TEST_F(Buttons, CheckboxTogglesAndShowsItsBox) {
    bool on = false;
    int toggled = 0;
    auto draw = [&] {
        frame([&] {
            ui_pane_begin(&pane);
            ui_ctx.column_width = 160;
            toggled = ui_checkbox("Palette Override", &on);
            ui_pane_end();
        });
    };
    draw();
    EXPECT_EQ(std::string(ui_ctx.scratch_text), "[ ] Palette Override");
    for (bool want : {true, false, true}) {
        click_at(20, 14);
        draw();
        EXPECT_EQ(toggled, 1);
        EXPECT_EQ(on, want);
        draw();
        EXPECT_EQ(toggled, 0);
        EXPECT_EQ(std::string(ui_ctx.scratch_text), want ? "[x] Palette Override" : "[ ] Palette Override");
    }
}

// A main screen in small: the codec drop-down and a button in the sidebar, a button in a
// second pane to the right.
class Lists : public UiFixture {
protected:
    Pane sidebar{.x = 0, .y = 0, .w = 432, .h = 616, .bg_color = sidebar_bg, .no_scroll = true, .wheel_widgets = true};
    Pane right{.x = 432, .y = 0, .w = 208, .h = 300, .bg_color = 0x271313FF, .no_scroll = true, .wheel_widgets = true};
    const char* label = nullptr;
    int32_t selection = 0;
    int begun = 0, open_clicks = 0, other_clicks = 0;
    std::vector<const char*> items{std::begin(codecs), std::end(codecs)};
    int32_t list_h = 256;

    // The drop-down's button is (8, 8, 88, 16); its list opens at (8, 28), 128 x list_h.
    void draw(const std::function<void()>& after_list = {}) {
        frame([&] {
            ui_pane_begin(&sidebar);
            ui_ctx.line_height = 20;
            ui_ctx.row_extra = 0;
            ui_ctx.row_index = 0;
            ui_ctx.column_width = 88;
            begun = ui_dropdown_begin(&label, &selection, 128, list_h);
            if (begun) {
                for (const char* item : items) ui_dropdown_item(item);
                ui_dropdown_end();
            }
            ui_ctx.column_width = 64;
            open_clicks += ui_button("Open");  // at (8, 28): under the list
            if (after_list) after_list();
            ui_pane_end();
            ui_pane_begin(&right);
            ui_ctx.column_width = 64;
            other_clicks += ui_button("Other");  // at (440, 8)
            ui_pane_end();
        });
    }
    bool list_open() const { return ui_ctx.overlay_owner == &sidebar && ui_ctx.overlay_live; }
    void open_list() {
        draw();
        click_at(20, 14);
        draw();
        ASSERT_TRUE(list_open());
        draw();
    }
};

TEST_F(Lists, QuietPassFillsAMissingLabelFromTheSelection) {
    selection = 3;
    draw();
    // The button read "[][v]": five cells.
    EXPECT_GT(count(Rect{8 + 4 * 8, 8, 8, 16}, 0xFFFFFFFF), 0);
    EXPECT_EQ(count(Rect{8 + 5 * 8, 8, 8, 16}, 0xFFFFFFFF), 0);
    EXPECT_STREQ(label, "ci8");
    EXPECT_FALSE(list_open());
    EXPECT_EQ(ui_ctx.overlay_owner, nullptr);
    draw();
    // Now "[ci8][v]": eight cells.
    EXPECT_GT(count(Rect{8 + 7 * 8, 8, 8, 16}, 0xFFFFFFFF), 0);
}

TEST_F(Lists, ClickOpensTheListInTheNextFrameAndAnItemClickChooses) {
    draw();
    EXPECT_STREQ(label, "rgba16");
    clear(0x12345678);
    click_at(20, 14);
    draw();
    EXPECT_TRUE(list_open());
    EXPECT_EQ(ui_ctx.overlay.x, 8);
    EXPECT_EQ(ui_ctx.overlay.y, 28);
    EXPECT_EQ(count(Rect{8, 28, 128, 256}, 0x000000FF), 0) << "not drawn in the frame of the click";
    EXPECT_EQ(open_clicks, 0);
    draw();
    // Black list, items 0x3F3F3F, the selected one (rgba16) black, starting at (16, 36).
    EXPECT_EQ(at(10, 30), 0x000000FFu);
    EXPECT_EQ(at(20, 38), 0x000000FFu) << "selected item";
    EXPECT_EQ(at(20, 58), 0x3F3F3FFFu) << "second item";
    EXPECT_GT(count(Rect{16, 56, 8, 16}, 0xFFFFFFFF), 0) << "item text";
    // Pointer over the fourth item.
    move(30, 100);
    draw();
    EXPECT_EQ(at(20, 98), 0x7F7F7FFFu);
    press();
    release();
    draw();
    EXPECT_EQ(selection, 3);
    EXPECT_STREQ(label, "ci8");
    EXPECT_FALSE(list_open());
    EXPECT_EQ(open_clicks, 0) << "the button under the list saw nothing";
}

TEST_F(Lists, OutsideClickClosesTheListAndClicksNothing) {
    struct Case {
        const char* what;
        int x, y;
    };
    const Case cases[] = {{"own pane's button under nothing", 60, 300}, {"other pane's button", 460, 14}, {"the list's own button", 20, 14}};
    for (const Case& c : cases) {
        open_list();
        click_at(c.x, c.y);
        draw();
        EXPECT_FALSE(list_open()) << c.what;
        EXPECT_EQ(open_clicks + other_clicks, 0) << c.what;
        draw();
        EXPECT_FALSE(list_open()) << c.what << ": not reopened";
        EXPECT_EQ(selection, 0) << c.what;
    }
}

TEST_F(Lists, WhileOpenOtherButtonsHoverButCannotBeClicked) {
    open_list();
    move(460, 14);
    draw();
    // The hover shade of the 0x271313FF pane: 0.0039 x 0x80 of white over it, by hand
    // 0.4992 x 255 + 0.5008 x 0x27 = 146.8 (0x92) and 0.4992 x 255 + 0.5008 x 0x13 = 136.8 (0x88).
    EXPECT_EQ(at(470, 12), 0x928888FFu) << "hover shade under the pointer";
    press();
    draw();
    release();
    draw();
    EXPECT_EQ(other_clicks, 0);
}

TEST_F(Lists, TextAndBackgroundsLeaveTheListAlone) {
    open_list();
    // A label drawn under the list after it: its glyphs inside the list rectangle stay away.
    draw([] { ui_label("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW"); });
    const Rect list{8, 28, 128, 256};
    int white_in_list_outside_items = 0;
    for (int y = list.y; y < list.y + list.h; ++y)
        for (int x = list.x; x < list.x + 8; ++x) white_in_list_outside_items += at(x, y) == 0xFFFFFFFF;
    EXPECT_EQ(white_in_list_outside_items, 0);
    EXPECT_EQ(at(10, 30), 0x000000FFu);
    EXPECT_EQ(at(10, 200), 0x000000FFu) << "the sidebar's background went around the list";
    EXPECT_EQ(at(200, 200), sidebar_bg);
}

TEST_F(Lists, WheelOverTheClosedButtonStepsAndWraps) {
    draw();
    struct Step {
        float notch;
        int32_t selection;
        const char* label;
    };
    const Step steps[] = {{1.0f, 8, "i8"}, {-1.0f, 0, "rgba16"}, {-1.0f, 1, "rgba32"}, {1.0f, 0, "rgba16"}};
    move(20, 14);
    for (const Step& s : steps) {
        wheel(s.notch);
        draw();
        EXPECT_EQ(selection, s.selection) << "notch " << s.notch;
        EXPECT_STREQ(label, s.label);
        EXPECT_FALSE(list_open());
    }
}

TEST_F(Lists, KeysInTheOpenList) {
    open_list();
    key(EditKey::up);
    draw();
    EXPECT_EQ(selection, 0) << "Up on the first item";
    for (int i = 0; i < 12; ++i) {
        key(EditKey::down);
        draw();
    }
    EXPECT_EQ(selection, 8) << "Down stops on the last item";
    EXPECT_STREQ(label, "i8");
    key(EditKey::enter);
    draw();
    EXPECT_FALSE(list_open());
    EXPECT_EQ(selection, 8);
    open_list();
    key(EditKey::up);
    draw();
    key(EditKey::escape);
    draw();
    EXPECT_FALSE(list_open());
    EXPECT_EQ(selection, 7) << "Escape keeps what the keys chose";
}

TEST_F(Lists, LongListCentresTheSelectionInItsSecondFrame) {
    static std::vector<std::string> names;
    names.clear();
    for (int i = 0; i < 40; ++i) names.push_back("item " + std::to_string(i));
    items.clear();
    for (const std::string& n : names) items.push_back(n.c_str());
    selection = 20;
    draw();
    click_at(20, 14);
    draw();
    draw();  // first shown: measures its content
    EXPECT_EQ(ui_ctx.overlay.scroll_y, 0);
    draw();  // second: centres item 20 (256 / 2 - 20 x 20)
    EXPECT_EQ(ui_ctx.overlay.scroll_y, 128 - 400);
    draw();
    EXPECT_EQ(ui_ctx.overlay.scroll_y, 128 - 400) << "centred once";
    key(EditKey::down);
    draw();
    EXPECT_EQ(ui_ctx.overlay.scroll_y, 128 - 420);
    // Near the end the clamp keeps the list filled. The content grows only from a cell at or
    // below its current height, so with rows 20 apart and 32 added per growth it ends at
    // 768 + 32 = 800 (item 38), and item 39 at 788 lies inside that.
    selection = 38;
    key(EditKey::down);
    draw();
    EXPECT_EQ(selection, 39);
    EXPECT_EQ(ui_ctx.overlay.content_h, 800);
    EXPECT_EQ(ui_ctx.overlay.scroll_y, 256 - 800 - 16);
}

TEST_F(Lists, SelectionBeyondTheItemsWrapsToTheFirst) {
    draw();
    selection = 12;
    move(20, 14);
    wheel(-1.0f);  // 13: wrapped at the end of the pass
    draw();
    EXPECT_EQ(selection, 0);
    EXPECT_STREQ(label, "rgba16");
    items.clear();
    wheel(-1.0f);
    draw();
    EXPECT_EQ(label, nullptr) << "no items: no label";
}

// The overlay (an open drop-down list or value-box editor) on a screen of three panes: what
// lies under it takes no input of any kind, it closes when its widget is no longer drawn,
// a list finds room on the screen and shows every item, and a box closed by a key shows
// closed in the frame that took the key.
#include <string>
#include <vector>

#include "tests/ui/ui_fixture.h"

namespace {

constexpr uint32_t sidebar_bg = 0x301818FF, right_bg = 0x271313FF, bottom_bg = 0x371E1EFF;
const char* const codecs[] = {"rgba16", "rgba32", "ci4", "ci8", "ia4", "ia8", "ia16", "i4", "i8"};
const char* const search_codecs[] = {"auto", "all (slow!)", "rgba16", "rgba32", "ci4", "ci8",
                                     "ia4",  "ia8",         "ia16",   "i4",     "i8"};

// What a probe area saw in one frame.
struct Probe {
    int wheel = 0, dropped = 0;
    int32_t drag = 0;
};

class Overlay : public UiFixture {
protected:
    Pane sidebar{.x = 0, .y = 0, .w = 432, .h = 616, .bg_color = sidebar_bg, .no_scroll = true, .wheel_widgets = true};
    Pane right{.x = 432, .y = 0, .w = 208, .h = 300, .bg_color = right_bg, .no_scroll = true, .wheel_widgets = true};
    Pane bottom{.x = 432, .y = 458, .w = 208, .h = 158, .bg_color = bottom_bg, .no_scroll = true, .wheel_widgets = true};
    const char* label = nullptr;
    int32_t selection = 0;
    const char* bottom_label = nullptr;
    int32_t bottom_selection = 0;
    uint32_t hex = 0x100;
    int other_clicks = 0;
    bool place_list = true, draw_sidebar = true;
    Probe under, elsewhere;  // the probe under the list, the one in the right pane

    // Sidebar: a probe area (8, 48, 128, 128) placed before the codec drop-down, as the
    // previews are placed before the top bar; the drop-down's button (8, 8, 88, 16) opens
    // its list at (8, 28), 128 x 100, over the probe; a hex box at (200, 8). Right pane: a
    // button "Other" at (440, 8) and a probe at (440, 100, 100, 100). Bottom pane: a list of
    // eleven items whose button is at (440, 486), 128 x 192 with no room below it.
    void draw() {
        frame([&] {
            if (draw_sidebar && ui_pane_begin(&sidebar)) {
                under = probe(Rect{8, 48, 128, 128});
                ui_ctx.line_height = 20;
                ui_ctx.row_extra = 0;
                ui_ctx.row_index = 0;
                ui_ctx.column_width = 88;
                if (place_list && ui_dropdown_begin(&label, &selection, 128, 100)) {
                    for (const char* item : codecs) ui_dropdown_item(item);
                    ui_dropdown_end();
                }
                sidebar.cursor_x = 200;
                sidebar.cursor_y = 8;
                ui_ctx.column_width = 96;
                ui_hex_box(&hex, 0xFFFFFF, 16);
                ui_pane_end();
            }
            if (ui_pane_begin(&right)) {
                ui_ctx.column_width = 64;
                other_clicks += ui_button("Other");
                elsewhere = probe(Rect{440, 100, 100, 100});
                ui_pane_end();
            }
            if (ui_pane_begin(&bottom)) {
                ui_ctx.line_height = 20;
                ui_ctx.row_extra = 0;
                ui_ctx.row_index = 0;
                ui_ctx.column_width = 120;
                ui_label("Texture Search");
                if (ui_dropdown_begin(&bottom_label, &bottom_selection, 128, 192)) {
                    for (const char* item : search_codecs) ui_dropdown_item(item);
                    ui_dropdown_end();
                }
                ui_pane_end();
            }
        });
    }
    static Probe probe(Rect r) {
        Probe p;
        ui_click_area(r);
        p.wheel = ui_wheel_step();
        p.drag = ui_drag_delta();
        p.dropped = ui_file_dropped();
        return p;
    }
    bool list_open() const { return ui_ctx.overlay_owner == &sidebar && ui_ctx.overlay_live; }
    void open_list() {
        draw();
        click_at(20, 14);
        draw();
        ASSERT_TRUE(list_open());
        move(300, 300);
        draw();
    }
    Rect overlay_rect() const { return Rect{ui_ctx.overlay.x, ui_ctx.overlay.y, ui_ctx.overlay.w, ui_ctx.overlay.h}; }
};

}  // namespace

TEST_F(Overlay, NothingOutsideAnOpenListTakesAnyInput) {
    struct Case {
        const char* what;
        int x, y;
        enum { wheel_notch, right_drag, file_drop } kind;
        bool over_list;
    };
    const Case cases[] = {
        {"wheel over the list where it covers the probe", 30, 100, Case::wheel_notch, true},
        {"right-drag starting on the list over the probe", 30, 100, Case::right_drag, true},
        {"file dropped on the list over the probe", 30, 100, Case::file_drop, true},
        {"wheel over a probe in another pane", 480, 150, Case::wheel_notch, false},
        {"right-drag on a probe in another pane", 480, 150, Case::right_drag, false},
    };
    for (const Case& c : cases) {
        open_list();
        const int32_t list_scroll = ui_ctx.overlay.scroll_y;
        move(c.x, c.y);
        int wheels = 0, dropped = 0;
        int32_t drags = 0;
        auto tally = [&] {
            draw();
            const Probe& p = c.over_list ? under : elsewhere;
            wheels += p.wheel != 0;
            drags += p.drag;
            dropped += p.dropped;
        };
        if (c.kind == Case::wheel_notch) {
            wheel(-1.0f);
            tally();
        } else if (c.kind == Case::right_drag) {
            button(3, true);
            tally();
            move(c.x, c.y - 40);
            tally();
            button(3, false);
        } else {
            drop({"/tmp/a.png"}, c.x, c.y);
            tally();
        }
        EXPECT_EQ(wheels, 0) << c.what;
        EXPECT_EQ(drags, 0) << c.what;
        EXPECT_EQ(dropped, 0) << c.what;
        if (c.over_list && c.kind != Case::file_drop) {
            EXPECT_NE(ui_ctx.overlay.scroll_y, list_scroll) << c.what << ": the list scrolls instead";
        }
        // Closed again, the probe under it does not take the drop late either.
        ASSERT_TRUE(list_open()) << c.what;
        key(EditKey::escape);
        draw();
        ASSERT_FALSE(list_open()) << c.what;
        move(300, 300);
        draw();
        draw();
        EXPECT_EQ(under.dropped, 0) << c.what;
        discard_dropped_paths();
    }
}

TEST_F(Overlay, ClosesWhenItsWidgetIsNoLongerDrawn) {
    struct Case {
        const char* what;
        bool place_list, draw_sidebar;
    };
    const Case cases[] = {
        {"its pane is drawn without the list", false, true},
        {"its pane is not drawn at all", true, false},
    };
    for (const Case& c : cases) {
        place_list = draw_sidebar = true;
        open_list();
        // Frames without any pane (the wait for a background job) close nothing.
        ui_end_frame(now_ms);
        ui_end_frame(now_ms);
        EXPECT_TRUE(list_open()) << c.what;
        place_list = c.place_list;
        draw_sidebar = c.draw_sidebar;
        draw();
        EXPECT_EQ(ui_ctx.overlay_owner, nullptr) << c.what;
        EXPECT_TRUE(owed) << c.what << ": one more frame, without the hole the panes left";
        draw();
        EXPECT_FALSE(owed) << c.what;
        // The first click anywhere is a click again.
        other_clicks = 0;
        click_at(460, 14);
        draw();
        EXPECT_EQ(other_clicks, 1) << c.what;
    }
}

TEST_F(Overlay, AListWithoutRoomBelowOpensUpwardsOrIsShortened) {
    struct Case {
        const char* what;
        int32_t pane_y, list_h;
        Rect want;  // the list's rectangle; its button is at (440, pane_y + 8, 88, 16)
    };
    const Case cases[] = {
        {"room below", 0, 192, {440, 28, 128, 192}},
        {"just fits below", 396, 192, {440, 424, 128, 192}},
        {"more room above", 478, 192, {440, 294, 128, 192}},
        {"too long either way, more room below", 200, 500, {440, 228, 128, 388}},
        {"too long either way, more room above", 400, 500, {440, 0, 128, 408}},
    };
    for (const Case& c : cases) {
        Pane pane{.x = 432, .y = c.pane_y, .w = 208, .h = 100, .bg_color = bottom_bg, .no_scroll = true};
        const char* lbl = nullptr;
        int32_t sel = 0;
        auto draw_pane = [&] {
            frame([&] {
                if (!ui_pane_begin(&pane)) return;
                ui_ctx.line_height = 20;
                ui_ctx.row_extra = 0;
                ui_ctx.row_index = 0;
                ui_ctx.column_width = 88;
                if (ui_dropdown_begin(&lbl, &sel, 128, c.list_h)) {
                    for (const char* item : codecs) ui_dropdown_item(item);
                    ui_dropdown_end();
                }
                ui_pane_end();
            });
        };
        draw_pane();
        click_at(460, c.pane_y + 14);
        draw_pane();
        move(10, 10);
        draw_pane();
        const Rect got = overlay_rect();
        EXPECT_EQ(got.x, c.want.x) << c.what;
        EXPECT_EQ(got.y, c.want.y) << c.what;
        EXPECT_EQ(got.w, c.want.w) << c.what;
        EXPECT_EQ(got.h, c.want.h) << c.what;
        EXPECT_FALSE(ui_rects_overlap(got, Rect{441, c.pane_y + 9, 86, 14})) << c.what << ": its button stays free";
        key(EditKey::escape);
        draw_pane();
    }
}

TEST_F(Overlay, EveryItemOfALongListCanBeSeen) {
    draw();
    click_at(460, 494);  // the bottom pane's list: eleven items, 240 pixels, in 192
    draw();
    ASSERT_EQ(ui_ctx.overlay_owner, &bottom);
    move(10, 600);  // the pointer away from the list
    draw();
    const Rect list = overlay_rect();
    EXPECT_EQ(list.y + list.h, 486) << "opened upwards from its button";
    // Its scroll bar shows at once, on its right edge, though the pointer is elsewhere.
    EXPECT_GT(count(Rect{list.x + list.w - 4, list.y, 4, list.h}, 0xFFFFFFFF), 4 * 100);
    // Scrolled to its end, the last item lies inside the list.
    move(list.x + 60, list.y + 100);
    for (int i = 0; i < 8; ++i) {
        wheel(-1.0f);
        draw();
    }
    const int32_t last_item_y = list.y + ui_ctx.overlay.scroll_y + 8 + 10 * 20;
    EXPECT_GE(last_item_y, list.y);
    EXPECT_LE(last_item_y + 16, list.y + list.h);
    EXPECT_GT(count(Rect{list.x + 8, last_item_y, 16, 16}, 0xFFFFFFFF), 0) << "i8 is drawn";
}

TEST_F(Overlay, AKeyThatClosesItShowsTheClosedWidgetInTheSameFrame) {
    struct Case {
        const char* what;
        int click_x, click_y;
        const char* typed;
        EditKey key;
        Rect shown;  // where the editor or list stood
        uint32_t hex_after;
    };
    const Case cases[] = {
        {"hex box, Enter", 210, 14, "1f", EditKey::enter, {200, 8, 96, 20}, 0x1F},
        {"hex box, Escape", 210, 14, "2a", EditKey::escape, {200, 8, 96, 20}, 0x2A},
        {"hex box, Enter on a value past its maximum", 210, 14, "1000000", EditKey::enter, {200, 8, 96, 20}, 0xFFFFFF},
        {"list, Enter", 20, 14, "", EditKey::enter, {8, 28, 128, 100}, 0x100},
        {"list, Escape", 20, 14, "", EditKey::escape, {8, 28, 128, 100}, 0x100},
    };
    for (const Case& c : cases) {
        hex = 0x100;
        draw();
        click_at(c.click_x, c.click_y);
        draw();
        ASSERT_NE(ui_ctx.overlay_owner, nullptr) << c.what;
        draw();  // shown
        ASSERT_GT(count(c.shown, 0x000000FF), 0) << c.what;
        if (c.typed[0]) {
            key(EditKey::end);
            for (int i = 0; i < 8; ++i) key(EditKey::backspace);
            type(c.typed);
            draw();
        }
        key(c.key);
        draw();  // the one frame the key asks for
        EXPECT_EQ(ui_ctx.overlay_owner, nullptr) << c.what;
        EXPECT_EQ(count(c.shown, 0x000000FF), 0) << c.what << ": nothing of the editor or list is left";
        EXPECT_EQ(hex, c.hex_after) << c.what;
        char want[16];
        std::snprintf(want, sizeof want, "0x%X", c.hex_after);
        EXPECT_STREQ(ui_ctx.hex_edit_text, want) << c.what << ": the box shows the value taken";
    }
}

// Value boxes: the editor with its caret, typing and parsing, character set and length
// limits, wheel and drag steps with their clamps, and the plain-text state.
#include <string>

#include "tests/ui/ui_fixture.h"

class Boxes : public UiFixture {
protected:
    Pane pane{.x = 0, .y = 0, .w = 432, .h = 616, .bg_color = 0x301818FF, .no_scroll = true, .wheel_widgets = true};
    Pane right{.x = 432, .y = 0, .w = 208, .h = 300, .bg_color = 0x271313FF, .no_scroll = true, .wheel_widgets = true};
    uint32_t hex = 0, hex_max = 0xFFFFFF, hex_step = 16;
    int32_t dec = 128, dec_min = 1, dec_max = 256;
    int hex_changed = 0, dec_changed = 0;
    const char* list_label = nullptr;
    int32_t list_selection = 0;

    // Hex box (8, 8, 96, 16), decimal box (8, 28, 96, 16); a drop-down in the right pane.
    void draw() {
        frame([&] {
            ui_pane_begin(&pane);
            ui_ctx.line_height = 20;
            ui_ctx.row_extra = 0;
            ui_ctx.row_index = 0;
            ui_ctx.column_width = 96;
            hex_changed = ui_hex_box(&hex, hex_max, hex_step);
            dec_changed = ui_dec_box(&dec, dec_min, dec_max);
            ui_pane_end();
            ui_pane_begin(&right);
            ui_ctx.column_width = 64;
            if (ui_dropdown_begin(&list_label, &list_selection, 64, 64)) {
                ui_dropdown_item("1");
                ui_dropdown_item("2");
                ui_dropdown_end();
            }
            ui_pane_end();
        });
    }
    bool editing_hex() const { return ui_ctx.overlay_owner == &pane && ui_ctx.overlay_widget == 1; }
    bool editing_dec() const { return ui_ctx.overlay_owner == &pane && ui_ctx.overlay_widget == 2; }
    void open_hex() {
        draw();
        click_at(20, 14);
        draw();
        ASSERT_TRUE(editing_hex());
    }
    void open_dec() {
        draw();
        click_at(20, 34);
        draw();
        ASSERT_TRUE(editing_dec());
    }
    std::string hex_text() const { return ui_ctx.hex_edit_text; }
};

TEST_F(Boxes, TypingIntoZeroGivesTheValueWhileTyping) {
    open_hex();
    EXPECT_EQ(hex_text(), "0x0");
    EXPECT_EQ(ui_ctx.caret_pos, ui_ctx.hex_edit_text) << "caret before the first character";
    draw();  // the editor is shown from this frame on
    type("1");
    draw();
    EXPECT_EQ(hex, 0x10u);
    EXPECT_EQ(hex_changed, 1);
    type("f");
    draw();
    EXPECT_EQ(hex_text(), "1f0x0");
    EXPECT_EQ(hex, 0x1F0u);
    key(EditKey::enter);
    draw();
    EXPECT_FALSE(editing_hex());
    EXPECT_EQ(hex, 0x1F0u);
    draw();
    EXPECT_EQ(hex_text(), "0x1F0") << "refilled from the value once closed";
}

TEST_F(Boxes, CharacterSetAndTwelveCharacterLimit) {
    open_hex();
    draw();
    type("g+-");
    draw();
    EXPECT_EQ(hex_text(), "0x0");
    EXPECT_EQ(hex, 0u);
    key(EditKey::end);
    type("123456789");  // 3 + 9 = 12 characters
    draw();
    EXPECT_EQ(hex_text(), "0x0123456789");
    type("a");
    draw();
    EXPECT_EQ(hex_text(), "0x0123456789") << "a thirteenth character changes nothing";
    EXPECT_EQ(hex, 0xFFFFFFu) << "0x123456789 is clamped to the maximum";
    key(EditKey::escape);
    draw();

    open_dec();
    draw();
    type("+a");
    draw();
    EXPECT_EQ(std::string(ui_ctx.dec_edit_text), "128");
}

TEST_F(Boxes, LongTypedNumbersSaturateInsteadOfWrapping) {
    hex = 1;
    hex_max = UINT32_MAX;
    open_hex();
    draw();
    key(EditKey::end);
    type("00000000");  // 0x100000000: one past 32 bits would wrap to 0
    draw();
    EXPECT_EQ(hex, UINT32_MAX);
    key(EditKey::enter);
    draw();
    dec = 0;
    dec_min = INT32_MIN;
    dec_max = INT32_MAX;
    open_dec();
    draw();
    key(EditKey::end);
    type("9999999999");
    draw();
    EXPECT_EQ(dec, INT32_MAX);
    key(EditKey::home);
    type("-");
    draw();
    EXPECT_EQ(std::string(ui_ctx.dec_edit_text), "-09999999999");
    EXPECT_EQ(dec, INT32_MIN);
}

TEST_F(Boxes, DecimalTypedBelowTheMinimumIsClampedAtOnce) {
    open_dec();
    draw();
    key(EditKey::del);
    key(EditKey::del);
    key(EditKey::del);
    type("-5");
    draw();
    EXPECT_EQ(std::string(ui_ctx.dec_edit_text), "-5") << "the editor keeps the typed digits";
    EXPECT_EQ(dec, 1);
    draw();
    EXPECT_EQ(dec, 1);
    EXPECT_EQ(dec_changed, 0) << "a clamped value that stays the same is no change";
    key(EditKey::escape);
    draw();
    EXPECT_EQ(dec, 1) << "Escape keeps the typed value: there is no undo";
    draw();
    EXPECT_EQ(std::string(ui_ctx.dec_edit_text), "1");
}

TEST_F(Boxes, EditKeysAtTheCaret) {
    hex = 0xABC;
    open_hex();  // "0xABC", caret at 0
    draw();
    struct Step {
        std::vector<EditKey> keys;
        const char* text;
        int caret;
    };
    const Step steps[] = {
        {{EditKey::right, EditKey::right}, "0xABC", 2},
        {{EditKey::backspace}, "0ABC", 1},
        {{EditKey::end, EditKey::backspace, EditKey::left}, "0AB", 2},
        {{EditKey::del}, "0A", 2},
        {{EditKey::home, EditKey::left, EditKey::del}, "A", 0},
        {{EditKey::right, EditKey::right, EditKey::right}, "A", 1},
    };
    for (const Step& s : steps) {
        for (EditKey k : s.keys) key(k);
        draw();
        EXPECT_EQ(hex_text(), s.text);
        EXPECT_EQ(ui_ctx.caret_pos - ui_ctx.hex_edit_text, s.caret) << s.text;
    }
}

TEST_F(Boxes, BackspaceAndEnterInOneFrame) {
    dec = 128;
    open_dec();
    draw();
    key(EditKey::end);
    key(EditKey::backspace);
    key(EditKey::enter);
    draw();
    EXPECT_FALSE(editing_dec());
    EXPECT_EQ(dec, 12);
    EXPECT_EQ(dec_changed, 1);
}

TEST_F(Boxes, WheelAndDragStepsWithTheirClamps) {
    struct Case {
        const char* what;
        uint32_t start, step, maximum;
        float notch;        // 0: drag instead
        int drag_dy;        // pointer movement with the right button held
        uint32_t want;
    };
    const Case cases[] = {
        {"notch towards the user below the step", 1, 2, 0xFFFFFF, -1.0f, 0, 0},
        {"notch away", 1, 2, 0xFFFFFF, 1.0f, 0, 3},
        {"notch at the maximum", 0xFFFFF8, 16, 0xFFFFFF, 1.0f, 0, 0xFFFFFF},
        {"notch past 32 bits does not wrap", 0xFFFFFFF8, 16, UINT32_MAX, 1.0f, 0, UINT32_MAX},
        {"drag 10 down from 100", 100, 16, 0xFFFFFF, 0.0f, 10, 0},
        {"drag 3 up", 100, 16, 0xFFFFFF, 0.0f, -3, 148},
        {"drag up past 32 bits does not wrap", 0xFFFFFFF0, 16, UINT32_MAX, 0.0f, -2, UINT32_MAX},
        {"step 0: typed values only", 100, 0, 0xFFFFFF, 1.0f, 0, 100},
    };
    for (const Case& c : cases) {
        hex = c.start;
        hex_step = c.step;
        hex_max = c.maximum;
        move(20, 14);
        if (c.notch != 0.0f) {
            wheel(c.notch);
            draw();
        } else {
            button(3, true);
            draw();
            move(20, 14 + c.drag_dy);
            draw();
            button(3, false);
        }
        EXPECT_EQ(hex, c.want) << c.what;
        EXPECT_EQ(hex_changed, 1) << c.what;
        draw();
    }
    // Decimal: 300 pixels up from 128 in a 1..256 box, one step per pixel.
    dec = 128;
    move(20, 34);
    button(3, true);
    draw();
    move(20, 34 - 300);  // the window reports the pointer above its top while the button is held
    draw();
    button(3, false);
    EXPECT_EQ(dec, 256);
    move(20, 34);
    wheel(-1.0f);
    draw();
    EXPECT_EQ(dec, 255);
}

TEST_F(Boxes, OpenListTurnsEveryBoxIntoPlainText) {
    draw();
    click_at(450, 14);  // the drop-down in the right pane
    draw();
    ASSERT_EQ(ui_ctx.overlay_owner, &right);
    hex = 0x1A2;
    draw();
    // Plain text on the pane's background: no button shade behind the braces.
    EXPECT_EQ(at(8 + 90, 10), 0x301818FFu);
    click_at(20, 14);  // closes the list (outside it) and opens nothing
    draw();
    EXPECT_EQ(ui_ctx.overlay_owner, nullptr);
    EXPECT_FALSE(editing_hex());
    // While the list is open the wheel over a box changes nothing.
    click_at(450, 14);
    draw();
    move(20, 14);
    wheel(1.0f);
    draw();
    EXPECT_EQ(hex, 0x1A2u);
    EXPECT_EQ(hex_changed, 0);
}

TEST_F(Boxes, CaretIsWhiteAtOnceThenBlinksOnDrawnFrames) {
    now_ms = 10000;
    open_hex();  // frame end at 10000 with the restart request: base 10000, phase 0
    draw();
    // The editor is at the box: (8, 8), caret before the first character at x 6.
    ui_ctx.caret_color = 0xFFFFFFFF;
    draw();
    EXPECT_EQ(count(Rect{6, 8, 4, 20}, 0xFFFFFFFF), 4 * 20);
    now_ms = 10600;
    draw();  // ends in phase 512: black for the next frame
    EXPECT_EQ(ui_ctx.caret_color, 0x000000FFu);
    type("1");
    draw();  // typing restarts: white again from this frame's end
    EXPECT_EQ(ui_ctx.caret_color, 0xFFFFFFFFu);
    draw();
    EXPECT_EQ(count(Rect{14, 8, 4, 20}, 0xFFFFFFFF), 4 * 20) << "caret after the typed 1";
}

TEST_F(Boxes, ControlATypesNothingIntoAHexBox) {
    open_hex();
    draw();
    // The window handlers record nothing for Ctrl+A (tests/app/input_test.cpp): the editor
    // keeps its text through a frame without input.
    draw();
    EXPECT_EQ(hex_text(), "0x0");
    EXPECT_EQ(hex, 0u);
    type("a");  // without Control it is a hexadecimal digit
    draw();
    EXPECT_EQ(hex_text(), "a0x0");
}

TEST_F(Boxes, PasteTakesOnlyANumberInTheBoxBase) {
    struct Case {
        const char* clipboard;
        bool hex_box;
        const char* want_text;  // the editor's text after the paste
        int64_t want_value;
    };
    const Case cases[] = {
        {"0x1F0", true, "0x1F0", 0x1F0},    {" 1f0 ", true, "0x1F0", 0x1F0},  {"\t0X1f0\r\n", true, "0x1F0", 0x1F0},
        {"zz", true, "0x30", 0x30},         {"1f0 zz", true, "0x30", 0x30},   {"0x", true, "0x30", 0x30},
        {"", true, "0x30", 0x30},           {"FFFFFFFFFF", true, "0xFFFFFFFF", 0xFFFFFF},
        {" 200 ", false, "200", 200},       {"-5", false, "-5", 1},           {"0x10", false, "128", 128},
        {"zz", false, "128", 128},          {"1f0", false, "128", 128},
    };
    for (const Case& c : cases) {
        hex = 0x30;
        dec = 128;
        c.hex_box ? open_hex() : open_dec();
        draw();
        fake_clipboard = c.clipboard;
        key(EditKey::paste);
        draw();
        const std::string text = c.hex_box ? hex_text() : std::string(ui_ctx.dec_edit_text);
        EXPECT_EQ(text, c.want_text) << "paste of \"" << c.clipboard << "\"";
        EXPECT_EQ(c.hex_box ? int64_t(hex) : int64_t(dec), c.want_value) << "paste of \"" << c.clipboard << "\"";
        const bool pasted = text != (c.hex_box ? "0x30" : "128");
        EXPECT_EQ(ui_ctx.caret_pos, (c.hex_box ? ui_ctx.hex_edit_text : ui_ctx.dec_edit_text) + (pasted ? text.size() : 0))
            << "caret after a pasted text, where it was otherwise";
        key(EditKey::escape);
        draw();
    }
}

TEST_F(Boxes, PasteThenTypeActsInOrderAndCopyTakesTheClampedValue) {
    open_hex();
    draw();
    fake_clipboard = "0x1F0";
    key(EditKey::paste);
    type("8");
    draw();
    EXPECT_EQ(hex_text(), "0x1F08");
    EXPECT_EQ(hex, 0x1F08u);
    fake_clipboard.clear();
    key(EditKey::copy);
    draw();
    EXPECT_EQ(fake_clipboard, "0x1F08");
    type("888");  // beyond the maximum: the box holds the clamped value, and that is copied
    key(EditKey::copy);
    draw();
    EXPECT_EQ(fake_clipboard, "0xFFFFFF");
    key(EditKey::escape);
    draw();
    // A closed box copies nothing.
    fake_clipboard = "kept";
    key(EditKey::copy);
    draw();
    EXPECT_EQ(fake_clipboard, "kept");
    open_dec();
    draw();
    key(EditKey::copy);
    draw();
    EXPECT_EQ(fake_clipboard, "128");
}

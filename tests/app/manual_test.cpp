#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "app/manual_screen.h"
#include "grainpeek_version.h"
#include "tests/app/app_harness.h"
#include "ui/manual_text.h"

namespace {

std::vector<std::string> manual_lines() {
    std::vector<std::string> lines;
    std::string text(manual_text, manual_text_size);
    size_t start = 0;
    // Runs one past the last character so that the text after the final newline is kept too:
    // "a\nb\n" gives "a", "b" and "".
    for (size_t i = 0; i <= text.size(); i++)
        if (i == text.size() || text[i] == '\n') {
            lines.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    return lines;
}

constexpr int manual_x = 380, manual_y = 16;   // "manual" in the top bar
constexpr int back_x = 20, back_y = 16;        // "Back"
constexpr int top_x = 560, top_y = 16;         // "Back to Top"

// Entry k of the table of contents, at scroll 0: rows of 20 pixels from y 128, at x 48.
int entry_y(int k) { return 128 + 20 * k + 8; }

}  // namespace

TEST(ManualText, LayoutTheContentsRelyOn) {
    EXPECT_EQ(manual_text_size, std::strlen(manual_text));
    std::vector<std::string> lines = manual_lines();
    ASSERT_EQ(lines.size(), 321u);
    EXPECT_EQ(lines.back(), "");
    EXPECT_EQ(lines[2], std::string(25, ' ') + "grainpeek " GRAINPEEK_VERSION " manual");
    for (int i : {0, 1}) EXPECT_EQ(lines[i], "");
    for (int i = 3; i <= 21; i++) EXPECT_EQ(lines[i], "") << "line " << i << " is room for the contents";
    EXPECT_EQ(lines[319], std::string(32, ' ') + "<" GRAINPEEK_HOMEPAGE ">");
    const std::vector<std::pair<int, std::string>> headings = {
        {22, "SYNOPSIS"}, {29, "LOADING FILES"}, {35, "NAVIGATION"}, {64, "HOW CODECS WORK"}, {85, "CI PALETTE"},
        {104, "CHANGING TEXTURES & PALETTES"}, {130, "TEXTURE CONVERT"}, {182, "TEXTURE SEARCH"}, {219, "ROM IMAGES & BLOCKS"},
        {256, "FINDING TEXTURES"}, {281, "TEXTURE PACKS"}, {300, "FAQ"}};
    size_t next = 0;
    for (size_t i = 0; i < lines.size(); i++) {
        const std::string& line = lines[i];
        EXPECT_LE(line.size(), 72u) << "line " << i;
        for (char c : line) EXPECT_TRUE(c >= 32 && c < 127) << "line " << i;
        if (!line.empty() && std::isalnum(static_cast<unsigned char>(line[0]))) {
            ASSERT_LT(next, headings.size()) << "unexpected heading at line " << i << ": " << line;
            EXPECT_EQ(int(i), headings[next].first);
            EXPECT_EQ(line, headings[next].second);
            next++;
        } else if (!line.empty()) {
            EXPECT_EQ(line[0], ' ') << "line " << i;
        }
    }
    EXPECT_EQ(next, headings.size());
}

class Manual : public testing::Test {
protected:
    void SetUp() override { headless_reset(); }
};

TEST_F(Manual, FirstPage) {
    AppRun run = run_app({}, [&](int64_t n) {
        if (n == 3) headless_click(manual_x, manual_y);
    }, 8);
    save_frame(run, "manual.png");
    EXPECT_EQ(run.status, 0);
}

TEST_F(Manual, ContentsBuiltOnceWithTheirTargets) {
    std::vector<std::string> texts;
    std::vector<int32_t> targets;
    int32_t step_y = 0;
    run_app({}, [&](int64_t n) {
        if (n == 3 || n == 11) headless_click(manual_x, manual_y);
        if (n == 7) headless_click(back_x, back_y);
        if (n == 15) {
            for (ContentsEntry* e = manual_contents; e; e = e->next) {
                texts.push_back(e->text);
                targets.push_back(e->target);
            }
            step_y = ui_ctx.step_y;
        }
    }, 18);
    EXPECT_EQ(texts, (std::vector<std::string>{"[0] SYNOPSIS", "[1] LOADING FILES", "[2] NAVIGATION", "[3] HOW CODECS WORK",
                                               "[4] CI PALETTE", "[5] CHANGING TEXTURES & PALETTES", "[6] TEXTURE CONVERT",
                                               "[7] TEXTURE SEARCH", "[8] ROM IMAGES & BLOCKS", "[9] FINDING TEXTURES",
                                               "[10] TEXTURE PACKS", "[11] FAQ"}));
    EXPECT_EQ(targets, (std::vector<int32_t>{-336, -448, -544, -1008, -1344, -1648, -2064, -2896, -3488, -4080, -4480, -4784}));
    EXPECT_EQ(step_y, 32) << "doubled once, however often the manual opens";
}

TEST_F(Manual, JumpsBackToTopWheelAndKeptPosition) {
    std::vector<int32_t> scrolls;
    auto scroll = [&] { scrolls.push_back(app_manual_pane()->scroll_y); };
    run_app({}, [&](int64_t n) {
        if (n == 3) headless_click(manual_x, manual_y);
        if (n == 7) headless_click(60, entry_y(11));  // [11] FAQ
        if (n == 11) scroll();
        if (n == 13) headless_click(top_x, top_y);
        if (n == 17) scroll();
        if (n == 19) {
            headless_mouse_move(300, 400);
            headless_wheel(-1.0f);
        }
        if (n == 23) scroll();
        if (n == 25) headless_click(back_x, back_y);
        if (n == 29) headless_click(manual_x, manual_y);
        if (n == 33) scroll();
    }, 36);
    EXPECT_EQ(scrolls, (std::vector<int32_t>{-4784, 0, -32, -32}));
}

TEST_F(Manual, FaqHeadingStandsBelowTheButtons) {
    // After the jump, the FAQ heading's glyphs are drawn on rows 24 to 39 at x 24.
    AppRun run = run_app({}, [&](int64_t n) {
        if (n == 3) headless_click(manual_x, manual_y);
        if (n == 7) headless_click(60, entry_y(11));
    }, 12);
    save_frame(run, "manual-faq.png");
    const uint32_t background = 0x301818FFu;
    int ink_inside = 0, ink_above = 0;
    for (int x = 24; x < 48; x++) {
        for (int y = 24; y < 40; y++) ink_inside += frame_color(run, x, y) != background;
        for (int y = 0; y < 24; y++) ink_above += x >= 60 && frame_color(run, x, y) != background;
    }
    EXPECT_GT(ink_inside, 20);
    EXPECT_EQ(ink_above, 0);
}

TEST_F(Manual, PageKeysHomeEndAndEscapeGoesBack) {
    std::vector<int32_t> scrolls;
    // These start at values the checks would reject, so a callback that did not get that far makes
    // the test fail.
    int32_t bottom = 1;
    bool open_before_escape = false, open_after_escape = true;
    auto scroll = [&] { scrolls.push_back(app_manual_pane()->scroll_y); };
    run_app({}, [&](int64_t n) {
        if (n == 3) headless_click(manual_x, manual_y);
        if (n == 7) {
            headless_mouse_move(300, 400);
            headless_press_key(key_page_down);
        }
        if (n == 9) {
            scroll();
            // Two presses in one frame both count, which takes the scroll from one page to three.
            headless_press_key(key_page_down);
            headless_press_key(key_page_down);
        }
        if (n == 11) {
            scroll();
            headless_press_key(key_page_up);
        }
        if (n == 13) {
            scroll();
            headless_press_key(key_end);
        }
        if (n == 15) {
            scroll();
            const Pane* p = app_manual_pane();
            // The scroll at which the end of the content stands 16 pixels above the pane's lower
            // edge. It is negative because the content is taller than the pane.
            bottom = p->h - p->content_h - 16;
            headless_press_key(key_home);
        }
        if (n == 17) {
            scroll();
            open_before_escape = app.manual_open;
            headless_press_key(key_escape);
        }
        if (n == 19) open_after_escape = app.manual_open;
    }, 22);
    // A page is the pane's height less its padding and one 32-pixel step: 568 pixels.
    ASSERT_EQ(scrolls.size(), 5u);
    EXPECT_EQ(scrolls[0], -568);
    EXPECT_EQ(scrolls[1], -3 * 568);
    EXPECT_EQ(scrolls[2], -2 * 568);
    EXPECT_EQ(scrolls[3], bottom);
    EXPECT_EQ(scrolls[4], 0);
    EXPECT_TRUE(open_before_escape);
    EXPECT_FALSE(open_after_escape) << "Escape goes back to the main screen";
}

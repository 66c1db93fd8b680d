// The CI Palette pane in real frames: the grid and its cells, the wheel and drags on the
// preview, "Colors", and the external palette loaded, closed and saved.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/app_state.h"
#include "sys/message.h"
#include "sys/png.h"
#include "tests/testing/test_support.h"
#include "tests/viewer/viewer_harness.h"

namespace {

constexpr uint32_t fixture_size = 0x4000;
const UiPoint palette_preview{500, 130};
const UiPoint colors_box{540, 56};
const UiPoint first_button{500, 220};   // "Load External Palette" / "Close External Palette"
const UiPoint second_button{500, 240};  // "Save Extern File As..." with an external palette

struct PaletteFile {
    TempDir dir;
    std::string path = dir.file("main.bin");
    std::vector<uint8_t> bytes = fixture_bytes(fixture_size);
    PaletteFile() { write_bytes(path, bytes); }
};

// The colours of the first `count` entries of the palette at `palette` (RGBA), worked out
// here rather than by the codecs: each big-endian word holds red, green and blue in 5 bits
// each, every one widened to the nearest of v x 255 / 31, then the alpha bit.
std::vector<uint8_t> entries_of(const uint8_t* palette, int count) {
    std::vector<uint8_t> out;
    for (int i = 0; i < count; i++) {
        const unsigned word = unsigned(palette[2 * i]) << 8 | palette[2 * i + 1];
        for (int shift : {11, 6, 1}) out.push_back(uint8_t(((word >> shift & 31) * 255 + 15) / 31));
        out.push_back(word & 1 ? 255 : 0);
    }
    return out;
}

// Checks the middle of every cell of a grid x grid preview: entries below `colors` with their
// alpha bit set show their colour, every other cell the preview's fill.
std::string check_cells(const std::vector<uint8_t>& entries, int32_t colors, int32_t grid) {
    const int32_t cell = 128 / grid;
    const uint32_t fill = headless_pixel(444, 68);
    for (int32_t e = 0; e < grid * grid; e++) {
        const int32_t x = 448 + cell * (e % grid) + cell / 2, y = 72 + cell * (e / grid) + cell / 2;
        const bool shown = e < colors && entries[4 * size_t(e) + 3] != 0;
        const uint32_t want = shown ? stored_of_rgba(&entries[4 * size_t(e)]) : fill;
        if (headless_pixel(x, y) != want) return "cell " + std::to_string(e) + " of a " + std::to_string(grid) + " grid";
    }
    return "";
}

TEST(PalettePane, GridOfCellsForTheColourCount) {
    PaletteFile file;
    const std::vector<uint8_t> entries = entries_of(&file.bytes[0x100], 256);
    struct Case {
        int32_t colors, grid;
    };
    const Case cases[] = {{16, 4}, {17, 16}, {256, 16}, {0, 4}, {5, 4}};
    std::vector<Step> steps;
    for (const Case& c : cases) {
        steps.push_back([=] {
            app.palette.palette_offset = 0x100;
            app.palette.palette_colors = c.colors;
            app.palette.palette_dirty = true;
        });
        steps.push_back([=, &entries] {
            const std::string problem = check_cells(entries, c.colors, c.grid);
            EXPECT_EQ(problem, "") << c.colors << " colours";
        });
    }
    EXPECT_EQ(run_steps({file.path}, steps), 0);
}

TEST(PalettePane, WheelAndDragMoveTheOffsetByEntriesAndGridRows) {
    PaletteFile file;
    enum class Move { wheel_up, wheel_down, drag };
    struct Case {
        const char* name;
        int32_t colors;
        uint32_t start;
        Move move;
        int32_t dy;
        uint32_t expected;
    };
    const Case cases[] = {
        {"wheel down: one entry", 256, 0x400, Move::wheel_down, 0, 0x402},
        {"wheel up: one entry", 256, 0x400, Move::wheel_up, 0, 0x3FE},
        {"wheel up at 1 gives 0", 256, 1, Move::wheel_up, 0, 0},
        {"wheel down stops at the size", 256, fixture_size - 1, Move::wheel_down, 0, fixture_size},
        {"drag 64 down, 16 x 16 grid: 8 rows of 16 entries", 256, 0x400, Move::drag, 64, 0x300},
        {"drag 64 down, 4 x 4 grid: 2 rows of 4 entries", 16, 0x400, Move::drag, 64, 0x3F0},
        {"drag 7 down is less than a row", 256, 0x400, Move::drag, 7, 0x400},
        {"drag up past the end", 256, fixture_size - 4, Move::drag, -20, fixture_size},
        {"drag down past the start", 256, 0x10, Move::drag, 40, 0},
    };
    std::vector<Step> steps;
    for (const Case& c : cases) {
        steps.push_back([=] {
            app.palette.palette_colors = c.colors;
            app.palette.palette_offset = c.start;
            app.palette.palette_dirty = true;
            headless_mouse_move(palette_preview.x, palette_preview.y);
            if (c.move == Move::wheel_up) headless_wheel(1.0f);
            if (c.move == Move::wheel_down) headless_wheel(-1.0f);
            if (c.move == Move::drag) headless_mouse_button(mouse_right, 1);
        });
        if (c.move == Move::drag)
            steps.push_back([=] { headless_mouse_move(palette_preview.x, palette_preview.y + c.dy); });
        steps.push_back([=] {
            EXPECT_EQ(app.palette.palette_offset, c.expected) << c.name;
            if (c.move == Move::drag) headless_mouse_button(mouse_right, 0);
        });
    }
    EXPECT_EQ(run_steps({file.path}, steps), 0);
}

TEST(PalettePane, ColorsChangesOnlyThePaletteGridAndPaletteMovesRepaintCiTextures) {
    PaletteFile file;
    const uint32_t sentinel = 0x12345678u;
    const std::vector<uint8_t> entries = entries_of(&file.bytes[0], 256);
    std::vector<Step> steps = {
        [] {
            app.view.view_codec = codec_ci8;
            app.view.blend_choice = 1;
            app.palette.palette_colors = 17;
            app.view.texture_offset = 0x1000;
            app.view.view_dirty = app.palette.palette_dirty = true;
        },
        [&] {
            EXPECT_EQ(check_cells(entries, 17, 16), "");
            // A mark in the decoded texels: it survives unless the previews decode again.
            std::memcpy(app.buffers.preview_pixels, &sentinel, 4);
            headless_mouse_move(colors_box.x, colors_box.y);
            headless_wheel(-1.0f);
        },
        [&] {
            EXPECT_EQ(app.palette.palette_colors, 16);
            EXPECT_EQ(check_cells(entries, 16, 4), "") << "16 colours: a 4 x 4 grid";
            uint32_t first;
            std::memcpy(&first, app.buffers.preview_pixels, 4);
            EXPECT_EQ(first, sentinel) << "the texture previews were decoded again";
            // Moving the palette does repaint ci textures.
            headless_mouse_move(palette_preview.x, palette_preview.y);
            headless_wheel(-1.0f);
        },
        [&] {
            EXPECT_EQ(app.palette.palette_offset, 2u);
            // By hand: the index at 0x1000 is 0x93; the palette at 2 makes entry 0x93 the
            // fixture's entry 0x94, (0x94 x 257) ^ 0x1234 = 0x86A0: red 16, green 26, blue 16
            // (widened to 132, 214, 132), alpha bit 0, drawn as it is with blend off.
            EXPECT_EQ(headless_pixel(16, 72), 0x0084D684u);
        },
    };
    EXPECT_EQ(run_steps({file.path}, steps), 0);
}

TEST(PalettePane, ExternalPaletteLoadedByDialogAndByDropClosedAndSaved) {
    PaletteFile file;
    const std::string external = file.dir.file("external.pal"), saved = file.dir.file("saved.pal");
    const std::string missing = file.dir.file("missing.pal"), png = file.dir.file("grid.png");
    std::vector<uint8_t> external_bytes(64);
    for (size_t i = 0; i < external_bytes.size(); i++) external_bytes[i] = uint8_t(0xF0 - 3 * i) | 1;
    write_bytes(external, external_bytes);
    std::vector<uint8_t> white(4 * 4 * 4, 0xFF);
    ASSERT_EQ(png_save(png.c_str(), white.data(), 4, 4), nullptr);

    std::vector<Step> steps = {
        [&] {
            app.view.view_codec = codec_ci4;
            app.palette.palette_colors = 16;
            app.view.texture_offset = 0x1000;
            app.palette.palette_dirty = app.view.view_dirty = true;
            headless_answer_file(external);
            click_at(first_button);  // "Load External Palette"
        },
        [&] {
            ASSERT_TRUE(app.palette.external_palette);
            EXPECT_EQ(app.palette.external_palette.size, external_bytes.size());
            EXPECT_EQ(check_cells(entries_of(external_bytes.data(), 16), 16, 4), "");
            // By hand: the first ci4 index at 0x1000 is 9 (the byte is 0x93), entry 9 of the
            // external palette is 0xBB 0xB7: red 23, green 14, blue 27 (widened to 189, 115,
            // 222), alpha bit 1.
            EXPECT_EQ(headless_pixel(16, 72), 0xFFBD73DEu) << "ci textures use the external palette";
            EXPECT_EQ(std::string(app.file.display_name), "main.bin") << "the loaded file keeps its name";
            // An offset beyond the external palette is shown and used as its size.
            app.palette.external_offset = 1000;
            app.palette.palette_dirty = true;
        },
        [&] {
            save_screenshot("external_palette.png");
            EXPECT_EQ(app.palette.external_offset, external_bytes.size());
            click_at(first_button);  // "Close External Palette"
        },
        [&] {
            EXPECT_FALSE(app.palette.external_palette);
            EXPECT_EQ(check_cells(entries_of(file.bytes.data(), 16), 16, 4), "") << "back to the loaded file";
            headless_drop({missing}, first_button.x, first_button.y);
        },
        [&] {
            EXPECT_FALSE(app.palette.external_palette);
            ASSERT_EQ(headless().box_calls.size(), 1u);
            EXPECT_TRUE(has_reason(headless().box_calls[0].text, missing + ": unable to open file for reading",
                                   "No such file or directory"))
                << headless().box_calls[0].text;
            app.palette.external_offset = 0;
            headless_drop({external}, first_button.x, first_button.y);
        },
        [&] {
            ASSERT_TRUE(app.palette.external_palette);
            // An import over the palette changes the external palette, which "Save Extern
            // File As..." then writes.
            headless_answer_box(msg_choice_ok);
            headless_drop({png}, palette_preview.x, palette_preview.y);
        },
        [&] {
            EXPECT_EQ(app.palette.external_palette.data()[0], 0xFF);
            headless_answer_file(saved);
            click_at(second_button);
        },
    };
    EXPECT_EQ(run_steps({file.path}, steps), 0);
    std::vector<uint8_t> want = external_bytes;
    std::fill(want.begin(), want.begin() + 32, 0xFF);  // 16 opaque white entries
    EXPECT_EQ(read_bytes(saved), want);
    EXPECT_EQ(read_bytes(file.path), file.bytes) << "nothing is written to the loaded file";
}

TEST(PalettePane, PaletteOverrideCheckboxToggles) {
    PaletteFile file;
    const UiPoint checkbox{500, 240};  // the row below "Load External Palette"
    std::vector<Step> steps = {
        [&] { click_at(checkbox); },
        [&] {
            EXPECT_TRUE(app.palette.palette_override);
            click_at(checkbox);
        },
        [] { EXPECT_FALSE(app.palette.palette_override); },
    };
    EXPECT_EQ(run_steps({file.path}, steps), 0);
}

}  // namespace

// The texture previews in real frames: what each view draws, where, at which scale and with
// which transparency, how the wheel, drags, keys and the offset box move the texture offset,
// and what the status bar tells about the texel under the pointer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/app_state.h"
#include "app/bars.h"
#include "tests/testing/test_support.h"
#include "texpack/texpack.h"
#include "tests/viewer/viewer_harness.h"

namespace {

constexpr uint32_t fixture_size = 0x6001;  // odd, so the end is not a texel boundary

// Reads one view: every texel a block of scale x scale pixels of one colour at its place, and
// the frame's fill just outside the texture on the left, right, top and bottom. Folds the
// texels' colours, row by row, into `digest` (FNV-1a over their words) for comparison with a
// golden digest. Returns "" or the first difference.
std::string read_view(const std::string& what, Rect frame, int32_t width, int32_t height, int32_t scale,
                      bool centred, uint64_t& digest) {
    const uint32_t below = headless_pixel(frame.x, frame.y);
    int32_t x0 = frame.x + 4, y0 = frame.y + 4;
    if (centred) {
        x0 += width / 2;
        y0 += height / 2;
    }
    char text[200];
    for (int32_t k = 0; k < width * height; k++) {
        const int32_t x = x0 + (k % width) * scale, y = y0 + (k / width) * scale;
        const uint32_t word = headless_pixel(x, y);
        for (int shift = 0; shift < 32; shift += 8) digest = (digest ^ ((word >> shift) & 0xFF)) * 1099511628211ull;
        for (int32_t d = 1; d < scale * scale; d++) {
            const uint32_t got = headless_pixel(x + d % scale, y + d / scale);
            if (got != word) {
                std::snprintf(text, sizeof text, "%s: texel %d at (%d, %d): got %08X, its corner is %08X", what.c_str(), k,
                              x + d % scale, y + d / scale, got, word);
                return text;
            }
        }
    }
    const UiPoint outside[] = {{x0 - 1, y0}, {x0 + width * scale, y0}, {x0, y0 - 1}, {x0, y0 + height * scale}};
    for (UiPoint p : outside) {
        if (headless_pixel(p.x, p.y) != below) {
            std::snprintf(text, sizeof text, "%s: (%d, %d) beside the texture is not the fill", what.c_str(), p.x, p.y);
            return text;
        }
    }
    return "";
}

constexpr uint64_t fnv_basis = 1469598103934665603ull;

struct PreviewFile {
    TempDir dir;
    std::string path = dir.file("tex.bin");
    std::vector<uint8_t> bytes = fixture_bytes(fixture_size);
    PreviewFile() { write_bytes(path, bytes); }
};

// view_digests[codec][blend]: the digest read_view folds over the nine fixed views and the
// Custom view in turn, of the fixture at 0x345 with blend on (0) and off (1), taken once from
// the trusted program. The scale does not change what a texel shows, so both scales give it.
const uint64_t view_digests[codec_count][2] = {
    {0x242DD50F851C4225ull, 0x1FA2E168D82323C7ull},  // rgba16
    {0x6DAF3DA36E0A3978ull, 0x205E715A22FD6DDAull},  // rgba32
    {0x253EFA93C35B9731ull, 0xBBE6B61071EDE539ull},  // ci4
    {0x9868511A31900F49ull, 0xE97DADDD0CE07E1Aull},  // ci8
    {0xC89F90E087CF509Full, 0x022F56F10AEB1D3Eull},  // ia4
    {0xDB46FD8B252DABAAull, 0x4F094F64CAD11107ull},  // ia8
    {0xECF76DB8CA5D8D71ull, 0xD8E8611CDCA7E4C1ull},  // ia16
    {0xB1846F169E1E6F31ull, 0xDF4F7D953529F9B7ull},  // i4
    {0x323718E11CF7F227ull, 0xB061DD958D529E5Bull},  // i8
};

TEST(Previews, EveryViewDrawsTheDecodedTexelsAtItsPlaceScaleAndBlend) {
    PreviewFile file;
    const uint32_t offset = 0x345;  // odd: the 16-bit codecs read across word pairs
    std::vector<std::string> failures;
    std::vector<Step> steps;
    for (int codec = 0; codec < codec_count; codec++) {
        for (int blend = 0; blend < 2; blend++) {
            for (int scale_choice = 0; scale_choice < 2; scale_choice++) {
                steps.push_back([=] {
                    app.view.view_codec = codec;
                    app.view.blend_choice = blend;
                    app.view.view_scale = scale_choice;
                    app.view.texture_offset = offset;
                    app.view.view_dirty = true;
                });
                steps.push_back([=, &failures] {
                    const std::string setting = std::string(codec_catalogue[codec].name) +
                                                (blend ? " blend=off" : " blend=on") + " scale " +
                                                std::to_string(scale_choice + 1) + " view ";
                    uint64_t digest = fnv_basis;
                    for (int v = 0; v < 9; v++) {
                        const ViewBox& view = fixed_views[v];
                        const int32_t scale = v == 0 ? 1 : scale_choice + 1;
                        const std::string problem = read_view(setting + std::to_string(v), view.frame, view.width,
                                                              view.height, scale, v != 0 && scale == 1, digest);
                        if (!problem.empty()) failures.push_back(problem);
                    }
                    // Custom, 128 x 128 by default: at scale 2 it fills a frame of 264 x 264.
                    const std::string problem = read_view(setting + "Custom", Rect{156, 320, 264, 264}, 128, 128,
                                                          scale_choice + 1, scale_choice == 0, digest);
                    if (!problem.empty()) failures.push_back(problem);
                    EXPECT_EQ(digest, view_digests[codec][blend]) << setting;
                });
            }
        }
    }
    EXPECT_EQ(run_steps({file.path}, steps), 0);
    for (const std::string& failure : failures) ADD_FAILURE() << failure;
}

TEST(Previews, CustomSizesBeyond128DrawAtScaleOneAndOddSizesKeepTheirRows) {
    PreviewFile file;
    const uint32_t pane_bg = ui_stored_pixel(0x301818FF);
    std::vector<std::string> failures;
    struct Case {
        int codec;
        int32_t width, height;
        Rect frame;
        int32_t scale;
        bool centred;
        uint64_t digest;  // read_view's, of the fixture at 0x800 with blend off, taken once
    };
    const Case cases[] = {
        {codec_rgba32, 200, 100, {156, 320, 208, 108}, 1, false, 0x0BB54AB3E0BACEC0ull},  // "2" chosen, drawn at 1
        {codec_ci4, 3, 5, {156, 320, 14, 18}, 2, false, 0xAEF64EB53DBD2EE7ull},
        {codec_i4, 256, 1, {156, 320, 264, 9}, 1, false, 0x9526F84AB794B7A7ull},
    };
    std::vector<Step> steps;
    for (const Case& c : cases) {
        steps.push_back([=] {
            app.view.view_codec = c.codec;
            app.view.view_scale = 1;
            app.view.blend_choice = 1;
            app.view.custom_width = c.width;
            app.view.custom_height = c.height;
            app.view.texture_offset = 0x800;
            app.view.view_dirty = true;
        });
        steps.push_back([=, &failures] {
            const std::string what = "Custom " + std::to_string(c.width) + "x" + std::to_string(c.height);
            uint64_t digest = fnv_basis;
            std::string problem = read_view(what, c.frame, c.width, c.height, c.scale, c.centred, digest);
            EXPECT_EQ(digest, c.digest) << what;
            if (problem.empty() && headless_pixel(c.frame.x + c.frame.w, c.frame.y + 2) != pane_bg)
                problem = what + ": the frame is wider than expected";
            if (problem.empty() && headless_pixel(c.frame.x + c.frame.w - 1, c.frame.y + 2) == pane_bg)
                problem = what + ": the frame is narrower than expected";
            if (!problem.empty()) failures.push_back(problem);
            EXPECT_EQ(app.view.custom_scale, c.scale) << what;
        });
    }
    EXPECT_EQ(run_steps({file.path}, steps), 0);
    for (const std::string& failure : failures) ADD_FAILURE() << failure;
}

TEST(Previews, BlendRulesOnSingleBytes) {
    // i8 0x00 is invisible with blend on and black with blend off; 0x80 is a grey mixed
    // half-way with the fill. ia16 0xFF 0x00 is invisible with blend on and white with it off.
    TempDir dir;
    const std::string path = dir.file("bytes.bin");
    std::vector<uint8_t> bytes(0x100, 0);
    bytes[0x10] = 0x00;
    bytes[0x11] = 0x80;
    bytes[0x20] = 0xFF;
    bytes[0x21] = 0x00;
    write_bytes(path, bytes);
    const Rect frame = fixed_views[8].frame;  // 8x8, scale 2: texel k at corner + 4 + 2k
    auto texel = [&](int k) { return headless_pixel(frame.x + 4 + 2 * k, frame.y + 4); };
    auto fill = [&] { return headless_pixel(frame.x, frame.y); };
    std::vector<Step> steps = {
        [] {
            app.view.view_codec = codec_i8;
            app.view.texture_offset = 0x10;
            app.view.view_dirty = true;
        },
        [&] {
            // The frame's fill is the sidebar's idle shade, stored 0xFF635151. Grey 0x80 at
            // alpha 0x80 over it, by hand: (0x80 x 0x80 + 0x63 x 0x7F) / 255 = 113 (0x71) and
            // (0x80 x 0x80 + 0x51 x 0x7F) / 255 = 104 (0x68).
            EXPECT_EQ(fill(), 0xFF635151u);
            EXPECT_EQ(texel(0), 0xFF635151u);
            EXPECT_EQ(texel(1), 0xFF716868u);
            app.view.blend_choice = 1;
            app.view.view_dirty = true;
        },
        [&] {
            EXPECT_EQ(texel(0), 0u);
            EXPECT_EQ(texel(1), 0x80808080u);
            app.view.view_codec = codec_ia16;
            app.view.texture_offset = 0x20;
            app.view.view_dirty = true;
        },
        [&] {
            EXPECT_EQ(texel(0), 0x00FFFFFFu);  // white, drawn with its alpha of 0
            app.view.blend_choice = 0;
            app.view.view_dirty = true;
        },
        [&] { EXPECT_EQ(texel(0), fill()); },
    };
    EXPECT_EQ(run_steps({path}, steps), 0);
}

TEST(Previews, OffsetAtTheEndShowsOnlyTailTexelsThatFollowTheEofToggle) {
    PreviewFile file;
    const Rect frame = fixed_views[8].frame;
    auto all_texels_are = [&](uint32_t word) {
        for (int k = 0; k < 64; k++)
            if (headless_pixel(frame.x + 4 + 2 * (k % 8), frame.y + 4 + 2 * (k / 8)) != word) return false;
        return true;
    };
    const UiPoint eof_toggle{600, 606};
    std::vector<Step> steps = {
        [] {
            app.view.view_codec = codec_rgba32;
            app.view.blend_choice = 1;
            app.view.texture_offset = fixture_size;
            app.view.view_dirty = true;
        },
        [&] {
            EXPECT_TRUE(all_texels_are(0x00000000u)) << "EOF=00: transparent black";
            click_at(eof_toggle);
        },
        [&] {
            EXPECT_EQ(app.file.eof_choice, 1);
            EXPECT_TRUE(all_texels_are(0xFFFFFFFFu)) << "EOF=FF: opaque white";
            app.view.view_codec = codec_ci8;
            app.view.view_dirty = true;
        },
        [&] {
            // The last palette entry, 255, by hand: (255 x 257) ^ 0x1234 = 0xEDCB, red 29, green
            // 23, blue 5 (widened to the nearest of v x 255 / 31: 239, 189, 41), alpha bit 1.
            EXPECT_TRUE(all_texels_are(0xFFEFBD29u));
            click_at(eof_toggle);
        },
        [&] {
            // Entry 0 is 0x1234: red 2, green 8, blue 26 (16, 66, 214), alpha bit 0.
            EXPECT_TRUE(all_texels_are(0x001042D6u)) << "EOF=00 again: palette entry 0";
        },
    };
    EXPECT_EQ(run_steps({file.path}, steps), 0);
}

TEST(Previews, NoFileLoadedDrawsNothingInTheFrames) {
    // The frames are laid out and filled, nothing is decoded; a click on a preview opens no
    // dialog, as there is nothing to export or import into.
    const UiPoint preview = inside(fixed_views[1].frame);
    std::vector<Step> steps = {
        [&] {
            const uint32_t fill = headless_pixel(fixed_views[1].frame.x, fixed_views[1].frame.y);
            EXPECT_EQ(headless_pixel(preview.x, preview.y), fill);
            EXPECT_NE(fill, ui_stored_pixel(0x301818FF));
            click_at(preview);
        },
        [] { EXPECT_EQ(app.dialog.image_dialog_rect.w, 0); },
    };
    EXPECT_EQ(run_steps({}, steps), 0);
}

enum class Move { wheel_up, wheel_down, drag, typed };

struct NavCase {
    const char* name;
    int codec;
    int32_t view_scale;  // 0: "1", 1: "2"
    uint32_t start;
    int view;            // index into fixed_views; 9 for Custom
    Move move;
    int32_t dy;          // drag distance, positive downwards
    uint32_t expected;
};

UiPoint view_point(int view) {
    if (view == 9) return UiPoint{156 + 100, 320 + 100};
    const Rect f = fixed_views[view].frame;
    return UiPoint{f.x + 10, f.y + 10};
}

TEST(Previews, WheelDragAndTheOffsetBoxMoveTheTextureOffset) {
    PreviewFile file;
    const NavCase cases[] = {
        {"wheel down with rgba32", codec_rgba32, 1, 0, 1, Move::wheel_down, 0, 4},
        {"wheel down with ci4 (two texels)", codec_ci4, 1, 0, 1, Move::wheel_down, 0, 1},
        {"wheel down with i8 over 8x8", codec_i8, 1, 0x10, 8, Move::wheel_down, 0, 0x11},
        {"wheel up stops at 0", codec_rgba16, 1, 1, 1, Move::wheel_up, 0, 0},
        {"wheel down stops at the size", codec_rgba32, 1, fixture_size - 1, 2, Move::wheel_down, 0, fixture_size},
        {"drag 64x64 at scale 2", codec_rgba16, 1, 0x1000, 1, Move::drag, 10, 0xD80},
        {"drag the sidebar: 256-byte rows", codec_rgba16, 1, 0x1000, 0, Move::drag, 10, 0x1000 - 10 * 256},
        {"drag 64x64 at scale 1 with ci4", codec_ci4, 0, 0x1000, 1, Move::drag, 10, 0x1000 - 10 * 32},
        {"drag 32x64 up moves forward", codec_ia8, 1, 0x1000, 2, Move::drag, -9, 0x1000 + 4 * 32},
        {"drag Custom 128 wide at scale 2", codec_rgba32, 1, 0x3000, 9, Move::drag, 10, 0x3000 - 5 * 512},
        {"drag down past the start stops at 0", codec_rgba16, 1, 0x100, 1, Move::drag, 100, 0},
        {"drag up past the end stops at the size", codec_rgba16, 1, fixture_size - 0x10, 0, Move::drag, -40,
         fixture_size},
        {"typed offset beyond the file", codec_rgba16, 1, 0, 0, Move::typed, 0, fixture_size},
    };
    std::vector<Step> steps;
    for (const NavCase& c : cases) {
        const UiPoint at = view_point(c.view);
        steps.push_back([=] {
            app.view.view_codec = c.codec;
            app.view.view_scale = c.view_scale;
            app.view.texture_offset = c.start;
            app.view.view_dirty = true;
            if (c.move == Move::typed) {
                click_at(UiPoint{40, 56});  // the offset box above the sidebar
                return;
            }
            headless_mouse_move(at.x, at.y);
            if (c.move == Move::wheel_up) headless_wheel(1.0f);
            if (c.move == Move::wheel_down) headless_wheel(-1.0f);
            if (c.move == Move::drag) headless_mouse_button(mouse_right, 1);
        });
        if (c.move == Move::drag) steps.push_back([=] { headless_mouse_move(at.x, at.y + c.dy); });
        if (c.move == Move::typed)
            steps.push_back([] {
                for (int i = 0; i < 6; i++) headless_press_key('F');
                headless_press_key(key_enter);
            });
        steps.push_back([=] {
            EXPECT_EQ(app.view.texture_offset, c.expected) << c.name;
            if (c.move == Move::drag) headless_mouse_button(mouse_right, 0);
        });
    }
    EXPECT_EQ(run_steps({file.path}, steps), 0);
}

TEST(Previews, ClickingAPreviewOpensTheDialogForItsSize) {
    PreviewFile file;
    const UiPoint at = inside(fixed_views[3].frame);  // 16x32
    std::vector<Step> steps = {
        [&] {
            app.view.texture_offset = 0x123;
            click_at(at);
        },
        [&] {
            const Rect r = app.dialog.image_dialog_rect;
            EXPECT_EQ(r.x, at.x - 16);
            EXPECT_EQ(r.y, at.y - 16);
            EXPECT_EQ(r.w, 216);  // room for "Export for Texture Pack"
            EXPECT_EQ(r.h, 100);
            EXPECT_EQ(app.dialog.image_target.width, 16);
            EXPECT_EQ(app.dialog.image_target.height, 32);
            EXPECT_EQ(app.dialog.image_target.dest, app.file.main_file.data() + 0x123);
            EXPECT_FALSE(app.dialog.image_target.palette_flag);
            // The dialog stays open after the opening click; the next click outside closes it.
            click_at(UiPoint{600, 580});
        },
        [] { EXPECT_EQ(app.dialog.image_dialog_rect.w, 0); },
    };
    EXPECT_EQ(run_steps({file.path}, steps), 0);
}

TEST(Previews, TheSidebarOpensFilesByClickAndByDrop) {
    PreviewFile first;
    TempDir dir;
    const std::string second = dir.file("second.bin"), third = dir.file("third.bin");
    write_bytes(second, std::vector<uint8_t>(0x30, 0x11));
    write_bytes(third, std::vector<uint8_t>(0x40, 0x22));
    const UiPoint sidebar = inside(fixed_views[0].frame);
    std::vector<Step> steps = {
        [&] {
            app.view.texture_offset = 0x20;
            headless_answer_file(second);
            click_at(sidebar);
        },
        [&] {
            EXPECT_EQ(app.file.main_file.size, 0x30u);
            EXPECT_EQ(app.view.texture_offset, 0x20u) << "an offset within the new file stays";
            EXPECT_EQ(std::string(app.file.display_name), "second.bin");
            EXPECT_EQ(app.dialog.image_dialog_rect.w, 0) << "the sidebar opens no dialog";
            headless_drop({third}, sidebar.x, sidebar.y);
        },
        [&] {
            EXPECT_EQ(app.file.main_file.size, 0x40u);
            EXPECT_EQ(std::string(app.file.display_name), "third.bin");
            EXPECT_TRUE(headless().box_calls.empty()) << "no import question for the sidebar";
        },
    };
    EXPECT_EQ(run_steps({first.path}, steps), 0);
}

}  // namespace

enum class Key { left, right, up, down, page_up, page_down, home, end };

struct KeyCase {
    const char* name;
    int codec;
    int view;  // index into fixed_views; 9 for Custom (128 x 128)
    uint32_t start;
    Key key;
    uint32_t expected;
};

int key_code(Key key) {
    constexpr int codes[] = {key_left, key_right, key_up, key_down, key_page_up, key_page_down, key_home, key_end};
    return codes[int(key)];
}

TEST(Previews, KeysOverAPreviewMoveTheOffsetWithTheirClamps) {
    PreviewFile file;  // 0x6001 bytes
    const KeyCase cases[] = {
        {"Left: one rgba16 texel back", codec_rgba16, 1, 0x1000, Key::left, 0xFFE},
        {"Right: one rgba32 texel on", codec_rgba32, 8, 0x1000, Key::right, 0x1004},
        {"Left with ci4 stops at 0", codec_ci4, 4, 1, Key::left, 0},
        {"Right stops at the size", codec_rgba32, 2, fixture_size - 1, Key::right, fixture_size},
        {"Up: a 64-texel rgba16 row", codec_rgba16, 1, 0x1000, Key::up, 0x1000 - 128},
        {"Down: a sidebar row", codec_rgba16, 0, 0x1000, Key::down, 0x1000 + 256},
        {"Down: a Custom row of 128 rgba32", codec_rgba32, 9, 0x3000, Key::down, 0x3000 + 512},
        {"Up with ci4 stops at 0", codec_ci4, 2, 8, Key::up, 0},
        {"Down stops at the size", codec_rgba16, 1, 0x6000, Key::down, fixture_size},
        {"Page Up: a 16x16 rgba16 texture", codec_rgba16, 4, 0x1000, Key::page_up, 0x1000 - 512},
        {"Page Down: a 64x32 i8 texture", codec_i8, 5, 0x1000, Key::page_down, 0x1800},
        {"Page Up stops at 0", codec_rgba16, 1, 0x100, Key::page_up, 0},
        {"Page Down stops at the size", codec_rgba32, 0, 0x100, Key::page_down, fixture_size},
        {"Home: the start", codec_rgba16, 9, 0x3000, Key::home, 0},
        {"End: the last whole 32x32 texture", codec_rgba16, 6, 0x10, Key::end, 0x5800},
        {"End: a file smaller than the sidebar's texture", codec_rgba32, 0, 0x10, Key::end, 0},
    };
    std::vector<Step> steps;
    for (const KeyCase& c : cases) {
        const UiPoint at = view_point(c.view);
        steps.push_back([=] {
            app.view.view_codec = c.codec;
            app.view.texture_offset = c.start;
            app.view.view_dirty = true;
            headless_mouse_move(at.x, at.y);
            headless_press_key(key_code(c.key));
        });
        steps.push_back([=] {
            EXPECT_EQ(app.view.texture_offset, c.expected) << c.name;
            EXPECT_FALSE(app.view.view_dirty) << c.name << ": decoded again at once";
        });
    }
    // Away from the previews, and while the offset box is being edited, the keys leave the
    // offset alone (in the box they move the caret).
    steps.push_back([] {
        app.view.view_codec = codec_rgba16;
        app.view.texture_offset = 0x1000;
        headless_mouse_move(600, 400);
        headless_press_key(key_right);
        headless_press_key(key_page_down);
    });
    steps.push_back([] {
        EXPECT_EQ(app.view.texture_offset, 0x1000u);
        click_at(UiPoint{40, 56});  // the offset box
    });
    steps.push_back([] {
        headless_mouse_move(200, 130);  // over the 64x64 preview
        headless_press_key(key_right);
        headless_press_key(key_end);
    });
    steps.push_back([] {
        EXPECT_EQ(app.view.texture_offset, 0x1000u);
        EXPECT_EQ(ui_ctx.caret_pos, ui_ctx.hex_edit_text + 6) << "End put the caret after 0x1000";
        headless_press_key(key_escape);
    });
    EXPECT_EQ(run_steps({file.path}, steps), 0);
}

TEST(Previews, AnEditorClosedByEnterIsPaintedOverAtOnce) {
    // Enter without a change sets no dirty flag: the frame after it must still paint the
    // sidebar where the editor stood (it reaches 4 rows below the box, to y 67).
    PreviewFile file;
    const std::vector<Step> steps = {
        [] { click_at(UiPoint{40, 56}); },
        [] {
            EXPECT_EQ(frame_color(20, 66), 0x000000FFu) << "the editor is open";
            headless_press_key(key_enter);
        },
        [] {
            EXPECT_EQ(ui_ctx.overlay_owner, nullptr);
            EXPECT_EQ(frame_color(20, 66), 0x301818FFu) << "the sidebar is painted where the editor was";
        },
    };
    EXPECT_EQ(run_steps({file.path}, steps), 0);
}

// Whether the status bar's text reaches exactly `length` characters: glyph pixels in the
// last character's cell, none after it up to `right` (the EOF toggle at x 592, or the items
// before it when the bar shows them).
bool status_text_drawn_to(size_t length, int right = 592) {
    const uint32_t bg = ui_stored_pixel(0x1C0E0EFF);
    const auto ink_in = [&](int x0, int x1) {
        for (int y = 596; y < 616; y++)
            for (int x = x0; x < x1; x++)
                if (headless_pixel(x, y) != bg) return true;
        return false;
    };
    const int end = 8 + 8 * int(length);
    return ink_in(end - 8, end) && !ink_in(end, right);
}

TEST(Previews, TheStatusBarShowsWhatLiesUnderThePointer) {
    PreviewFile file;
    file.bytes[0x1106] = 0xF8;  // rgba16 texel (3, 2) of the 64x64 view at 0x1000
    file.bytes[0x1107] = 0x01;
    file.bytes[0x100A] = 0x3C;  // ci4 texel (5, 1) of the 16x16 view: the low nibble, 12
    write_bytes(file.path, file.bytes);
    struct Case {
        const char* name;
        int codec;
        int32_t view_scale;
        uint32_t offset;
        UiPoint at;
        std::string want;
        int32_t view_width = 0, view_height = 0;  // a preview's: its pack CRC follows
    };
    const Case cases[] = {
        {"64x64 at scale 2", codec_rgba16, 1, 0x1000, {167, 77}, "offset 0x1106 x 3 y 2 raw 0xF801 RGBA 255 0 0 255", 64, 64},
        // Palette entry 12 of the fixture is (12 * 257) ^ 0x1234 = 0x1E38, alpha bit clear.
        {"16x16 centred at scale 1", codec_ci4, 0, 0x1000, {397, 177},
         "offset 0x100A x 5 y 1 raw 0xC index 12 RGBA 25 197 230 0", 16, 16},
        {"sidebar row 500, past the end", codec_rgba16, 1, 0x6000, {16, 572},
         "offset 0x25400 x 0 y 500 raw 0x0000 RGBA 0 0 0 0", 128, 508},
        // Entry 19 at 0x26: (19 * 257) ^ 0x1234 = 0x0127.
        {"palette grid, row 1 column 3", codec_rgba16, 1, 0x1000, {474, 82},
         "palette 0x26 entry 19 raw 0x0127 RGBA 0 33 156 255"},
        {"the frame's margin", codec_rgba16, 1, 0x1000, {158, 70}, "tex.bin"},
        {"another pane", codec_rgba16, 1, 0x1000, {600, 400}, "tex.bin"},
    };
    std::vector<Step> steps;
    for (const Case& c : cases) {
        std::string want = c.want;
        if (c.view_width > 0) {
            // The CRC of the view pointed at, of its own size (the file's bytes and its tail of zeros).
            const uint32_t row = pack_row_bytes(c.codec, uint32_t(c.view_width));
            char crc[24];
            std::snprintf(crc, sizeof crc, " pack %08X",
                          unsigned(pack_texture_crc(file.bytes, c.offset, row, uint32_t(c.view_height), row)));
            want += crc;
        }
        steps.push_back([=] {
            app.view.view_codec = c.codec;
            app.view.view_scale = c.view_scale;
            app.view.texture_offset = c.offset;
            app.view.view_dirty = true;
            headless_mouse_move(c.at.x, c.at.y);
        });
        steps.push_back([=] {
            EXPECT_EQ(std::string(status_bar_text()), want) << c.name;
            // Under the file's name the bar shows "N textures" from x 400 or so on.
            const bool name_shown = c.want == "tex.bin";
            EXPECT_TRUE(status_text_drawn_to(want.size(), name_shown ? 400 : 592)) << c.name << ": drawn whole";
            if (c.codec == codec_ci4) save_screenshot("status_bar_texel.png");
        });
    }
    EXPECT_EQ(run_steps({file.path}, steps), 0);
}

// The texture scan in the window, driven through real frames: the scan of a loaded file (in
// the frame, or as a job while frames go on), the "N textures" item, the Textures screen's
// gallery (thumbnails, labels, scrolling, Back and Escape, where it was left), a click that
// sets the viewer to show exactly that texture, a block's own gallery, and a file with none.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/app_state.h"
#include "app/bars.h"
#include "app/textures_screen.h"
#include "rom/rom.h"
#include "sys/message.h"
#include "sys/png.h"
#include "tests/app/app_harness.h"
#include "tests/testing/screen_points.h"
#include "tests/testing/test_support.h"
#include "texpack/texpack.h"
#include "texscan/texscan.h"
#include "ui/text.h"
#include "window/window.h"

namespace {

// Window coordinates.
constexpr int bar_y = 606, bar_text_y = 598;  // the status bar, and the top of its text
constexpr int eof_x = 592;                     // where the EOF toggle begins
constexpr int back_x = 20, back_y = 12;
constexpr int list_top = 32;                   // the gallery pane's top edge
constexpr int row_x = 100, first_row_y = 64;   // the Blocks screen's first row

// A 32 x 32 rgba16 texture whose texel (x, y) has red x, green y and blue `blue` (5-bit
// channels), opaque: rows that change smoothly, as textures do.
constexpr uint32_t side = 32;
uint16_t gradient_texel(uint32_t x, uint32_t y, uint32_t blue) {
    return uint16_t(x << 11 | y << 6 | blue << 1 | 1);
}
// An rgba16 texel's colour as the window draws it: 5-bit channels widened as v * 255 / 31
// (rounded), alpha 0 or 255.
uint32_t widen(uint32_t v) { return (v * 255 + 15) / 31; }
uint32_t rgba16_color(uint16_t texel) {
    return widen(texel >> 11 & 31) << 24 | widen(texel >> 6 & 31) << 16 | widen(texel >> 1 & 31) << 8 | ((texel & 1) ? 0xFF : 0);
}
uint16_t word_at(const std::vector<uint8_t>& bytes, uint64_t at) {
    return at + 1 < bytes.size() ? uint16_t(bytes[at] << 8 | bytes[at + 1]) : 0;
}

// Texel (x, y) of a listed rgba16, ci4 or ci8 region of `bytes`, worked out from the bytes
// (a ci texture's palette in the same bytes); 0 for another codec.
uint32_t region_texel(const std::vector<uint8_t>& bytes, const FoundTexture& t, uint32_t x, uint32_t y) {
    const uint64_t k = uint64_t(y) * t.width + x;
    if (t.codec == codec_rgba16) return rgba16_color(word_at(bytes, t.offset + 2 * k));
    uint32_t index = 0;
    if (t.codec == codec_ci8) index = bytes[t.offset + k];
    else if (t.codec == codec_ci4) index = (k % 2 ? bytes[t.offset + k / 2] : bytes[t.offset + k / 2] >> 4) & 15;
    else return 0;
    return rgba16_color(word_at(bytes, uint64_t(t.palette_offset) + 2 * index));
}

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes) b = uint8_t(rng());
    return bytes;
}

// Pseudo-random bytes with gradient textures planted 8-byte aligned among them, each with a
// blue of its own and at least a kilobyte of noise around it.
struct Planted {
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> offsets;
    std::vector<uint32_t> blues;
};
Planted planted_gradients(int count, uint32_t seed, size_t size = 0) {
    Planted p;
    p.bytes = random_bytes(1024, seed);
    for (int k = 0; k < count; k++) {
        const uint32_t at = uint32_t(p.bytes.size());
        const uint32_t blue = uint32_t(3 + 7 * k) % 32;
        for (uint32_t y = 0; y < side; y++)
            for (uint32_t x = 0; x < side; x++) {
                const uint16_t texel = gradient_texel(x, y, blue);
                p.bytes.push_back(uint8_t(texel >> 8));
                p.bytes.push_back(uint8_t(texel));
            }
        const std::vector<uint8_t> gap = random_bytes(1024 + 8 * size_t(k % 5), seed + uint32_t(k) + 1);
        p.bytes.insert(p.bytes.end(), gap.begin(), gap.end());
        p.offsets.push_back(at);
        p.blues.push_back(blue);
    }
    if (p.bytes.size() < size) {
        const std::vector<uint8_t> rest = random_bytes(size - p.bytes.size(), seed + 1000);
        p.bytes.insert(p.bytes.end(), rest.begin(), rest.end());
    }
    return p;
}

uint32_t color_at(const std::vector<uint32_t>& frame, int x, int y) { return ui_color_of_pixel(frame[size_t(y) * 640 + size_t(x)]); }

std::string count_text(size_t n) { return std::to_string(n) + (n == 1 ? " texture" : " textures"); }

// Where "N textures" stands in the status bar: before "N blocks" when there are blocks.
int item_x(size_t textures, size_t blocks = 0) {
    const std::string blocks_text = std::to_string(blocks) + (blocks == 1 ? " block" : " blocks");
    const int end = blocks ? eof_x - 8 - 8 * int(blocks_text.size()) - 8 : eof_x - 8;
    return end - 8 * int(count_text(textures).size());
}
int item_click_x(size_t textures, size_t blocks = 0) { return item_x(textures, blocks) + 4; }

// Cell k of the gallery at scroll 0: its top-left corner in the window.
int cell_x(int k) { return gallery_x + (k % gallery_columns) * column_pitch; }
int cell_y(int k) { return list_top + gallery_first_y + (k / gallery_columns) * row_pitch; }
int cell_center_x(int k) { return cell_x(k) + cell_w / 2; }
int cell_center_y(int k) { return cell_y(k) + cell_h / 2; }

// The first listed region that overlaps the `size` bytes at `at`, or -1.
int covering(const std::vector<FoundTexture>& found, uint32_t at, uint32_t size = 2 * side * side) {
    for (size_t i = 0; i < found.size(); i++) {
        const FoundTexture& t = found[i];
        const uint64_t end = t.offset + uint64_t(texture_read_size(t.width, t.height, codec_catalogue[t.codec].bits));
        if (t.offset < at + size && end > at) return int(i);
    }
    return -1;
}

// Texels to look at in a region: its corners, one inside.
std::vector<std::pair<uint32_t, uint32_t>> sample_texels(const FoundTexture& t) {
    const uint32_t w = std::min<uint32_t>(t.width, 256), h = std::min<uint32_t>(t.height, 256);
    return {{0, 0}, {w - 1, 0}, {0, h - 1}, {w / 2, h / 3}, {w - 1, h - 1}};
}

std::vector<FoundTexture> shown_list() {
    const TextureList* list = textures_shown_list();
    return list ? list->found : std::vector<FoundTexture>{};
}

// The lists compare by what the gallery shows of them.
void expect_same_list(const std::vector<FoundTexture>& got, const std::vector<FoundTexture>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i].offset, want[i].offset) << i;
        EXPECT_EQ(got[i].codec, want[i].codec) << i;
        EXPECT_EQ(got[i].width, want[i].width) << i;
        EXPECT_EQ(got[i].height, want[i].height) << i;
        EXPECT_EQ(got[i].palette_offset, want[i].palette_offset) << i;
    }
}

std::vector<FoundTexture> scan_of(const std::vector<uint8_t>& bytes) {
    return texture_scan(std::span<const uint8_t>(bytes.data(), bytes.size()));
}

// Runs the program on `file` with steps that wait for jobs.
AppRun run_steps(const std::string& file, std::vector<JobAwareScript::Step> steps) {
    JobAwareScript script;
    script.steps = std::move(steps);
    return run_app({file}, [&](int64_t n) { script(n); }, 100000);
}

class Textures : public testing::Test {
protected:
    TempDir dir;
    void SetUp() override { headless_reset(); }
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
        write_bytes(dir.file(name), bytes);
        return dir.file(name);
    }
};

}  // namespace

TEST(ThumbFit, TheLargestWholeScaleThatFitsOrAShrinkAndTheTopRows) {
    struct Case {
        uint32_t width, height;
        int32_t scale, shrink;
        uint32_t rows;
    };
    const Case cases[] = {
        {32, 32, 4, 1, 32},     {16, 16, 8, 1, 16},    {4, 4, 32, 1, 4},       {128, 128, 1, 1, 128},
        {64, 32, 2, 1, 32},     {24, 40, 3, 1, 40},    {96, 16, 1, 1, 16},     {1, 1, 128, 1, 1},
        {320, 240, 1, 3, 240},  // wider than the square: one texel in three
        {32, 640, 1, 1, 128},   // a tall strip shows its top
        {256, 1024, 1, 2, 256}, {129, 8, 1, 2, 8},
    };
    for (const Case& c : cases) {
        const ThumbFit fit = thumb_fit(c.width, c.height);
        EXPECT_EQ(fit.scale, c.scale) << c.width << "x" << c.height;
        EXPECT_EQ(fit.shrink, c.shrink) << c.width << "x" << c.height;
        EXPECT_EQ(fit.rows, c.rows) << c.width << "x" << c.height;
    }
}

TEST_F(Textures, TheScanOfTheLoadedFileGivesTheItemAndTheGalleryDrawsEachTexture) {
    const Planted p = planted_gradients(3, 11);
    const std::vector<FoundTexture> want = scan_of(p.bytes);
    for (uint32_t at : p.offsets) ASSERT_GE(covering(want, at), 0) << "the scan misses the texture at " << at;
    const std::string path = write("gradients.bin", p.bytes);

    std::vector<FoundTexture> listed;
    bool idle_after_load = false, open_after_click = false;
    AppRun main_frame;
    AppRun run = run_steps(path, {
        {4, [&] {
             idle_after_load = app_idle();
             listed = shown_list();
             main_frame.frame = headless().frame;
             headless_click(item_click_x(want.size()), bar_y);
         }},
        {4, [&] {
             open_after_click = app.textures.open;
             headless_mouse_move(630, 600);  // over no thumbnail
         }},
    });
    save_frame(run, "textures-gallery.png");
    EXPECT_TRUE(idle_after_load);
    expect_same_list(listed, want);
    EXPECT_TRUE(shows_text(main_frame.frame, item_x(want.size()), bar_text_y, count_text(want.size())));
    EXPECT_TRUE(open_after_click);
    EXPECT_TRUE(shows_text(run.frame, 72, 8, "gradients.bin: " + count_text(want.size())));

    // Each planted texture's thumbnail, at the largest whole scale that fits the square and
    // centred in it, with its offset and "CODEC WxH" under it.
    for (uint32_t at : p.offsets) {
        const int k = covering(want, at);
        if (k >= 12) continue;  // in view at scroll 0
        SCOPED_TRACE(k);
        const FoundTexture& t = want[size_t(k)];
        ASSERT_EQ(t.codec, codec_rgba16);
        const ThumbFit fit = thumb_fit(t.width, t.height);
        ASSERT_EQ(fit.shrink, 1);
        const int x0 = cell_x(k) + (cell_w - thumb_side) / 2 + (thumb_side - int(t.width) * fit.scale) / 2;
        const int y0 = cell_y(k) + thumb_top + (thumb_side - int(t.height) * fit.scale) / 2;
        // A texel of alpha 0 is left out (blend on): the cell's own shade shows there.
        const uint32_t cell_shade = color_at(run.frame, cell_x(k) + 2, cell_y(k) + 2);
        for (const auto& [x, y] : sample_texels(t)) {
            const uint32_t texel = region_texel(p.bytes, t, x, y);
            for (int d : {0, fit.scale - 1})
                EXPECT_EQ(color_at(run.frame, x0 + fit.scale * int(x) + d, y0 + fit.scale * int(y) + d),
                          (texel & 0xFF) ? texel : cell_shade)
                    << "texel " << x << ", " << y;
        }
        char text[32];
        std::snprintf(text, sizeof text, "%08X", t.offset);
        EXPECT_TRUE(shows_text(run.frame, cell_x(k) + 8, cell_y(k) + thumb_top + thumb_side + 4, text));
        std::snprintf(text, sizeof text, "rgba16 %ux%u", t.width, t.height);
        EXPECT_TRUE(shows_text(run.frame, cell_x(k) + 8, cell_y(k) + thumb_top + thumb_side + 20, text));
    }
}

TEST_F(Textures, TheThumbnailUnderThePointerIsHighlighted) {
    const Planted p = planted_gradients(2, 12);
    const std::string path = write("two.bin", p.bytes);
    const size_t count = scan_of(p.bytes).size();
    ASSERT_GE(count, 2u);
    AppRun run = run_steps(path, {
        {4, [&] { headless_click(item_click_x(count), bar_y); }},
        {4, [&] { headless_mouse_move(cell_x(1) + 2, cell_y(1) + 2); }},
    });
    // A corner of each cell, outside the thumbnail: the pointed one lighter than the other.
    const uint32_t pointed = color_at(run.frame, cell_x(1) + 4, cell_y(1) + 160);
    const uint32_t other = color_at(run.frame, cell_x(0) + 4, cell_y(0) + 160);
    EXPECT_NE(pointed, other);
    EXPECT_GT(pointed >> 24, other >> 24);
}

TEST_F(Textures, TheGalleryScrollsByWheelKeysAndRightDrag) {
    const Planted p = planted_gradients(30, 13);
    const std::string path = write("many.bin", p.bytes);
    const size_t count = scan_of(p.bytes).size();
    ASSERT_GE(count, 20u) << "not enough textures listed to scroll";
    const int32_t rows = int32_t(count + gallery_columns - 1) / gallery_columns;
    const int32_t bottom = 584 - 16 - (gallery_first_y + rows * row_pitch);
    const int32_t page = 584 - 16 - row_pitch;

    auto wheel = [](float notches) { return [notches] { headless_wheel(notches); }; };
    auto key = [](int code) { return [code] { headless_press_key(code); }; };
    const std::function<void()> nothing = [] {};
    struct Case {
        const char* name;
        std::function<void()> first, then;
        int32_t scroll;
    };
    const Case cases[] = {
        {"wheel towards the user", wheel(-1.0f), nothing, -row_pitch},
        {"two notches", wheel(-2.0f), nothing, -2 * row_pitch},
        {"two notches, one back", wheel(-2.0f), wheel(1.0f), -row_pitch},
        {"Down", key(key_down), nothing, -row_pitch},
        {"Page Down", key(key_page_down), nothing, -page},
        {"End", key(key_end), nothing, bottom},
        {"End, then Up", key(key_end), key(key_up), bottom + row_pitch},
        {"End, then Down", key(key_end), key(key_down), bottom},
        {"Page Down, then Home", key(key_page_down), key(key_home), 0},
        {"Page Down, then Page Up", key(key_page_down), key(key_page_up), 0},
        {"wheel away from the user at the top", wheel(1.0f), nothing, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        headless_reset();
        int32_t scroll = 1;
        run_steps(path, {
            {4, [&] { headless_click(item_click_x(count), bar_y); }},
            {4, [] { headless_mouse_move(300, 300); }},
            {4, c.first},
            {4, c.then},
            {4, [&] { scroll = app_textures_pane()->scroll_y; }},
        });
        EXPECT_EQ(scroll, c.scroll);
    }

    // A right-drag moves it by the pointer's way; the thumbnail clicked at the top-left after
    // one notch is the fifth one.
    headless_reset();
    int32_t dragged = 1;
    uint32_t shown_offset = 0;
    run_steps(path, {
        {4, [&] { headless_click(item_click_x(count), bar_y); }},
        {4, [] {
             headless_mouse_move(300, 400);
             headless_mouse_button(2, 1);
         }},
        {4, [] { headless_mouse_move(300, 300); }},
        {4, [&] {
             headless_mouse_button(2, 0);
             dragged = app_textures_pane()->scroll_y;
         }},
        {4, [] { headless_press_key(key_home); }},
        {4, [] { headless_wheel(-1.0f); }},
        {4, [] { headless_click(cell_center_x(0), cell_center_y(0)); }},
        {4, [&] { shown_offset = app.view.texture_offset; }},
    });
    EXPECT_EQ(dragged, -100);
    EXPECT_EQ(shown_offset, scan_of(p.bytes)[4].offset);
}

TEST_F(Textures, AClickSetsTheViewerSoThatTheCustomPreviewShowsExactlyThatTexture) {
    // A gradient among noise, and the ci8 texture of a real ROM with the palette after it.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::function<int(const std::vector<FoundTexture>&)> pick;  // the region to click
    };
    std::vector<Case> cases;
    const Planted p = planted_gradients(1, 21);
    cases.push_back({"gradient", p.bytes, [&](const std::vector<FoundTexture>& found) {
                         const int k = covering(found, p.offsets[0]);
                         return k >= 0 && found[size_t(k)].codec == codec_rgba16 ? k : -1;
                     }});
    if (!roms_dir().empty()) {
        cases.push_back({"ci8 with its palette", read_bytes(roms_dir() + "/krom_Cycle1TextureRectangle16BPPTLUTRGBA8B320X240.z64"),
                         [](const std::vector<FoundTexture>& found) {
                             for (size_t i = 0; i < found.size() && i < 12; i++)
                                 if (codec_is_ci(found[i].codec) && found[i].palette_offset >= 0) return int(i);
                             return -1;
                         }});
    } else {
        std::printf("%s: the ci8 case is left out\n", rom_skip_message());
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        headless_reset();
        const std::string path = write(std::string(c.name) + ".bin", c.bytes);
        const std::vector<FoundTexture> found = scan_of(c.bytes);
        const int index = c.pick(found);
        ASSERT_GE(index, 0) << "the scan does not list it";
        const FoundTexture& t = found[size_t(index)];
        bool closed = false;
        uint32_t offset = 1, palette_offset = 1;
        int32_t codec = -1, width = 0, height = 0, colors = 0;
        AppRun run = run_steps(path, {
            {4, [&] { headless_click(item_click_x(found.size(), app.rom.blocks.size()), bar_y); }},
            {4, [&] { headless_click(cell_center_x(index), cell_center_y(index)); }},
            {4, [&] {
                 closed = !app.textures.open;
                 offset = app.view.texture_offset;
                 codec = app.view.view_codec;
                 width = app.view.custom_width;
                 height = app.view.custom_height;
                 palette_offset = app.palette.palette_offset;
                 colors = app.palette.palette_colors;
                 headless_mouse_move(630, 300);
             }},
        });
        save_frame(run, std::string("textures-shown-") + (codec_is_ci(t.codec) ? "ci" : "rgba16") + ".png");
        EXPECT_TRUE(closed);
        EXPECT_EQ(offset, t.offset);
        EXPECT_EQ(codec, t.codec);
        EXPECT_EQ(width, int32_t(std::min<uint32_t>(t.width, 256)));
        EXPECT_EQ(height, int32_t(std::min<uint32_t>(t.height, 256)));
        if (codec_is_ci(t.codec)) {
            EXPECT_EQ(palette_offset, uint32_t(t.palette_offset));
            EXPECT_EQ(colors, t.codec == codec_ci4 ? 16 : 256);
        } else {
            EXPECT_EQ(palette_offset, 0u) << "the palette stays as it was";
        }
        // The Custom preview starts at (160, 324), at scale 2 up to 128 x 128, else 1.
        const int scale = t.width > 128 || t.height > 128 ? 1 : 2;
        for (const auto& [x, y] : sample_texels(t)) {
            const uint32_t want = region_texel(c.bytes, t, x, y);
            if ((want & 0xFF) == 0) continue;  // left out by the blend
            EXPECT_EQ(color_at(run.frame, 160 + scale * int(x), 324 + scale * int(y)), want) << "texel " << x << ", " << y;
        }
    }
}

TEST_F(Textures, WithAnExternalPaletteLoadedCiThumbnailsAndTheClickUseIt) {
    // The external palette is what the previews read: the ci8 thumbnail is drawn with it,
    // and the click leaves it in use (the file's palette offset is set for when it closes).
    if (roms_dir().empty()) GTEST_SKIP() << rom_skip_message();
    const std::vector<uint8_t> rom = read_bytes(roms_dir() + "/krom_Cycle1TextureRectangle16BPPTLUTRGBA8B320X240.z64");
    const std::string path = write("tlut.z64", rom);
    std::vector<uint8_t> palette;  // entry i: red i & 31, green 31 - (i & 31), blue i / 8, opaque
    for (uint32_t i = 0; i < 256; i++) {
        const uint16_t entry = uint16_t((i & 31) << 11 | (31 - (i & 31)) << 6 | (i / 8 & 31) << 1 | 1);
        palette.push_back(uint8_t(entry >> 8));
        palette.push_back(uint8_t(entry));
    }
    const std::string palette_path = write("palette.bin", palette);
    const std::vector<FoundTexture> found = scan_of(rom);
    int k = -1;
    for (size_t i = 0; i < found.size() && i < 12 && k < 0; i++)
        if (found[i].codec == codec_ci8 && found[i].palette_offset >= 0) k = int(i);
    ASSERT_GE(k, 0) << "the scan lists no ci8 texture with a palette";
    const FoundTexture t = found[size_t(k)];
    const ThumbFit fit = thumb_fit(t.width, t.height);
    ASSERT_EQ(fit.shrink, 1);
    const int x0 = cell_x(k) + (cell_w - thumb_side) / 2 + (thumb_side - int(t.width) * fit.scale) / 2;
    const int y0 = cell_y(k) + thumb_top + (thumb_side - int(t.height) * fit.scale) / 2;
    auto external = [&](uint32_t x, uint32_t y) {
        return rgba16_color(word_at(palette, 2 * uint64_t(rom[t.offset + y * t.width + x])));
    };
    AppRun gallery;
    bool still_loaded = false;
    uint32_t palette_offset = 0;
    AppRun run = run_steps(path, {
        {4, [&] {
             headless_answer_file(palette_path);
             headless_click(external_palette_x, external_palette_y);
         }},
        {4, [&] { headless_click(item_click_x(found.size(), app.rom.blocks.size()), bar_y); }},
        {4, [] { headless_mouse_move(630, 600); }},
        {4, [&] {
             gallery.frame = headless().frame;
             headless_click(cell_center_x(k), cell_center_y(k));
         }},
        {4, [&] {
             still_loaded = bool(app.palette.external_palette);
             palette_offset = app.palette.palette_offset;
             headless_mouse_move(630, 300);
         }},
    });
    EXPECT_TRUE(still_loaded);
    EXPECT_EQ(palette_offset, uint32_t(t.palette_offset));
    const int scale = t.width > 128 || t.height > 128 ? 1 : 2;
    for (const auto& [x, y] : sample_texels(t)) {
        EXPECT_EQ(color_at(gallery.frame, x0 + fit.scale * int(x), y0 + fit.scale * int(y)), external(x, y))
            << "thumbnail texel " << x << ", " << y;
        EXPECT_EQ(color_at(run.frame, 160 + scale * int(x), 324 + scale * int(y)), external(x, y))
            << "Custom preview texel " << x << ", " << y;
    }
}

TEST_F(Textures, BackAndEscapeLeaveTheScreenAndItOpensAgainWhereItWasLeft) {
    const Planted p = planted_gradients(30, 31);
    const std::string path = write("many.bin", p.bytes);
    const size_t count = scan_of(p.bytes).size();
    ASSERT_GE(count, 20u);
    const std::string png = dir.file("white.png");
    const std::vector<uint8_t> white(32 * 32 * 4, 0xFF);
    ASSERT_EQ(png_save(png.c_str(), white.data(), 32, 32), nullptr);
    struct Case {
        const char* name;
        std::function<void()> leave;
    };
    const Case cases[] = {
        {"Back", [] { headless_click(back_x, back_y); }},
        {"Escape", [] { headless_press_key(key_escape); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        headless_reset();
        bool left = false, open_again = false;
        int32_t scroll_before = 0, scroll_again = 0;
        uint32_t offset_before = 1, offset_after = 1;
        run_steps(path, {
            {4, [&] {
                 offset_before = app.view.texture_offset;
                 headless_click(item_click_x(count), bar_y);
             }},
            {4, [] {
                 headless_mouse_move(300, 300);
                 headless_wheel(-2.0f);
             }},
            // A PNG dropped on the gallery where the main screen's 32x32 preview lies is
            // not imported there once the screen is left.
            {4, [&] { headless_drop({png}, 336, 260); }},
            {4, [&] {
                 scroll_before = app_textures_pane()->scroll_y;
                 c.leave();
             }},
            {4, [&] {
                 left = !app.textures.open;
                 offset_after = app.view.texture_offset;
                 headless_click(item_click_x(count), bar_y);
             }},
            {4, [&] {
                 open_again = app.textures.open;
                 scroll_again = app_textures_pane()->scroll_y;
             }},
        });
        EXPECT_TRUE(left);
        EXPECT_EQ(offset_after, offset_before) << "leaving shows nothing";
        EXPECT_TRUE(headless().box_calls.empty()) << "no import asked about";
        EXPECT_FALSE(loaded_file_changed(app.file));
        EXPECT_TRUE(open_again);
        EXPECT_EQ(scroll_before, -2 * row_pitch);
        EXPECT_EQ(scroll_again, scroll_before);
    }
}

TEST_F(Textures, UndoAndRedoWorkOnTheScreenAndTheThumbnailsShowTheBytesAsTheyAre) {
    // The gradient shown (a click on its thumbnail), a white PNG imported over the 32x32
    // preview, then the screen: the thumbnail is white; Ctrl+Z there brings the gradient
    // back, Ctrl+Y the white again.
    const Planted p = planted_gradients(1, 81);
    const std::string path = write("gradient.bin", p.bytes);
    const std::vector<FoundTexture> found = scan_of(p.bytes);
    const int k = covering(found, p.offsets[0]);
    ASSERT_GE(k, 0);
    const FoundTexture t = found[size_t(k)];
    ASSERT_EQ(t.codec, codec_rgba16);
    const std::string png = dir.file("white.png");
    const std::vector<uint8_t> white(32 * 32 * 4, 0xFF);
    ASSERT_EQ(png_save(png.c_str(), white.data(), 32, 32), nullptr);
    auto chord = [](int key) {
        headless().modifiers = mod_control;
        headless_press_key(key);
        headless().modifiers = 0;
    };
    // The thumbnail's texel (1, 1).
    const ThumbFit fit = thumb_fit(t.width, t.height);
    const int x = cell_x(k) + (cell_w - thumb_side) / 2 + (thumb_side - int(t.width) * fit.scale) / 2 + fit.scale;
    const int y = cell_y(k) + thumb_top + (thumb_side - int(t.height) * fit.scale) / 2 + fit.scale;
    std::vector<uint32_t> seen;
    std::vector<bool> changed;
    auto look = [&] {
        seen.push_back(color_at(headless().frame, x, y));
        changed.push_back(loaded_file_changed(app.file));
    };
    headless_answer_box(msg_choice_ok);  // the import's "Are you sure?"
    run_steps(path, {
        {4, [&] { headless_click(item_click_x(found.size()), bar_y); }},
        {4, [&] { headless_click(cell_center_x(k), cell_center_y(k)); }},
        {4, [&] { headless_drop({png}, view_32x32_x, view_32x32_y); }},
        {4, [&] { headless_click(item_click_x(found.size()), bar_y); }},
        {4, [&] {
             headless_mouse_move(630, 600);
         }},
        {4, [&] {
             look();
             chord('Z');
         }},
        {4, [&] {
             look();
             chord('Y');
         }},
        {4, look},
    });
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], 0xFFFFFFFFu) << "imported";
    EXPECT_EQ(seen[1], region_texel(p.bytes, t, 1, 1)) << "undone";
    EXPECT_EQ(seen[2], 0xFFFFFFFFu) << "redone";
    EXPECT_EQ(changed, (std::vector<bool>{true, false, true}));
}

TEST_F(Textures, InsideABlockTheItemAndTheGalleryAreTheBlocks) {
    // Noise with one gradient, then a Yaz0 block whose data holds three others.
    Planted file = planted_gradients(1, 41);
    const Planted inside = planted_gradients(3, 42);
    const uint32_t block_at = uint32_t(file.bytes.size() + 7) / 8 * 8;
    file.bytes.resize(block_at, 0x5A);
    const std::vector<uint8_t> block = block_encode(BlockFormat::yaz0, inside.bytes);
    file.bytes.insert(file.bytes.end(), block.begin(), block.end());
    const std::vector<uint8_t> tail = random_bytes(4096, 43);
    file.bytes.insert(file.bytes.end(), tail.begin(), tail.end());
    const std::string path = write("blocks.bin", file.bytes);  // short enough for the title beside "[Export All for Texture Pack]"
    const std::vector<FoundTexture> file_list = scan_of(file.bytes), block_list = scan_of(inside.bytes);
    ASSERT_GE(covering(block_list, inside.offsets[2]), 0);

    std::vector<FoundTexture> listed_in_block, listed_after;
    size_t blocks = 0;
    uint32_t shown_offset = 0;
    int32_t shown_block = -2;
    size_t lists = 0;
    AppRun gallery;
    const int k = covering(block_list, inside.offsets[2]);
    AppRun run = run_steps(path, {
        {4, [&] {
             blocks = app.rom.blocks.size();
             headless_click(eof_x - 8 - 8 * 3, bar_y);  // "1 block"
         }},
        {4, [] { headless_click(row_x, first_row_y); }},
        {4, [&] {
             listed_in_block = shown_list();
             headless_click(item_click_x(block_list.size(), 1), bar_y);
         }},
        {4, [] { headless_mouse_move(630, 600); }},
        {4, [&] {
             gallery.frame = headless().frame;
             headless_click(cell_center_x(k), cell_center_y(k));
         }},
        {4, [&] {
             shown_offset = app.view.texture_offset;
             shown_block = app.rom.shown_block;
             headless_mouse_move(630, 5);  // off the previews: the bar shows the name
         }},
        {4, [&] {
             // "[whole file]" stands 8 pixels after the file's name and the block's.
             headless_click(8 + 8 * int(std::string(status_bar_text()).size()) + 8 + 4, bar_y);
         }},
        {4, [&] {
             listed_after = shown_list();
             lists = app.textures.lists.size();

         }},
    });
    save_frame(gallery, "textures-block.png");
    ASSERT_EQ(blocks, 1u);
    {
        SCOPED_TRACE("in the block");
        expect_same_list(listed_in_block, block_list);
    }
    EXPECT_TRUE(shows_text(gallery.frame, 72, 8,
                           "blocks.bin > Yaz0 " + [&] {
                               char at[16];
                               std::snprintf(at, sizeof at, "%08X", block_at);
                               return std::string(at);
                           }() + ": " + count_text(block_list.size())));
    EXPECT_EQ(shown_block, 0);
    EXPECT_EQ(shown_offset, block_list[size_t(k)].offset) << "an offset inside the block";
    expect_same_list(listed_after, file_list);
    EXPECT_EQ(lists, 2u) << "the file's list is kept, not scanned again";
}

TEST_F(Textures, AFileWithoutTexturesSaysSoAndANewFileIsScannedAgain) {
    const std::string noise = write("noise.bin", random_bytes(48 << 10, 51));
    const Planted p = planted_gradients(2, 52);
    const std::string gradients = write("gradients.bin", p.bytes);
    const size_t count = scan_of(p.bytes).size();
    ASSERT_GE(count, 2u);
    ASSERT_EQ(scan_of(read_bytes(noise)).size(), 0u) << "noise holds no texture";

    bool listed_none = false, opened = true, opened_second = false;
    AppRun none;
    run_steps(gradients, {
        {4, [&] { headless_click(item_click_x(count), bar_y); }},
        {4, [&] {
             opened_second = app.textures.open;
             headless_click(back_x, back_y);
         }},
        {4, [&] { headless_drop({noise}, 20, 36); }},  // on "Open"
        {4, [&] {
             listed_none = textures_shown_list() && textures_shown_list()->found.empty();
             none.frame = headless().frame;
             headless_click(item_click_x(0), bar_y);
         }},
        {4, [&] { opened = app.textures.open; }},
    });
    EXPECT_TRUE(opened_second);
    EXPECT_TRUE(listed_none);
    EXPECT_TRUE(shows_text(none.frame, item_x(0), bar_text_y, "0 textures"));
    EXPECT_FALSE(opened) << "there is nothing to show";
}

namespace {

// Holds the worker's scan until the test lets it go.
std::atomic<bool> scan_released{false};
std::atomic<bool> scan_held{false};
void hold_scan() {
    scan_held = true;
    while (!scan_released) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

TEST_F(Textures, ALargeBufferIsScannedOnTheWorkerWhileFramesAndInputGoOn) {
    const Planted p = planted_gradients(4, 61, texture_scan_in_frame_bytes + (64 << 10));
    ASSERT_GT(p.bytes.size(), texture_scan_in_frame_bytes);
    const std::string path = write("large.bin", p.bytes);
    const std::vector<FoundTexture> want = scan_of(p.bytes);

    scan_released = false;
    scan_held = false;
    textures_scan_hold = hold_scan;
    int64_t frames_in_scan = 0, drawn_in_scan = 0;
    bool bar_shown = false, item_hidden_meanwhile = true, idle_meanwhile = false;
    uint32_t offset_meanwhile = 0;
    std::vector<FoundTexture> listed;
    std::vector<uint32_t> after;
    int64_t settled = 0;
    run_app({path}, [&](int64_t) {
        if (!scan_released) {
            if (!scan_held) return;
            // The loop goes on drawing: the bar (at 0, all black) where the items stand, and
            // input is taken: the wheel over the sidebar moves the texture offset.
            frames_in_scan++;
            const std::vector<uint32_t>& frame = headless().frame;
            if (color_at(frame, 474, 606) == 0x000000FFu && color_at(frame, 582, 606) == 0x000000FFu) {
                bar_shown = true;
                drawn_in_scan++;
            }
            if (textures_shown_list()) item_hidden_meanwhile = false;
            if (app_idle()) idle_meanwhile = true;
            if (frames_in_scan == 4) {
                headless_mouse_move(60, 300);
                headless_wheel(-1.0f);
            }
            if (frames_in_scan == 10) {
                headless_mouse_move(630, 5);  // off the previews: the bar shows the items
                offset_meanwhile = app.view.texture_offset;
            }
            if (frames_in_scan >= 16) scan_released = true;
            return;
        }
        if (!app_idle()) return;
        if (++settled == 3) {
            listed = shown_list();
            after = headless().frame;
            headless_close_window();
        }
    }, 100000);
    textures_scan_hold = nullptr;
    EXPECT_GE(frames_in_scan, 16);
    EXPECT_TRUE(bar_shown);
    EXPECT_GE(drawn_in_scan, 2) << "frames are drawn all through the scan";
    EXPECT_TRUE(item_hidden_meanwhile);
    EXPECT_FALSE(idle_meanwhile) << "tests that wait for the program wait for the scan";
    EXPECT_EQ(offset_meanwhile, 2u) << "a wheel notch during the scan moves the offset by one rgba16 texel";
    expect_same_list(listed, want);
    EXPECT_TRUE(shows_text(after, item_x(want.size()), bar_text_y, count_text(want.size())));
}

TEST_F(Textures, ANewFileDuringAScanGetsItsOwnList) {
    // The first file's scan is held; meanwhile a second file is dropped on "Open". The first
    // scan's result is dropped when it ends, and the second file is scanned.
    const Planted first = planted_gradients(4, 71, texture_scan_in_frame_bytes + (64 << 10));
    const Planted second = planted_gradients(2, 72);
    const std::string first_path = write("first.bin", first.bytes), second_path = write("second.bin", second.bytes);
    const std::vector<FoundTexture> want = scan_of(second.bytes);
    ASSERT_NE(scan_of(first.bytes).size(), want.size());

    scan_released = false;
    scan_held = false;
    textures_scan_hold = hold_scan;
    int64_t frames = 0, settled = 0;
    std::vector<FoundTexture> listed;
    size_t lists = 0;
    run_app({first_path}, [&](int64_t) {
        if (!scan_held) return;
        if (++frames == 3) headless_drop({second_path}, 20, 36);
        if (frames == 8) scan_released = true;
        if (frames < 8 || !app_idle()) return;
        if (++settled == 3) {
            listed = shown_list();
            lists = app.textures.lists.size();
            headless_close_window();
        }
    }, 100000);
    textures_scan_hold = nullptr;
    expect_same_list(listed, want);
    EXPECT_EQ(lists, 1u);
}

TEST_F(Textures, TheCopyForTheWorkerIsMadeAStepAFrameAndDroppedForANewFile) {
    // A file of a little over two copy steps: drawn frames copy a step each, then the worker
    // starts. A second file dropped mid-copy drops the copy, and its own scan follows.
    const size_t size = 2 * texture_copy_step + (1 << 20);
    const Planted first = planted_gradients(4, 91, size);
    const Planted second = planted_gradients(2, 92);
    const std::string first_path = write("first.bin", first.bytes), second_path = write("second.bin", second.bytes);
    struct Case {
        const char* name;
        bool drop_mid_copy;
    };
    for (const Case c : {Case{"whole copy", false}, Case{"a new file mid-copy", true}}) {
        SCOPED_TRACE(c.name);
        headless_reset();
        scan_released = false;
        scan_held = false;
        textures_scan_hold = hold_scan;
        std::vector<size_t> copied;  // the copy's sizes seen, while it is made
        int64_t settled = 0;
        bool dropped = false;
        std::vector<FoundTexture> listed;
        run_app({first_path}, [&](int64_t) {
            // The block scan of a file this large runs as a job first, and drops are ignored
            // meanwhile.
            if (app.pending_job.entry) return;
            const TextureScanRun* run = app.textures.run.get();
            if (run && !run->worker.joinable()) {
                if (copied.empty() || copied.back() != run->bytes.size()) copied.push_back(run->bytes.size());
                if (c.drop_mid_copy && !dropped) {
                    headless_drop({second_path}, 20, 36);  // on "Open"
                    dropped = true;
                }
                return;
            }
            if (scan_held) scan_released = true;
            if (!app_idle()) return;
            if (++settled == 3) {
                listed = shown_list();
                headless_close_window();
            }
        }, 100000);
        textures_scan_hold = nullptr;
        if (c.drop_mid_copy) {
            EXPECT_FALSE(scan_held) << "the first file's worker never started";
            expect_same_list(listed, scan_of(second.bytes));
        } else {
            EXPECT_EQ(copied, (std::vector<size_t>{texture_copy_step, 2 * texture_copy_step})) << "a step a frame";
            expect_same_list(listed, scan_of(first.bytes));
        }
    }
}

// "[Export All for Texture Pack]" writes every listed texture, whole, under its pack name into
// the ROM's folder of the pack folder, asked for once.
TEST_F(Textures, ExportAllWritesEveryListedTextureUnderItsPackName) {
    Planted p = planted_gradients(3, 17);
    const std::string rom_name = "GRADIENTS";
    std::fill(p.bytes.begin() + 0x20, p.bytes.begin() + 0x34, 0);
    std::copy(rom_name.begin(), rom_name.end(), p.bytes.begin() + 0x20);
    const std::vector<FoundTexture> want = scan_of(p.bytes);
    ASSERT_FALSE(want.empty());
    const std::string path = write("gradients.bin", p.bytes);
    TempDir packs;
    const int export_x = 640 - 8 - 8 * int(std::string("[Export All for Texture Pack]").size()) + 8;
    std::string note;
    run_steps(path, {
        {4, [&] { headless_click(item_click_x(want.size()), bar_y); }},
        {4, [&] {
             headless_answer_file(packs.path);
             headless_click(export_x, 12);
         }},
        {4, [&] { note = app.rom.save_note; }},
    });
    std::vector<std::string> expected, written;
    for (const FoundTexture& t : want) {
        const std::string name = pack_file_name(pack_name_of(rom_name, p.bytes, t.offset, t.codec, t.width, t.height, {}));
        if (std::find(expected.begin(), expected.end(), name) == expected.end()) expected.push_back(name);
    }
    for (const auto& entry : std::filesystem::directory_iterator(utf8_path(packs.path + "/" + rom_name)))
        written.push_back(entry.path().filename().string());
    std::sort(expected.begin(), expected.end());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, expected);
    const FoundTexture& first = want.front();
    const std::string first_png = packs.path + "/" + rom_name + "/" +
        pack_file_name(pack_name_of(rom_name, p.bytes, first.offset, first.codec, first.width, first.height, {}));
    RgbaImage png = png_load(first_png.c_str());
    ASSERT_TRUE(png);
    EXPECT_EQ(png.width, int32_t(first.width));
    EXPECT_EQ(png.height, int32_t(first.height));
    const uint32_t texel = region_texel(p.bytes, first, 1, 1);
    const uint8_t* pixel = png.data() + (size_t(png.width) + 1) * 4;
    EXPECT_EQ(uint32_t(pixel[0]) << 24 | uint32_t(pixel[1]) << 16 | uint32_t(pixel[2]) << 8 | pixel[3], texel);
    EXPECT_EQ(note, count_text(expected.size()) + " written to the pack: GRADIENTS/");
    EXPECT_TRUE(headless().box_calls.empty());
}

// ROM images and their compressed blocks in the window, driven through real frames: the
// byte order and the checksum on load and save, the "N blocks" item and the Blocks screen,
// a block shown, imported into and saved, a block that no longer fits, a save that does not
// complete, a block's room across saves, "Save Block As...", the inspector and the keys over
// a block far larger than its file, and a search that finds a texture that exists only
// inside a block (a ci8 one with its palette in the file around the block).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/bars.h"
#include "app/blocks_screen.h"
#include "app/rom_file.h"
#include "rom/rom.h"
#include "sys/message.h"
#include "sys/png.h"
#include "tests/app/app_harness.h"
#include "tests/testing/screen_points.h"
#include "tests/testing/test_support.h"
#include "viewer/edit_history.h"
#include "window/window.h"

namespace {

// Window coordinates.
constexpr int blocks_item_x = 540, bar_y = 606;  // "4 blocks" in the status bar
// The y is inside the first row, so row k is clicked at 64 + 20 * k: the third block is at 104.
constexpr int row_x = 100, first_row_y = 64;     // the Blocks screen's first row (20 apart)
constexpr int save_block_x = 500;                // its "[Save Block As...]"
constexpr int back_x = 20, back_y = 12;
constexpr int whole_file_y = bar_y;

// The blocks are 0x8000 apart, and planting one clears 0x4000 bytes, so no block touches the next.
// The list is sorted by offset, so these are blocks 0 to 3 in the checks.
constexpr uint32_t yaz0_at = 0x20000, mio0_at = 0x28000, yay0_at = 0x30000, hidden_block_at = 0x38000;
constexpr uint32_t hidden_at = 0x100;  // where the search texture lies inside the last block
constexpr int32_t side = 32;

// A 32 x 32 rgba16 texture of blocks of 4 x 4 texels in eight colours; all sixteen bytes of
// the colours differ, so two sets of colours pack to the same size in every format.
std::vector<uint8_t> tiles(const uint16_t (&colors)[8]) {
    std::vector<uint8_t> bytes;
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++) {
            // The divisions make the index the same over 4 x 4 texels. Texel (8, 8) gives 2 + 2 *
            // 3 + 1 * 1 = 9, and 9 % 8 picks colour 1. Both sets of colours go through the same
            // indices, so their textures repeat in the same places.
            const uint16_t c = colors[((x / 4) + (y / 4) * 3 + (x / 8) * (y / 8)) % 8];
            // High byte first, the console's order.
            bytes.push_back(uint8_t(c >> 8));
            bytes.push_back(uint8_t(c));
        }
    return bytes;
}
// Every colour here and in the next set is odd, so its alpha bit is set; rgba_of then gives opaque
// pixels, which import back to the same texels.
constexpr uint16_t first_colors[8] = {0xF801, 0x07C3, 0x2A45, 0x8C67, 0x5289, 0xC4AB, 0x3ECD, 0x9DEF};
constexpr uint16_t second_colors[8] = {0x1011, 0x2213, 0x3415, 0x4617, 0x5819, 0x6A1B, 0x7C1D, 0xAE1F};

std::vector<uint8_t> noise(size_t texels, uint32_t seed) {
    // The standard fixes the numbers this generator gives for a seed, so the noise is the same on
    // each run and platform.
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < texels; i++) {
        const uint16_t c = uint16_t(rng() | 1);  // opaque
        bytes.push_back(uint8_t(c >> 8));
        bytes.push_back(uint8_t(c));
    }
    return bytes;
}

// The RGBA pixels of opaque rgba16 texels, which import back to exactly those bytes.
std::vector<uint8_t> rgba_of(const std::vector<uint8_t>& rgba16) {
    std::vector<uint8_t> rgba;
    for (size_t i = 0; i + 1 < rgba16.size(); i += 2) {
        const uint16_t c = uint16_t(rgba16[i] << 8 | rgba16[i + 1]);
        // Red, green and blue, five bits each. The top bits are repeated at the bottom, so 31
        // becomes 255 and 1 becomes 8, and dropping the low three bits gives the old value back.
        // 0x07C3 gives 0, 255, 8 and alpha 255.
        for (int shift : {11, 6, 1}) {
            const uint32_t v = (c >> shift) & 31;
            rgba.push_back(uint8_t(v << 3 | v >> 2));
        }
        rgba.push_back((c & 1) ? 255 : 0);
    }
    return rgba;
}

// Keeps the unpacked data beside the ROM, so a test can compare what the program decodes with what
// was put in, without decoding the ROM itself.
struct TestRom {
    std::vector<uint8_t> bytes;  // console order, checksum correct
    std::vector<uint8_t> yaz0_data, mio0_data, yay0_data, hidden_data;
    std::vector<uint8_t> hidden;  // the texture only the last block holds (a Yaz0 block: the
                                  // literal streams of MIO0 and Yay0 keep noise as it is)
};

// Packs the data and puts it at `at` in place of what was there. The packed block and its padding
// must stay below 0x4000 bytes, and the ROM must reach past the cleared part. The checksum is left
// stale, so the caller stores it again after the last block.
void plant(std::vector<uint8_t>& rom, uint32_t at, BlockFormat format, const std::vector<uint8_t>& data) {
    const std::vector<uint8_t> block = block_encode(format, data);
    std::fill(rom.begin() + at, rom.begin() + at + 0x4000, 0);  // the old data, and no padding after
    std::copy(block.begin(), block.end(), rom.begin() + at);
    // Rounds the end up to 16: a block of 100 bytes gets its mark at 112, one of 96 right behind
    // it at 96. The outer % 16 keeps an aligned block from gaining 16 bytes of room.
    rom[at + block.size() + (16 - block.size() % 16) % 16] = 0xEE;  // room ends at the 16-byte boundary
}

// A real ROM with a block of each format planted inside its checksummed megabyte.
TestRom make_test_rom() {
    TestRom t;
    t.bytes = read_bytes(roms_dir() + "/krom_Cycle1TextureRectangle16BPPRGBA16B320X240.z64");
    t.yaz0_data = tiles(first_colors);
    t.mio0_data = tiles(second_colors);
    t.yay0_data = tiles(first_colors);
    // Reversed, so that this block's bytes differ from those of the Yaz0 block with the same
    // colours, and saving the wrong block shows.
    std::reverse(t.yay0_data.begin(), t.yay0_data.end());
    t.hidden = noise(side * side, 7);
    // 0x100 bytes of filler put the texture at hidden_at, so a hit must report a place inside the
    // block and not just the block's start.
    t.hidden_data.assign(hidden_at, 0x11);
    t.hidden_data.insert(t.hidden_data.end(), t.hidden.begin(), t.hidden.end());
    plant(t.bytes, yaz0_at, BlockFormat::yaz0, t.yaz0_data);
    plant(t.bytes, mio0_at, BlockFormat::mio0, t.mio0_data);
    plant(t.bytes, yay0_at, BlockFormat::yay0, t.yay0_data);
    plant(t.bytes, hidden_block_at, BlockFormat::yaz0, t.hidden_data);
    std::span<uint8_t> all(t.bytes.data(), t.bytes.size());
    // Comes after all four blocks are planted, because the checksum covers their bytes.
    rom_checksum_store(all, rom_checksum(all, RomCic::cic6101));
    return t;
}

// Takes its argument by value: rom_reorder works in place, and the caller's console-order bytes
// are still needed for comparing.
std::vector<uint8_t> in_order(std::vector<uint8_t> bytes, RomOrder order) {
    rom_reorder(std::span<uint8_t>(bytes.data(), bytes.size()), order);
    return bytes;
}

// Cuts 432 x 530 pixels out of a frame 640 wide. The status bar at the bottom is left out, since
// it names the file and would differ between two runs that show the same bytes.
std::vector<uint32_t> views_of(const std::vector<uint32_t>& frame) {
    std::vector<uint32_t> part;
    for (int y = 64; y < 594; y++)
        for (int x = 0; x < 432; x++) part.push_back(frame[size_t(y) * 640 + size_t(x)]);
    return part;
}

// Runs the program on `file` with steps that wait for jobs.
AppRun run_steps(const std::string& file, std::vector<JobAwareScript::Step> steps) {
    // The script is a local captured by reference, which holds because run_app has finished with
    // the callback when it returns. The large last argument leaves room for jobs of any usual
    // length.
    JobAwareScript script;
    script.steps = std::move(steps);
    return run_app({file}, [&](int64_t n) { script(n); }, 100000);
}

// The steps that open the Blocks screen, show the first block (the Yaz0 one) and import
// `png` over its 32x32 preview (its "Are you sure?" answered OK), then those of `then`.
std::vector<JobAwareScript::Step> import_into_first_block(const std::string& png, std::vector<JobAwareScript::Step> then) {
    // The confirmation is the first box of the run, so a test that expects an error finds it as
    // box_calls[1]. Nothing is saved here; `then` starts with the block still shown.
    std::vector<JobAwareScript::Step> steps = {
        {4, [] { headless_click(blocks_item_x, bar_y); }},
        {4, [] { headless_click(row_x, first_row_y); }},
        {4, [png] {
             // png is captured by value, as this function has returned by the time the step runs.
             headless_answer_box(msg_choice_ok);
             headless_drop({png}, view_32x32_x, view_32x32_y);
         }},
    };
    steps.insert(steps.end(), then.begin(), then.end());
    return steps;
}

// Gives each test a fresh ROM in console order and a directory of its own. Tests change `rom` or
// copy it before they write it out.
class Blocks : public testing::Test {
protected:
    TempDir dir;
    TestRom rom;
    void SetUp() override {
        // Must come before make_test_rom, which reads a ROM from that directory. A skip in SetUp
        // also keeps the test's body from running.
        if (roms_dir().empty()) GTEST_SKIP() << rom_skip_message();
        headless_reset();
        rom = make_test_rom();
    }
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
        write_bytes(dir.file(name), bytes);
        return dir.file(name);
    }
    // Expects side * side texels, two bytes each: 2048 bytes. png_save gives null when it
    // succeeds, otherwise its error.
    std::string png(const std::string& name, const std::vector<uint8_t>& rgba16) {
        const std::vector<uint8_t> rgba = rgba_of(rgba16);
        EXPECT_EQ(png_save(dir.file(name).c_str(), rgba.data(), side, side), nullptr);
        return dir.file(name);
    }
};

struct OrderCase {
    RomOrder order;
    const char* extension;
    const char* suffix;  // after the name in the status bar
};
const OrderCase order_cases[] = {
    {RomOrder::z64, ".z64", ""},
    {RomOrder::v64, ".v64", " (v64)"},
};

}  // namespace

TEST_F(Blocks, TheBlocksScreenListsThePlantedBlocksAndAClickShowsOneAsAFileWouldShowIt) {
    // The decoded bytes of the Yaz0 block as a file of their own: what the views must show.
    const std::string plain = write("yaz0 data.bin", rom.yaz0_data);
    // This first run shows the decoded bytes as a plain file, and its picture is the yardstick for
    // both byte orders below. The pointer is parked at (630, 5) here and in the block's run, so
    // that hovering adds no difference.
    headless_reset();
    AppRun reference = run_steps(plain, {{4, [] { headless_mouse_move(630, 5); }}});
    const std::vector<uint32_t> want = views_of(reference.frame);

    for (const OrderCase& c : order_cases) {
        SCOPED_TRACE(c.extension);
        headless_reset();
        const std::string path = write(std::string("planted") + c.extension, in_order(rom.bytes, c.order));
        const std::string saved_block = dir.file(std::string("block") + c.extension + ".bin");
        std::vector<Block> blocks;
        std::string suffix_before, suffix_in_block, suffix_after;
        bool screen_open = false, screen_closed = false;
        // -2 is neither a block's index nor the -1 of the whole file, so a step that never ran
        // cannot pass for a result.
        int32_t shown = -2;
        AppRun blocks_frame, block_shown;
        AppRun run = run_steps(path, {
            {4, [&] {
                 // Copied during the run, so the checks after it see the list as it was before any
                 // click.
                 blocks = app.rom.blocks;
                 suffix_before = rom_file_name_suffix();
                 headless_click(blocks_item_x, bar_y);
             }},
            {4, [&] {
                 screen_open = app.rom.blocks_open;
                 blocks_frame.frame = headless().frame;
                 headless_answer_file(saved_block);
                 // 64 + 40 = 104 is the third row, the Yay0 block. The answer is queued first, as
                 // the click asks for a name.
                 headless_click(save_block_x, first_row_y + 40);  // the Yay0 block's bytes
             }},
            {4, [&] { headless_click(back_x, back_y); }},
            {4, [&] {
                 screen_closed = !app.rom.blocks_open;
                 headless_click(blocks_item_x, bar_y);
             }},
            {4, [&] { headless_click(row_x, first_row_y); }},
            {4, [&] { headless_mouse_move(630, 5); }},
            {4, [&] {
                 shown = app.rom.shown_block;
                 suffix_in_block = rom_file_name_suffix();
                 block_shown.frame = headless().frame;
                 // The label starts at 8 with 8 pixels a character, and the button 8 pixels after
                 // it. With " (v64)" the label has 33 characters and the button covers 280 to 376;
                 // without it 27 characters and 232 to 328. 300 is inside both.
                 headless_click(300, whole_file_y);  // "[whole file]" after "planted.v64 (v64) > Yaz0 00020000"
             }},
            {4, [&] { suffix_after = rom_file_name_suffix(); }},
        });
        save_frame(blocks_frame, std::string("blocks screen ") + c.extension + ".png");
        save_frame(block_shown, std::string("block shown ") + c.extension + ".png");
        // Stops here if the count is wrong, since the lines below index all four.
        ASSERT_EQ(blocks.size(), 4u);
        EXPECT_EQ(blocks[0].offset, yaz0_at);
        EXPECT_EQ(blocks[0].format, BlockFormat::yaz0);
        EXPECT_EQ(blocks[1].offset, mio0_at);
        EXPECT_EQ(blocks[1].format, BlockFormat::mio0);
        EXPECT_EQ(blocks[2].offset, yay0_at);
        EXPECT_EQ(blocks[2].format, BlockFormat::yay0);
        EXPECT_EQ(blocks[2].unpacked_size, rom.yay0_data.size());
        EXPECT_EQ(blocks[3].offset, hidden_block_at);
        EXPECT_EQ(suffix_before, c.suffix);
        EXPECT_TRUE(screen_open) << "the \"3 blocks\" item did not open the Blocks screen";
        EXPECT_TRUE(screen_closed) << "\"Back\" did not close the Blocks screen";
        EXPECT_EQ(read_bytes(saved_block), rom.yay0_data) << "Save Block As... writes the decoded bytes";
        EXPECT_EQ(shown, 0);
        EXPECT_EQ(suffix_in_block, std::string(c.suffix) + " > Yaz0 00020000");
        EXPECT_EQ(suffix_after, c.suffix) << "\"whole file\" goes back to the file";
        // Compared inside EXPECT_TRUE, so a mismatch does not print two vectors of 228960 pixels;
        // the saved frames show it instead.
        EXPECT_TRUE(views_of(block_shown.frame) == want) << "the views show the block's bytes as a file of them";
        EXPECT_EQ(read_bytes(path), in_order(rom.bytes, c.order)) << "nothing was saved";
    }
}

TEST_F(Blocks, AnImportIntoABlockIsSavedInPlaceInTheFilesOwnOrderWithItsChecksumRecomputed) {
    const std::string texture = png("second.png", rom.mio0_data);  // the other colours, same pattern
    for (const OrderCase& c : order_cases) {
        SCOPED_TRACE(c.extension);
        headless_reset();
        const std::string path = write(std::string("planted") + c.extension, in_order(rom.bytes, c.order));
        const std::string saved = dir.file(std::string("saved") + c.extension);
        bool changed = false;
        std::string note, name_after_save;
        run_steps(path, import_into_first_block(texture, {  // Yaz0
            {4, [&] {
                 changed = app.rom.kept.count(0) && app.rom.kept[0].changed;
                 headless_answer_file(saved);
                 headless_click(save_x, save_y);
             }},
            {4, [&] {
                 note = app.rom.save_note;
                 headless_mouse_move(630, 5);
             }},
            {4, [&] { name_after_save = status_bar_text(); }},
        }));
        AppRun after_save;
        after_save.frame = headless().frame;
        save_frame(after_save, std::string("saved ") + c.extension + ".png");
        EXPECT_TRUE(changed) << "the import did not mark the block changed";
        EXPECT_EQ(note, "header checksum recomputed (6101/6102)");
        // The block is still shown: the name gives way so that at least the note's short form
        // stands whole between "[whole file]" and the items.
        const int note_x = 8 + 8 * int(name_after_save.size()) + 8 + 8 * int(std::string("[whole file]").size()) + 8;
        EXPECT_TRUE(shows_text(after_save.frame, note_x, 598, "CRC recomputed") ||
                    shows_text(after_save.frame, note_x, 598, note))
            << name_after_save;
        ASSERT_TRUE(file_exists(saved));
        std::vector<uint8_t> bytes = read_bytes(saved);
        ASSERT_EQ(bytes.size(), rom.bytes.size());
        std::span<uint8_t> all(bytes.data(), bytes.size());
        EXPECT_EQ(rom_detect_order(all), c.order) << "saved in the order it came in";
        const RomInfo info = rom_open(all);
        EXPECT_EQ(info.cic, RomCic::cic6101) << "the header checksum verifies";
        Block block;
        ASSERT_EQ(block_check(all, yaz0_at, &block), nullptr);
        EXPECT_EQ(block.format, BlockFormat::yaz0);
        std::vector<uint8_t> decoded(block.unpacked_size);
        ASSERT_EQ(block_decode(all, block, decoded.data()), nullptr);
        EXPECT_EQ(decoded, rom.mio0_data) << "the block decodes to the imported texture";
        // Outside the block and the header's checksum, nothing changed.
        size_t differ = 0;
        for (size_t i = 0x18; i < bytes.size(); i++) {
            if (i >= yaz0_at && i < yaz0_at + 0x1000) continue;
            if (bytes[i] != rom.bytes[i]) differ++;
        }
        EXPECT_EQ(differ, 0u);
    }
}

TEST_F(Blocks, ABlockThatNoLongerFitsStopsTheSaveWithItsSizesAndWritesNothing) {
    // Noise hardly repeats, so Yaz0 stores nearly all of it as literals, at 9 bytes for 8: about
    // 2300 bytes for the 2048, against the room of a block of repeating tiles.
    const std::string texture = png("noise.png", noise(side * side, 3));
    const std::string path = write("planted.z64", rom.bytes);
    const std::string old_file = write("old.z64", {1, 2, 3});
    run_steps(path, import_into_first_block(texture, {
        {4, [&] {
             headless_answer_file(old_file);
             headless_click(save_x, save_y);
         }},
    }));
    // The import's confirmation, then the save's error.
    ASSERT_EQ(headless().box_calls.size(), 2u);
    const HeadlessBoxCall& box = headless().box_calls[1];
    EXPECT_EQ(box.caption, "Error");
    const std::vector<uint8_t> packed = block_encode(BlockFormat::yaz0, rom.mio0_data);
    // rfind from position 0 tests how the text begins. The sizes after it are not pinned, so a
    // better encoder does not break the test.
    EXPECT_EQ(box.text.rfind("Yaz0 block at 0x00020000 does not fit: packs to ", 0), 0u) << box.text;
    EXPECT_NE(box.text.find(", room for "), std::string::npos) << box.text;
    // The fit is checked before the file dialog, so the queued answer is never used and old.z64
    // cannot have been chosen.
    EXPECT_TRUE(headless().dialog_calls.empty()) << "no name is asked for";
    EXPECT_EQ(read_bytes(old_file), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(read_bytes(path), rom.bytes);
}

TEST_F(Blocks, ASearchFindsATextureThatOnlyABlockHoldsAndTheViewerLandsOnIt) {
    const std::string path = write("planted.z64", rom.bytes);
    const std::string needle = png("hidden.png", rom.hidden);
    // For the search's own dialog, which asks for the PNG to look for.
    headless_answer_file(needle);
    int32_t shown = -2;
    uint32_t offset = 0;
    int32_t codec = -1;
    std::string clipboard;
    AppRun found = run_steps(path, {
        {4, [&] { headless_click(search_button_x, search_button_y); }},
        {6, [&] {
             shown = app.rom.shown_block;
             offset = app.view.texture_offset;
             codec = app.view.view_codec;
             headless_click(460, 574);  // "Results -> Clipboard"
         }},
        {4, [&] { clipboard = headless().clipboard; }},
    });
    save_frame(found, "search hit in a block.png");
    EXPECT_EQ(shown, 3) << "the block that holds it is shown";
    EXPECT_EQ(offset, hidden_at);
    EXPECT_EQ(codec, codec_rgba16);
    // The heading and its line break take 18 characters, so looking from 20 finds the end of the
    // first result, and + 2 keeps its break. The place reads as the block's offset in the file
    // plus the offset inside its decoded bytes.
    EXPECT_EQ(clipboard.substr(0, clipboard.find("\r\n", 20) + 2), "format  offset  \r\nrgba16  00038000+00000100\r\n");
    EXPECT_TRUE(headless().box_calls.empty());
}

TEST(BlocksScan, ALargeFileIsScannedAsAJobOnceAndItsBlocksAreListed) {
    headless_reset();
    TempDir dir;
    // 0x10000 bytes over the size up to which a file is scanned within a frame. The 0x5A filler
    // holds no block, so the one planted is all there is to find.
    std::vector<uint8_t> bytes(block_scan_in_frame_bytes + 0x10000, 0x5A);
    const std::vector<uint8_t> data(5000, 0x42);
    const std::vector<uint8_t> block = block_encode(BlockFormat::yaz0, data);
    // Near the end, so a scan that stops early misses it.
    std::copy(block.begin(), block.end(), bytes.end() - 0x8000);
    write_bytes(dir.file("large.bin"), bytes);
    int jobs = 0;
    bool in_job = false;
    size_t count = 0;
    JobAwareScript script;
    script.steps = {{4, [&] { count = app.rom.blocks.size(); }}};
    run_app({dir.file("large.bin")}, [&](int64_t n) {
        const bool scanning = app.pending_job.entry == rom_file_scan_worker;
        // Counts only the change from not scanning to scanning, so one job seen over many frames
        // counts once and a second scan would make it 2.
        if (scanning && !in_job) jobs++;
        if (scanning) {
            AppRun during;
            during.frame = headless().frame;
            save_frame(during, "scan job.png");
        }
        in_job = scanning;
        script(n);
    }, 100000);
    EXPECT_EQ(jobs, 1) << "the scan runs as one job";
    EXPECT_EQ(count, 1u);
}

TEST_F(Blocks, UndoAndRedoTakeAnImportIntoABlockBackAndDoItAgain) {
    const std::string texture = png("second.png", rom.mio0_data);
    const std::string path = write("planted.z64", rom.bytes);
    // The modifier is held only for this key press; left set, it would turn the later clicks and
    // keys into Ctrl ones.
    auto chord = [](int key) {
        headless().modifiers = mod_control;
        headless_press_key(key);
        headless().modifiers = 0;
    };
    auto block_bytes = [] {
        // Reads block 0's decoded bytes as kept since it was shown. It works after the view has
        // gone back to the file, which the undo step relies on.
        const FileBuffer& bytes = app.rom.kept[0].bytes;
        return std::vector<uint8_t>(bytes.data(), bytes.data() + bytes.size);
    };
    std::vector<uint8_t> imported, undone, redone;
    std::string name_imported, name_undone;
    run_steps(path, import_into_first_block(texture, {
        {4, [&] {
             imported = block_bytes();
             name_imported = status_bar_text();
             headless_mouse_move(630, 5);  // off the previews, so the status bar shows the name
             // Called before the undo, so Ctrl+Z has to find the block by itself. It is also why
             // the name expected after the undo has no " > Yaz0 00020000".
             rom_file_show(-1);            // the undo reaches a block no longer shown
             chord('Z');
         }},
        {4, [&] {
             undone = block_bytes();
             name_undone = status_bar_text();
             chord('Y');
         }},
        {4, [&] { redone = block_bytes(); }},
    }));
    EXPECT_EQ(imported, rom.mio0_data);
    EXPECT_EQ(undone, rom.yaz0_data);
    EXPECT_EQ(redone, rom.mio0_data);
    EXPECT_EQ(name_imported, "planted.z64* > Yaz0 00020000");
    EXPECT_EQ(name_undone, "planted.z64") << "the changed marker goes with the undo";
}

TEST_F(Blocks, WhatLiesUnderThePointerTakesTheBarUpToTheEofToggle) {
    // An rgba32 texel far down the sidebar, texel (127, 500) at 0x3E9FC: a text longer than
    // the room before "4 blocks".
    std::fill(rom.bytes.begin() + 0x3E9FC, rom.bytes.begin() + 0x3EA00, 0xFF);
    std::span<uint8_t> all(rom.bytes.data(), rom.bytes.size());
    rom_checksum_store(all, rom_checksum(all, RomCic::cic6101));
    const std::string path = write("planted.z64", rom.bytes);
    std::string text, name;
    bool blocks_item_back = false;
    AppRun pointing;
    run_steps(path, {
        {4, [&] {
             app.view.view_codec = 1;  // rgba32
             app.view.view_dirty = true;
             headless_mouse_move(143, 572);
         }},
        {4, [&] {
             text = status_bar_text();
             pointing.frame = headless().frame;
             headless_mouse_move(630, 5);
         }},
        {4, [&] { blocks_item_back = frame_color(AppRun{0, headless().frame}, blocks_item_x, bar_y) != 0x1C0E0EFFu; }},
    });
    // Too long for the decoded colour and the view's pack CRC both: the CRC takes its place.
    ASSERT_EQ(text.substr(0, 47), "offset 0x3E9FC x 127 y 500 raw 0xFFFFFFFF pack ") << text;
    ASSERT_EQ(text.size(), 55u) << text;
    const auto ink = [&](int x0, int x1) {
        for (int y = 596; y < 616; y++)
            for (int x = x0; x < x1; x++)
                if (frame_color(pointing, x, y) != 0x1C0E0EFFu) return true;
        return false;
    };
    const int end = 8 + 8 * int(text.size());
    EXPECT_TRUE(ink(end - 8, end)) << "the last character is drawn: " << text;
    EXPECT_FALSE(ink(end, 592)) << "nothing after it, no blocks item";
    EXPECT_TRUE(blocks_item_back) << "away from the previews the blocks item is back";
}

TEST_F(Blocks, ALongNameIsShortenedSoTheBlockShownAndTheWayBackStayWhole) {
    // A name that fills the bar alone: the block shown and "[whole file]" must still show,
    // and on the Blocks screen the count and "[whole file palette]".
    struct Case {
        const char* name;
        const char* in_block;  // the status bar's label with the Yaz0 block shown
    };
    const Case cases[] = {
        {"planted.z64", "planted.z64 > Yaz0 00020000"},
        // The name gives way to the block shown, "[whole file]" and the block's "N textures".
        {"a_rather_long_name_of_a_rom_image_that_fills_the_bar.z64", "a_rather_long_name_o... > Yaz0 00020000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        headless_reset();
        const std::string path = write(c.name, rom.bytes);
        std::string in_block, after_back;
        AppRun screen;
        run_steps(path, {
            {4, [&] { headless_click(blocks_item_x, bar_y); }},
            {4, [&] { headless_click(400, first_row_y); }},  // "[palette]": "[whole file palette]" shows
            {4, [&] {
                 screen.frame = headless().frame;
                 headless_click(row_x, first_row_y);
             }},
            {4, [&] { headless_mouse_move(630, 5); }},
            {4, [&] {
                 in_block = status_bar_text();
                 // "[whole file]" stands 8 pixels after the label.
                 headless_click(8 + 8 * int(in_block.size()) + 8 + 4, bar_y);
             }},
            {4, [&] { after_back = status_bar_text(); }},
        });
        EXPECT_EQ(in_block, c.in_block);
        EXPECT_EQ(after_back.find(" > "), std::string::npos) << after_back;
        EXPECT_EQ(app.rom.shown_block, -1) << "\"[whole file]\" goes back to the file";
        const auto ink = [&](int x0, int x1) {
            for (int y = 8; y < 24; y++)
                for (int x = x0; x < x1; x++)
                    if (frame_color(screen, x, y) == 0xFFFFFFFFu) return true;
            return false;
        };
        EXPECT_TRUE(ink(624, 632)) << "the \"]\" of \"[whole file palette]\" is drawn";
        EXPECT_FALSE(ink(464, 472)) << "the title ends before the button";
    }
}

TEST_F(Blocks, TheSearchLooksAtABlockAsAnImportLeftIt) {
    const std::string path = write("planted.z64", rom.bytes);
    const std::string needle = png("hidden.png", rom.hidden);
    std::vector<int32_t> blocks;
    std::vector<uint32_t> offsets;
    run_steps(path, import_into_first_block(needle, {  // Yaz0, not yet holding the texture
        {4, [&] {
             // Queued only after the import, whose drop brings its own file and asks for no name.
             headless_answer_file(needle);
             headless_click(search_button_x, search_button_y);
         }},
        {6, [&] {
             // The two lists run side by side: result_blocks[i] tells which block results[i] was
             // found in.
             blocks = app.search.result_blocks;
             for (const SearchResult& r : app.search.results) offsets.push_back(r.texture_offset);
         }},
    }));
    // Newest first per source: the file has none; block 0 as imported, block 3 as planted
    // (rgba16, and rgba32 finds nothing).
    EXPECT_EQ(blocks, (std::vector<int32_t>{0, 3}));
    // 0 because the import wrote at the start of the first block; the planted texture lies behind
    // 0x100 bytes of filler.
    EXPECT_EQ(offsets, (std::vector<uint32_t>{0, hidden_at}));
}

TEST_F(Blocks, BackAndEscapeLeaveTheBlocksScreenAndChangeNothingElse) {
    // Escape goes back as "Back" does, as on the manual's screen.
    struct Case {
        const char* how;
        std::function<void()> leave;
    };
    const Case cases[] = {
        {"Back", [] { headless_click(back_x, back_y); }},
        {"Escape", [] { headless_press_key(key_escape); }},
    };
    const std::string path = write("planted.z64", rom.bytes);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        headless_reset();
        // Both start as the opposite of what is expected, so steps that did not run fail the test.
        bool open_before = false, open_after = true;
        int32_t shown_before = -2, shown_after = -2;
        run_steps(path, {
            {4, [&] { headless_click(blocks_item_x, bar_y); }},
            {4, [&] {
                 open_before = app.rom.blocks_open;
                 shown_before = app.rom.shown_block;
                 c.leave();
             }},
            {4, [&] {
                 open_after = app.rom.blocks_open;
                 shown_after = app.rom.shown_block;
             }},
        });
        EXPECT_TRUE(open_before);
        EXPECT_FALSE(open_after) << c.how << " goes back to the main screen";
        EXPECT_EQ(shown_after, shown_before) << "the viewer shows what it showed";
    }
}

namespace {

// A file of a hundred small blocks, 0x1000 apart: 100 rows on the Blocks screen.
std::string write_many_blocks(TempDir& dir) {
    std::vector<uint8_t> bytes(0x70000, 0x5A);
    for (uint32_t k = 0; k < 100; k++) {
        const std::vector<uint8_t> block = block_encode(BlockFormat(k % 3), std::vector<uint8_t>(64 + k, uint8_t(k)));
        std::copy(block.begin(), block.end(), bytes.begin() + 0x1000 * (k + 1));
    }
    write_bytes(dir.file("many.bin"), bytes);
    return dir.file("many.bin");
}

}  // namespace

TEST(BlocksScreen, TheWheelTheKeysAndARightDragScrollItAndAClickOpensTheRowUnderThePointer) {
    // 56 pixels of header and 100 x 20 pixels of rows.
    headless_reset();
    TempDir dir;
    const std::string path = write_many_blocks(dir);
    std::vector<int32_t> scrolls;
    int32_t shown = -2, step = 0;
    auto scroll = [&] {
        scrolls.push_back(app_blocks_pane()->scroll_y);
        step = ui_ctx.step_y;
    };
    run_steps(path, {
        {4, [&] { headless_click(540, 606); }},  // "100 blocks"
        {4, [&] {
             headless_mouse_move(300, 300);
             headless_wheel(-1.0f);
         }},
        {4, [&] {
             scroll();
             headless_press_key(key_end);
         }},
        {4, [&] {
             scroll();
             headless_press_key(key_home);
         }},
        {4, [&] {
             scroll();
             headless_mouse_move(300, 400);
             headless_mouse_button(2, 1);  // the right button, as the window reports it
         }},
        {2, [&] { headless_mouse_move(300, 300); }},
        {4, [&] {
             headless_mouse_button(2, 0);
             scroll();
         }},
        {4, [&] {
             // Scrolled up by 100 pixels from the top: (row_x, 64) is now row 5.
             headless_click(row_x, first_row_y);
         }},
        {4, [&] { shown = app.rom.shown_block; }},
    });
    ASSERT_EQ(scrolls.size(), 4u);
    EXPECT_EQ(scrolls[0], -step) << "one wheel notch";
    EXPECT_EQ(scrolls[1], 616 - 16 - (56 + 100 * 20)) << "End: the last row at the bottom";
    EXPECT_EQ(scrolls[2], 0) << "Home: the top";
    EXPECT_EQ(scrolls[3], -100) << "a right-drag of 100 pixels up";
    EXPECT_EQ(shown, 5);
}

// A Yaz0 block of literals only, which the encoder would never write: packing it again
// shows in the saved bytes.
std::vector<uint8_t> literal_yaz0(const std::vector<uint8_t>& data) {
    // The header is 16 bytes: the name, the unpacked size with its high byte first (2048 is 00 00
    // 08 00) and eight zeros.
    const uint32_t size = uint32_t(data.size());
    std::vector<uint8_t> block = {'Y', 'a', 'z', '0', uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8),
                                  uint8_t(size), 0, 0, 0, 0, 0, 0, 0, 0};
    for (size_t i = 0; i < data.size(); i++) {
        // One flag byte leads each group of eight, and a set bit means a literal. 2048 bytes take
        // 256 flags, so the block is 16 + 256 + 2048 = 2320 bytes.
        if (i % 8 == 0) block.push_back(0xFF);
        block.push_back(data[i]);
    }
    return block;
}

TEST_F(Blocks, AnImportIntoABlockUndoneToItsSavedStateIsUnchangedAndSavedAsItsOriginalBytes) {
    std::vector<uint8_t> bytes = rom.bytes;
    const std::vector<uint8_t> block = literal_yaz0(rom.yaz0_data);
    // Clears the block planted in SetUp first, so none of its bytes are left behind the new one.
    std::fill(bytes.begin() + yaz0_at, bytes.begin() + yaz0_at + 0x4000, 0);
    std::copy(block.begin(), block.end(), bytes.begin() + yaz0_at);
    std::span<uint8_t> all(bytes.data(), bytes.size());
    rom_checksum_store(all, rom_checksum(all, RomCic::cic6101));
    // If the encoder gave these same bytes, the last check could not tell a block packed again
    // from one left alone.
    ASSERT_NE(block_encode(BlockFormat::yaz0, rom.yaz0_data), block) << "the encoder would pack it alike";
    const std::string texture = png("second.png", rom.mio0_data);
    const std::string path = write("planted.z64", bytes);
    const std::string saved = dir.file("saved.z64");
    auto chord = [](int key) {
        headless().modifiers = mod_control;
        headless_press_key(key);
        headless().modifiers = 0;
    };
    std::vector<bool> marks;  // after the import, its undo, its redo and the undo again
    run_steps(path, import_into_first_block(texture, {
        {4, [&] {
             // Each step notes the mark left by the step before and only then presses the next
             // key.
             marks.push_back(rom_file_block_changed(0));
             chord('Z');
         }},
        {4, [&] {
             marks.push_back(rom_file_block_changed(0));
             chord('Y');
         }},
        {4, [&] {
             marks.push_back(rom_file_block_changed(0));
             chord('Z');
         }},
        {4, [&] {
             marks.push_back(rom_file_block_changed(0));
             headless_answer_file(saved);
             // Saves after the second undo, when the block holds what the file holds. The empty
             // step after it gives the save time before the run ends.
             headless_click(save_x, save_y);
         }},
        {4, [&] {}},
    }));
    EXPECT_EQ(marks, (std::vector<bool>{true, false, true, false}));
    ASSERT_TRUE(file_exists(saved));
    // The whole file is compared, so the stored checksum has to come out the same too.
    EXPECT_EQ(read_bytes(saved), bytes) << "the block's packed bytes were written again";
}

namespace {

void chord(int key) {
    headless().modifiers = mod_control;
    headless_press_key(key);
    headless().modifiers = 0;
}

// 32 x 32 texels of one colour: they pack far smaller than the planted tiles.
std::vector<uint8_t> flat_rgba16() {
    std::vector<uint8_t> bytes;
    for (int k = 0; k < side * side; k++) bytes.insert(bytes.end(), {0x07, 0xC3});
    return bytes;
}

}  // namespace

TEST_F(Blocks, ASaveAsThatDoesNotCompleteChangesNothingSoUndoingTheImportSavesTheFileAsItWas) {
    // The import packs the Yaz0 block smaller; "Save As..." is cancelled or fails; the import
    // is undone, so the file is unchanged ("*" gone) and the next save writes its bytes.
    struct Case {
        const char* what;
        std::function<void(const std::string& folder)> answer;
        size_t boxes;  // "Are you sure?", and the error of a write that failed
    };
    const Case cases[] = {
        {"cancelled", [](const std::string&) { headless_cancel_file_dialog(); }, 1},
        {"failed", [](const std::string& folder) { headless_answer_file(folder + "/no such folder/saved.v64"); }, 2},
    };
    const std::string texture = png("flat.png", flat_rgba16());
    const std::vector<uint8_t> original = in_order(rom.bytes, RomOrder::v64);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        headless_reset();
        const std::string path = write("planted.v64", original);
        const std::string saved = dir.file(std::string(c.what) + ".v64");
        Block record_after_save;
        bool changed_after_undo = true;
        std::vector<uint8_t> held_after_save;
        run_steps(path, import_into_first_block(texture, {
            {4, [&] {
                 c.answer(dir.path);
                 headless_click(save_x, save_y);
             }},
            {4, [&] {
                 record_after_save = app.rom.blocks[0];
                 held_after_save.assign(app.file.main_file.data(), app.file.main_file.data() + app.file.main_file.size);
                 chord('Z');
             }},
            {4, [&] {
                 changed_after_undo = loaded_file_changed(app.file);
                 headless_answer_file(saved);
                 headless_click(save_x, save_y);
             }},
            {4, [&] {}},
        }));
        EXPECT_EQ(headless().box_calls.size(), c.boxes);
        EXPECT_EQ(record_after_save.packed_size, block_encode(BlockFormat::yaz0, rom.yaz0_data).size())
            << "the block's record is as loaded";
        EXPECT_TRUE(held_after_save == rom.bytes) << "the file in memory is as loaded, checksum too";
        EXPECT_FALSE(changed_after_undo);
        ASSERT_TRUE(file_exists(saved));
        EXPECT_TRUE(read_bytes(saved) == original) << "the saved file is the file as it was";
        EXPECT_EQ(read_bytes(path), original);
    }
}

TEST_F(Blocks, ABlockKeepsTheRoomItHadWhenLoadedAfterASavePackedItSmaller) {
    // Saved with a flat import the block packs to a few bytes; its old room stays zero-filled,
    // so undoing the import (and redoing it) can be saved again.
    const std::string texture = png("flat.png", flat_rgba16());
    const std::string path = write("planted.z64", rom.bytes);
    const std::string flat = dir.file("flat.z64"), undone = dir.file("undone.z64"), redone = dir.file("redone.z64");
    const uint32_t planted_size = uint32_t(block_encode(BlockFormat::yaz0, rom.yaz0_data).size());
    uint32_t packed_after_save = 0;
    run_steps(path, import_into_first_block(texture, {
        {4, [&] {
             headless_answer_file(flat);
             headless_click(save_x, save_y);
         }},
        {4, [&] {
             packed_after_save = app.rom.blocks[0].packed_size;
             chord('Z');
         }},
        {4, [&] {
             headless_answer_file(undone);
             headless_click(save_x, save_y);
         }},
        {4, [] { chord('Y'); }},
        {4, [&] {
             headless_answer_file(redone);
             headless_click(save_x, save_y);
         }},
        {4, [&] {}},
    }));
    ASSERT_EQ(headless().box_calls.size(), 1u) << headless().box_calls.back().text;  // only "Are you sure?"
    EXPECT_LT(packed_after_save + 16, planted_size) << "the flat import packs smaller";
    struct Saved {
        const std::string& path;
        const std::vector<uint8_t> data;
    };
    const Saved saves[] = {{flat, flat_rgba16()}, {undone, rom.yaz0_data}, {redone, flat_rgba16()}};
    for (const Saved& s : saves) {
        SCOPED_TRACE(s.path);
        ASSERT_TRUE(file_exists(s.path));
        std::vector<uint8_t> bytes = read_bytes(s.path);
        std::span<uint8_t> all(bytes.data(), bytes.size());
        EXPECT_EQ(rom_open(all).cic, RomCic::cic6101) << "the checksum verifies";
        Block block;
        ASSERT_EQ(block_check(all, yaz0_at, &block), nullptr);
        std::vector<uint8_t> decoded(block.unpacked_size);
        ASSERT_EQ(block_decode(all, block, decoded.data()), nullptr);
        EXPECT_EQ(decoded, s.data);
        // The room as planted: zeros after the packed bytes up to the 16-byte boundary, where
        // the next byte (0xEE) stays.
        const uint32_t room_end = yaz0_at + planted_size + (16 - planted_size % 16) % 16;
        EXPECT_EQ(bytes[room_end], 0xEE);
        EXPECT_EQ(std::count(bytes.begin() + yaz0_at + block.packed_size, bytes.begin() + room_end, 0),
                  room_end - yaz0_at - block.packed_size);
    }
    EXPECT_TRUE(read_bytes(undone) == rom.bytes) << "undone, the file is saved as it was loaded";
}

TEST(BlocksInspector, ThePointerAndTheKeysReadTheBlockShownWithinItsBounds) {
    // A small file of one Yaz0 block that decodes to 8 MiB, far past the file and its tail;
    // byte i of the block is (i >> 16) + 0x11, which the file holds nowhere at those offsets.
    headless_reset();
    TempDir dir;
    constexpr uint32_t block_size = 8u << 20;
    std::vector<uint8_t> data(block_size);
    for (uint32_t i = 0; i < block_size; i++) data[i] = uint8_t((i >> 16) + 0x11);
    std::vector<uint8_t> bytes(0x100, 0);
    const std::vector<uint8_t> block = block_encode(BlockFormat::yaz0, data);
    bytes.insert(bytes.end(), block.begin(), block.end());
    write_bytes(dir.file("one block.bin"), bytes);
    ASSERT_LT(bytes.size() * 3 + file_tail_size, block_size / 2);

    constexpr int texel_x = 161, texel_y = 73;  // texel (0, 0) of the 64x64 preview, at scale 2
    struct Case {
        const char* what;
        std::function<void()> move;  // with the pointer over the preview
        const char* text;
    };
    const Case cases[] = {
        {"the block's first bytes", [] {}, "offset 0x0 x 0 y 0 raw 0x1111 "},
        {"an offset past the file's buffer", [] {
             app.view.texture_offset = 0x700000;
             app.view.view_dirty = true;
         }, "offset 0x700000 x 0 y 0 raw 0x8181 "},
        {"End", [] { headless_press_key(key_end); }, "offset 0x7FE000 x 0 y 0 raw 0x9090 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        headless_reset();
        std::string text;
        JobAwareScript script;
        script.steps = {
            {4, [] { headless_click(blocks_item_x, bar_y); }},
            {4, [] { headless_click(row_x, first_row_y); }},
            {4, [] { headless_mouse_move(texel_x, texel_y); }},
            {4, [&] { c.move(); }},
            {4, [&] { text = app.view.pointer_info; }},
        };
        run_app({dir.file("one block.bin")}, [&](int64_t n) { script(n); }, 100000);
        EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
    }
}

TEST(BlocksScreen, ScrolledRowsPassUnderTheHeaderWhichStaysWhole) {
    // The title, the column titles and "[Back]" stay; the rows move under them, so none is
    // drawn over by "[Back]".
    headless_reset();
    TempDir dir;
    const std::string path = write_many_blocks(dir);
    std::vector<uint32_t> top, scrolled;
    int32_t scroll = 0;
    AppRun run;
    JobAwareScript script;
    script.steps = {
        {4, [] { headless_click(540, 606); }},  // "100 blocks"
        {4, [] { headless_mouse_move(612, 300); }},  // beside the rows: none is lit
        {4, [&] {
             top = headless().frame;
             headless_wheel(-3.0f);
         }},
        {4, [&] {
             scrolled = headless().frame;
             scroll = app_blocks_pane()->scroll_y;
         }},
    };
    run_app({path}, [&](int64_t n) { script(n); }, 100000);
    run.frame = scrolled;
    save_frame(run, "blocks screen scrolled.png");
    ASSERT_LT(scroll, 0);
    ASSERT_NE(-scroll % blocks_row_height, 0) << "a row is cut at the header's edge";
    const auto same = [&](int y_top, int y_scrolled) {
        for (int x = 0; x < 600; x++)  // left of the scroll bar
            if (top[size_t(y_top) * 640 + size_t(x)] != scrolled[size_t(y_scrolled) * 640 + size_t(x)]) return false;
        return true;
    };
    for (int y = 0; y < blocks_first_row_y; y++) EXPECT_TRUE(same(y, y)) << "header line " << y;
    // The rows wholly in view are the unscrolled ones, moved up (a row cut by the header's
    // edge shows no text).
    const int first_whole = blocks_first_row_y + (-scroll + blocks_row_height - 1) / blocks_row_height * blocks_row_height + scroll;
    for (int y = first_whole; y < 616 + scroll; y++) EXPECT_TRUE(same(y - scroll, y)) << "row line " << y;
}

TEST_F(Blocks, UndoAndRedoWorkOnTheBlocksScreenAndItsRowsShowIt) {
    const std::string texture = png("second.png", rom.mio0_data);
    const std::string path = write("planted.z64", rom.bytes);
    std::vector<bool> marks;  // after the import, its undo and its redo
    std::vector<bool> open;
    AppRun undone;
    const auto note = [&] {
        marks.push_back(rom_file_block_changed(0));
        open.push_back(app.rom.blocks_open);
    };
    run_steps(path, import_into_first_block(texture, {
        {4, [] { headless_click(blocks_item_x, bar_y); }},
        {4, [&] {
             note();
             chord('Z');
         }},
        {4, [&] {
             note();
             undone.frame = headless().frame;
             chord('Y');
         }},
        {4, [&] { note(); }},
    }));
    save_frame(undone, "blocks screen undone.png");
    EXPECT_EQ(marks, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(open, (std::vector<bool>{true, true, true}));
}

TEST_F(Blocks, AFileOpenedWhileABlockIsShownStartsAtTheWholeFilesOffsets) {
    // The offsets inside a block mean nothing in another file: the texture offset goes back
    // to the one the whole file had, the palette's (read from the block) to 0.
    struct Case {
        const char* what;
        std::function<void()> in_block;  // on the Blocks screen: show the block or read it as the palette
        uint32_t texture_after, palette_after;
    };
    const Case cases[] = {
        {"block shown", [] {
             headless_click(row_x, first_row_y);
         }, 0x40, 0},
        {"block as the palette", [] {
             headless_click(400, first_row_y);  // "[palette]"
             headless_press_key(key_escape);
         }, 0x40, 0},
    };
    const std::string path = write("planted.z64", rom.bytes);
    const std::string other = write("other.bin", std::vector<uint8_t>(0x4000, 0x33));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        headless_reset();
        uint32_t texture = 1, palette = 1;
        std::string name;
        run_steps(path, {
            {4, [] {
                 app.view.texture_offset = 0x40;
                 app.palette.palette_offset = 0x60;
                 app.view.view_dirty = true;
                 headless_click(blocks_item_x, bar_y);
             }},
            {4, [&] { c.in_block(); }},
            {4, [&] {
                 if (app.rom.shown_block >= 0) app.view.texture_offset = 0x181;
                 if (app.rom.palette_block >= 0) app.palette.palette_offset = 0x182;
                 headless_drop({other}, open_x, open_y);
             }},
            {4, [&] {
                 texture = app.view.texture_offset;
                 palette = app.palette.palette_offset;
                 name = app.file.display_name ? app.file.display_name : "";
             }},
        });
        EXPECT_EQ(name, "other.bin");
        EXPECT_EQ(texture, c.texture_after);
        EXPECT_EQ(palette, c.palette_after);
    }
}

TEST_F(Blocks, ACiHitInABlockWhosePaletteLiesInTheFileShowsItWithThatPalette) {
    // A ci8 texture of 16 colours only the last block holds; its palette only in the file.
    std::vector<uint8_t> bytes = rom.bytes;
    std::mt19937 rng(31);
    std::vector<uint8_t> indices(side * side), palette(512, 0), texels;
    for (uint8_t& index : indices) index = uint8_t(rng() % 16);
    for (int e = 0; e < 16; e++) {
        const uint16_t c = uint16_t(0x0843 * (e + 1) | 1);
        palette[2 * e] = uint8_t(c >> 8);
        palette[2 * e + 1] = uint8_t(c);
    }
    for (uint8_t index : indices) texels.insert(texels.end(), {palette[2 * index], palette[2 * index + 1]});
    std::vector<uint8_t> data(hidden_at, 0x11);
    data.insert(data.end(), indices.begin(), indices.end());
    plant(bytes, hidden_block_at, BlockFormat::yaz0, data);
    constexpr uint32_t palette_at = 0x60000;
    std::copy(palette.begin(), palette.end(), bytes.begin() + palette_at);
    std::span<uint8_t> all(bytes.data(), bytes.size());
    rom_checksum_store(all, rom_checksum(all, RomCic::cic6101));
    const std::string path = write("palette outside.z64", bytes);
    headless_answer_file(png("ci8.png", texels));
    int32_t shown = -2, palette_block = -2;
    uint32_t offset = 0, palette_offset = 0;
    int32_t codec = -1;
    run_steps(path, {
        {4, [&] { headless_click(search_button_x, search_button_y); }},
        {6, [&] {
             shown = app.rom.shown_block;
             palette_block = app.rom.palette_block;
             offset = app.view.texture_offset;
             palette_offset = app.palette.palette_offset;
             codec = app.view.view_codec;
         }},
    });
    EXPECT_EQ(shown, 3) << "the block that holds it is shown";
    EXPECT_EQ(palette_block, -1) << "its palette is read from the file";
    EXPECT_EQ(offset, hidden_at);
    EXPECT_EQ(codec, codec_ci8);
    EXPECT_EQ(palette_offset, palette_at);
    EXPECT_TRUE(headless().box_calls.empty());
}

// "Save As..." with many changed blocks packs them as a job, its progress bar in the status
// bar, and writes every block as it was changed.
TEST(BlocksSave, ManyChangedBlocksArePackedAsAJobWithTheProgressBar) {
    headless_reset();
    TempDir dir;
    constexpr uint32_t count = 24, spacing = 0x5000, decoded = 16384;
    std::mt19937 rng(24);
    std::vector<uint8_t> bytes(count * spacing, 0);
    for (uint32_t k = 0; k < count; k++) {
        std::vector<uint8_t> data(decoded);
        for (uint8_t& b : data) b = uint8_t(rng());
        const std::vector<uint8_t> block = block_encode(BlockFormat(k % 3), data);
        std::copy(block.begin(), block.end(), bytes.begin() + k * spacing);
    }
    ASSERT_GT(uint64_t(count) * decoded, block_pack_in_frame_bytes);
    write_bytes(dir.file("many.bin"), bytes);
    const std::string saved = dir.file("saved.bin");
    static int pack_jobs;
    pack_jobs = 0;
    app_job_filter = [](const BackgroundJob& job) {
        if (job.entry != rom_file_scan_worker) pack_jobs++;
        return job;
    };
    size_t blocks = 0;
    bool bar_drawn = false;
    JobAwareScript script;
    script.steps = {
        {4, [&] {
             blocks = app.rom.blocks.size();
             // Every block changed as an import would: its first half made zero.
             const EditBuffers buffers{{app.file.main_file.data(), nullptr}, rom_file_block_bytes};
             for (int32_t k = 0; k < int32_t(app.rom.blocks.size()); k++) {
                 EditStep step;
                 edit_step_add(step, EditBuffer::main_file, 0, decoded, buffers, k);
                 std::fill_n(rom_file_block_bytes(k), decoded / 2, 0);
                 edit_step_finish(step, buffers);
                 history_record(app.file.history, std::move(step));
             }
             headless_answer_file(saved);
             headless_click(save_x, save_y);
         }},
        {4, [] {}},
    };
    const Rect bar = status_bar_job_rect();
    run_app({dir.file("many.bin")}, [&](int64_t n) {
        if (app.pending_job.entry && app.pending_job.entry != rom_file_scan_worker) {
            AppRun during;
            during.frame = headless().frame;
            const uint32_t left = frame_color(during, bar.x + 1, bar.y + bar.h / 2);
            bar_drawn |= left == 0x000000FFu || left == 0xFFFFFFFFu;
        }
        script(n);
    }, 100000);
    app_job_filter = nullptr;
    ASSERT_EQ(blocks, count);
    EXPECT_EQ(pack_jobs, 1) << "the packing runs as one job";
    EXPECT_TRUE(bar_drawn) << "the job's progress bar stands in the status bar";
    ASSERT_TRUE(file_exists(saved));
    const std::vector<uint8_t> written = read_bytes(saved);
    const std::vector<Block> found = block_scan(written);
    ASSERT_EQ(found.size(), size_t(count));
    for (uint32_t k = 0; k < count; k++) {
        std::vector<uint8_t> out(found[k].unpacked_size);
        ASSERT_EQ(block_decode(written, found[k], out.data()), nullptr);
        EXPECT_TRUE(std::all_of(out.begin(), out.begin() + decoded / 2, [](uint8_t b) { return b == 0; })) << "block " << k;
    }
}

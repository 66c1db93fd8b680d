// The image action dialog in real frames: PNG export and import on texture and palette
// previews, drops with their confirmation, and what bad PNGs show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/app_state.h"
#include "app/bars.h"
#include "sys/message.h"
#include "sys/png.h"
#include "tests/testing/test_support.h"
#include "tests/viewer/viewer_harness.h"
#include "texpack/texpack.h"
#include "viewer/texture_image.h"

namespace {

// 0x8000 is 32,768 bytes. The tests that write near or past the end of the file count from this
// size, and others compare the whole range against the reference copy, so a change here moves
// both.
constexpr uint32_t fixture_size = 0x8000;
// A full 256-entry palette at 0 takes 512 bytes, up to 0x200. The largest texture placed here,
// 32x32 rgba32, takes 4,096 bytes and ends at 0x2000, well inside the file.
constexpr uint32_t texture_at = 0x1000;  // clear of the palette at 0

// The member order matters: the path is built from the directory, so the directory has to be
// declared first. The byte vector is never changed after it is written to disk, which lets it
// serve as the reference that the program's memory and saved files are compared with.
struct DialogFile {
    TempDir dir;
    std::string path = dir.file("tex.bin");
    std::vector<uint8_t> bytes = fixture_bytes(fixture_size);
    DialogFile() { write_bytes(path, bytes); }
};

// png_save returns null on success. A failed ASSERT leaves only this helper, not the test that
// called it, so the test goes on and its later checks fail as well.
void write_png(const std::string& path, int32_t width, int32_t height, const std::vector<uint8_t>& rgba) {
    ASSERT_EQ(png_save(path.c_str(), rgba.data(), width, height), nullptr) << path;
}

// A Control chord (with Shift when asked), as the keyboard gives it.
void press_chord(int key, int more_modifiers = 0) {
    // The modifiers are set just for this one key and cleared again, so that clicks or keys later
    // in the same step don't count as Control combinations.
    headless().modifiers = mod_control | more_modifiers;
    headless_press_key(key);
    headless().modifiers = 0;
}

// Returns a copy, so the result stays as it was when later steps change the buffer. Nothing here
// checks the range against the file's size: some tests read on into the tail behind the file on
// purpose, and the caller must keep within the buffer.
std::vector<uint8_t> loaded_bytes(uint32_t offset, size_t count) {
    return std::vector<uint8_t>(app.file.main_file.data() + offset, app.file.main_file.data() + offset + count);
}

// Steps that open the dialog on the preview at `at` and press one of its buttons, with a
// file dialog answered by `path` ("" to cancel).
void dialog_action(std::vector<Step>& steps, UiPoint at, bool export_it, const std::string& path) {
    // Opening and pressing are two separate steps because the dialog has to appear before one of
    // its buttons can be hit. The lambdas copy their values: they run inside run_steps, long after
    // this function's parameters are gone. Tests look at the outcome in a further step or after
    // the run.
    steps.push_back([at] { click_at(at); });
    // The answer is queued before the click, since the click is what makes the program ask for a
    // file. Queued afterwards, it would come too late for this export or import.
    steps.push_back([at, export_it, path] {
        if (path.empty())
            headless_cancel_file_dialog();
        else
            headless_answer_file(path);
        // The dialog opens relative to the point that was clicked, so its buttons are found from
        // the same point that opened it.
        click_at(export_it ? dialog_export_button(at) : dialog_import_button(at));
    });
}

// The indices follow the order of the fixed_views table. If the table is reordered, these names no
// longer match the sizes, and the PNG sizes and byte counts in the tests below stop fitting.
const UiPoint view_32x32 = inside(fixed_views[6].frame);
const UiPoint view_16x32 = inside(fixed_views[3].frame);
const UiPoint view_64x64 = inside(fixed_views[1].frame);
const UiPoint view_8x8 = inside(fixed_views[8].frame);
const UiPoint view_custom{165, 327};  // inside the Custom frame at 5 x 3 texels
const UiPoint palette_preview{500, 130};

TEST(ExportPng, NamesGetThePngExtensionUnlessTheyHaveIt) {
    DialogFile file;
    struct Case {
        const char* chosen;
        const char* written;
    };
    // The extension is added, never swapped: "tex.bmp" becomes "tex.bmp.png". The test for it
    // ignores case, so "tex.PNG" stays, and a dot inside a folder name or at the very end does not
    // count as having it.
    const Case cases[] = {
        {"tex", "tex.png"},         {"tex.PNG", "tex.PNG"},          {"tex.bmp", "tex.bmp.png"},
        {"dir.old\\tex", "dir.old\\tex.png"}, {"tex.", "tex..png"},
    };
#ifdef _WIN32
    // There the backslash is a folder separator: the folder with a dot in its name must exist.
    std::filesystem::create_directory(file.dir.file("dir.old"));
#endif
    std::vector<Step> steps;
    for (const Case& c : cases) dialog_action(steps, view_16x32, true, file.dir.file(c.chosen));
    dialog_action(steps, view_16x32, true, "");  // cancelled: nothing written, dialog closed
    // The last recorded call is the cancelled one, so this also shows that a cancelled export
    // asked with the same filter and mode. A width of 0 is how the dialog rectangle says it is
    // closed.
    steps.push_back([] {
        EXPECT_EQ(app.dialog.image_dialog_rect.w, 0);
        EXPECT_EQ(headless().dialog_calls.back().filter, "png");
        EXPECT_EQ(headless().dialog_calls.back().mode, dialog_save);
    });
    EXPECT_EQ(run_steps({file.path}, steps), 0);
    for (const Case& c : cases) {
        RgbaImage image = png_load(file.dir.file(c.written).c_str());
        ASSERT_TRUE(image) << c.chosen << " did not become " << c.written;
        EXPECT_EQ(image.width, 16) << "16x32 at scale 2 exports 16 x 32 pixels";
        EXPECT_EQ(image.height, 32);
    }
    for (const char* never : {"tex.PNG.png", "tex.png.png"}) EXPECT_FALSE(file_exists(file.dir.file(never))) << never;
}

// The save dialog asks before it replaces the name typed; when ".png" is added to that name
// and a file of the longer name exists, the export asks again, and only Yes replaces it.
TEST(ExportPng, AnAddedExtensionAsksBeforeReplacingAFile) {
    struct Case {
        const char* what;
        const char* typed;
        bool existing;    // tex.png is there before the export
        int answer;       // to the question, when one is asked
        bool asked, replaced;
    };
    const Case cases[] = {
        {"tex where tex.png exists, answered No", "tex", true, msg_choice_no, true, false},
        {"tex where tex.png exists, box closed", "tex", true, msg_choice_none, true, false},
        {"tex where tex.png exists, answered Yes", "tex", true, msg_choice_ok, true, true},
        {"tex with no tex.png", "tex", false, msg_choice_ok, false, true},
        {"tex.png typed (the dialog asked)", "tex.png", true, msg_choice_ok, false, true},
    };
    for (const Case& c : cases) {
        // Each case gets its own folder. With a shared one, a tex.png written by an earlier case
        // would still be there for the case that needs it to be absent.
        DialogFile file;
        const std::string target = file.dir.file("tex.png");
        // Plain text rather than a picture, so that afterwards png_load tells the outcome: it
        // fails on the old content and succeeds only if the export replaced it.
        if (c.existing) write_text(target, "someone's picture");
        // The answer is queued for every case, also for those that expect no question, where it
        // goes unused. Capturing by reference works because the steps run within this same loop
        // iteration.
        std::vector<Step> steps{[&] { headless_answer_box(c.answer); }};
        dialog_action(steps, view_16x32, true, file.dir.file(c.typed));
        steps.push_back([] {});
        EXPECT_EQ(run_steps({file.path}, steps), 0) << c.what;
        // This relies on the record of message boxes starting empty for each run. Otherwise the
        // question from the "Yes" case would be counted for the cases after it.
        const bool asked = !headless().box_calls.empty();
        EXPECT_EQ(asked, c.asked) << c.what;
        // A failed EXPECT above does not stop the test, so the first entry may be read only when
        // there is one.
        if (asked) {
            EXPECT_EQ(headless().box_calls[0].caption, "Confirm Save As") << c.what;
            EXPECT_EQ(headless().box_calls[0].text, "tex.png already exists.\nDo you want to replace it?") << c.what;
            EXPECT_EQ(headless().box_calls[0].buttons, msg_buttons_yes_no) << c.what;
            EXPECT_EQ(headless().box_calls[0].default_choice, msg_choice_no) << c.what;
        }
        RgbaImage image = png_load(target.c_str());
        EXPECT_EQ(bool(image), c.replaced) << c.what;
        if (!c.replaced) {
            const std::vector<uint8_t> kept = read_bytes(target);
            EXPECT_EQ(std::string(kept.begin(), kept.end()), "someone's picture") << c.what;
        }
        EXPECT_FALSE(file_exists(file.dir.file("tex.png.png"))) << c.what;
    }
}

TEST(ExportPng, AFolderThatCannotBeWrittenChangesAndShowsNothing) {
    DialogFile file;
    std::vector<Step> steps;
    // Neither folder is ever created, so the file can't be opened for writing, whatever rights the
    // test runs with.
    dialog_action(steps, view_16x32, true, file.dir.file("missing/folder/tex.png"));
    steps.push_back([&] {
        EXPECT_TRUE(headless().box_calls.empty());
        EXPECT_EQ(loaded_bytes(0, fixture_size), file.bytes);
        EXPECT_EQ(app.dialog.image_dialog_rect.w, 0);
    });
    EXPECT_EQ(run_steps({file.path}, steps), 0);
}

// For every codec, at a square size and at an odd Custom size (4-bit codecs then keep their
// last texel in the high nibble of the byte after the counted bytes): the exported PNG is the
// view texel for texel, and importing it over cleared bytes gives the same bytes back.
TEST(ExportImport, EveryCodecRoundTripsThroughThePng) {
    DialogFile file;
    struct Shape {
        UiPoint at;
        int32_t width, height;
    };
    const Shape shapes[] = {{view_32x32, 32, 32}, {view_custom, 5, 3}};
    std::vector<std::string> failures;
    std::vector<Step> steps;
    for (int codec = 0; codec < codec_count; codec++) {
        for (const Shape& shape : shapes) {
            const std::string png = file.dir.file(std::string(codec_catalogue[codec].name) + "_" +
                                                  std::to_string(shape.width) + ".png");
            const TexBits bits = codec_catalogue[codec].bits;
            const auto counted = size_t(texture_size(shape.width, shape.height, bits));
            // 5 x 3 is 15 texels, which at 4 bits fill 7 counted bytes with 14 texels and leave
            // the last in the high nibble of the eighth byte. 32 x 32 is an even count and has no
            // such byte.
            const bool odd_nibble = bits == TexBits::b4 && (shape.width * shape.height) % 2 == 1;
            const std::string what = std::string(codec_catalogue[codec].name) + " " + std::to_string(shape.width) +
                                     "x" + std::to_string(shape.height);
            // The steps run only after both loops have ended, so the codec, shape and counts are
            // captured by value. The file and the failure list outlive the run and are captured by
            // reference.
            steps.push_back([=, &file] {
                // Each case starts from the file's own bytes, whatever an earlier one left.
                std::memcpy(app.file.main_file.data(), file.bytes.data(), file.bytes.size());
                app.view.view_codec = codec;
                app.view.custom_width = shape.width;
                app.view.custom_height = shape.height;
                app.view.texture_offset = texture_at;
                app.alpha_color_mode = 4;  // "image": invisible texels keep their colours
                // The step writes the view settings directly instead of through the widgets, so it
                // marks the view for a refresh itself.
                app.view.view_dirty = true;
            });
            dialog_action(steps, shape.at, true, png);
            steps.push_back([=, &file, &failures] {
                // The expected picture is decoded from the untouched copy in the test, not from
                // the program's memory, with the palette at offset 0 where the view reads it too.
                RgbaImage exported = png_load(png.c_str());
                RgbaImage expected =
                    decode_texture_image(&file.bytes[texture_at], &file.bytes[0], codec, shape.width, shape.height);
                if (!exported || image_bytes(exported) != image_bytes(expected))
                    failures.push_back(what + ": the PNG is not the view");
                // Clear the texture in memory, keeping the low nibble of a shared last byte.
                std::memset(app.file.main_file.data() + texture_at, 0, counted);
                // Only the high nibble belongs to the texture. The low one is left in place so
                // that the comparison after the import can show that the import kept it.
                if (odd_nibble) app.file.main_file.data()[texture_at + counted] &= 0x0F;
                app.view.view_dirty = true;
            });
            dialog_action(steps, shape.at, false, png);
            steps.push_back([=, &file, &failures] {
                // For 5 x 3 in a 4-bit codec this is 7 + 1 + 1 = 9 bytes, for 32 x 32 rgba32 it is
                // 4,096 + 0 + 1 = 4,097. The last byte was never cleared, so a difference there
                // means that the import wrote too far.
                const size_t compared = counted + (odd_nibble ? 1 : 0) + 1;  // and the byte after
                // Bytes are compared, not colours, so a ci codec has to get back the same indices
                // and not merely ones that look alike.
                if (loaded_bytes(texture_at, compared) !=
                    std::vector<uint8_t>(&file.bytes[texture_at], &file.bytes[texture_at] + compared))
                    failures.push_back(what + ": the import did not restore the bytes");
            });
        }
    }
    EXPECT_EQ(run_steps({file.path}, steps), 0);
    // Failures are gathered by name during the run and reported here, so one bad codec does not
    // hide the results of the others.
    for (const std::string& failure : failures) ADD_FAILURE() << failure;
    EXPECT_TRUE(headless().box_calls.empty());
}

TEST(ExportPng, IntensityCodecsExportOpaque) {
    DialogFile file;
    const std::string png = file.dir.file("i8.png");
    std::vector<Step> steps = {[] {
        app.view.view_codec = codec_i8;
        app.view.texture_offset = texture_at;
        app.view.view_dirty = true;
    }};
    dialog_action(steps, view_16x32, true, png);
    EXPECT_EQ(run_steps({file.path}, steps), 0);
    RgbaImage image = png_load(png.c_str());
    ASSERT_TRUE(image);
    // An i8 texel is one byte, so texel k is the byte at 0x1000 + k and its pixel starts at 4 * k
    // in the PNG. For texel 100 the byte at 0x1064 must appear as red, green and blue from pixel
    // byte 400 on, followed by 255.
    for (int32_t k = 0; k < 16 * 32; k++) {
        const uint8_t grey = file.bytes[texture_at + size_t(k)];
        const uint8_t* p = image.data() + 4 * k;
        ASSERT_TRUE(p[0] == grey && p[1] == grey && p[2] == grey && p[3] == 255) << "texel " << k;
    }
}

TEST(ExportPng, ThePaletteExportsAsItsGrid) {
    DialogFile file;
    const std::string small = file.dir.file("pal16.png"), large = file.dir.file("pal17.png");
    // 16 and 17 colours lie on either side of the step in grid size: 16 fill a 4 x 4 picture
    // exactly, and one more makes it 16 x 16.
    std::vector<Step> steps = {[] {
        app.palette.palette_offset = 0;
        app.palette.palette_colors = 16;
        app.palette.palette_dirty = true;
    }};
    dialog_action(steps, palette_preview, true, small);
    steps.push_back([] {
        app.palette.palette_colors = 17;
        app.palette.palette_dirty = true;
    });
    dialog_action(steps, palette_preview, true, large);
    EXPECT_EQ(run_steps({file.path}, steps), 0);

    std::vector<uint8_t> entries(256 * 4);
    // Reads the palette as a single row of 256 rgba16 texels, which gives the colours in entry
    // order. Since the grid is filled row by row, its pixels can then be compared as one run of
    // bytes.
    decode_texels(codec_decoder(codec_rgba16), entries.data(), file.bytes.data(), nullptr, false, TexBits::b16, 256, 1);
    RgbaImage four = png_load(small.c_str());
    ASSERT_TRUE(four);
    ASSERT_EQ(four.width, 4);
    ASSERT_EQ(four.height, 4);
    EXPECT_EQ(image_bytes(four), std::vector<uint8_t>(entries.begin(), entries.begin() + 16 * 4));
    RgbaImage sixteen = png_load(large.c_str());
    ASSERT_TRUE(sixteen);
    ASSERT_EQ(sixteen.width, 16);
    ASSERT_EQ(sixteen.height, 16);
    // 17 colours are 68 bytes. The resize appends 956 zero bytes to reach the 1,024 of a 16 x 16
    // picture, which makes the other 239 cells transparent black.
    std::vector<uint8_t> want(entries.begin(), entries.begin() + 17 * 4);
    want.resize(256 * 4, 0);  // transparent black after the last colour
    EXPECT_EQ(image_bytes(sixteen), want);
}

TEST(ImportPng, SizeMismatchShowsItsFourNumbersAndChangesNothing) {
    DialogFile file;
    const std::string png = file.dir.file("wide.png");
    // The width fits the 64x64 view and only the height differs, so a check of the width alone
    // would let this picture through.
    write_png(png, 64, 32, std::vector<uint8_t>(64 * 32 * 4, 0xFF));
    std::vector<Step> steps = {[] { app.view.texture_offset = texture_at; }};
    dialog_action(steps, view_64x64, false, png);
    steps.push_back([&] {
        // The ASSERT leaves just this lambda, but that is enough to keep the next line from
        // reading the first entry of an empty record.
        ASSERT_EQ(headless().box_calls.size(), 1u);
        const HeadlessBoxCall& box = headless().box_calls[0];
        EXPECT_EQ(box.text, "PNG dimensions (64x32) don't match destination dimensions (64x64)");
        EXPECT_EQ(box.caption, "Error");
        EXPECT_EQ(box.icon, 1);
        EXPECT_EQ(box.buttons, 1);
        EXPECT_EQ(loaded_bytes(0, fixture_size), file.bytes);
    });
    EXPECT_EQ(run_steps({file.path}, steps), 0);
}

TEST(ImportPng, DroppedPngsAskFirstAndCancelChangesNothing) {
    DialogFile file;
    const std::string png = file.dir.file("eight.png"), bad = file.dir.file("bad.png");
    std::vector<uint8_t> white(8 * 8 * 4, 0xFF);
    write_png(png, 8, 8, white);
    write_text(bad, "not a picture");
    // Each step checks the result of the drop before it, then queues the next answer and makes the
    // next drop. The answer has to come first because the drop brings up the question.
    std::vector<Step> steps = {
        [&] {
            app.view.view_codec = codec_rgba16;
            app.view.texture_offset = texture_at;
            headless_answer_box(msg_choice_cancel);
            headless_drop({png}, view_8x8.x, view_8x8.y);
        },
        [&] {
            ASSERT_EQ(headless().box_calls.size(), 1u);
            const HeadlessBoxCall& box = headless().box_calls[0];
            EXPECT_EQ(box.caption, "Are you sure?");
            EXPECT_EQ(box.text, "Are you sure you want to overwrite this data with a PNG?");
            EXPECT_EQ(box.icon, 3);
            EXPECT_EQ(box.buttons, 5);
            EXPECT_EQ(box.default_choice, 4);
            EXPECT_EQ(loaded_bytes(0, fixture_size), file.bytes);
            headless_answer_box(msg_choice_ok);
            headless_drop({png}, view_8x8.x, view_8x8.y);
        },
        [&] {
            // An 8 x 8 rgba16 texture of opaque white: 64 words 0xFFFF, nothing after them.
            EXPECT_EQ(loaded_bytes(texture_at, 128), std::vector<uint8_t>(128, 0xFF));
            EXPECT_EQ(app.file.main_file.data()[texture_at + 128], file.bytes[texture_at + 128]);
            headless_answer_box(msg_choice_ok);
            headless_drop({bad}, view_8x8.x, view_8x8.y);
        },
        [&] {
            // Four boxes in all: one question each for the cancelled drop, the accepted drop and
            // the bad file, then the error for the bad file at index 3. The question therefore
            // comes before the file is known to be readable.
            ASSERT_EQ(headless().box_calls.size(), 4u);
            EXPECT_EQ(headless().box_calls[3].caption, "Failed to load image");
            EXPECT_FALSE(headless().box_calls[3].text.empty());
            EXPECT_EQ(loaded_bytes(texture_at, 128), std::vector<uint8_t>(128, 0xFF));
        },
    };
    EXPECT_EQ(run_steps({file.path}, steps), 0);
}

// A palette whose entry 20 is pure red and entry 3 a near red, at 0 of a file of zeros.
std::vector<uint8_t> red_palette_file() {
    std::vector<uint8_t> bytes(0x4000, 0);
    auto put = [&](int entry, uint16_t word) {
        // Palette words are stored high byte first. Entry 20 is 31 << 11 | 1 = 0xF801, so byte 40
        // is 0xF8 and byte 41 is 0x01.
        bytes[2 * size_t(entry)] = uint8_t(word >> 8);
        bytes[2 * size_t(entry) + 1] = uint8_t(word);
    };
    for (int e = 0; e < 256; e++) put(e, 0x0001);  // opaque black
    put(3, uint16_t(24 << 11 | 1));                 // (197, 0, 0)
    put(20, uint16_t(31 << 11 | 1));                // (255, 0, 0)
    return bytes;
}

TEST(ImportPng, CiTexturesMatchTheShownPaletteCi4WithinSixteenEntries) {
    TempDir dir;
    const std::string path = dir.file("pal.bin"), png = dir.file("red.png");
    write_bytes(path, red_palette_file());
    std::vector<uint8_t> red;
    for (int k = 0; k < 64; k++) red.insert(red.end(), {255, 0, 0, 255});
    write_png(png, 8, 8, red);
    struct Case {
        int codec;
        int32_t colors;
        // The byte at the start of the texture after the import: one index for ci8, two for ci4,
        // where each nibble holds a texel.
        uint8_t first_byte;
    };
    // Entry 20 matches the picture exactly and wins when all 256 entries are allowed. With 4
    // colours only entries 0 to 3 compete, and entry 3 is off by 58 in red while black is off by
    // 255. Ci4 stops at entry 15, so entry 3 wins again and fills both nibbles. The three results
    // differ, so a byte left by an earlier case can't pass for a new one.
    const Case cases[] = {
        {codec_ci8, 256, 20},
        {codec_ci8, 4, 3},    // only the first "Colors" entries are candidates
        {codec_ci4, 256, 0x33},  // ci4 reaches entries 0..15
    };
    std::vector<Step> steps;
    for (const Case& c : cases) {
        steps.push_back([=] {
            app.view.view_codec = c.codec;
            app.palette.palette_colors = c.colors;
            app.view.texture_offset = texture_at;
            app.palette.palette_dirty = app.view.view_dirty = true;
        });
        dialog_action(steps, view_8x8, false, png);
        steps.push_back([=] {
            EXPECT_EQ(app.file.main_file.data()[texture_at], c.first_byte) << codec_catalogue[c.codec].name << " " << c.colors;
            const std::vector<uint8_t> original = red_palette_file();
            EXPECT_EQ(loaded_bytes(0, 0x200), std::vector<uint8_t>(original.begin(), original.begin() + 0x200))
                << "the palette stays as it is";
        });
    }
    EXPECT_EQ(run_steps({path}, steps), 0);
}

// 32 x 32 pixels of up to 200 distinct colours that rgba16 holds exactly (so the quantizer
// keeps them and the palette stores them without loss).
std::vector<uint8_t> many_colours_image() {
    std::vector<uint8_t> rgba;
    for (int k = 0; k < 32 * 32; k++) {
        // 7 and 200 share no factor, so every 200 pixels in a row run through all 200 values of c.
        // Red and green together identify c, which makes the colours distinct. Pixel 10 gives c =
        // 70: red level 6, green level 8, blue level 210 % 32 = 18.
        const int c = (k * 7) % 200;
        rgba.insert(rgba.end(), {scale5to8[c % 32], scale5to8[(c / 32) * 4], scale5to8[(c * 3) % 32], 255});
    }
    return rgba;
}

TEST(ImportPng, PaletteOverrideWritesANewPaletteAndTheSignatureKeepsEveryColour) {
    DialogFile file;
    const std::string png = file.dir.file("many.png");
    const std::vector<uint8_t> rgba = many_colours_image();
    write_png(png, 32, 32, rgba);
    const uint32_t palette_at = 0x4000;
    std::vector<Step> steps = {[&] {
        app.view.view_codec = codec_ci8;
        app.palette.palette_override = true;
        app.palette.palette_offset = palette_at;
        app.view.texture_offset = texture_at;
        app.view.view_dirty = app.palette.palette_dirty = true;
    }};
    dialog_action(steps, view_32x32, false, png);
    steps.push_back([&] {
        const uint8_t* texture = app.file.main_file.data() + texture_at;
        // A palette of more entries than the code of "t" takes the signature in lower case.
        const char* signature = "tgp64";
        // The signature lies in the index bytes themselves, so its letters are also palette
        // indices: t is 116, g is 103, p is 112. The palette has to be arranged so that these
        // entries hold the right colours, which the decoding below confirms. std::search returns
        // the end of the range when it finds nothing.
        EXPECT_NE(std::search(texture, texture + 1024, signature, signature + 5), texture + 1024)
            << "the index signature marks the texture";
        std::vector<uint8_t> decoded(32 * 32 * 4);
        decode_texels(codec_decoder(codec_ci8), decoded.data(), texture, app.file.main_file.data() + palette_at, true,
                      TexBits::b8, 32, 32);
        EXPECT_EQ(decoded, rgba) << "every texel keeps its colour through the new palette";
        // 256 entries of two bytes are 512 bytes, which must have changed. The 16 bytes after them
        // must not.
        EXPECT_NE(loaded_bytes(palette_at, 512), std::vector<uint8_t>(&file.bytes[palette_at], &file.bytes[palette_at] + 512));
        EXPECT_EQ(loaded_bytes(palette_at + 512, 16),
                  std::vector<uint8_t>(&file.bytes[palette_at + 512], &file.bytes[palette_at + 512] + 16));
        // ci4 with "Colors" 256: its 16 entries are all it writes.
        app.view.view_codec = codec_ci4;
        // 0x4800 lies beyond the first palette, which ends at 0x4200, so the bytes around the new
        // one still equal those of the file and show how far this import writes.
        app.palette.palette_offset = palette_at + 0x800;
        app.view.view_dirty = app.palette.palette_dirty = true;
    });
    dialog_action(steps, view_32x32, false, png);
    steps.push_back([&] {
        const uint32_t at = palette_at + 0x800;
        EXPECT_NE(loaded_bytes(at, 32), std::vector<uint8_t>(&file.bytes[at], &file.bytes[at] + 32));
        EXPECT_EQ(loaded_bytes(at + 32, 480), std::vector<uint8_t>(&file.bytes[at + 32], &file.bytes[at + 512]))
            << "a ci4 palette is 16 entries long";
    });
    EXPECT_EQ(run_steps({file.path}, steps), 0);
}

TEST(ImportPng, PaletteImportThenTextureImport) {
    DialogFile file;
    const std::string four = file.dir.file("four.png"), eight = file.dir.file("eight.png");
    std::vector<uint8_t> palette_rgba;
    for (int k = 0; k < 16; k++) palette_rgba.insert(palette_rgba.end(), {uint8_t(k * 16), 0, 255, 255});
    write_png(four, 4, 4, palette_rgba);
    write_png(eight, 8, 8, std::vector<uint8_t>(8 * 8 * 4, 0xFF));
    // A const integer with a constant initialiser can be used in the lambdas that capture nothing.
    const uint32_t palette_at = 0x3000;
    std::vector<Step> steps = {[] {
        app.view.view_codec = codec_rgba16;
        app.palette.palette_offset = palette_at;
        // The picture has 16 pixels but the palette only 10 colours, so the last 6 pixels must be
        // ignored rather than written over the bytes that follow.
        app.palette.palette_colors = 10;
        app.view.texture_offset = texture_at;
        app.palette.palette_dirty = app.view.view_dirty = true;
    }};
    dialog_action(steps, palette_preview, false, four);
    steps.push_back([&] {
        // The first 10 pixels, row by row, as rgba16: 20 bytes.
        for (int e = 0; e < 10; e++) {
            // The shifts bind before the bit-ors: red goes from 8 to 5 bits and moves to the top,
            // blue is full, green is 0 and the last bit is the alpha. For entry 3 that is 48 >> 3
            // = 6, so the word is 0x3000 | 0x3E | 1 = 0x303F, stored as 0x30, 0x3F.
            const auto word = uint16_t((e * 16) >> 3 << 11 | 31 << 1 | 1);
            EXPECT_EQ(app.file.main_file.data()[palette_at + 2 * e], uint8_t(word >> 8)) << e;
            EXPECT_EQ(app.file.main_file.data()[palette_at + 2 * e + 1], uint8_t(word)) << e;
        }
        EXPECT_EQ(loaded_bytes(palette_at + 20, 100),
                  std::vector<uint8_t>(&file.bytes[palette_at + 20], &file.bytes[palette_at + 120]));
        // If the flag stayed set after a palette import, the texture import that follows could be
        // taken for another palette import. The next steps check that it lands in the texture and
        // leaves the palette alone.
        EXPECT_FALSE(app.dialog.image_target.palette_flag);
    });
    dialog_action(steps, view_8x8, false, eight);
    steps.push_back([&] {
        EXPECT_EQ(loaded_bytes(texture_at, 128), std::vector<uint8_t>(128, 0xFF)) << "written as a texture";
        EXPECT_EQ(loaded_bytes(palette_at + 20, 100),
                  std::vector<uint8_t>(&file.bytes[palette_at + 20], &file.bytes[palette_at + 120]));
    });
    EXPECT_EQ(run_steps({file.path}, steps), 0);
}

TEST(ImportPng, NearTheEndOfTheFileTheTextureRunsIntoTheTail) {
    DialogFile file;
    const std::string png = file.dir.file("white.png"), saved = file.dir.file("saved.bin");
    write_png(png, 32, 32, std::vector<uint8_t>(32 * 32 * 4, 0xFF));
    std::vector<Step> steps = {[] {
        app.view.view_codec = codec_rgba16;
        // 32 x 32 rgba16 is 2,048 bytes, so 10 of them fall in the file and 2,038 in the tail
        // behind it.
        app.view.texture_offset = fixture_size - 10;
    }};
    dialog_action(steps, view_32x32, false, png);
    steps.push_back([&] {
        // The import may write into the tail but must not enlarge the file. Saving goes by this
        // size, so a larger one would put tail bytes into the saved file.
        EXPECT_EQ(app.file.main_file.size, fixture_size);
        EXPECT_EQ(loaded_bytes(fixture_size - 10, 2048), std::vector<uint8_t>(2048, 0xFF));
        EXPECT_EQ(app.file.main_file.data()[fixture_size + 2038], 0) << "nothing past the texture";
        headless_answer_file(saved);
        click_at(UiPoint{100, 36});  // "Save As..."
    });
    EXPECT_EQ(run_steps({file.path}, steps), 0);
    std::vector<uint8_t> want = file.bytes;
    std::fill(want.end() - 10, want.end(), 0xFF);
    EXPECT_EQ(read_bytes(saved), want) << "only the file's own bytes are saved";
}

TEST(ImportPng, TheLargestTextureAtTheEndFillsTheTailExactly) {
    // 256 x 256 rgba32 is 262,144 bytes, the whole tail: under the address sanitizer a byte
    // more would be caught.
    DialogFile file;
    const std::string png = file.dir.file("big.png");
    // Every channel, alpha included, has the same value, and rgba32 keeps all 8 bits of each, so
    // every byte written must be 0xEE.
    write_png(png, 256, 256, std::vector<uint8_t>(256 * 256 * 4, 0xEE));
    const UiPoint custom{200, 360};
    std::vector<Step> steps = {[] {
        app.view.view_codec = codec_rgba32;
        app.view.custom_width = app.view.custom_height = 256;
        app.view.texture_offset = fixture_size;
    }};
    dialog_action(steps, custom, false, png);
    steps.push_back([] {
        const uint8_t* tail = app.file.main_file.data() + fixture_size;
        EXPECT_EQ(std::vector<uint8_t>(tail, tail + 262144), std::vector<uint8_t>(262144, 0xEE));
        EXPECT_EQ(app.file.main_file.size, fixture_size);
        // The whole import lies behind the file's own bytes, so this undo succeeds only if the
        // history covers the tail as well.
        press_chord('Z');
    });
    steps.push_back([] {
        const uint8_t* tail = app.file.main_file.data() + fixture_size;
        EXPECT_EQ(std::vector<uint8_t>(tail, tail + 262144), std::vector<uint8_t>(262144, 0))
            << "taken back, the tail reads the end-of-file fill again";
    });
    EXPECT_EQ(run_steps({file.path}, steps), 0);
}

// Three imports are made, taken back two and then one at a time, and done again. The result is
// saved, one step is taken back and redone around the saved point, and the first file is opened
// again to show that its history starts empty. The third import writes over part of what the
// second wrote, so the bytes come out right only if undo runs strictly backwards.
TEST(Undo, ThreeImportsWithThePaletteTakenBackToTheLoadedFileAndDoneAgain) {
    DialogFile file;
    const std::string white = file.dir.file("white.png"), many = file.dir.file("many.png");
    const std::string four = file.dir.file("four.png"), saved = file.dir.file("saved.bin");
    write_png(white, 32, 32, std::vector<uint8_t>(32 * 32 * 4, 0xFF));
    std::vector<uint8_t> eight;
    for (int k = 0; k < 64; k++) eight.insert(eight.end(), {uint8_t(k * 4), uint8_t(255 - k * 4), 0x80, 255});
    write_png(many, 8, 8, eight);
    std::vector<uint8_t> sixteen;
    for (int k = 0; k < 16; k++) sixteen.insert(sixteen.end(), {uint8_t(k * 16), 0, 255, 255});
    write_png(four, 4, 4, sixteen);
    const uint32_t palette_at = 0x4000;
    std::vector<uint8_t> after;
    // Reads the program's memory at the moment of the call and stops at the file's size, so the
    // tail is left out.
    const auto file_bytes = [] { return loaded_bytes(0, app.file.main_file.size); };
    // The clicks leave the pointer on a button or a preview. Steps that read the status bar come
    // one step after this move, so that a frame has drawn the bar with the new position.
    const auto away = [] { headless_mouse_move(600, 400); };  // the status bar shows the name

    // 1: a 32x32 rgba16 texture (2,048 bytes).
    std::vector<Step> steps = {[] {
        app.view.view_codec = codec_rgba16;
        app.view.texture_offset = texture_at;
    }};
    dialog_action(steps, view_32x32, false, white);
    // 2: an 8x8 ci8 texture with a generated palette (64 bytes and 512).
    steps.push_back([] {
        app.view.view_codec = codec_ci8;
        app.view.texture_offset = 0x2000;
        app.palette.palette_offset = palette_at;
        app.palette.palette_override = true;
        app.view.view_dirty = app.palette.palette_dirty = true;
    });
    dialog_action(steps, view_8x8, false, many);
    // 3: 10 palette entries over the generated palette (20 bytes).
    steps.push_back([] {
        app.palette.palette_colors = 10;
        app.palette.palette_dirty = true;
    });
    dialog_action(steps, palette_preview, false, four);
    steps.push_back([&] {
        away();
        after = file_bytes();
        EXPECT_NE(loaded_bytes(palette_at, 20), std::vector<uint8_t>(&file.bytes[palette_at], &file.bytes[palette_at + 20]));
        // The second import changed both a texture and a palette but counts as a single step, so
        // one undo takes back both.
        EXPECT_EQ(app.file.history.steps.size(), 3u);
    });
    steps.push_back([&] {
        EXPECT_EQ(std::string(status_bar_text()), "tex.bin*");
        press_chord('Z');
        press_chord('Z');  // two in one frame both count
    });
    steps.push_back([&] {
        EXPECT_EQ(std::string(status_bar_text()), "tex.bin*");
        // Two steps are gone: the ci8 texture reads as in the file again, while the first import
        // at 0x1000 is still in place.
        EXPECT_EQ(loaded_bytes(0x2000, 64), std::vector<uint8_t>(&file.bytes[0x2000], &file.bytes[0x2000 + 64]));
        EXPECT_NE(loaded_bytes(texture_at, 16), std::vector<uint8_t>(&file.bytes[texture_at], &file.bytes[texture_at + 16]));
        press_chord('Z');
    });
    steps.push_back([&] {
        EXPECT_EQ(file_bytes(), file.bytes) << "back to the file as loaded, byte for byte";
        EXPECT_EQ(std::string(status_bar_text()), "tex.bin") << "the changed marker goes with the last undo";
        press_chord('Z');  // nothing left: changes nothing
    });
    steps.push_back([&] {
        EXPECT_EQ(file_bytes(), file.bytes);
        // Both Control+Y and Control+Shift+Z redo. These two and the first Control+Y of the next
        // step bring back all three imports.
        press_chord('Y');
        press_chord('Z', mod_shift);
    });
    steps.push_back([&] {
        press_chord('Y');
        press_chord('Y');  // nothing left to redo
    });
    steps.push_back([&] {
        EXPECT_EQ(file_bytes(), after) << "done again, byte for byte";
        EXPECT_EQ(std::string(status_bar_text()), "tex.bin*");
        headless_answer_file(saved);
        click_at(UiPoint{100, 36});  // "Save As..."
    });
    steps.push_back([&] {
        // The click on "Save As..." left the pointer on that button, so it has to move off before
        // the next step can read the name.
        away();
        press_chord('Z');
    });
    steps.push_back([&] {
        EXPECT_EQ(std::string(status_bar_text()), "saved.bin*") << "one step before the saved state";
        press_chord('Y');
    });
    steps.push_back([&] {
        EXPECT_EQ(std::string(status_bar_text()), "saved.bin") << "back at the saved state";
        headless_answer_file(file.path);
        click_at(UiPoint{20, 36});  // "Open" the first file again: the history is gone
    });
    steps.push_back([&] {
        away();
        press_chord('Z');
    });
    steps.push_back([&] {
        EXPECT_EQ(file_bytes(), file.bytes);
        EXPECT_EQ(std::string(status_bar_text()), "tex.bin");
    });
    EXPECT_EQ(run_steps({file.path}, steps), 0);
    // The file on disk keeps what was in memory when it was saved. The undo, the redo and the
    // reopening after that must not have touched it.
    EXPECT_EQ(read_bytes(saved), after);
}

TEST(ImageDialog, KeptInsideTheWindowAndClosedOnlyByClicksOutsideIt) {
    DialogFile file;
    const UiPoint near_edge{575, 195};  // the dialog would reach x 687: it is moved left
    std::vector<Step> steps = {
        [&] { click_at(near_edge); },
        [&] {
            save_screenshot("dialog_open.png");
            // The dialog is 128 wide and opens 16 left of and above the click, so unmoved it would
            // span x 559 to 687. It is pushed back to 512, its right edge on the window's, while y
            // stays at 195 - 16 = 179.
            EXPECT_EQ(app.dialog.image_dialog_rect.x, 640 - 128);
            EXPECT_EQ(app.dialog.image_dialog_rect.y, near_edge.y - 16);
            EXPECT_TRUE(app.dialog.image_target.palette_flag);
            click_at(UiPoint{600, near_edge.y - 16 + 90});  // inside, below the buttons
        },
        [&] {
            EXPECT_NE(app.dialog.image_dialog_rect.w, 0) << "a click inside the dialog keeps it open";
            // The x counts from the moved dialog, whose left edge is at 512, and not from the
            // click that opened it. The y comes to 235.
            click_at(UiPoint{520 + 30, near_edge.y - 16 + 8 + 40 + 8});  // "Cancel"
        },
        [&] {
            EXPECT_EQ(app.dialog.image_dialog_rect.w, 0);
            EXPECT_FALSE(app.dialog.image_target.palette_flag);
            EXPECT_TRUE(headless().dialog_calls.empty());
            EXPECT_EQ(loaded_bytes(0, fixture_size), file.bytes);
        },
    };
    EXPECT_EQ(run_steps({file.path}, steps), 0);
}

TEST(ImportPng, TheAlphaColourModeColoursInvisiblePixelsOfNonCiCodecs) {
    DialogFile file;
    const std::string png = file.dir.file("holes.png");
    std::vector<uint8_t> rgba;
    for (int k = 0; k < 64; k++) {
        // Visible and invisible pixels alternate, so each invisible one has blue neighbours for
        // the edge mode to pick up, while its own colour is a different one for the image mode to
        // keep.
        if (k % 2) rgba.insert(rgba.end(), {10, 20, 30, 0});
        else rgba.insert(rgba.end(), {0, 0, 255, 255});
    }
    write_png(png, 8, 8, rgba);
    struct Case {
        int32_t mode;
        uint16_t invisible_word;
    };
    // The lowest bit of each word is the alpha and stays 0. White sets all the others. For the
    // image mode 10, 20 and 30 become 1, 2 and 3 in 5 bits, which gives 0x0886. Edge has only the
    // blue bits, 31 << 1 = 0x003E.
    const Case cases[] = {
        {2, 0xFFFE},                            // white
        {3, 0x0000},                            // black
        {4, uint16_t(1 << 11 | 2 << 6 | 3 << 1)},  // image: its own colour
        {0, 0x003E},                            // edge: the blue neighbours
    };
    std::vector<Step> steps;
    for (const Case& c : cases) {
        steps.push_back([=] {
            app.view.view_codec = codec_rgba16;
            app.alpha_color_mode = c.mode;
            app.view.texture_offset = texture_at;
        });
        dialog_action(steps, view_8x8, false, png);
        steps.push_back([=] {
            // Points at the second texel, the first invisible one. The negative indices below
            // therefore reach back to the first texel, which is opaque blue: 0x3E | 1 = 0x003F.
            const uint8_t* texel = app.file.main_file.data() + texture_at + 2;
            EXPECT_EQ(uint16_t(texel[0] << 8 | texel[1]), c.invisible_word) << "mode " << c.mode;
            EXPECT_EQ(uint16_t(texel[-2] << 8 | texel[-1]), 0x003F) << "visible texels stay";
        });
    }
    EXPECT_EQ(run_steps({file.path}, steps), 0);
}

}  // namespace

// "Export for Texture Pack": the folder is asked for once, then each view's texture is written
// there under its pack name in the ROM's folder, with the pixels "Export PNG" writes, and the
// status bar says where; a cancelled folder dialog writes nothing; a header name that cannot
// name a folder is refused before anything is asked.
TEST(PackExport, TheViewIsWrittenUnderItsPackNameIntoTheFolderChosenOnce) {
    DialogFile file;
    const std::string rom_name = "PACK TEST";
    std::fill(file.bytes.begin() + 0x20, file.bytes.begin() + 0x34, 0);
    std::copy(rom_name.begin(), rom_name.end(), file.bytes.begin() + 0x20);
    write_bytes(file.path, file.bytes);
    const std::string pack = file.dir.file("my pack");
    std::filesystem::create_directory(utf8_path(pack));
    auto name_of = [&](int codec, uint32_t width, uint32_t height) {
        const std::span<const uint8_t> palette(file.bytes.data(), codec_is_ci(codec) ? 512 : 0);
        return pack_file_name(pack_name_of(rom_name, file.bytes, texture_at, codec, width, height, palette));
    };
    const std::string ci4_png = pack + "/PACK TEST/" + name_of(codec_ci4, 32, 32);
    const std::string rgba_png = pack + "/PACK TEST/" + name_of(codec_rgba16, 16, 32);
    size_t folder_dialogs = 0;
    std::vector<Step> steps = {
        [] {
            app.view.view_codec = codec_ci4;
            app.view.texture_offset = texture_at;
            app.view.view_dirty = true;
        },
        [] { click_at(view_32x32); },
        [&] {
            save_screenshot("texture_pack_dialog.png");
            headless_answer_file(pack);
            click_at(dialog_pack_button(view_32x32));
        },
        [&] {
            RgbaImage written = png_load(ci4_png.c_str());
            RgbaImage expected = decode_texture_image(&file.bytes[texture_at], &file.bytes[0], codec_ci4, 32, 32);
            EXPECT_TRUE(written && image_bytes(written) == image_bytes(expected)) << ci4_png;
            EXPECT_EQ(app.rom.save_note, "written to the pack: PACK TEST/" + name_of(codec_ci4, 32, 32));
            app.view.view_codec = codec_rgba16;
            app.view.view_dirty = true;
        },
        [] { click_at(view_16x32); },
        [&] { click_at(dialog_pack_button(view_16x32)); },  // no folder dialog this time
        [&] {
            EXPECT_TRUE(file_exists(rgba_png)) << rgba_png;
            for (const HeadlessDialogCall& call : headless().dialog_calls) folder_dialogs += call.mode == dialog_folder;
            // Cancelling the folder dialog of a new session's first export writes nothing.
            app.dialog.pack_folder.clear();
            app.view.view_codec = codec_i8;
            app.view.view_dirty = true;
        },
        [] { click_at(view_8x8); },
        [&] {
            headless_cancel_file_dialog();
            click_at(dialog_pack_button(view_8x8));
        },
    };
    EXPECT_EQ(run_steps({file.path}, steps), 0);
    EXPECT_EQ(folder_dialogs, 1u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(utf8_path(pack + "/PACK TEST")),
                            std::filesystem::directory_iterator()),
              2);
    EXPECT_TRUE(headless().box_calls.empty());

    // A name that would lead out of the folder.
    const std::string bad = "../UP";
    std::fill(file.bytes.begin() + 0x20, file.bytes.begin() + 0x34, 0);
    std::copy(bad.begin(), bad.end(), file.bytes.begin() + 0x20);
    write_bytes(file.path, file.bytes);
    std::vector<Step> refused = {
        [] {
            app.view.texture_offset = texture_at;
            app.view.view_dirty = true;
        },
        [] { click_at(view_32x32); },
        [&] {
            headless_answer_file(pack);
            click_at(dialog_pack_button(view_32x32));
        },
    };
    EXPECT_EQ(run_steps({file.path}, refused), 0);
    ASSERT_EQ(headless().box_calls.size(), 1u);
    EXPECT_EQ(headless().box_calls[0].text, "the ROM name '../UP' cannot name a folder");
    EXPECT_TRUE(headless().dialog_calls.empty());
    EXPECT_FALSE(file_exists(file.dir.file("UP")));
}

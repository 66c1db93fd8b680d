// The Texture Convert and Texture Search panes, driven through real frames.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "sys/message.h"
#include "sys/png.h"
#include "tests/app/app_harness.h"
#include "tests/testing/file_limit.h"
#include "tests/testing/screen_points.h"
#include "tests/testing/test_support.h"

namespace {

// Texture Convert (pane at 432, 300): rows of 20 pixels from y 308.
// Texture Search (pane at 432, 458).

class Panes : public testing::Test {
protected:
    void SetUp() override { headless_reset(); }
    TempDir dir;

    // Writes a PNG of random pixels into the test's directory and returns its path. The seed fixes
    // the content, so the same arguments give the same picture on each run. With holes, about one
    // pixel in four becomes fully transparent; without, the alpha draw is skipped and the picture
    // is opaque.
    std::string png(const std::string& name, int32_t w, int32_t h, uint32_t seed, bool holes = false) {
        std::mt19937 rng(seed);
        std::vector<uint8_t> rgba(size_t(w) * h * 4);
        for (size_t i = 0; i < rgba.size(); i += 4) {
            rgba[i] = uint8_t(rng());
            rgba[i + 1] = uint8_t(rng());
            rgba[i + 2] = uint8_t(rng());
            rgba[i + 3] = holes && rng() % 4 == 0 ? 0 : 255;
        }
        std::string path = dir.file(name);
        png_save(path.c_str(), rgba.data(), w, h);
        return path;
    }
};

}  // namespace

TEST_F(Panes, ConvertTwoPngsFromTheDialogAndCopyTheNotes) {
    std::string a = png("a.png", 8, 4, 1), b = png("b.png", 5, 3, 2);
    std::vector<const char*> order = {a.c_str(), b.c_str()};
    // The expected bytes and notes come from calling the converter directly with the default
    // settings and the same order of files. The pane has to produce exactly the same, so the test
    // does not repeat the file format.
    ConvertResult want = convert_png_files(order, ConvertSettings{});
    ASSERT_EQ(want.status, ConvertStatus::done);

    // The answer is queued before the run because the dialog opens in the middle of it, on the
    // click at frame 3.
    headless_answer_files(dir.path, {"a.png", "b.png"});
    std::vector<uint8_t> bytes;
    std::string shown;
    // Starts at 1 so that the 0 expected later must have been read from the program.
    uint32_t offset = 1;
    run_app({}, [&](int64_t n) {
        if (n == 3) headless_click(new_file_x, new_file_y);
        if (n == 7) {
            // Copied out during the run, since main_file belongs to the program.
            bytes.assign(app.file.main_file.data(), app.file.main_file.data() + app.file.main_file.size);
            // display_name can be null, and then the name shown is fallback_name. A converted file
            // has not been saved, so it goes by "unsaved new file".
            shown = app.file.display_name ? app.file.display_name : app.file.fallback_name;
            offset = app.view.texture_offset;
        }
        if (n == 9) headless_click(copy_notes_x, copy_notes_y);
    }, 13);
    ASSERT_EQ(headless().dialog_calls.size(), 1u);
    EXPECT_EQ(headless().dialog_calls[0].mode, dialog_open_many);
    EXPECT_EQ(headless().dialog_calls[0].filter, "png");
    EXPECT_EQ(bytes, want.bytes);
    EXPECT_EQ(shown, "unsaved new file");
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(headless().clipboard, want.notes);
    // b.png stands at offset 0 although a.png comes first in the order. The notes use CR LF line
    // ends, and the 19 characters compared reach the first digit of the second entry.
    EXPECT_EQ(headless().clipboard.substr(0, 19), "00000000 : b.png\r\n0");
}

TEST_F(Panes, ConvertDroppedPngsToCi8AndAFailedBatch) {
    std::string a = png("a.png", 16, 16, 3, true);
    write_text(dir.file("bad.png"), "not a png");
    std::string c = png("c.png", 4, 4, 4);
    int32_t codec = -1;
    // 99 is no result the test expects, so the 0 checked below shows that the conversion set the
    // palette offset.
    uint32_t palette_offset = 99, size_after_failure = 0, size_before = 0;
    run_app({}, [&](int64_t n) {
        // The wheel changes the codec only while the pointer is over its selector, so the pointer
        // goes there before the first notch.
        if (n == 1) headless_mouse_move(convert_codec_x, convert_codec_y);
        if (n == 3 || n == 5 || n == 7) headless_wheel(-1.0f);  // rgba16 -> rgba32 -> ci4 -> ci8
        if (n == 9) headless_drop({a}, new_file_x, new_file_y + 20);
        if (n == 11) {
            codec = app.view.view_codec;
            palette_offset = app.palette.palette_offset;
            size_before = app.file.main_file.size;
        }
        // The bad file stands between two good ones. If c.png were taken before the error was
        // found, the loaded file would change size.
        if (n == 13) headless_drop({c, dir.file("bad.png"), a}, new_file_x, new_file_y + 20);
        if (n == 17) size_after_failure = app.file.main_file.size;
    }, 20);
    EXPECT_EQ(codec, codec_ci8);
    EXPECT_EQ(palette_offset, 0u);
    EXPECT_GT(size_before, 0u);
    EXPECT_EQ(size_after_failure, size_before) << "a batch with a bad PNG replaces nothing";
    // One message for the whole batch, and none from the successful drop before it.
    ASSERT_EQ(headless().box_calls.size(), 1u);
    EXPECT_EQ(headless().box_calls[0].caption, "Failed to load image");
}

namespace {
// A file of random bytes with a 16 x 16 rgba32 texture planted at 0x2000, and that
// texture as a PNG.
std::vector<uint8_t> planted_file(std::vector<uint8_t>& texture_rgba) {
    std::mt19937 rng(9);
    std::vector<uint8_t> bytes(0x10000);
    for (auto& b : bytes) b = uint8_t(rng());
    texture_rgba.resize(16 * 16 * 4);
    for (size_t i = 0; i < texture_rgba.size(); i++) texture_rgba[i] = i % 4 == 3 ? 255 : uint8_t(rng());
    std::copy(texture_rgba.begin(), texture_rgba.end(), bytes.begin() + 0x2000);
    return bytes;
}
}  // namespace

TEST_F(Panes, SearchFindsAPlantedTextureAndCopiesTheTable) {
    std::vector<uint8_t> texture;
    write_bytes(dir.file("rom.bin"), planted_file(texture));
    png_save(dir.file("needle.png").c_str(), texture.data(), 16, 16);
    // A single colour throughout, which the search refuses.
    std::vector<uint8_t> white(8 * 8 * 4, 255);
    png_save(dir.file("white.png").c_str(), white.data(), 8, 8);

    uint32_t offset = 0;
    int32_t codec = -1, custom = 0;
    size_t results = 0;
    // The callback captures this pointer by value, so copies of the callback share one script and
    // its progress.
    auto script = std::make_shared<JobAwareScript>();
    // The numbers do not rise (3, 6, 4, 6), so they are waits between steps and not frame numbers.
    // The results are read and copied before white.png is dropped alone. The empty last step
    // leaves time for that drop to be handled.
    script->steps = {
        {3, [&] { headless_drop({dir.file("needle.png"), dir.file("white.png")}, search_button_x, search_button_y); }},
        {6, [&] {
             offset = app.view.texture_offset;
             codec = app.view.view_codec;
             custom = app.view.custom_width;
             results = app.search.results.size();
             headless_click(results_copy_x, results_copy_y);
         }},
        {4, [&] { headless_drop({dir.file("white.png")}, search_button_x, search_button_y); }},
        {6, [] {}},
    };
    // The search prints its matches to stderr, so the capture has to begin before the run and be
    // collected after it.
    testing::internal::CaptureStderr();
    // The length of the search is not known beforehand. The large frame count is just an upper
    // bound, unlike the short fixed counts of the tests without a search.
    run_app({dir.file("rom.bin")}, [script](int64_t n) { (*script)(n); }, 100000);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(results, 1u);
    EXPECT_EQ(offset, 0x2000u);
    EXPECT_EQ(codec, codec_rgba32);
    EXPECT_EQ(custom, 16);
    EXPECT_EQ(err, "rgba32  00002000\n");
    // The clipboard gets a header row and CR LF line ends; stderr gets the bare row with a plain
    // newline.
    EXPECT_EQ(headless().clipboard, "format  offset  \r\nrgba32  00002000\r\n");
    // white.png is dropped twice, first behind needle.png and then alone, yet one message is
    // expected.
    ASSERT_EQ(headless().box_calls.size(), 1u);
    EXPECT_EQ(headless().box_calls[0].text, "texture converts as solid color data, can't search that");
}

TEST_F(Panes, SearchPaneIsEmptyWithoutAFile) {
    // No callback, so the program runs six frames without input. The loops look at every fourth
    // pixel in both directions, which is close enough to meet text or a button frame.
    AppRun run = run_app({}, nullptr, 6);
    // Only the pane's colour where its widgets would stand.
    for (int y = 466; y < 590; y += 4)
        for (int x = 440; x < 630; x += 4) ASSERT_EQ(frame_color(run, x, y), 0x271313FFu) << x << "," << y;
}

// The search works on an expanded copy of the file, and nibble_copy_made says whether that copy
// exists. An import changes the file's bytes, so the flag must fall or the next search would look
// through old data.
TEST_F(Panes, AnImportMakesTheSearchExpandTheFileAgain) {
    std::vector<uint8_t> texture;
    write_bytes(dir.file("rom.bin"), planted_file(texture));
    png_save(dir.file("needle.png").c_str(), texture.data(), 16, 16);
    std::string eight = png("eight.png", 8, 8, 5);
    headless_answer_box(msg_choice_ok);  // the import's confirmation
    std::vector<bool> made;
    auto script = std::make_shared<JobAwareScript>();
    script->steps = {
        {3, [&] { headless_drop({dir.file("needle.png")}, search_button_x, search_button_y); }},
        {6, [&] {
             made.push_back(app.file.nibble_copy_made);
             headless_drop({eight}, 392, 284);  // the 8x8 preview
         }},
        {6, [&] { made.push_back(app.file.nibble_copy_made); }},
    };
    run_app({dir.file("rom.bin")}, [script](int64_t n) { (*script)(n); }, 100000);
    // True after the search, false after the import. The vector also proves that both steps ran.
    EXPECT_EQ(made, (std::vector<bool>{true, false}));
    ASSERT_GE(headless().box_calls.size(), 1u);
    EXPECT_EQ(headless().box_calls[0].caption, "Are you sure?");
}

// The order matters: the results go away while their list is still open. A list left open would
// take the next click to close itself, and the button under the pointer would not react.
TEST_F(Panes, AResultsListWhoseResultsAreClearedClosesAndTheNextClickCounts) {
    std::vector<uint8_t> texture;
    write_bytes(dir.file("rom.bin"), planted_file(texture));
    png_save(dir.file("needle.png").c_str(), texture.data(), 16, 16);
    // Smaller than rom.bin, 0x4000 against 0x10000 bytes, so the size alone tells which file is
    // loaded.
    write_bytes(dir.file("other.bin"), std::vector<uint8_t>(0x4000, 0x11));
    bool list_was_open = false, list_open_after = true;
    int32_t eof_before = -1, eof_after = -1;
    uint32_t size_after_drop = 0;
    auto script = std::make_shared<JobAwareScript>();
    script->steps = {
        {3, [&] { headless_drop({dir.file("needle.png")}, search_button_x, search_button_y); }},
        {6, [&] { headless_click(470, 554); }},  // the Results drop-down
        {4, [&] {
             // overlay_owner is non-null while a drop-down is open. This is recorded to prove that
             // the list was open when the file was dropped; otherwise the later check would mean
             // nothing.
             list_was_open = ui_ctx.overlay_owner != nullptr;
             headless_drop({dir.file("other.bin")}, 20, 36);  // "Open": clears the results
         }},
        {4, [&] {
             list_open_after = ui_ctx.overlay_owner != nullptr;
             size_after_drop = app.file.main_file.size;
             // Read before the click, so that the change from 0 to 1 can be put down to that one
             // click.
             eof_before = app.file.eof_choice;
             headless_click(610, 604);  // "EOF=00" in the status bar
         }},
        {4, [&] { eof_after = app.file.eof_choice; }},
    };
    testing::internal::CaptureStderr();
    run_app({dir.file("rom.bin")}, [script](int64_t n) { (*script)(n); }, 100000);
    // The text is not checked; capturing it keeps the search output out of the test log.
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(list_was_open);
    EXPECT_EQ(size_after_drop, 0x4000u) << "the dropped file was opened";
    EXPECT_FALSE(list_open_after) << "the list of results that are gone stayed open";
    EXPECT_EQ(eof_before, 0);
    EXPECT_EQ(eof_after, 1) << "the first click after was swallowed";
}

// A clipboard that refuses the text: the error is shown and the program carries on with
// everything it holds; once the clipboard works again the same button copies.
TEST_F(Panes, AClipboardFailureIsShownAndTheProgramCarriesOn) {
    struct Case {
        const char* what;
        int x, y;  // the button that copies
    };
    const Case cases[] = {
        {"Copy Notes to Clipboard", copy_notes_x, copy_notes_y},
        {"Results -> Clipboard", results_copy_x, results_copy_y},
    };
    for (const Case& c : cases) {
        // SetUp runs once per test, not once per case, so the message boxes and clipboard of the
        // previous case are cleared here. The count of one box below depends on it.
        headless_reset();
        std::vector<uint8_t> texture;
        write_bytes(dir.file("rom.bin"), planted_file(texture));
        png_save(dir.file("needle.png").c_str(), texture.data(), 16, 16);
        std::string a = png("a.png", 8, 4, 1);
        // The two cases differ in how they get something to copy: a conversion fills the notes, a
        // search fills the results. The button's y position tells them apart.
        const bool notes = c.y == copy_notes_y;
        if (notes) headless_answer_files(dir.path, {"a.png"});
        bool running_after = false;
        std::string clipboard_after_retry;
        auto script = std::make_shared<JobAwareScript>();
        script->steps = {
            {3, [&] {
                 if (notes)
                     headless_click(new_file_x, new_file_y);
                 else
                     headless_drop({dir.file("needle.png")}, search_button_x, search_button_y);
             }},
            {6, [&] {
                 // Set only now, so the preparation runs with a working clipboard and just the
                 // first copy fails.
                 headless().clipboard_fails = true;
                 headless_click(c.x, c.y);
             }},
            {4, [&] {
                 running_after = app.app_running;
                 headless().clipboard_fails = false;
                 headless_click(c.x, c.y);
             }},
            {4, [&] { clipboard_after_retry = headless().clipboard; }},
        };
        testing::internal::CaptureStderr();
        AppRun run = run_app({dir.file("rom.bin")}, [script](int64_t n) { (*script)(n); }, 100000);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(run.status, 0) << c.what;
        EXPECT_TRUE(running_after) << c.what;
        // One box for two clicks: the failed copy reports, the repeated one does not.
        ASSERT_EQ(headless().box_calls.size(), 1u) << c.what;
        EXPECT_EQ(headless().box_calls[0].caption, "Error") << c.what;
        EXPECT_EQ(headless().box_calls[0].text, "clipboard error: the text could not be copied") << c.what;
        EXPECT_FALSE(clipboard_after_retry.empty()) << c.what << ": the second click copies";
    }
}

#ifndef _WIN32
// The new file of a batch cannot be made whole (a full disk: here the file size limit cuts
// the temporary file short): the batch is abandoned and the loaded file, its name, the
// viewer and the palette stay as they were.
TEST_F(Panes, ABatchWhoseNewFileCannotBeWrittenReplacesNothing) {
    // The new file needs 64 * 64 * 2 = 8192 bytes. The limits cover no byte at all, a part of the
    // file, and 8191, where just the last byte is missing and a check of the opening alone would
    // pass.
    const size_t limits[] = {0, 1000, 64 * 64 * 2 - 1};  // the new rgba16 file holds 8192 bytes
    for (size_t limit : limits) {
        headless_reset();
        write_bytes(dir.file("rom.bin"), std::vector<uint8_t>(0x8000, 0x5A));
        std::string big = png("big.png", 64, 64, 7);
        headless_answer_files(dir.path, {"big.png"});
        std::string name_after;
        uint32_t size_after = 0, offset_after = 1;
        // Held by pointer so that the limit can begin and end in the middle of the run. If the run
        // stops early, the destructor still removes it.
        std::unique_ptr<FileSizeLimit> full_disk;
        run_app({dir.file("rom.bin")}, [&](int64_t n) {
            if (n == 3) {
                // Moves the viewer away from 0, where a conversion puts it, so that an unwanted
                // reset would be visible.
                app.view.texture_offset = 0x100;
                // Applied after rom.bin and big.png have been written and the program has loaded
                // its file; earlier it would cut those short instead.
                full_disk = std::make_unique<FileSizeLimit>(limit);
                headless_click(new_file_x, new_file_y);
            }
            if (n == 7) {
                full_disk.reset();
                name_after = app.file.display_name ? app.file.display_name : app.file.fallback_name;
                size_after = app.file.main_file.size;
                offset_after = app.view.texture_offset;
            }
        }, 8);
        // The name, size and offset are all those from before the click, so nothing was replaced
        // halfway. The message is the same for all three limits, wherever the writing broke off.
        EXPECT_EQ(name_after, "rom.bin") << "limit " << limit;
        EXPECT_EQ(size_after, 0x8000u) << "limit " << limit;
        EXPECT_EQ(offset_after, 0x100u) << "limit " << limit;
        ASSERT_EQ(headless().box_calls.size(), 1u) << "limit " << limit;
        EXPECT_EQ(headless().box_calls[0].text, "failed to open temporary output file") << "limit " << limit;
    }
}
#endif

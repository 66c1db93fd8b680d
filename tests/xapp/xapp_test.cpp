// The grainpeek program itself in a real GTK window under Xvfb (run by run_xvfb_test.sh):
// what it shows against the headless framebuffer, "Save As..." through the GTK dialog, real
// XDND drops, which keys and buttons close it, keys over the previews and the clipboard in a
// value box, PNG export and import in the image action dialog, Texture Convert with the multi-select dialog and the clipboard, Texture Search.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>
#include <unistd.h>
#include <thread>

#include "rom/rom.h"
#include "sys/png.h"
#include "tests/testing/screen_points.h"
#include "tests/testing/test_support.h"
#include "tests/xapp/xapp_driver.h"

namespace {

// Window coordinates of the widgets used (the layout of the 640x616 framebuffer).
constexpr int offset_box_x = 40, offset_box_y = 56;
constexpr int view_64x64_x = 260, view_64x64_y = 150;   // where its open list covers the 64x64 view
constexpr int manual_x = 392, manual_y = 16;            // the top bar's "manual"
constexpr int back_x = 30, back_y = 16;                 // the manual's "Back"
constexpr int view_16x16_x = 400, view_16x16_y = 184;
constexpr int new_file_ci_x = 460, new_file_ci_y = 396;  // with "AlphaColorMax:" shown
constexpr int copy_notes_ci_x = 460, copy_notes_ci_y = 416;

constexpr int blocks_item_x = 556, bar_y = 606;  // "1 block" in the status bar
constexpr int block_row_x = 100, block_row_y = 64;  // the Blocks screen's first row

const Area whole{};
const Area views{0, 64, 432, 530};       // the ten previews, without the offset box
const Area sidebar{12, 68, 136, 516};    // the sidebar's frame
const Area status_bar{0, 596, 640, 20};

// Bytes that look like a ROM's: a header, then runs of gradients and noise.
std::vector<uint8_t> rom_like(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; i++) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const size_t run = (i >> 10) % 3;
        bytes[i] = run == 0 ? uint8_t(i * 3 + (i >> 8)) : run == 1 ? uint8_t(state >> 9) : uint8_t((i & 0x40) ? 0xF0 : 0x1E);
    }
    const char header[] = "\x80\x37\x12\x40GRAINPEEK TEST";
    for (size_t i = 0; i + 1 < sizeof header && i < size; i++) bytes[i] = uint8_t(header[i]);
    return bytes;
}

// An opaque w x h PNG of colours from `seed` (every fourth pixel see-through with `holes`).
std::vector<uint8_t> write_png(const std::string& path, int32_t w, int32_t h, uint32_t seed, bool holes = false) {
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
    uint32_t state = seed | 1;
    for (size_t i = 0; i < rgba.size(); i += 4) {
        for (int c = 0; c < 3; c++) {
            state = state * 1103515245u + 12345u;
            rgba[i + size_t(c)] = uint8_t(state >> 16);
        }
        rgba[i + 3] = holes && (i / 4) % 4 == 1 ? 0 : 255;
    }
    EXPECT_EQ(png_save(path.c_str(), rgba.data(), w, h), nullptr) << path;
    return rgba;
}

class RealWindow : public testing::Test {
protected:
    TempDir dir;
    App app;

    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "no X display (run through run_xvfb_test.sh)";
        std::string missing = missing_tools();
        if (!missing.empty()) GTEST_SKIP() << "missing:" << missing;
        App::pointer_away();
    }

    void TearDown() override {
        if (!app.running()) return;
        app.close();
        EXPECT_TRUE(app.wait_exit(20000)) << "the program did not end after its window was closed";
    }

    std::string file(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::string path = dir.file(name);
        write_bytes(path, bytes);
        return path;
    }

    // Waits until the window shows `expected` in `area` (the pointer off the window).
    void expect_frame(const Frame& expected, Area area, const std::string& what, int timeout_ms = 20000) {
        ASSERT_TRUE(expected) << what << ": no expected frame";
        App::pointer_away();
        std::string why;
        bool same = app.wait_for_frame(expected, area, timeout_ms, &why);
        keep_frame(app.screenshot(), testing::UnitTest::GetInstance()->current_test_info()->name());
        EXPECT_TRUE(same) << what << ": " << why;
    }

    // "Save As..." to `name` in the test's folder; gives the path once the file is there.
    std::string save_as(const std::string& name) {
        std::string path = dir.file(name);
        app.click(save_x, save_y);
        if (!answer_file_dialog("Save As", "ctrl+a", path)) return "";
        EXPECT_TRUE(poll(10000, [&] { return file_exists(path); })) << "nothing was written to " << path;
        return path;
    }

    CommandResult cli(const std::string& arguments) {
        CommandResult r = run_command(shell_quote(tool_path("GP_CLI")) + " " + arguments + " 2>&1");
        EXPECT_EQ(r.status, 0) << "grainpeek-cli " << arguments << ": " << r.out;
        return r;
    }
};

std::string q(const std::string& text) { return shell_quote(text); }

// ---- the first frame

TEST_F(RealWindow, ScreenShowsTheHeadlessFramebufferOfTheSameStart) {
    struct Case {
        const char* what;
        std::string path;  // "" for a start without a file
    };
    std::vector<Case> cases = {
        {"no file", ""},
        {"a generated ROM-like file", file("generated.z64", rom_like(0x41235, 1))},
    };
    if (!roms_dir().empty()) {
        std::string rom = roms_dir() + "/krom_Cycle1TextureRectangle16BPPRGBA16B320X240.z64";
        if (file_exists(rom)) {
            std::string copy = dir.file("krom_Cycle1TextureRectangle16BPPRGBA16B320X240.z64");
            write_bytes(copy, read_bytes(rom));
            cases.push_back({"a real ROM", copy});
        }
    } else {
        std::printf("real ROM case skipped: %s\n", rom_skip_message());
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Frame expected = headless_frame(c.path);
        App run;
        ASSERT_TRUE(run.start(c.path.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.path}, dir.path));
        App::pointer_away();
        std::string why;
        EXPECT_TRUE(run.wait_for_frame(expected, whole, 20000, &why)) << c.what << ": " << why;
        keep_frame(run.screenshot(), std::string("start ") + c.what);
        run.close();
        EXPECT_TRUE(run.wait_exit(20000));
        EXPECT_EQ(run.exit_status, 0);
    }
}

// What a click, a wheel notch and a click back change is on screen a few frames later (on
// Wayland too, where a window that presents outside its frame clock never shows it).
TEST_F(RealWindow, ManualAndWheelShowOnScreenWithinAFewFrames) {
    std::string opened = file("opened.bin", rom_like(0x41235, 8));
    Frame start = headless_frame(opened);
    ASSERT_TRUE(app.start({opened}, dir.path));
    expect_frame(start, whole, "the start");
    struct Step {
        const char* what;
        std::function<void()> act;
        bool back_to_start;   // the screen is the start again, else anything but it
        Area area;
    };
    const Step steps[] = {
        {"a click on manual", [&] { app.click(manual_x, manual_y); }, false, whole},
        {"a click on Back", [&] { app.click(back_x, back_y); }, true, whole},
        {"a wheel notch down over a preview", [&] { app.wheel(view_32x32_x, view_32x32_y, 1); }, false, views},
        {"a wheel notch up", [&] { app.wheel(view_32x32_x, view_32x32_y, -1); }, true, views},
    };
    for (const Step& step : steps) {
        step.act();
        App::pointer_away();
        std::string why;
        bool shown = poll(10000, [&] {
            Frame shot = app.screenshot();
            why = shot ? frame_difference(shot, start, step.area) : "no screenshot";
            return shot && why.empty() == step.back_to_start;
        });
        EXPECT_TRUE(shown) << step.what << ": " << (step.back_to_start ? why : "the screen did not change");
    }
}

// The wheel's input-to-screen time at random phases of the frame pace, read back from the X
// window by gp_xtest_helper, and the idle cost with a file loaded over GP_IDLE_SECONDS (10 s):
// both printed, as figures of the machine the test runs on.
TEST_F(RealWindow, WheelNotchShowsAtAnyPhaseOfThePace) {
    if (on_wayland()) GTEST_SKIP() << "the window is read back from the X server";
    std::string opened = file("opened.bin", rom_like(0x41235, 9));
    ASSERT_TRUE(app.start({opened}, dir.path));
    expect_frame(headless_frame(opened), whole, "the start");
    const int seconds = std::getenv("GP_IDLE_SECONDS") ? std::atoi(std::getenv("GP_IDLE_SECONDS")) : 10;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long before = cpu_ticks(app.pid);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double idle = 100.0 * double(cpu_ticks(app.pid) - before) / double(sysconf(_SC_CLK_TCK)) / seconds;
    std::printf("idle CPU with a file loaded over %d s: %.2f %% of one core\n", seconds, idle);

    // The 32x32 preview, with the pointer in its middle.
    CommandResult r = run_command(q(tool_path("GP_XTEST_HELPER")) + " latency " + app.window + " 304 228 64 64 40");
    EXPECT_EQ(r.status, 0) << "a wheel notch did not show: " << r.out;
    std::printf("wheel notch to screen: %s", r.out.c_str());
}

// ---- files

TEST_F(RealWindow, SaveAsWritesTheOpenedFileAndShowsItsName) {
    std::string opened = file("opened.bin", rom_like(0x23456, 2));
    ASSERT_TRUE(app.start({opened}, dir.path));
    std::string saved = save_as("saved copy.bin");
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(read_bytes(saved), read_bytes(opened));
    // The status bar now names the saved file: the window is the start with that file, but
    // for the note after the name of what the save did to the ROM's header checksum (this
    // one's was wrong, so it was left as it was).
    const std::string name = "saved copy.bin";
    const Frame start = headless_frame(saved);
    expect_frame(start, Area{0, 0, 640, 596}, "after Save As");
    expect_frame(start, Area{0, 596, 8 + 8 * int32_t(name.size()), 20}, "the name after Save As");
    App::pointer_away();
    EXPECT_FALSE(frame_difference(app.screenshot(), start, status_bar).empty()) << "no note of the checksum";
}

TEST_F(RealWindow, FileDroppedOnOpenIsLoaded) {
    std::string first = file("first.bin", rom_like(0x30000, 3));
    std::string dropped = file("dropped.z64", rom_like(0x12345, 4));
    ASSERT_TRUE(app.start({first}, dir.path));
    ASSERT_TRUE(app.drop({dropped}, open_x, open_y));
    // Name in the status bar, previews and palette: all as a start with the dropped file.
    expect_frame(headless_frame(dropped), whole, "after the drop on Open");
}

// ---- compressed blocks

TEST_F(RealWindow, BlocksScreenOpensFromTheStatusBarAndShowsABlocksTexture) {
    // A ROM-like file with one Yaz0 block, whose decoded bytes are a texture of coloured tiles.
    std::vector<uint8_t> texture;
    for (int i = 0; i < 64 * 64; i++) {
        const uint16_t c = uint16_t(0x0843u * uint32_t(((i % 64) / 8 + (i / 512) * 3) % 11) | 1);
        texture.push_back(uint8_t(c >> 8));
        texture.push_back(uint8_t(c));
    }
    std::vector<uint8_t> bytes = rom_like(0x41235, 14);
    const std::vector<uint8_t> block = block_encode(BlockFormat::yaz0, texture);
    std::copy(block.begin(), block.end(), bytes.begin() + 0x10000);
    const std::string rom = file("blocks.z64", bytes);
    const Frame start = headless_frame(rom), shown = headless_frame(file("texture.bin", texture));
    ASSERT_TRUE(app.start({rom}, dir.path));
    expect_frame(start, whole, "the start with the \"1 block\" item");
    int ink = 0;
    for (int x = blocks_item_x - 20; x < blocks_item_x + 30; x++)
        for (int y = 598; y < 614; y++) ink += start.at(x, y) == 0xFFFFFF;
    EXPECT_GT(ink, 20) << "no text where the \"1 block\" item stands";

    // The item opens the Blocks screen; "Back" closes it; a click on its row shows the block.
    auto open_blocks = [&](const char* what) {
        app.click(blocks_item_x, bar_y);
        App::pointer_away();
        EXPECT_TRUE(poll(10000, [&] {
            Frame shot = app.screenshot();
            return shot && !frame_difference(shot, start, Area{0, 0, 432, 596}).empty() && shot.at(30, 64) != shot.at(30, 100);
        })) << what << ": no Blocks screen with one row";
        keep_frame(app.screenshot(), std::string("blocks screen ") + what);
    };
    open_blocks("first");
    app.click(back_x, back_y);
    expect_frame(start, whole, "after Back");
    open_blocks("again");
    app.click(block_row_x, block_row_y);
    expect_frame(shown, views, "the block's texture in the views");
}

// ---- closing

TEST_F(RealWindow, EscapeAndAltF4KeepTheWindowItsCloseButtonEndsTheProgram) {
    std::vector<uint8_t> bytes = rom_like(0x20000, 5);
    std::string opened = file("opened.bin", bytes);
    ASSERT_TRUE(app.start({opened}, dir.path));
    app.focus();
    app.keys("Escape alt+F4 Escape");

    // The keys still reach the program: an offset typed into the offset box moves the
    // previews exactly as far as a file that starts 0x40 bytes later shows them. Those keys
    // come after the Escape and Alt+F4 presses, so the window was open after them.
    app.click(offset_box_x, offset_box_y);
    app.keys("End BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace");
    app.type("40");
    app.keys("Return");
    std::vector<uint8_t> later(bytes.begin() + 0x40, bytes.end());
    expect_frame(headless_frame(file("later.bin", later)), views, "previews at offset 0x40");
    ASSERT_TRUE(app.running()) << "Escape or Alt+F4 closed the window";

    app.close();
    ASSERT_TRUE(app.wait_exit(20000)) << "the close button did not end the program";
    EXPECT_EQ(app.exit_status, 0);
}

TEST_F(RealWindow, KeysOverAPreviewAndTheClipboardInAValueBox) {
    std::vector<uint8_t> bytes = rom_like(0x20000, 9);
    std::string opened = file("opened.bin", bytes);
    std::vector<uint8_t> later(bytes.begin() + 0x40, bytes.end());
    const std::string later_path = file("later.bin", later);
    ASSERT_TRUE(app.start({opened}, dir.path));
    app.focus();

    // Over the 32x32 preview with rgba16: a texture on and back, a texel on, a row (64 bytes)
    // on and the texel back: 0x40 in all.
    // The keys act in the frame after them, while the pointer is still over the preview: the
    // sidebar shows the new offset before the pointer leaves.
    app.wheel(view_32x32_x, view_32x32_y, 0);  // the pointer there, the wheel untouched
    app.keys("Page_Down Right Down Left Page_Up");
    expect_frame(headless_frame(later_path), sidebar, "the sidebar at offset 0x40 by keys");
    App::pointer_away();
    expect_frame(headless_frame(later_path), views, "previews at offset 0x40 by keys");

    // In the offset box Ctrl+A types nothing and Ctrl+C copies the value; after Home over the
    // preview, Ctrl+V puts it back.
    app.click(offset_box_x, offset_box_y);
    app.keys("ctrl+a ctrl+c Escape");
    EXPECT_EQ(wait_for_clipboard("0x40", 10000), "0x40");
    app.wheel(view_32x32_x, view_32x32_y, 0);
    app.keys("Home");
    expect_frame(headless_frame(opened), sidebar, "the sidebar at offset 0 after Home");
    App::pointer_away();
    app.click(offset_box_x, offset_box_y);
    app.keys("ctrl+v");
    expect_frame(headless_frame(later_path), sidebar, "the sidebar at the pasted offset 0x40");
    app.keys("Return");
    App::pointer_away();
    expect_frame(headless_frame(later_path), views, "previews at the pasted offset 0x40, the box closed");
}

// ---- input under an open list

TEST_F(RealWindow, WheelAndRightDragOverAnOpenListMoveNothingUnderIt) {
    std::string opened = file("opened.bin", rom_like(0x41235, 13));
    ASSERT_TRUE(app.start({opened}, dir.path));
    const Frame start = headless_frame(opened);
    struct Case {
        const char* what;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"two wheel notches", [&] { app.wheel(view_64x64_x, view_64x64_y, 2, false); }},
        {"a right-drag upwards", [&] { app.right_drag({{view_64x64_x, view_64x64_y + 40}, {view_64x64_x, view_64x64_y - 60}}, false); }},
    };
    for (const Case& c : cases) {
        app.click(codec_x, codec_y);
        ASSERT_TRUE(poll(10000, [&] {
            Frame shot = app.screenshot();
            return shot && shot.at(226, 300) == 0 && shot.at(350, 50) == 0;
        })) << "the codec list did not open at (224, 48), 128 x 256";
        c.act();
        keep_frame(app.screenshot(), std::string("codec list, ") + c.what);
        app.focus();
        app.keys("Escape");
        // The list closed with rgba16 still chosen, and the previews are where they were.
        expect_frame(start, whole, std::string("after ") + c.what + " over the list");
    }
}

// ---- unsaved changes

TEST_F(RealWindow, TheCloseButtonAsksAboutUnsavedChangesAndCancelKeepsTheWindow) {
    std::vector<uint8_t> bytes = rom_like(0x41235, 15);
    std::string opened = file("opened.bin", bytes);
    std::string eight = dir.file("eight.png");
    write_png(eight, 8, 8, 16);
    ASSERT_TRUE(app.start({opened}, dir.path));
    ASSERT_TRUE(app.drop({eight}, view_8x8_x, view_8x8_y));
    ASSERT_TRUE(click_box_button("Are you sure?", 0, 2));  // OK | Cancel: imported
    app.close();
    ASSERT_TRUE(click_box_button("Unsaved changes", 2, 3));  // Yes | No | Cancel
    // Asked again: Cancel kept the window.
    app.close();
    ASSERT_TRUE(click_box_button("Unsaved changes", 1, 3)) << "Cancel closed the window";  // No: the import is let go
    ASSERT_TRUE(app.wait_exit(20000)) << "No did not close the window";
    EXPECT_EQ(app.exit_status, 0);
    EXPECT_TRUE(read_bytes(opened) == bytes) << "the file on disk was changed";
}

// ---- dragging out of the window

TEST_F(RealWindow, ARightDragLeavingTheWindowStopsAtItsLastPositionInside) {
    std::vector<uint8_t> bytes = rom_like(0x41235, 14);
    std::string opened = file("opened.bin", bytes);
    const Frame at_0x40000 = headless_frame(file("later.bin", std::vector<uint8_t>(bytes.begin() + 0x40000, bytes.end())));
    ASSERT_TRUE(app.start({opened}, dir.path));
    auto offset_0x40000 = [&] {
        app.click(offset_box_x, offset_box_y);
        app.keys("End BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace");
        app.type("40000");
        app.keys("Return");
        expect_frame(at_0x40000, views, "previews at offset 0x40000");
    };
    // Down from the 64x64 view to y 600 and let go there: the view goes back by 450 pixels
    // of rows. Once the window shows the same twice, that is where the drag took it.
    offset_0x40000();
    app.right_drag({{view_64x64_x, view_64x64_y}, {view_64x64_x, 600}});
    App::pointer_away();
    Frame inside, previous;
    ASSERT_TRUE(poll(10000, [&] {
        previous = inside;
        inside = app.screenshot();
        return inside && previous && !frame_difference(inside, at_0x40000, views).empty() &&
               frame_difference(inside, previous, views).empty();
    })) << "the drag inside the window did not move the previews";
    keep_frame(inside, "dragged to 600");
    // The same drag, then on out of the window's bottom edge, let go outside: the same place.
    offset_0x40000();
    app.right_drag({{view_64x64_x, view_64x64_y}, {view_64x64_x, 600}, {view_64x64_x, 700}});
    expect_frame(inside, views, "the drag that left the window");
}

// ---- the image action dialog

TEST_F(RealWindow, PreviewExportsThroughTheDialogAndTakesADroppedPng) {
    std::vector<uint8_t> bytes = rom_like(0x41235, 7);
    std::string opened = file("tex.bin", bytes);
    ASSERT_TRUE(app.start({opened}, dir.path));

    // The dialog opens with its black 216x100 pane 16 pixels left of and above the pointer.
    app.click(view_32x32_x, view_32x32_y);
    const int left = view_32x32_x - 16, top = view_32x32_y - 16;
    Frame shot;
    auto pane_shown = [&] {
        shot = app.screenshot();
        if (!shot) return false;
        for (int i = 0; i < 216; i++)
            if (shot.at(left + i, top) != 0 || shot.at(left + i, top + 99) != 0) return false;
        for (int i = 0; i < 100; i++)
            if (shot.at(left, top + i) != 0 || shot.at(left + 215, top + i) != 0) return false;
        return true;
    };
    ASSERT_TRUE(poll(10000, pane_shown)) << "no black 216x100 pane at (" << left << ", " << top << ")";
    keep_frame(shot, "image action dialog");
    int black_outside = 0;
    for (int i = 0; i < 100; i++) black_outside += shot.at(left - 1, top + i) == 0;
    EXPECT_LT(black_outside, 100) << "the pane reaches further left than the pointer - 16";

    // "Export PNG": the name gets its .png; the pixels are the command line's export.
    app.click(left + 48, top + 16);
    ASSERT_TRUE(answer_file_dialog("Save As", "ctrl+a", dir.file("exported")));
    std::string exported = dir.file("exported.png");
    Frame written;
    EXPECT_TRUE(poll(10000, [&] { return bool(written = frame_from_png(exported)); })) << "no PNG at " << exported;
    cli("export " + q(opened) + " --codec rgba16 --size 32x32 --offset 0 -o " + q(dir.file("cli.png")));
    RgbaImage ours = png_load(exported.c_str()), theirs = png_load(dir.file("cli.png").c_str());
    ASSERT_TRUE(ours && theirs);
    ASSERT_EQ(ours.width, 32);
    ASSERT_EQ(ours.height, 32);
    EXPECT_EQ(std::vector<uint8_t>(ours.data(), ours.data() + ours.byte_size()),
              std::vector<uint8_t>(theirs.data(), theirs.data() + theirs.byte_size()));

    // A PNG dropped on a preview asks first; Return takes the default, Cancel, and nothing
    // changes. One dropped on the 8x8 preview and answered OK is imported over the texture.
    std::string sixteen = dir.file("sixteen.png"), eight = dir.file("eight.png");
    write_png(sixteen, 16, 16, 11);
    write_png(eight, 8, 8, 12);
    ASSERT_TRUE(app.drop({sixteen}, view_16x16_x, view_16x16_y));
    ASSERT_TRUE(poll(20000, [&] { return dialog_shown("Are you sure?"); })) << "no confirmation for the drop";
    EXPECT_TRUE(answer_with_key("Are you sure?", "Return")) << "Return did not answer the box";

    ASSERT_TRUE(app.drop({eight}, view_8x8_x, view_8x8_y));
    ASSERT_TRUE(click_box_button("Are you sure?", 0, 2));  // OK | Cancel

    std::string saved = save_as("imported.bin");
    ASSERT_FALSE(saved.empty());
    cli("import " + q(opened) + " " + q(eight) + " --codec rgba16 --offset 0 -o " + q(dir.file("want.bin")));
    std::vector<uint8_t> got = read_bytes(saved), want = read_bytes(dir.file("want.bin"));
    EXPECT_NE(want, bytes) << "the import changed nothing: a poor fixture";
    EXPECT_TRUE(got == want) << "the saved file is not the original with the 8x8 PNG imported at 0 (and nothing else)";
}

// ---- Texture Convert

TEST_F(RealWindow, ConvertTwoPngsPickedInTheMultiSelectDialog) {
    std::string folder = dir.file("pngs");
    ASSERT_EQ(run_command("mkdir " + q(folder)).status, 0);
    write_png(folder + "/a.png", 16, 8, 21, true);
    write_png(folder + "/b.png", 5, 3, 22);
    write_text(folder + "/notes.txt", "not a PNG: the dialog's filter hides it");
    ASSERT_TRUE(app.start({}, dir.path));

    // ci8: one palette for both PNGs. Three notches down the codec list: rgba16, rgba32, ci4, ci8.
    app.wheel(convert_codec_x, convert_codec_y, 3);
    app.click(new_file_ci_x, new_file_ci_y);
    ASSERT_TRUE(answer_with_whole_folder("Open Files", folder));

    cli("convert " + q(folder + "/a.png") + " " + q(folder + "/b.png") + " --codec ci8 -o " +
        q(dir.file("want.bin")) + " --notes " + q(dir.file("want.txt")));
    std::vector<uint8_t> notes = read_bytes(dir.file("want.txt"));
    std::string want_notes(notes.begin(), notes.end());
    ASSERT_NE(want_notes.find("\r\n"), std::string::npos);

    app.click(copy_notes_ci_x, copy_notes_ci_y);
    EXPECT_EQ(wait_for_clipboard(want_notes, 20000), want_notes);
    keep_frame(app.screenshot(), "converted");

    std::string saved = save_as("new.bin");
    ASSERT_FALSE(saved.empty());
    EXPECT_TRUE(read_bytes(saved) == read_bytes(dir.file("want.bin"))) << "the new file differs from grainpeek-cli convert's";
}

// ---- Texture Search

// Random bytes of `size` with a 16x16 rgba32 texture planted at `at`, and that texture as
// needle.png.
std::vector<uint8_t> planted(const TempDir& dir, size_t size, size_t at) {
    std::vector<uint8_t> bytes(size);
    uint32_t state = 77;
    for (uint8_t& b : bytes) {
        state = state * 1664525u + 1013904223u;
        b = uint8_t(state >> 24);
    }
    std::vector<uint8_t> texture = write_png(dir.file("needle.png"), 16, 16, 32);
    std::copy(texture.begin(), texture.end(), bytes.begin() + long(at));
    return bytes;
}

TEST_F(RealWindow, SearchForADroppedPngJumpsToItAndCopiesTheTable) {
    std::string rom = file("rom.bin", planted(dir, 0x10000, 0x2000));
    ASSERT_TRUE(app.start({rom}, dir.path));
    ASSERT_TRUE(app.drop({dir.file("needle.png")}, search_button_x, search_button_y));
    EXPECT_TRUE(poll(30000, [&] { return app.stderr_text() == "rgba32  00002000\n"; }))
        << "the jump's line on standard error: \"" << app.stderr_text() << "\"";

    // The viewer jumped: the Custom preview shows the needle at scale 2 (16x16 texels from
    // 4 pixels inside its frame at (156, 320)).
    Frame needle = frame_from_png(dir.file("needle.png"));
    ASSERT_TRUE(needle);
    App::pointer_away();
    std::string why;
    bool shown = poll(10000, [&] {
        Frame shot = app.screenshot();
        if (!shot) return false;
        for (int y = 0; y < 32; y++)
            for (int x = 0; x < 32; x++)
                if (shot.at(160 + x, 324 + y) != needle.at(x / 2, y / 2)) {
                    why = "the Custom preview differs from the needle at texel (" + std::to_string(x / 2) + ", " + std::to_string(y / 2) + ")";
                    return false;
                }
        return true;
    });
    keep_frame(app.screenshot(), "search result");
    EXPECT_TRUE(shown) << why;

    app.click(results_copy_x, results_copy_y);
    const std::string table = "format  offset  \r\nrgba32  00002000\r\n";
    EXPECT_EQ(wait_for_clipboard(table, 20000), table);
}

// A job that runs for seconds: "all (slow!)" codecs, "find all (slow!)", a file of some MiB.
TEST_F(RealWindow, LongSearchIgnoresDropsAndAClosedWindowEndsWhenItIsDone) {
    const size_t size = 8u << 20, at = size - 0x8000;
    std::string rom = file("big.bin", planted(dir, size, at));
    std::string other = file("other.bin", rom_like(0x8000, 9));
    // The program's searches wait until the test releases them, so each check below is made
    // while the search surely runs, however fast the machine is.
    ASSERT_TRUE(app.start({rom}, dir.path, "GP_HELD_GRAINPEEK"));
    Frame start = app.screenshot();
    app.wheel(search_codec_x, search_codec_y, 1);  // "all (slow!)"
    app.wheel(search_mode_x, search_mode_y, 1);    // "find all (slow!)"
    App::pointer_away();
    const Area pane{432, 458, 208, 138};
    std::string differ;
    EXPECT_TRUE(poll(10000, [&] { return !(differ = frame_difference(app.screenshot(), start, pane)).empty(); }))
        << "the search drop-downs did not change";
    keep_frame(app.screenshot(), "slow search choices");

    // While the job runs a progress bar, black and white only, stands over a widget of the
    // pane: the button, or (once there are results) "Results -> Clipboard".
    auto bar_shown = [&] {
        Frame shot = app.screenshot();
        if (!shot) return false;
        for (int y : {search_button_y, results_copy_y}) {
            bool bar = true;
            for (int x = 444; x < 600 && bar; x++) bar = shot.at(x, y) == 0 || shot.at(x, y) == 0xFFFFFF;
            if (bar) return true;
        }
        return false;
    };
    char line[64];
    std::snprintf(line, sizeof line, "rgba32  %08zX\n", at);
    const std::string hit = line;

    // A file dropped on "Open" during the job is not opened, then or afterwards.
    ASSERT_TRUE(app.drop({dir.file("needle.png")}, search_button_x, search_button_y));
    ASSERT_TRUE(poll(20000, bar_shown)) << "no progress bar over \"Drop or Open PNG here\"";
    ASSERT_TRUE(app.drop({other}, open_x, open_y));
    EXPECT_EQ(app.stderr_text(), "") << "the held job ended";
    auto job_began = std::chrono::steady_clock::now();
    app.release_job();
    ASSERT_TRUE(poll(240000, [&] { return app.stderr_text() == hit; })) << "the job did not end: \"" << app.stderr_text() << "\"";
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - job_began).count();
    std::printf("search of %zu MiB, all codecs, find all: about %lld ms\n", size >> 20, static_cast<long long>(took));
    Frame named = headless_frame(rom);
    App::pointer_away();
    std::string why;
    EXPECT_TRUE(app.wait_for_frame(named, status_bar, 10000, &why)) << "after the job: " << why;
    // Input after the job's end has been drawn: a drop kept for then would have been opened.
    app.hover(open_x, open_y);
    EXPECT_EQ(frame_difference(app.screenshot(), named, status_bar), "") << "the file dropped during the job was opened afterwards";
    keep_frame(app.screenshot(), "after the long search");

    // Closing the window during the job: the program ends once the job is done, status 0.
    ASSERT_TRUE(app.drop({dir.file("needle.png")}, search_button_x, search_button_y));
    bool second_bar = poll(20000, bar_shown);
    keep_frame(app.screenshot(), "second search");
    ASSERT_TRUE(second_bar) << "no progress bar for the second search; standard error: " << app.stderr_text();
    CommandResult closed = run_command(shell_quote(tool_path("GP_XTEST_HELPER")) + " close " + app.window);
    EXPECT_EQ(closed.status, 0);
    // The held job keeps the program running until the test releases it.
    EXPECT_TRUE(app.running()) << "the program ended before its job had run";
    app.release_job();
    ASSERT_TRUE(app.wait_exit(240000)) << "the program did not end after the job";
    EXPECT_EQ(app.exit_status, 0);
    // The job ran to its end: it pointed the viewer at its first hit again.
    EXPECT_EQ(app.stderr_text(), hit + hit);
}

}  // namespace

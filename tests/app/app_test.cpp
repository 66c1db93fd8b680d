#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/bars.h"
#include "grainpeek_version.h"
#include "rom/rom.h"
#include "sys/message.h"
#include "sys/png.h"
#include "tests/app/app_harness.h"
#include "tests/testing/screen_points.h"
#include "tests/testing/test_support.h"
#include "viewer/palette_gui.h"
#include "window/window.h"

namespace {

// Places on the main screen (framebuffer coordinates).
constexpr int manual_x = 380, manual_y = 16;
// The wheel test puts the mouse here to step the blend drop-down.
constexpr int blend_x = 240, blend_y = 16;
// Lies in the status bar at the bottom of the 616-row frame; each click here switches the fill of
// the bytes after the file between 0x00 and 0xFF.
constexpr int eof_x = 605, eof_y = 606;
// A spot on the sidebar that takes both clicks, which bring up the open dialog, and drops, which
// load the file.
constexpr int sidebar_x = 60, sidebar_y = 300;

// Makes file contents that can be recomputed for comparison: the bytes run 1, 14, 27 and so on,
// modulo 256. As 13 is odd, every 256 consecutive bytes hold each value once, so a shifted or
// damaged copy does not compare equal. A shorter result is a prefix of a longer one, so tests tell
// files apart by size or name.
std::vector<uint8_t> rom_bytes(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; i++) bytes[i] = uint8_t(i * 13 + 1);
    return bytes;
}

// gtest builds a new fixture object for each test, so each one gets its own folder, and the
// backend is reset before the test body runs.
class App : public testing::Test {
protected:
    // The backend state is global and outlives a test: without this, box calls, queued answers or
    // a missing display would carry over into the next one.
    void SetUp() override { headless_reset(); }
    TempDir dir;
};

}  // namespace

// Looks at the state twice: at the first update, where the view and the palette must already be
// marked for drawing with one redraw frame pending, and at the sixth, once things have settled.
// display_name is null while no file is loaded, so the name shown comes from fallback_name.
TEST_F(App, StartsWithoutAFileAndClosesWithStatusZero) {
    std::string name;
    bool dirty_at_start = false;
    AppRun run = run_app({}, [&](int64_t n) {
        if (n == 1) dirty_at_start = app.view.view_dirty && app.palette.palette_dirty && app.redraw_frames.load() == 1;
        if (n == 6) name = app.file.display_name ? app.file.display_name : app.file.fallback_name;
    }, 10);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(dirty_at_start);
    EXPECT_EQ(name, "no file loaded");
    // Starting without an argument is a normal case, so no error box may appear.
    EXPECT_TRUE(headless().box_calls.empty());
    // The panes in their colours.
    EXPECT_EQ(frame_color(run, 600, 200), 0x271313FFu);  // CI Palette
    EXPECT_EQ(frame_color(run, 600, 400), 0x371E1EFFu);  // Texture Convert
    EXPECT_EQ(frame_color(run, 600, 500), 0x271313FFu);  // Texture Search
    // Row 615 is the last of the 616 rows, so this pixel also shows that the bar reaches the
    // bottom edge.
    EXPECT_EQ(frame_color(run, 300, 615), 0x1C0E0EFFu);  // status bar over the sidebar
    EXPECT_EQ(frame_color(run, 5, 300), 0x301818FFu);    // sidebar outside the views
    save_frame(run, "start.png");
}

// The fake clock moves only by sleeping, so the total slept by the first update is exactly the
// first pace wait. The start value of -1 cannot pass for a measured one.
TEST_F(App, FirstPresentationWaitsAHundredMilliseconds) {
    int64_t first_sleep = -1;
    run_app({}, [&](int64_t n) {
        if (n == 1) first_sleep = headless().slept_ms;
    }, 4);
    EXPECT_EQ(first_sleep, 100);
}

// The two files differ in size, 100 against 50 bytes, so the size alone shows which one was
// opened.
TEST_F(App, OpensTheFirstArgumentOnly) {
    write_bytes(dir.file("a.bin"), rom_bytes(100));
    write_bytes(dir.file("b.bin"), rom_bytes(50));
    uint32_t size = 0;
    std::string name;
    uint8_t tail = 1;
    run_app({dir.file("a.bin"), dir.file("b.bin")}, [&](int64_t n) {
        if (n == 2) {
            size = app.file.main_file.size;
            name = app.file.display_name ? app.file.display_name : "";
            // The last byte of the tail, file_tail_size bytes kept in memory after the contents.
            // The local starts at 1, so the 0 expected below must really have been read here.
            tail = app.file.main_file.data()[100 + file_tail_size - 1];
        }
    }, 4);
    EXPECT_EQ(size, 100u);
    EXPECT_EQ(name, "a.bin");
    EXPECT_EQ(tail, 0);
}

TEST_F(App, UnreadableArgumentShowsTheErrorThenOpensTheWindow) {
    std::filesystem::create_directory(dir.file("folder"));
    for (std::string path : {dir.file("missing.bin"), dir.file("folder")}) {
        headless_reset();
        bool loaded = true;
        AppRun run = run_app({path}, [&](int64_t n) {
            if (n == 2) loaded = bool(app.file.main_file);
        }, 4);
        EXPECT_EQ(run.status, 0);
        EXPECT_FALSE(loaded);
        ASSERT_EQ(headless().box_calls.size(), 1u) << path;
        EXPECT_EQ(headless().box_calls[0].caption, "Error");
        EXPECT_TRUE(has_reason(headless().box_calls[0].text, path + ": unable to open file for reading",
                               path == dir.file("folder") ? "Is a directory" : "No such file or directory"))
            << headless().box_calls[0].text;
        EXPECT_EQ(headless().windows_opened, 1);
    }
}

// Covers two separate failures with the same status 1 but different messages: no display at all,
// and a display on which the window cannot be opened.
TEST_F(App, NoDisplayOrNoWindowEndsWithStatusOne) {
    // No display: said plainly, before the file named is even read (no box can be shown).
    headless().display_available = false;
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_app({dir.file("missing.bin")}, nullptr, 2).status, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "grainpeek: cannot open a window: no display (is DISPLAY set?)\n");
    // The missing file would have caused an error box if it had been read, so an empty list shows
    // that the display check came first.
    EXPECT_TRUE(headless().box_calls.empty());
    // Brings the display back, so the second half fails at opening the window and not at the
    // display check again.
    headless_reset();
    headless().window_open_fails = true;
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_app({}, nullptr, 2).status, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "something went wrong\n");
}

TEST_F(App, HelpAndVersionAnswerWithoutADisplay) {
    headless().display_available = false;
    for (const char* option : {"--help", "-h", "--version"}) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(run_app({option, "ignored.bin"}, nullptr, 2).status, 0) << option;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << option;
        if (std::string(option) == "--version")
            EXPECT_EQ(out, "grainpeek " GRAINPEEK_VERSION "\n");
        else
            EXPECT_EQ(out.rfind("usage: grainpeek [FILE]\n", 0), 0u) << out;
        for (size_t at = 0; at < out.size(); at = out.find('\n', at) + 1)
            EXPECT_LE(out.find('\n', at) - at, 80u) << "fits 80 columns: " << out.substr(at, out.find('\n', at) - at);
    }
    EXPECT_EQ(headless().windows_opened, 0);
    EXPECT_TRUE(headless().box_calls.empty());
}

#ifndef _WIN32
// An answer that cannot reach standard output is an error, as for grainpeek-cli.
TEST_F(App, HelpAndVersionThatCannotBeWrittenAreAWriteError) {
    headless().display_available = false;
    for (const char* option : {"--help", "--version"}) {
        std::fflush(stdout);
        const int kept = dup(1), full = open("/dev/full", O_WRONLY);
        ASSERT_GE(full, 0);
        dup2(full, 1);
        testing::internal::CaptureStderr();
        const int status = run_app({option}, nullptr, 2).status;
        const std::string err = testing::internal::GetCapturedStderr();
        dup2(kept, 1);
        close(kept);
        close(full);
        EXPECT_EQ(status, 2) << option;
        EXPECT_EQ(err, "grainpeek: standard output: write error\n") << option;
    }
    EXPECT_EQ(headless().windows_opened, 0);
}
#endif

// The first half expects status 2 with the message on stderr and nothing on stdout. "--help=me"
// and "---" are in the list because they resemble accepted options, yet only the exact spellings
// count.
TEST_F(App, AnUnknownOptionIsRefusedButAFileNamedLikeOneOpens) {
    headless().display_available = false;
    for (const char* option : {"--bogus", "-x", "--help=me", "---"}) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(run_app({option, "ignored.bin"}, nullptr, 2).status, 2) << option;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << option;
        // The message names the option as typed. Status 2 sets a wrong command line apart from the
        // status 1 of a window that cannot open.
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("grainpeek: unknown option ") + option + " (see grainpeek --help)\n");
    }
    EXPECT_EQ(headless().windows_opened, 0);
    EXPECT_TRUE(headless().box_calls.empty());

    // A file whose name starts with "-" opens, as does any name after "--".
    headless_reset();
    write_bytes(dir.file("-x.bin"), rom_bytes(300));
    write_bytes(dir.file("--bogus"), rom_bytes(400));
    const std::filesystem::path before = std::filesystem::current_path();
    // The names must reach the program with "-" as their first character. dir.file() would put the
    // folder in front and hide it, so the test moves into the folder and passes bare names.
    std::filesystem::current_path(dir.path);
    struct Case { std::vector<std::string> args; size_t size; };
    // The sizes tell which file was opened. "--bogus" is refused on its own, as above, and needs
    // the "--" before it, while "-x.bin" opens with or without it.
    for (const Case& c : {Case{{"-x.bin"}, 300}, Case{{"--", "--bogus"}, 400}, Case{{"--", "-x.bin"}, 300}}) {
        size_t size = 0;
        AppRun run = run_app(c.args, [&](int64_t n) {
            if (n == 2) size = app.file.main_file.size;
        }, 4);
        EXPECT_EQ(run.status, 0) << c.args.back();
        EXPECT_EQ(size, c.size) << c.args.back();
        EXPECT_TRUE(headless().box_calls.empty()) << c.args.back();
        headless_reset();
    }
    // The working directory belongs to the whole process, so it has to be put back for the tests
    // that follow.
    std::filesystem::current_path(before);
}

// The state is read at update 9, well before the script closes the window at 12. The exit status
// alone would prove nothing, since an early close could end with 0 as well.
TEST_F(App, EscapeAndTypingDoNotClose) {
    bool running = false;
    AppRun run = run_app({}, [&](int64_t n) {
        if (n == 3) headless_press_key(key_escape);
        if (n == 5) {
            headless().modifiers = mod_alt;
            headless_press_key(key_f1 + 3);  // Alt+F4
            // Modifiers stay set in the backend until changed, so later input would otherwise
            // still count as typed with Alt held.
            headless().modifiers = 0;
        }
        if (n == 9) running = app.app_running && !headless().closed;
    }, 12);
    EXPECT_TRUE(running);
    EXPECT_EQ(run.status, 0);
}

// The three queued answers are used up in order by the clicks at updates 3, 9 and 15: a file, a
// cancel, another file. Each result is read four updates after its click, and the cancel must
// leave the first file open, hence "first.z64" twice with size 300.
TEST_F(App, OpenButtonDialogAndCancel) {
    write_bytes(dir.file("first.z64"), rom_bytes(300));
    write_bytes(dir.file("second.z64"), rom_bytes(200));
    headless_answer_file(dir.file("first.z64"));
    headless_cancel_file_dialog();
    headless_answer_file(dir.file("second.z64"));
    std::vector<std::string> names;
    std::vector<uint32_t> sizes;
    run_app({}, [&](int64_t n) {
        if (n == 3 || n == 9 || n == 15) headless_click(open_x, open_y);
        if (n == 7 || n == 13 || n == 19) {
            names.push_back(app.file.display_name ? app.file.display_name : app.file.fallback_name);
            sizes.push_back(app.file.main_file.size);
        }
    }, 22);
    ASSERT_EQ(headless().dialog_calls.size(), 3u);
    EXPECT_EQ(headless().dialog_calls[0].mode, dialog_open);
    EXPECT_FALSE(headless().dialog_calls[0].has_filter);
    EXPECT_EQ(names, (std::vector<std::string>{"first.z64", "first.z64", "second.z64"}));
    EXPECT_EQ(sizes, (std::vector<uint32_t>{300, 300, 200}));
    EXPECT_TRUE(headless().box_calls.empty());
}

TEST_F(App, DropsOnOpenAndOnTheSidebar) {
    write_bytes(dir.file("dropped.bin"), rom_bytes(64));
    write_bytes(dir.file("other.bin"), rom_bytes(32));
    write_bytes(dir.file("empty.bin"), {});
    std::filesystem::create_directory(dir.file("folder"));
    std::vector<std::string> names;
    run_app({}, [&](int64_t n) {
        if (n == 3) headless_drop({dir.file("dropped.bin"), dir.file("other.bin")}, open_x, open_y);
        if (n == 7) names.push_back(app.file.display_name ? app.file.display_name : "");
        if (n == 9) headless_drop({dir.file("folder")}, open_x, open_y);
        if (n == 13) names.push_back(app.file.display_name ? app.file.display_name : "");
        if (n == 15) headless_drop({dir.file("empty.bin")}, sidebar_x, sidebar_y);
        if (n == 19) names.push_back(app.file.display_name ? app.file.display_name : "");
        if (n == 21) headless_drop({dir.file("other.bin")}, sidebar_x, sidebar_y);
        if (n == 25) names.push_back(app.file.display_name ? app.file.display_name : "");
    }, 28);
    EXPECT_EQ(names, (std::vector<std::string>{"dropped.bin", "dropped.bin", "dropped.bin", "other.bin"}));
    std::vector<std::string> texts;
    for (const HeadlessBoxCall& box : headless().box_calls) texts.push_back(box.text);
    EXPECT_EQ(texts, (std::vector<std::string>{dir.file("folder") + ": unable to open file for reading: Is a directory",
                                               dir.file("empty.bin") + ": size of file == 0"}));
}

TEST_F(App, SidebarClickOpensTheDialog) {
    write_bytes(dir.file("rom.bin"), rom_bytes(80));
    headless_answer_file(dir.file("rom.bin"));
    uint32_t size = 0;
    run_app({}, [&](int64_t n) {
        if (n == 3) headless_click(sidebar_x, sidebar_y);
        if (n == 7) size = app.file.main_file.size;
    }, 9);
    EXPECT_EQ(headless().dialog_calls.size(), 1u);
    EXPECT_EQ(size, 80u);
}

// The warning has to come instead of the save dialog and not after it, so the list of dialogs must
// stay empty.
TEST_F(App, SaveAsWithoutAFileWarns) {
    run_app({}, [&](int64_t n) {
        if (n == 3) headless_click(save_x, save_y);
    }, 7);
    EXPECT_TRUE(headless().dialog_calls.empty());
    ASSERT_EQ(headless().box_calls.size(), 1u);
    const HeadlessBoxCall& box = headless().box_calls[0];
    EXPECT_EQ(box.icon, 1);
    EXPECT_EQ(box.buttons, 1);
    EXPECT_EQ(box.caption, "Error");
    EXPECT_EQ(box.text, "No file has been opened, so we can't save one");
}

TEST_F(App, SaveAsWritesTheFileBytesOnlyAndRenames) {
    std::vector<uint8_t> bytes = rom_bytes(1000);
    write_bytes(dir.file("rom.z64"), bytes);
    write_bytes(dir.file("old.z64"), {9, 9, 9});
    headless_cancel_file_dialog();
    headless_answer_file(dir.file("copy.z64"));
    headless_answer_file(dir.file("old.z64"));
    headless_answer_file(dir.file("no/such/folder/x.z64"));
    std::vector<std::string> names;
    run_app({dir.file("rom.z64")}, [&](int64_t n) {
        if (n == 3 || n == 9 || n == 15 || n == 21) headless_click(save_x, save_y);
        if (n == 7 || n == 13 || n == 19 || n == 25) names.push_back(app.file.display_name ? app.file.display_name : "");
    }, 28);
    ASSERT_EQ(headless().dialog_calls.size(), 4u);
    EXPECT_EQ(headless().dialog_calls[1].mode, dialog_save);
    EXPECT_EQ(read_bytes(dir.file("copy.z64")), bytes);
    EXPECT_EQ(read_bytes(dir.file("old.z64")), bytes);
    EXPECT_EQ(names, (std::vector<std::string>{"rom.z64", "copy.z64", "old.z64", "old.z64"}));
    ASSERT_EQ(headless().box_calls.size(), 1u);
    EXPECT_TRUE(has_reason(headless().box_calls[0].text, dir.file("no/such/folder/x.z64") + ": unable to open file for writing",
                           "No such file or directory"))
        << headless().box_calls[0].text;
    // No temporary file is left in the folder.
    int files = 0;
    for (auto& entry : std::filesystem::directory_iterator(dir.path)) files += entry.is_regular_file();
    EXPECT_EQ(files, 3);
}

// The file has 10 bytes, so index 10 is the first byte of the tail and 10 + file_tail_size - 1 its
// last. Two clicks take the fill from 0x00 to 0xFF and back again.
TEST_F(App, EofToggleRefillsTheTail) {
    write_bytes(dir.file("rom.bin"), rom_bytes(10));
    std::vector<uint8_t> tails;
    bool dirty = false;
    run_app({dir.file("rom.bin")}, [&](int64_t n) {
        if (n == 4) tails.push_back(app.file.main_file.data()[10 + file_tail_size - 1]);
        if (n == 5) headless_click(eof_x, eof_y);
        // Read one update after the click: the new choice must already hold and the view be marked
        // for drawing, because the bytes it may show have changed.
        if (n == 6) dirty = app.view.view_dirty && app.file.eof_choice == 1;
        if (n == 9) tails.push_back(app.file.main_file.data()[10]);
        if (n == 11) headless_click(eof_x, eof_y);
        if (n == 15) tails.push_back(app.file.main_file.data()[10 + file_tail_size - 1]);
    }, 18);
    EXPECT_TRUE(dirty);
    EXPECT_EQ(tails, (std::vector<uint8_t>{0x00, 0xFF, 0x00}));
}

// The choice is made while no file is open, so it has to be kept and applied when a file is loaded
// afterwards.
TEST_F(App, EofChoiceFillsFilesLoadedLater) {
    write_bytes(dir.file("rom.bin"), rom_bytes(10));
    uint8_t tail = 0;
    run_app({}, [&](int64_t n) {
        if (n == 3) headless_click(eof_x, eof_y);
        if (n == 7) headless_drop({dir.file("rom.bin")}, open_x, open_y);
        // Without a loaded file this yields 0, which fails the expectation below instead of
        // reading through an empty buffer.
        if (n == 11) tail = app.file.main_file ? app.file.main_file.data()[10] : 0;
    }, 14);
    EXPECT_EQ(tail, 0xFF);
}

// A wheel step of -1 moves to the next entry and +1 to the previous one. From codec 0 the steps
// give 1, then 0, then the last codec. The mouse is moved only once for the three codec steps, as
// it stays over that drop-down.
TEST_F(App, CodecAndBlendDropDownsStepWithTheWheel) {
    std::vector<int32_t> codecs;
    int32_t blend = -1;
    run_app({}, [&](int64_t n) {
        if (n == 3) {
            headless_mouse_move(codec_x, codec_y);
            headless_wheel(-1.0f);
        }
        if (n == 7) codecs.push_back(app.view.view_codec);
        if (n == 9) headless_wheel(1.0f);
        if (n == 13) codecs.push_back(app.view.view_codec);
        if (n == 15) headless_wheel(1.0f);  // wraps around to the last codec
        if (n == 19) codecs.push_back(app.view.view_codec);
        if (n == 21) {
            headless_mouse_move(blend_x, blend_y);
            headless_wheel(-1.0f);
        }
        if (n == 25) blend = app.view.blend_choice;
    }, 28);
    EXPECT_EQ(codecs, (std::vector<int32_t>{1, 0, codec_count - 1}));
    EXPECT_EQ(blend, 1);
}

// Opening the manual and going back must leave the loaded file alone, so the name is read again
// after the return.
TEST_F(App, ManualAndBackKeepTheState) {
    write_bytes(dir.file("rom.bin"), rom_bytes(10));
    std::vector<bool> open;
    std::string name;
    run_app({dir.file("rom.bin")}, [&](int64_t n) {
        if (n == 3) headless_click(manual_x, manual_y);
        if (n == 7) open.push_back(app.manual_open);
        if (n == 9) headless_click(20, 16);  // "Back"
        if (n == 13) {
            open.push_back(app.manual_open);
            name = app.file.display_name ? app.file.display_name : "";
        }
    }, 16);
    EXPECT_EQ(open, (std::vector<bool>{true, false}));
    EXPECT_EQ(name, "rom.bin");
}

TEST_F(App, IdleDrawsNothingAndSleepsAtThePace) {
    std::vector<uint32_t> before;
    bool unchanged = false;
    int64_t promised_at_20 = 0;
    run_app({}, [&](int64_t n) {
        if (n == 20) {
            // By update 20 the drawing from the start is over, so this frame is the reference for
            // the idle stretch up to 60.
            before = headless().frame;
            promised_at_20 = headless().unchanged_frames;
        }
        if (n == 60) unchanged = headless().frame == before;
    }, 60);
    EXPECT_TRUE(unchanged);
    // Once idle, every frame is presented as unchanged (the backend checks that it is), so
    // the window has nothing to compare.
    EXPECT_EQ(headless().unchanged_frames - promised_at_20, 40);
    // Two presentations per iteration, one paced sleep per iteration, and at most two
    // iterations per 100 ms: on the fake clock (which only sleeping moves) the sleeps
    // alternate 100 ms and 0 ms, from 100 ms. 60 frames are 30 iterations, and a 31st paces
    // before its update finds the window closed: 16 sleeps of 100 ms, exactly 1600 ms. A
    // pace that read the clock after its sleep would sleep 100 ms every time: 3100 ms.
    EXPECT_EQ(headless().sleeps, 31);
    EXPECT_EQ(headless().slept_ms, 1600);
    // No input is sent in this run, so no wait may end early.
    EXPECT_EQ(headless().woken_waits, 0);
}

// Input that arrives while the loop waits out its pace ends the wait: the frame that shows it
// is presented at the moment it arrived, whatever the phase of the pace.
TEST_F(App, InputEndsThePaceWaitAndShowsAtOnce) {
    std::string path = dir.file("rom.bin");
    write_bytes(path, rom_bytes(0x8000));
    // Nothing but sleeping moves the clock, so the phase decides where in the pace the input
    // lands. Phase 37 cuts a 100 ms wait short after 37 ms, while 140 lets one full wait pass and
    // ends a later one after 40 ms.
    for (int64_t phase : {1, 37, 64, 99, 100, 140, 199}) {
        SCOPED_TRACE(phase);
        headless_reset();
        std::vector<uint32_t> idle;
        int64_t arrives = -1, shown = -1;
        bool sent = false;
        run_app({path}, [&](int64_t n) {
            if (n == 40) {
                idle = headless().frame;
                arrives = headless().now_ms + phase;
                // Tells the backend when input becomes due, which can wake a waiting loop; the
                // events themselves are sent by the step below once the clock has got there.
                headless().input_at_ms = arrives;
            }
            // The flag makes sure that the input is sent once, as the clock stays at or past the
            // arrival time for the rest of the run.
            if (arrives >= 0 && !sent && headless().now_ms >= arrives) {
                sent = true;
                headless_mouse_move(336, 260);   // the 32x32 preview
                headless_wheel(-1.0f);
            }
            // Records the clock at the first update whose frame differs from the idle one. Any
            // sleep between the arrival and the drawing would make it later than the arrival and
            // fail the equality below.
            if (sent && shown < 0 && headless().frame != idle) shown = headless().now_ms;
        }, 60);
        EXPECT_EQ(headless().woken_waits, 1);
        ASSERT_GE(shown, 0) << "the wheel changed nothing";
        EXPECT_EQ(shown, arrives) << "shown " << shown - arrives << " ms after the input arrived";
    }
}

// A burst of input (some with every presentation) draws no more than one frame per screen
// refresh; the frames drawn still follow the input.
TEST_F(App, ABurstOfInputDrawsAtMostOneFramePerRefresh) {
    int64_t start_ms = 0, start_frames = 0, start_unchanged = 0, drawn = 0;
    int x = 0;
    run_app({}, [&](int64_t n) {
        // Counting starts from an idle window, so the drawing done at the start is not included.
        if (n == 20) {
            start_ms = headless().now_ms;
            start_frames = headless().frames;
            start_unchanged = headless().unchanged_frames;
        }
        if (n >= 20 && start_ms > 0 && headless().now_ms - start_ms < 1000) {
            // The position changes with each call, cycling through x from 100 to 299, so there is
            // always a real movement to handle.
            headless_mouse_move(100 + (x++ % 200), 300);
            headless().input_at_ms = headless().now_ms;   // more input is always due
            // Frames presented less those presented as unchanged leaves the frames really drawn
            // since the start. The value is refreshed only within the measured second.
            drawn = (headless().frames - start_frames) - (headless().unchanged_frames - start_unchanged);
        }
        // Ends the run once a second of fake time is over. The limit of 100000 updates is only a
        // backstop in case the clock stops moving.
        if (start_ms > 0 && headless().now_ms - start_ms >= 1000) headless_request_close();
    }, 100000);
    // In whole numbers 1000 / 16 is 62, so between 60 and 63 drawn frames pass. The upper bound
    // catches drawing for every event, the lower one a loop that sleeps through its full pace in
    // spite of the input.
    EXPECT_LE(drawn, 1000 / 16 + 1);
    EXPECT_GE(drawn, 1000 / 16 - 2) << "the input did not end the waits";
}

TEST_F(App, RealRomOnTheMainScreen) {
    std::string roms = roms_dir();
    if (roms.empty()) GTEST_SKIP() << rom_skip_message();
    // The texture scan of a megabyte runs as a job; the steps wait for it.
    JobAwareScript script;
    script.steps = {{2, [] {
        app.view.texture_offset = 0x14c0;
        app.view.view_dirty = true;
    }}};
    AppRun run = run_app({roms + "/krom_Cycle1TextureRectangle16BPPRGBA16B320X240.z64"}, [&](int64_t n) { script(n); }, 100000);
    save_frame(run, "rom-main.png");
    EXPECT_EQ(run.status, 0);
    // The 32x32 arrow's red marker texel, at scale 2 in the 32x32 preview (frame 300, 224).
    EXPECT_EQ(frame_color(run, 300 + 4 + 1, 224 + 4 + 1) >> 8, 0xF70000u);  // red 30 of 31
}

// With an external palette loaded the CI Palette pane is headed by the palette's name,
// shortened to fit, with a "*" while an import has changed it; "Save Extern File As..." takes
// the mark away and heads it with the new name.
TEST_F(App, ThePalettePaneIsHeadedByTheExternalPaletteAndMarksItsChanges) {
    headless_reset();
    TempDir d;
    write_bytes(d.file("rom.bin"), rom_bytes(0x4000));
    std::vector<uint8_t> rgba(8 * 8 * 4, 0xFF);
    png_save(d.file("white.png").c_str(), rgba.data(), 8, 8);
    const std::string long_name = "a palette with a name far too long for the pane.bin";
    // The palette is all zeros and the imported picture all white, so the import is bound to
    // change the palette.
    write_bytes(d.file(long_name), std::vector<uint8_t>(0x200, 0));
    std::vector<std::string> headings;
    headless_answer_box(msg_choice_ok);  // the import's "Are you sure?"
    AppRun run = run_app({d.file("rom.bin")}, [&](int64_t n) {
        // The heading is taken before the action of the same update. At 1 no palette is loaded
        // yet, at 2 the long name shows, at 7 the import has added the mark but the save is still
        // to come, and at 10 the save is done.
        if (n == 1 || n == 2 || n == 7 || n == 10) headings.push_back(palette_heading(app.file, app.palette));
        if (n == 1) {
            headless_answer_file(d.file(long_name));
            headless_click(external_palette_x, external_palette_y);
        }
        if (n == 2) {
            // Sets up the import without using the controls: a view that goes through a palette,
            // with the override on so that the import changes the palette as well.
            app.view.view_codec = codec_ci8;
            app.palette.palette_override = true;
            app.view.view_dirty = app.palette.palette_dirty = true;
        }
        if (n == 3) headless_drop({d.file("white.png")}, 392, 284);  // imported over the 8x8 preview
        if (n == 7) {
            headless_answer_file(d.file("pal.bin"));
            headless_click(save_extern_x, save_extern_y);
        }
    }, 11);
    save_frame(run, "palette-heading.png");
    EXPECT_EQ(run.status, 0);
    // 184 pixels of 8-pixel cells: 20 characters and "...", or 19, "..." and the mark.
    EXPECT_EQ(headings, (std::vector<std::string>{"CI Palette", "a palette with a nam...", "a palette with a na...*", "pal.bin"}));
    EXPECT_TRUE(file_exists(d.file("pal.bin"))) << "the palette was not saved";
}

// After an import the file holds unsaved changes: the status bar marks it with a "*", and
// every way of replacing it or closing the window asks "Save changes to rom.bin?" first.
// Cancel keeps everything; No goes on; Yes saves (through the save dialog) and then goes on.
// An import with "Palette Override" over an external palette changes pal.bin too: closing
// the window (after the question about rom.bin), closing the palette or a new file from PNGs
// asks "Save changes to pal.bin?" the same way, Yes saving it through its own save dialog.
TEST_F(App, UnsavedChangesAreMarkedAndAskedAboutBeforeTheyAreLost) {
    // Each case makes the same import, performs one action that could lose it, gives one answer,
    // and then checks the questions asked, the state left behind and the files on disk.
    enum Action { open_button, drop_on_open, drop_on_sidebar, new_file, close_button, close_palette };
    struct Case {
        const char* what;
        Action action;
        // The answer to the question under test; other questions in the same case are answered
        // with No. Yes is msg_choice_ok, and msg_choice_none stands for a box closed without a
        // choice, which must act like Cancel.
        int answer;
        bool goes_on;          // the file is replaced, the window or the palette closed
        bool palette = false;  // the import went over pal.bin as an external palette too
    };
    const Case cases[] = {
        {"Open, Cancel", open_button, msg_choice_cancel, false},
        {"Open, No", open_button, msg_choice_no, true},
        {"Open, Yes", open_button, msg_choice_ok, true},
        {"drop on Open, Cancel", drop_on_open, msg_choice_cancel, false},
        {"drop on Open, No", drop_on_open, msg_choice_no, true},
        {"drop on the sidebar, Cancel", drop_on_sidebar, msg_choice_cancel, false},
        {"drop on the sidebar, box closed", drop_on_sidebar, msg_choice_none, false},
        {"New File from PNGs, Cancel", new_file, msg_choice_cancel, false},
        {"New File from PNGs, No", new_file, msg_choice_no, true},
        {"close button, Cancel", close_button, msg_choice_cancel, false},
        {"close button, No", close_button, msg_choice_no, true},
        {"close button, Yes", close_button, msg_choice_ok, true},
        {"palette, close button, Cancel", close_button, msg_choice_cancel, false, true},
        {"palette, close button, No", close_button, msg_choice_no, true, true},
        {"palette, close button, Yes", close_button, msg_choice_ok, true, true},
        {"palette, Close External Palette, Cancel", close_palette, msg_choice_cancel, false, true},
        {"palette, Close External Palette, box closed", close_palette, msg_choice_none, false, true},
        {"palette, Close External Palette, No", close_palette, msg_choice_no, true, true},
        {"palette, Close External Palette, Yes", close_palette, msg_choice_ok, true, true},
        {"palette, New File from PNGs, Cancel", new_file, msg_choice_cancel, false, true},
        {"palette, New File from PNGs, No", new_file, msg_choice_no, true, true},
    };
    const std::vector<uint8_t> palette_bytes(0x200, 0);
    for (const Case& c : cases) {
        headless_reset();
        TempDir d;
        write_bytes(d.file("rom.bin"), rom_bytes(0x4000));
        write_bytes(d.file("other.bin"), rom_bytes(0x2000));
        std::vector<uint8_t> rgba(8 * 8 * 4, 0xFF);
        png_save(d.file("white.png").c_str(), rgba.data(), 8, 8);
        write_bytes(d.file("pal.bin"), palette_bytes);
        std::string marked, after;
        uint32_t size_after = 0;
        bool open_after = false, palette_after = false, palette_changed_after = false;
        // This answer goes to the first box of the run, which is why the questions about saving
        // are looked up from index 1 below.
        headless_answer_box(msg_choice_ok);  // the import's "Are you sure?"
        AppRun run = run_app({d.file("rom.bin")}, [&](int64_t n) {
            if (n == 1 && c.palette) {
                headless_answer_file(d.file("pal.bin"));
                headless_click(external_palette_x, external_palette_y);
            }
            if (n == 2 && c.palette) {
                // A failing ASSERT returns from this step only, so the run still goes on to its
                // end.
                ASSERT_TRUE(app.palette.external_palette);
                app.view.view_codec = codec_ci8;
                app.palette.palette_override = true;
                app.view.view_dirty = app.palette.palette_dirty = true;
            }
            if (n == 3) headless_drop({d.file("white.png")}, 392, 284);  // imported over the 8x8 preview
            if (n == 7) {
                // Taken before the action, while the import is still unsaved, so the mark must be
                // there in every case.
                marked = status_bar_text();
                // The dialog that picks the new file comes first, then the questions (about
                // the palette first where a new file closes it, about rom.bin first where the
                // window closes), each followed by the save dialog of its Yes.
                if (c.action == open_button) headless_answer_file(d.file("other.bin"));
                if (c.action == new_file) headless_answer_files(d.path, {"white.png"});
                // Closing the window asks about rom.bin first. The No gets past that question, so
                // that the answer of the case reaches the one about the palette.
                if (c.palette && c.action == close_button) headless_answer_box(msg_choice_no);
                headless_answer_box(c.answer);
                if (c.answer == msg_choice_ok) headless_answer_file(d.file(c.palette ? "saved_pal.bin" : "saved.bin"));
                // A new file asks about the palette first, so here the No for rom.bin is queued
                // after the answer of the case.
                if (c.palette && c.action == new_file) headless_answer_box(msg_choice_no);
                // The same button that opened the palette at update 1 closes it now that one is
                // loaded.
                if (c.action == close_palette) headless_click(external_palette_x, external_palette_y);
                if (c.action == open_button) headless_click(open_x, open_y);
                if (c.action == drop_on_open) headless_drop({d.file("other.bin")}, open_x, open_y);
                if (c.action == drop_on_sidebar) headless_drop({d.file("other.bin")}, sidebar_x, sidebar_y);
                if (c.action == new_file) headless_click(new_file_x, new_file_y + (c.palette ? 20 : 0));  // ci: a row lower
                if (c.action == close_button) headless_request_close();
            }
            if (n == 13) {
                after = app.file.display_name ? app.file.display_name : app.file.fallback_name;
                size_after = app.file.main_file.size;
                // If the window has closed by this update the step may not run at all. open_after
                // then keeps its initial false, which is what a close that went on expects.
                open_after = headless().window != nullptr;
                palette_after = bool(app.palette.external_palette);
                palette_changed_after = palette_after && history_changed(app.file.history, EditBuffer::external_palette);
                headless_answer_box(msg_choice_no);  // for a close that still finds changes
            }
        }, 14);
        EXPECT_EQ(run.status, 0) << c.what;
        EXPECT_EQ(marked, "rom.bin*") << c.what;
        ASSERT_GE(headless().box_calls.size(), 2u) << c.what;
        const HeadlessBoxCall& box = headless().box_calls[1];
        // Box 1 is the first question after the import. It concerns the palette only where the
        // action closes the palette and not the window; in the other cases it names rom.bin.
        EXPECT_EQ(box.text, !c.palette || c.action == close_button ? "Save changes to rom.bin?" : "Save changes to pal.bin?")
            << c.what;
        EXPECT_EQ(box.buttons, msg_buttons_yes_no_cancel) << c.what;
        EXPECT_EQ(box.default_choice, msg_choice_ok) << c.what;
        if (c.palette) {
            // When the window closes, the question about rom.bin comes in between, which moves the
            // palette's question from index 1 to 2.
            const size_t asked = c.action == close_button ? 2 : 1;
            ASSERT_GT(headless().box_calls.size(), asked) << c.what;
            const HeadlessBoxCall& question = headless().box_calls[asked];
            EXPECT_EQ(question.text, "Save changes to pal.bin?") << c.what;
            EXPECT_EQ(question.buttons, msg_buttons_yes_no_cancel) << c.what;
            EXPECT_EQ(question.default_choice, msg_choice_ok) << c.what;
            if (c.action == close_palette) {
                EXPECT_EQ(palette_after, !c.goes_on) << c.what;
            }
            if (!c.goes_on) {
                // Cancel or a closed box must keep the palette open and also still marked as
                // changed, or a later close would drop the import without asking.
                EXPECT_TRUE(palette_changed_after) << c.what << ": the palette's changes were lost";
            }
            if (c.answer == msg_choice_ok) {
                ASSERT_TRUE(file_exists(d.file("saved_pal.bin"))) << c.what;
                // The saved palette must hold the import, so it differs from the zeros it was
                // loaded with, while its size stays at 0x200 bytes.
                EXPECT_NE(read_bytes(d.file("saved_pal.bin")), palette_bytes) << c.what;
                EXPECT_EQ(read_bytes(d.file("saved_pal.bin")).size(), palette_bytes.size()) << c.what;
            }
            // The import changes the palette in memory only and Yes saves under another name, so
            // the file it was loaded from keeps its bytes whatever the answer.
            EXPECT_EQ(read_bytes(d.file("pal.bin")), palette_bytes) << c.what;
        }
        if (c.action == close_palette) {
            // Closing the palette must not touch the main file, whichever answer is given.
            EXPECT_EQ(after, "rom.bin") << c.what;
            EXPECT_EQ(size_after, 0x4000u) << c.what;
        } else if (c.action == close_button) {
            EXPECT_EQ(open_after, !c.goes_on) << c.what;
        } else if (c.goes_on) {
            EXPECT_NE(after, "rom.bin") << c.what;
            // Both replacements differ from rom.bin in size as well as in name; other.bin, for
            // one, has 0x2000 bytes against 0x4000.
            EXPECT_NE(size_after, 0x4000u) << c.what;
        } else {
            EXPECT_EQ(after, "rom.bin") << c.what;
            EXPECT_EQ(size_after, 0x4000u) << c.what;
        }
        if (c.answer == msg_choice_ok && !c.palette) {
            // Saved before going on: the file's bytes with the import in them.
            ASSERT_TRUE(file_exists(d.file("saved.bin"))) << c.what;
            EXPECT_NE(read_bytes(d.file("saved.bin")), rom_bytes(0x4000)) << c.what;
            // An import overwrites bytes in place, so the saved file has the old length with
            // different contents.
            EXPECT_EQ(read_bytes(d.file("saved.bin")).size(), 0x4000u) << c.what;
        }
        // Nothing changed, nothing asked: the file opened at the start closes at once.
        EXPECT_EQ(read_bytes(d.file("rom.bin")), rom_bytes(0x4000)) << c.what;
    }
}

// Each buffer keeps its own name: an external palette loaded, saved or dropped never names
// the loaded file, which stays "unsaved new file" until it is saved, and the close button
// asks about it by that name.
TEST_F(App, TheExternalPaletteNeverNamesTheLoadedFile) {
    struct Case {
        const char* what;
        bool drop;  // the palette dropped on "Load External Palette", else by its dialog
    };
    const Case cases[] = {
        {"palette by its dialog", false},
        {"palette dropped", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        headless_reset();
        TempDir d;
        std::vector<uint8_t> rgba(8 * 8 * 4, 0x80);
        png_save(d.file("grey.png").c_str(), rgba.data(), 8, 8);
        const std::vector<uint8_t> palette_bytes(0x200, 0x42);
        write_bytes(d.file("pal2.bin"), palette_bytes);
        std::string loaded, saved_extern, heading;
        std::vector<uint8_t> made;
        JobAwareScript script;
        script.steps = {
            {4, [&] {
                 headless_answer_files(d.path, {"grey.png"});
                 headless_click(new_file_x, new_file_y);
             }},
            {4, [&] {
                 made.assign(app.file.main_file.data(), app.file.main_file.data() + app.file.main_file.size);
                 if (c.drop) {
                     headless_drop({d.file("pal2.bin")}, external_palette_x, external_palette_y);
                 } else {
                     headless_answer_file(d.file("pal2.bin"));
                     headless_click(external_palette_x, external_palette_y);
                 }
             }},
            {4, [&] {
                 loaded = status_bar_text();
                 headless_answer_file(d.file("pal3.bin"));
                 headless_click(save_extern_x, save_extern_y);
             }},
            {4, [&] {
                 saved_extern = status_bar_text();
                 heading = palette_heading(app.file, app.palette);
                 headless_answer_box(msg_choice_ok);  // Yes: save the new file
                 headless_answer_file(d.file("new.bin"));
                 headless_request_close();
             }},
        };
        AppRun run = run_app({}, [&](int64_t n) { script(n); }, 100000);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(loaded, "unsaved new file*");
        EXPECT_EQ(saved_extern, "unsaved new file*");
        EXPECT_EQ(heading, "pal3.bin");
        EXPECT_EQ(read_bytes(d.file("pal3.bin")), palette_bytes);
        EXPECT_EQ(read_bytes(d.file("pal2.bin")), palette_bytes);
        std::vector<std::string> questions;
        for (const HeadlessBoxCall& box : headless().box_calls) questions.push_back(box.text);
        EXPECT_EQ(questions, std::vector<std::string>{"Save changes to unsaved new file?"});
        EXPECT_TRUE(read_bytes(d.file("new.bin")) == made) << "Yes saved the new file, not the palette";
    }
}

namespace {

// A small ROM image whose checksummed bytes hold a palette at 0x1000: sixteen rgba16 entries
// of distinct bytes, 0x1357 + 0x1111 k with the alpha bit set; its header checksum correct.
constexpr uint32_t palette_at = 0x1000;
std::vector<uint8_t> palette_rom() {
    std::vector<uint8_t> bytes(0x2000, 0);
    const uint8_t magic[4] = {0x80, 0x37, 0x12, 0x40};
    std::copy(magic, magic + 4, bytes.begin());
    for (uint32_t k = 0; k < 16; k++) {
        const uint16_t entry = uint16_t(0x1357 + 0x1111 * k) | 1;
        bytes[palette_at + 2 * k] = uint8_t(entry >> 8);
        bytes[palette_at + 2 * k + 1] = uint8_t(entry);
    }
    std::span<uint8_t> all(bytes.data(), bytes.size());
    rom_checksum_store(all, rom_checksum(all, RomCic::cic6101));
    return bytes;
}

}  // namespace

// An external palette file in another byte order is read in the console's order, as the
// loaded file is, and "Save Extern File As..." writes it in its own order with its checksum
// still right: unchanged as it was, and after an import over it recomputed.
TEST_F(App, AnExternalPaletteInAnotherByteOrderIsReadAndWrittenInItsOwnOrder) {
    const std::vector<uint8_t> palette = palette_rom();
    for (RomOrder order : {RomOrder::z64, RomOrder::v64, RomOrder::n64}) {
        SCOPED_TRACE(rom_order_name(order));
        headless_reset();
        TempDir d;
        std::vector<uint8_t> file = palette;
        rom_reorder(std::span<uint8_t>(file.data(), file.size()), order);
        write_bytes(d.file("pal"), file);
        write_bytes(d.file("rom.bin"), rom_bytes(0x4000));
        std::vector<uint8_t> rgba(8 * 8 * 4, 0xFF);
        png_save(d.file("white.png").c_str(), rgba.data(), 8, 8);
        std::string entry;
        std::vector<uint8_t> held;
        headless_answer_box(msg_choice_ok);  // the import's "Are you sure?"
        JobAwareScript script;
        script.steps = {
            {4, [&] {
                 headless_answer_file(d.file("pal"));
                 headless_click(external_palette_x, external_palette_y);
             }},
            {4, [&] {
                 app.palette.external_offset = palette_at;
                 app.palette.palette_dirty = true;
                 headless_mouse_move(448 + 8 + 3, 72 + 3);  // entry 1 of the 16 x 16 grid
             }},
            {4, [&] {
                 entry = app.view.pointer_info;
                 headless_answer_file(d.file("unchanged"));
                 headless_click(save_extern_x, save_extern_y);
             }},
            {4, [&] {
                 app.view.view_codec = codec_ci8;
                 app.palette.palette_override = true;
                 app.view.view_dirty = app.palette.palette_dirty = true;
                 headless_drop({d.file("white.png")}, view_8x8_x, view_8x8_y);
             }},
            {4, [&] {
                 headless_answer_file(d.file("changed"));
                 headless_click(save_extern_x, save_extern_y);
             }},
            {4, [&] {
                 const FileBuffer& p = app.palette.external_palette;
                 held.assign(p.data(), p.data() + p.size);
             }},
        };
        run_app({d.file("rom.bin")}, [&](int64_t n) { script(n); }, 100000);
        EXPECT_EQ(entry.rfind("palette 0x1002 entry 1 raw 0x2469 ", 0), 0u) << entry;
        EXPECT_TRUE(read_bytes(d.file("unchanged")) == file) << "saved unchanged, it is the file as it was";
        std::vector<uint8_t> changed = read_bytes(d.file("changed"));
        std::span<uint8_t> all(changed.data(), changed.size());
        EXPECT_EQ(rom_detect_order(all), order);
        const RomInfo info = rom_open(all);
        EXPECT_EQ(info.cic, RomCic::cic6101) << "the checksum was recomputed";
        EXPECT_NE(changed, palette) << "the import changed the palette";
        EXPECT_TRUE(changed == held) << "written as it is held, the new checksum too";
        EXPECT_EQ(read_bytes(d.file("pal")), file);
    }
}

// Both lines of "(generates new palette / when importing PNGs)" are drawn whole inside the
// CI Palette pane, with an external palette loaded as without one.
TEST_F(App, ThePaletteOverrideNoteIsDrawnWholeWithAnExternalPalette) {
    TempDir d;
    write_bytes(d.file("rom.bin"), rom_bytes(0x4000));
    write_bytes(d.file("pal.bin"), std::vector<uint8_t>(0x200, 0));
    std::vector<uint32_t> without, with;
    AppRun run = run_app({d.file("rom.bin")}, [&](int64_t n) {
        if (n == 3) {
            without = headless().frame;
            headless_answer_file(d.file("pal.bin"));
            headless_click(external_palette_x, external_palette_y);
        }
        if (n == 6) headless_mouse_move(630, 590);
    }, 9);
    with = run.frame;
    save_frame(run, "palette note with an external palette.png");
    // Each line's 16 pixel rows of ink, from the pane's left edge: without an external
    // palette the lines stand at 252 and 272, with one they are found lower down the pane.
    const auto line = [](const std::vector<uint32_t>& frame, int y) {
        std::vector<uint32_t> rows;
        for (int r = 0; r < 16; r++)
            for (int x = 432; x < 640; x++) rows.push_back(frame[size_t(y + r) * 640 + size_t(x)]);
        return rows;
    };
    for (int y_without : {252, 272}) {
        SCOPED_TRACE(y_without);
        const std::vector<uint32_t> want = line(without, y_without);
        bool found = false;
        for (int y = 212; y + 16 <= 300 && !found; y++) found = line(with, y) == want;
        EXPECT_TRUE(found) << "the line is drawn whole above the pane's bottom edge";
    }
}

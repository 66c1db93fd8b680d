// A long run of the real program on the headless backend under random input: moves, clicks,
// right-drags, wheel notches, keys and typed characters, drops of real and broken files,
// file-dialog and message-box answers, over every screen and pane, with a ROM loaded, and now
// and then a search job. Nothing may crash or trip a sanitizer, and the live heap must stop
// growing.
//
// The run is seeded and reproducible. CI runs a few thousand frames; the long run is
//     GRAINPEEK_SOAK_FRAMES=100000 [GRAINPEEK_SOAK_SEED=N] soak_test
// (or bash scripts/soak.sh). A failure prints the seed to repeat it with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of live bytes (its header is not installed with every compiler).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

#include "sys/message.h"
#include "sys/png.h"
#include "tests/app/app_harness.h"
#include "tests/testing/test_support.h"
#include "window/window.h"

namespace {

// Bytes the program holds on the heap now, or -1 where that cannot be told.
int64_t live_heap_bytes() {
#if defined(__SANITIZE_ADDRESS__)
    return int64_t(__sanitizer_get_current_allocated_bytes());
#elif defined(__GLIBC__)
    return int64_t(mallinfo2().uordblks);
#else
    return -1;
#endif
}

int64_t env_number(const char* name, int64_t fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::strtoll(text, nullptr, 0) : fallback;
}

// Places worth hitting more often than chance would: the top bar's buttons and drop-downs,
// the previews, the palette pane, the convert and search panes, the EOF toggle.
constexpr int hot_spots[][2] = {
    {20, 36},   {90, 36},   {380, 16},  {250, 36},  {240, 16},  {605, 606}, {60, 300},
    {150, 150}, {300, 120}, {200, 400}, {100, 500}, {520, 60},  {520, 150}, {520, 250},
    {500, 336}, {460, 376}, {460, 396}, {460, 416}, {500, 316}, {460, 534}, {460, 554},
    {460, 574}, {500, 494}, {500, 514}, {320, 300}, {630, 10},
};

constexpr int keys[] = {
    key_escape, key_enter, key_tab, key_backspace, key_delete, key_right, key_left, key_down, key_up,
    key_page_up, key_page_down, key_home, key_end, key_f1, key_kp_enter, key_kp_add, key_kp_subtract,
    key_space, 'A', 'C', 'V', 'X', '0', '9',
};

constexpr char typed[] = "0123456789abcdefABCDEFx-+ .";

struct SoakFiles {
    std::vector<std::string> drops;    // what gets dropped and chosen in dialogs
    std::vector<std::string> outputs;  // where exports and saves may go
    std::string rom;
};

// The ROM (a copy of a real one, or a generated ROM-like file) and the files users drop.
SoakFiles make_files(const TempDir& dir) {
    SoakFiles f;
    f.rom = dir.file("game.z64");
    std::string real = roms_dir().empty() ? "" : roms_dir() + "/krom_Cycle1TextureRectangle16BPPTLUTRGBA8B320X240.z64";
    if (!real.empty() && std::filesystem::exists(real)) {
        std::filesystem::copy_file(real, f.rom);
    } else {
        std::mt19937 rng(5);
        std::vector<uint8_t> bytes(1 << 20);
        for (size_t i = 0; i < bytes.size(); i++) bytes[i] = i < 0x1000 ? uint8_t(rng()) : uint8_t((i / 64) * 7 + (i % 7));
        bytes[0] = 0x80, bytes[1] = 0x37, bytes[2] = 0x12, bytes[3] = 0x40;
        write_bytes(f.rom, bytes);
    }
    std::vector<uint8_t> rom = read_bytes(f.rom);

    auto png_of = [&](const std::string& name, int32_t w, int32_t h, size_t from) {
        std::vector<uint8_t> rgba(size_t(w) * h * 4);
        for (size_t i = 0; i < rgba.size(); i++) rgba[i] = rom[(from + i) % rom.size()];
        std::string path = dir.file(name);
        png_save(path.c_str(), rgba.data(), w, h);
        return path;
    };
    f.drops.push_back(f.rom);
    f.drops.push_back(png_of("tex16.png", 16, 16, 0x1000));
    f.drops.push_back(png_of("tex32x8.png", 32, 8, 0x2000));
    f.drops.push_back(png_of("odd5x3.png", 5, 3, 0x3000));
    f.drops.push_back(png_of("one.png", 1, 1, 0x40));
    std::vector<uint8_t> white(8 * 8 * 4, 255);
    f.drops.push_back(dir.file("white.png"));
    png_save(f.drops.back().c_str(), white.data(), 8, 8);
    f.drops.push_back(png_of("t\xC3\xABxture \xE2\x98\x85.png", 8, 8, 0x5000));

    std::vector<uint8_t> cut = read_bytes(dir.file("tex16.png"));
    cut.resize(cut.size() / 2);
    f.drops.push_back(dir.file("truncated.png"));
    write_bytes(f.drops.back(), cut);
    f.drops.push_back(dir.file("notes.png"));
    write_text(f.drops.back(), "not an image\n");
    f.drops.push_back(dir.file("empty.bin"));
    write_bytes(f.drops.back(), {});
    f.drops.push_back(dir.file("three.bin"));
    write_bytes(f.drops.back(), {1, 2, 3});
    f.drops.push_back(dir.file("slice.bin"));
    write_bytes(f.drops.back(), std::vector<uint8_t>(rom.begin() + 0x1000, rom.begin() + 0x1000 + 4096));
    f.drops.push_back(dir.file("folder"));
    std::filesystem::create_directory(f.drops.back());
    f.drops.push_back(dir.file("missing.png"));

    f.outputs = {dir.file("out.png"), dir.file("out"), dir.file("saved.bin"), dir.file("folder"),
                 dir.file("no-such-folder/x.png")};
    return f;
}

struct SoakReport {
    int64_t frames = 0, actions = 0, jobs = 0, dialogs = 0, boxes = 0, boxes_shown = 0;
    std::vector<int64_t> heap;        // live heap bytes, sampled evenly
    std::vector<int64_t> other_heap;  // the same less the loaded file and external palette
    bool screens[3] = {};       // main screen, manual, image dialog seen
};

}  // namespace

TEST(Soak, RandomInputOverEveryScreenKeepsRunningAndStopsGrowing) {
    const int64_t frames = env_number("GRAINPEEK_SOAK_FRAMES", 3000);
    const uint64_t seed = uint64_t(env_number("GRAINPEEK_SOAK_SEED", 20261222));
    SCOPED_TRACE("soak seed " + std::to_string(seed) + " over " + std::to_string(frames) +
                 " frames (GRAINPEEK_SOAK_SEED=" + std::to_string(seed) + " repeats it)");
    // Printed first, so that even a crash leaves the seed to repeat it with.
    std::printf("soak: seed %llu, %lld frames\n", (unsigned long long)seed, (long long)frames);
    std::fflush(stdout);
    headless_reset();
    headless().frame_limit = frames * 4 + 1000;
    TempDir dir;
    const SoakFiles files = make_files(dir);

    std::mt19937_64 rng(seed);
    auto pick = [&](uint64_t n) { return int(rng() % n); };
    SoakReport report;
    const int64_t sample_every = std::max<int64_t>(1, frames / 40);
    bool right_held = false, left_held = false;
    bool job_seen = false;

    headless().script = [&](FbWindow*, const uint32_t*) {
        if (app.pending_job.entry) {  // the worker is a real thread: give it real time
            if (!job_seen) report.jobs++;
            job_seen = true;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            return;
        }
        job_seen = false;
        const int64_t n = ++report.frames;
        report.screens[app.dialog.image_dialog_rect.w ? 2 : app.manual_open ? 1 : 0] = true;
        if (n % sample_every == 0) {
            // The backend's records of every box and dialog are the test's memory, not the
            // program's: count them and let them go.
            report.boxes_shown += int64_t(headless().box_calls.size());
            headless().box_calls.clear();
            headless().box_calls.shrink_to_fit();
            headless().dialog_calls.clear();
            headless().dialog_calls.shrink_to_fit();
            // Less the file buffers, whose sizes follow the files dropped, not the run's length.
            int64_t held = 0;
            if (app.file.main_file) held += 3 * int64_t(app.file.main_file.size) + file_tail_size;
            if (app.palette.external_palette) held += int64_t(app.palette.external_palette.size) + file_tail_size;
            const int64_t live = live_heap_bytes();
            report.heap.push_back(live);
            report.other_heap.push_back(live - held);
        }
        if (n >= frames) {
            headless_close_window();
            return;
        }
        headless_advance_clock(pick(40));

        // Answers wait in their queues for the dialogs and boxes the input opens.
        if (headless().dialog_answers.empty() && pick(6) == 0) {
            report.dialogs++;
            switch (pick(6)) {
                case 0: headless_cancel_file_dialog(); break;
                case 1: headless_fail_file_dialog(); break;
                case 2: headless_answer_file(files.outputs[pick(files.outputs.size())]); break;
                case 3: {
                    std::vector<std::string> names;
                    for (int k = 1 + pick(3); k > 0; k--)
                        names.push_back(std::filesystem::path(files.drops[1 + pick(files.drops.size() - 1)]).filename().string());
                    headless_answer_files(dir.path, names);
                    break;
                }
                default: headless_answer_file(files.drops[pick(files.drops.size())]); break;
            }
        }
        if (headless().box_answers.size() < 2 && pick(4) == 0) {
            report.boxes++;
            constexpr int choices[] = {msg_choice_ok, msg_choice_no, msg_choice_cancel, msg_choice_none};
            headless_answer_box(choices[pick(4)]);
        }
        // Keep the ROM loaded most of the time: the other drops replace it.
        if (n % 500 == 0) headless_drop({files.rom}, 20, 36);
        // A search job now and then: a PNG dropped on the search button.
        if (n % 700 == 350) headless_drop({files.drops[1 + pick(6)]}, 460, 534);
        if (pick(2)) return;

        report.actions++;
        int x = pick(640), y = pick(616);
        if (pick(3) == 0) {
            const auto& spot = hot_spots[pick(std::size(hot_spots))];
            x = spot[0] + pick(9) - 4;
            y = spot[1] + pick(9) - 4;
        }
        headless().modifiers = pick(10) == 0 ? pick(16) : 0;
        switch (pick(16)) {
            case 0: case 1: case 2: headless_mouse_move(x, y); break;
            case 3: case 4: headless_click(x, y); break;
            case 5: headless_click(x, y, 2); break;
            case 6:  // right-drags move offsets; a press waits for its release in a later frame
                headless_mouse_move(x, y);
                headless_mouse_button(2, right_held ? 0 : 1);
                right_held = !right_held;
                break;
            case 7:
                headless_mouse_move(x, y);
                headless_mouse_button(1, left_held ? 0 : 1);
                left_held = !left_held;
                break;
            case 8: case 9: {
                constexpr float notches[] = {1.0f, -1.0f, 3.0f, -3.0f, 0.5f, -120.0f};
                headless_mouse_move(x, y);
                headless_wheel(notches[pick(6)], pick(8) == 0 ? 1.0f : 0.0f);
                break;
            }
            case 10: headless_press_key(keys[pick(std::size(keys))]); break;
            case 11: headless_char(pick(20) == 0 ? uint32_t(0x263A) : uint32_t(typed[pick(sizeof typed - 1)])); break;
            case 12: {
                std::vector<std::string> paths;
                for (int k = 1 + (pick(4) == 0 ? pick(3) : 0); k > 0; k--) paths.push_back(files.drops[pick(files.drops.size())]);
                headless_drop(paths, x, y);
                break;
            }
            case 13: headless_pointer_outside(pick(2) ? -1 : 700, y); break;
            case 14: headless_active(pick(2)); break;
            default: headless_click(hot_spots[pick(std::size(hot_spots))][0], hot_spots[pick(std::size(hot_spots))][1]); break;
        }
    };

    std::vector<std::string> storage = {"grainpeek", files.rom};
    std::vector<char*> argv = {storage[0].data(), storage[1].data(), nullptr};
    const int status = app_main(2, argv.data());
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(headless().frame_limit_hit);
    EXPECT_GE(report.frames, frames);

    std::printf("soak: seed %llu, %lld frames, %lld actions, %lld search jobs, %lld dialog answers, %lld box answers,"
                " %lld boxes shown; screens main/manual/dialog: %d/%d/%d\n",
                (unsigned long long)seed, (long long)report.frames, (long long)report.actions, (long long)report.jobs,
                (long long)report.dialogs, (long long)report.boxes,
                (long long)(report.boxes_shown + int64_t(headless().box_calls.size())), report.screens[0],
                report.screens[1], report.screens[2]);
    EXPECT_TRUE(report.screens[0] && report.screens[1] && report.screens[2]) << "every screen was shown";

    // The live heap less the file buffers: the most of the first half against the most of the
    // second. Between them the program may hold other results, notes or images, never ever
    // more.
    if (report.heap.size() >= 4 && report.heap[0] >= 0) {
        auto most = [](const std::vector<int64_t>& v, size_t from, size_t to) {
            return double(*std::max_element(v.begin() + long(from), v.begin() + long(to))) / 1048576.0;
        };
        const size_t half = report.heap.size() / 2, all = report.heap.size();
        std::printf("soak: live heap at most %.2f / %.2f MiB in the first / second half; less the file buffers"
                    " %.2f / %.2f MiB (samples:",
                    most(report.heap, 0, half), most(report.heap, half, all), most(report.other_heap, 0, half),
                    most(report.other_heap, half, all));
        for (int64_t b : report.other_heap) std::printf(" %.2f", double(b) / 1048576.0);
        std::printf(" MiB)\n");
        EXPECT_LE(most(report.other_heap, half, all), most(report.other_heap, 0, half) + 2.0)
            << "the live heap keeps growing";
    }
}

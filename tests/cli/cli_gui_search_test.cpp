// The tool's search against the window's Texture Search: a PNG dropped on "Drop or Open PNG
// here", the job run, "Results -> Clipboard" pressed; the tool prints that table.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "sys/png.h"
#include "tests/app/app_harness.h"
#include "tests/cli/cli_run.h"
#include "tests/testing/screen_points.h"
#include "tests/testing/test_support.h"
#include "viewer/texture_image.h"

namespace {

constexpr int external_x = 500, external_y = 220;  // "Load External Palette"

constexpr uint32_t rgba32_at = 0x2000, ci8_at = 0x6000, palette_at = 0x9000, external_palette_at = 0x104;

struct Planted {
    TempDir dir;
    std::string rom = dir.file("rom.bin"), palette_file = dir.file("pal.bin");
    std::string rgba32_png = dir.file("rgba32.png"), ci8_png = dir.file("ci8.png"), absent_png = dir.file("absent.png");

    // Random bytes with a 16 x 16 rgba32 texture and a 16 x 16 ci8 texture whose 48-entry
    // palette lies at palette_at (and, in pal.bin, at external_palette_at).
    Planted() {
        std::mt19937 rng(11);
        std::vector<uint8_t> bytes(0x10000);
        for (auto& b : bytes) b = uint8_t(rng());
        std::vector<uint8_t> rgba(16 * 16 * 4);
        for (size_t i = 0; i < rgba.size(); i++) rgba[i] = i % 4 == 3 ? 255 : uint8_t(rng());
        std::copy(rgba.begin(), rgba.end(), bytes.begin() + rgba32_at);
        png_save(rgba32_png.c_str(), rgba.data(), 16, 16);

        std::vector<uint8_t> palette(512, 0), palette_bytes(0x400, 0x11);
        for (int e = 0; e < 48; e++) {
            const auto word = uint16_t((e * 1361 + 77) << 1 | 1);
            palette[2 * e] = uint8_t(word >> 8);
            palette[2 * e + 1] = uint8_t(word);
        }
        std::copy(palette.begin(), palette.begin() + 96, bytes.begin() + palette_at);
        std::copy(palette.begin(), palette.begin() + 96, palette_bytes.begin() + external_palette_at);
        for (int k = 0; k < 256; k++) bytes[ci8_at + k] = uint8_t(rng() % 48);
        RgbaImage ci8 = decode_texture_image(&bytes[ci8_at], palette.data(), codec_ci8, 16, 16);
        png_save(ci8_png.c_str(), ci8.data(), 16, 16);

        // Three colours in a random pattern: random bytes hold neither its colours nor its
        // run of equal indices (64 distinct colours would: 64 distinct random bytes are
        // common enough in 64 KiB to pass as ci8 data).
        const uint8_t colours[3][4] = {{200, 10, 10, 255}, {10, 200, 10, 255}, {10, 10, 200, 255}};
        std::vector<uint8_t> absent;
        for (int k = 0; k < 64; k++) {
            const uint8_t* colour = colours[rng() % 3];
            absent.insert(absent.end(), colour, colour + 4);
        }
        png_save(absent_png.c_str(), absent.data(), 8, 8);
        write_bytes(rom, bytes);
        write_bytes(palette_file, palette_bytes);
    }
};

struct WindowSearch {
    int codec_choice;
    int mode;
    bool external;
    std::string png;
};

// Runs the window's search for each case in turn; returns the clipboard table of each (""
// when nothing was found) and the texts of the message boxes shown.
std::vector<std::string> window_tables(const Planted& planted, const std::vector<WindowSearch>& searches,
                                       std::vector<std::string>& boxes) {
    headless_reset();
    std::vector<std::string> tables(searches.size());
    auto script = std::make_shared<JobAwareScript>();
    for (size_t k = 0; k < searches.size(); k++) {
        const WindowSearch s = searches[k];
        script->steps.push_back({3, [&planted, s] {
                                     if (s.external && !app.palette.external_palette) {
                                         headless_answer_file(planted.palette_file);
                                         headless_click(external_x, external_y);
                                     }
                                     app.palette.external_offset = 0;
                                 }});
        script->steps.push_back({3, [s] {
                                     app.search.codec_choice = s.codec_choice;
                                     app.search.mode = s.mode;
                                     headless().clipboard.clear();
                                     headless_drop({s.png}, search_button_x, search_button_y);
                                 }});
        script->steps.push_back({6, [] {
                                     if (!app.search.results.empty()) headless_click(results_copy_x, results_copy_y);
                                 }});
        script->steps.push_back({3, [&tables, k] { tables[k] = headless().clipboard; }});
    }
    testing::internal::CaptureStderr();  // the line of each jump to a result
    run_app({planted.rom}, [script](int64_t n) { (*script)(n); }, 1000000);
    testing::internal::GetCapturedStderr();
    for (const HeadlessBoxCall& box : headless().box_calls) boxes.push_back(box.text);
    return tables;
}

}  // namespace

TEST(CliAgainstWindow, SearchTables) {
    Planted planted;
    const int all = search_choice_all, auto_choice = search_choice_auto;
    const std::vector<WindowSearch> searches = {
        {auto_choice, 0, false, planted.rgba32_png},
        {all, 1, false, planted.rgba32_png},
        {auto_choice, 1, false, planted.ci8_png},
        {search_choice_first_codec + codec_ci8, 0, false, planted.ci8_png},
        {all, 1, false, planted.absent_png},
        {all, 1, true, planted.ci8_png},
    };
    std::vector<std::string> boxes;
    const std::vector<std::string> tables = window_tables(planted, searches, boxes);
    EXPECT_EQ(boxes, std::vector<std::string>{"no matches found; try a different search codec"});
    EXPECT_NE(tables[2].find("ci8     00006000  00009000"), std::string::npos) << tables[2];
    EXPECT_NE(tables[5].find("palette (external)"), std::string::npos) << tables[5];

    for (size_t k = 0; k < searches.size(); k++) {
        const WindowSearch& s = searches[k];
        std::vector<std::string> args = {"search", planted.rom, s.png};
        if (s.codec_choice == all) args.insert(args.end(), {"--codec", "all"});
        if (s.codec_choice >= search_choice_first_codec)
            args.insert(args.end(), {"--codec", codec_catalogue[s.codec_choice - search_choice_first_codec].name});
        if (s.mode == 1) args.push_back("--all");
        if (s.external) args.insert(args.end(), {"--palette-file", planted.palette_file});
        CliRun run = run_cli(args);
        if (tables[k].empty()) {
            EXPECT_EQ(run.status, cli_not_found) << k;
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "grainpeek-cli: search: no matches found; try a different search codec\n");
        } else {
            EXPECT_EQ(run.status, cli_ok) << k << ": " << run.err;
            EXPECT_EQ(run.out, lf_lines(tables[k])) << k;
            EXPECT_EQ(run.err, "") << "nothing but the bar, and only on a terminal";
        }
    }
}

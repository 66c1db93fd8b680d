// search: the Texture Search's results table.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <io.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include "cli/cli.h"
#include "cli/commands.h"
#include "cli/json_writer.h"
#include "codec/codec.h"
#include "search/kernels.h"
#include "search/search.h"
#include "sys/file.h"
#include "sys/png.h"

namespace {

const char* const search_usage =
    "usage: grainpeek-cli search FILE PNG [--codec auto|all|C] [--all]\n"
    "           [--palette-file P] [--block B | --deep] [--json]\n"
    "\n"
    "Looks for the texture that PNG shows in FILE, as the Texture Search does, and\n"
    "prints its results table (as \"Results -> Clipboard\" copies it, newest result\n"
    "first, with LF line ends): one line per hit with its codec, texture offset and,\n"
    "for ci4/ci8, the offset of a palette that gives it the PNG's colours\n"
    "(\"????????\" and \"-P\" when none was found).\n"
    "  --codec   auto (default: the codecs that can hold the PNG), all, or one codec\n"
    "  --all     \"find all (slow!)\": every hit of every chosen codec, not only the\n"
    "            first\n"
    "  --palette-file P   ci4/ci8 palettes are looked for in P instead of FILE\n"
    "  --block B  search the decoded bytes of the compressed block (MIO0, Yay0,\n"
    "             Yaz0) at byte B of FILE instead: offsets are offsets inside it,\n"
    "             the palettes' too\n"
    "  --deep     also search inside every block of FILE (see 'grainpeek-cli\n"
    "             blocks'): after the rows of FILE itself, rows such as\n"
    "             \"rgba16  00A87000+00001230\" name the block and the offset inside\n"
    "             it. A ci4/ci8 hit in a block looks for its palette in the block\n"
    "             first, then in FILE (a plain offset when found there)\n"
    "  --json     print one JSON document instead of the table, also when nothing\n"
    "             is found: {\"file\": FILE, \"byte_order\": \"z64\", \"png\": PNG,\n"
    "             \"palette_file\": null, \"results\": [{\"codec\": \"ci8\", \"block\":\n"
    "             null, \"offset\": 4096, \"palette_block\": null, \"palette_offset\":\n"
    "             8192, \"palette_external\": false, \"partial\": false}, ...]}\n"
    "A progress bar, as wide as the terminal allows, is drawn on standard error when\n"
    "it is a terminal of 20 columns or more.\n"
    "Exit status: 0 when something was found, 1 when nothing was (the reason on\n"
    "standard error), 2 on bad arguments or a file that cannot be read.\n";

bool stderr_is_terminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

// The width of the terminal on standard error in columns; 80 when it cannot be told.
int terminal_columns() {
#ifdef _WIN32
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info) && info.srWindow.Right > info.srWindow.Left)
        return info.srWindow.Right - info.srWindow.Left + 1;
#else
    winsize size{};
    if (::ioctl(fileno(stderr), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
#endif
    return 80;
}

// Draws the bar over the one drawn before (`drawn` characters, updated), measured again each
// time so that it follows a resized terminal.
void draw_bar(float progress, size_t* drawn) {
    const int columns = terminal_columns();
    std::string line = cli_progress_line(progress, columns);
    if (line.empty() && *drawn == 0) return;  // too narrow, and nothing to clear
    const size_t room = columns > 1 ? size_t(columns - 1) : 0;
    if (line.size() < *drawn) line.append(std::min(*drawn, room) - std::min(line.size(), room), ' ');
    std::fprintf(stderr, "\r%s", line.c_str());
    std::fflush(stderr);
    *drawn = std::min(line.size(), room);
}

// Runs `search` (search_run or search_deep), on a worker thread with a progress bar when
// standard error is a terminal.
template <class Search>
void run_search(const Search& search) {
    if (!stderr_is_terminal()) {
        search(nullptr);
        return;
    }
    std::atomic<float> progress{0.0f};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        search(&progress);
        done.store(true);
    });
    // The bar appears once the search has run for a tenth of a second and is redrawn as
    // often; the end is noticed within 10 ms.
    size_t drawn = 0;
    for (int tick = 1; !done.load(); tick++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (tick % 10 == 0 && !done.load()) draw_bar(progress.load(), &drawn);
    }
    worker.join();
    if (drawn > 0) {
        std::fprintf(stderr, "\r%*s\r", int(drawn), "");
        std::fflush(stderr);
    }
}

// One hit as a record of the document: `block` is the offset of the block it lies in (its
// offsets are then inside the block's decoded bytes, the palette's too unless external), or
// null for a hit in the file itself.
void json_hit(JsonWriter& json, const SearchResult& hit, const uint32_t* block) {
    const bool ci = codec_is_ci(hit.codec);
    const bool palette = ci && !hit.partial;
    json.begin_object();
    json.string("codec", codec_catalogue[hit.codec].name);
    json.number_or_null("block", block);
    json.number("offset", uint64_t(hit.texture_offset));
    json.number_or_null("palette_block", palette && !hit.external ? block : nullptr);
    json.number_or_null("palette_offset", palette ? &hit.palette_offset : nullptr);
    json.boolean("palette_external", ci && hit.external);
    json.boolean("partial", ci && hit.partial);
    json.end_object();
}

// The search's document: the hits of `hits` (a hit and the offset of its block, or null).
template <class Hits>
void print_json(const char* path, const RomInfo& rom, const char* png_path, const char* palette_path,
                const Hits& hits) {
    JsonWriter json;
    cli_json_head(json, path, rom.order);
    json.string("png", png_path);
    json.string_or_null("palette_file", palette_path);
    json.begin_array("results");
    hits([&](const SearchResult& hit, const uint32_t* block) { json_hit(json, hit, block); });
    json.end_array();
    json.end_object();
    std::fputs(json.finish().c_str(), stdout);
}

}  // namespace

std::string cli_progress_line(float progress, int columns) {
    const int width = std::min(40, columns - 18);
    if (columns < 20) return "";
    progress = progress < 0.0f ? 0.0f : progress > 1.0f ? 1.0f : progress;
    const int filled = int(progress * float(width) + 0.5f);
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", int(progress * 100.0f));
    return "searching [" + std::string(size_t(filled), '#') + std::string(size_t(width - filled), ' ') + "] " + percent;
}

uint8_t* cli_make_nibble_copy(uint8_t* file_bytes, uint32_t file_size) {
    uint8_t* copy = search_nibble_copy(file_bytes, file_size);
    // Slices of the file on a few threads; each writes its own part of the copy, which lies
    // after the file, so the slices do not meet.
    constexpr uint32_t min_slice = 4u << 20;
    // One thread for each started 4 MiB, at most 4: a 10 MiB file gives 10 / 4 + 1 = 3.
    // hardware_concurrency may return 0 when the count is unknown, hence the lower bound of 1.
    const uint32_t threads = std::min<uint32_t>({4, std::max(1u, std::thread::hardware_concurrency()),
                                                 file_size / min_slice + 1});
    if (threads <= 1) {
        expand_nibbles(copy, file_bytes, file_size);
        return copy;
    }
    // Rounding up to 4096 bytes keeps the number of slices within `threads`. For 10 MiB and 3
    // threads a slice is 3,497,984 bytes, and the last one gets the remaining 3,489,792.
    const uint32_t slice = (file_size / threads + 4095) & ~4095u;
    std::vector<std::thread> workers;
    for (uint32_t at = slice; at < file_size; at += slice) {
        const uint32_t count = std::min(slice, file_size - at);
        // Each file byte becomes two bytes of the copy, so the target offset is doubled, in size_t
        // because it can exceed 32 bits. The capture is by value since `at` moves on while the
        // worker runs.
        workers.emplace_back([=] { expand_nibbles(copy + 2 * size_t(at), file_bytes + at, count); });
    }
    // The calling thread expands the first slice itself, which is why the loop above starts at the
    // second.
    expand_nibbles(copy, file_bytes, std::min(slice, file_size));
    for (std::thread& worker : workers) worker.join();
    return copy;
}

int command_search(int argc, char** argv) {
    const char* cmd = "search";
    if (cli_wants_help(argc, argv)) {
        std::fputs(search_usage, stdout);
        return cli_ok;
    }
    std::vector<CliOption> options = {{"--codec"}, {"--all", true}, {"--palette-file"}, {"--block"}, {"--deep", true}, {"--json", true}};
    std::vector<const char*> positionals;
    int parse_status = cli_ok;
    if (!cli_two_inputs(cmd, argc, argv, options, "PNG", nullptr, positionals, &parse_status)) return parse_status;
    const char* path = positionals[0];
    const char* png_path = positionals[1];

    int choice = search_choice_auto;
    if (const char* text = cli_option(options, "--codec")) {
        if (std::strcmp(text, "auto") == 0) {
            choice = search_choice_auto;
        } else if (std::strcmp(text, "all") == 0) {
            choice = search_choice_all;
        } else {
            const int codec = codec_find(text);
            if (codec < 0)
                return cli_fail(cmd, "unknown codec '" + std::string(text) + "' (want auto, all, or one of " +
                                         cli_codec_list() + ")");
            choice = search_choice_first_codec + codec;
        }
    }
    const SearchMode mode = cli_option(options, "--all") ? SearchMode::find_all : SearchMode::first_match;

    const bool deep = cli_option(options, "--deep") != nullptr;
    const bool json = cli_option(options, "--json") != nullptr;
    const bool in_block = cli_option(options, "--block") != nullptr;
    if (deep && in_block) return cli_fail(cmd, "--deep searches every block: it takes no --block");

    int status = cli_ok;
    // The file with the room for the 4-bit copy, as the window loads it (a block gets the
    // room instead).
    RomInfo rom;
    FileBuffer file = cli_load(cmd, path, !in_block, 0x00, &status, &rom);
    if (!file) return status;
    CliBlock block;
    if (!cli_block_option(cmd, options, "--block", file, path, true, 0x00, &block, &status)) return status;
    FileBuffer& bytes = block.given ? block.decoded : file;
    RgbaImage image = png_load(png_path);
    if (!image) return cli_fail(cmd, std::string(png_path) + ": " + png_failure_reason());
    FileBuffer palette;
    const char* palette_path = cli_option(options, "--palette-file");
    if (palette_path) {
        palette = cli_load(cmd, palette_path, false, 0x00, &status);
        if (!palette) return status;
    }

    SearchSource source;
    source.file = bytes.data();
    source.file_size = bytes.size;
    // The 4-bit copy is made in the file's room, and only when ci4 is among the codecs searched.
    const uint16_t chosen = search_choose_codecs(search_image_facts(image.data(), image.width, image.height), choice);
    if (chosen & (1u << codec_ci4)) source.nibble_copy = cli_make_nibble_copy(bytes.data(), bytes.size);
    if (palette) {
        source.external_palette = palette.data();
        source.external_palette_size = palette.size;
    }

    if (deep) {
        const std::vector<Block> blocks = block_scan_parallel({file.data(), file.size});
        DeepSearchOutcome outcome;
        run_search([&](std::atomic<float>* progress) {
            outcome = search_deep(image, source, blocks, choice, mode, progress);
        });
        if (json)
            print_json(path, rom, png_path, palette_path, [&](const auto& emit) {
                for (const DeepSearchHit& hit : outcome.hits)
                    emit(hit.result, hit.block < 0 ? nullptr : &blocks[size_t(hit.block)].offset);
            });
        if (outcome.status != SearchStatus::found) {
            cli_fail(cmd, search_status_message(outcome.status));
            return cli_not_found;
        }
        if (!json) std::fputs(cli_lf_lines(search_deep_table(outcome, blocks)).c_str(), stdout);
        return cli_ok;
    }
    SearchOutcome outcome;
    run_search([&](std::atomic<float>* progress) { outcome = search_run(image, source, choice, mode, progress); });
    if (json)
        print_json(path, rom, png_path, palette_path, [&](const auto& emit) {
            for (const SearchResult& hit : outcome.results) emit(hit, block.given ? &block.block.offset : nullptr);
        });
    if (outcome.status != SearchStatus::found) {
        cli_fail(cmd, search_status_message(outcome.status));
        return cli_not_found;
    }
    if (!json) std::fputs(cli_lf_lines(search_results_table(outcome.results)).c_str(), stdout);
    return cli_ok;
}

// The search in slices on several threads: textures placed across slice edges, back to back,
// overlapping, in periodic data and behind runs of filler are found as one scan from the
// start of the file finds them, on 1, 2, 3 and 15 threads and with slices down to one byte;
// the deep search splits large blocks the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "rom/rom.h"
#include "search/search.h"
#include "search/split.h"
#include "sys/file.h"
#include "tests/testing/test_support.h"
#include "viewer/texture_image.h"
#include "tests/search/test_palette.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t file_size = 0x3000;

// A file as the loader lays it out (bytes, tail, room for the nibble copy), filled with
// bytes from 100 to 255 (so never the small values the textures below are made of).
struct SplitFile {
    Bytes buffer = Bytes(size_t(file_size) * 3 + file_tail_size, 0);
    SplitFile() {
        uint32_t seed = 99;
        for (uint32_t i = 0; i < file_size; i++) {
            seed = seed * 1664525u + 1013904223u;
            buffer[i] = uint8_t(100 + (seed >> 24) % 156);
        }
    }
    void put(uint32_t offset, const Bytes& bytes) { std::memcpy(buffer.data() + offset, bytes.data(), bytes.size()); }
    void fill(uint32_t offset, uint32_t count, uint8_t value) { std::memset(buffer.data() + offset, value, count); }
    SearchSource source() {
        SearchSource s;
        s.file = buffer.data();
        s.file_size = file_size;
        s.nibble_copy = search_make_nibble_copy(buffer.data(), file_size);
        return s;
    }
};

std::string offsets(const SearchOutcome& outcome) {
    std::string text;
    for (const SearchResult& result : outcome.results) {
        char item[32];
        std::snprintf(item, sizeof item, "%X ", result.texture_offset);
        text += item;
    }
    return text;
}

struct SplitCase {
    const char* what;
    int codec;  // the texture's codec
    int32_t width, height;
    Bytes texture;
    bool search_all;  // "all (slow!)" instead of the texture's codec alone
    std::function<void(SplitFile&, const Bytes&)> lay_out;
    const char* expected;  // the offsets found with "find all", newest first; null: not worked out by hand
};

// A palette at 0x2C00 for the colour-indexed cases.
void put_palette(SplitFile& file, int entries) { file.put(0x2C00, test_palette(entries)); }

const SplitCase split_cases[] = {
    // 9 bytes on a grid of 4: after a hit the scan goes on 12 bytes further. The copies at 0,
    // 0xC and 0x18 are back to back; the one at 0x208 begins inside the one at 0x200 (whose
    // last byte is its first) and is passed over.
    {"i8 3x3, back to back and overlapping", codec_i8, 3, 3, {10, 20, 30, 40, 50, 60, 70, 80, 10}, false,
     [](SplitFile& file, const Bytes& texture) {
         for (uint32_t at : {0x0u, 0xCu, 0x18u, 0x200u, 0x208u, 0x7FCu, 0xFFEu, 0x1001u, 0x1FFCu, 0x2FF4u})
             file.put(at, texture);
     },
     "2FF4 1FFC 7FC 200 18 C 0 "},
    // A run of "1 2" matches the 8-byte needle at every grid position; the scan takes every
    // second one, counted from where the run begins.
    {"i8 4x2 in periodic data", codec_i8, 4, 2, {1, 2, 1, 2, 1, 2, 1, 2}, false,
     [](SplitFile& file, const Bytes&) {
         for (uint32_t i = 0; i < 0x3A; i += 2) file.put(0x1F4 + i, {1, 2});
         for (uint32_t i = 0; i < 0x22; i += 2) file.put(0xFF8 + i, {1, 2});
     },
     "1010 1008 1000 FF8 224 21C 214 20C 204 1FC 1F4 "},
    // The rgba32 needle 808080FF 00000000 (one opaque grey texel, one transparent) matches
    // wherever 80 80 80 stands on the grid: runs of 0x80 are filler, passed over 8 bytes at a
    // time, and where a run ends the candidate holding its last bytes and the next ones is a
    // hit or not, depending on where the scan's steps through the run fall.
    {"rgba32 with transparency behind runs of filler", codec_rgba32, 2, 1,
     {0x80, 0x80, 0x80, 0xFF, 0x00, 0x00, 0x00, 0x00}, false,
     [](SplitFile& file, const Bytes&) {
         uint32_t at = 0x100;
         for (uint32_t length : {0x101u, 0x233u, 0x404u, 0x555u, 0x36u, 0x1Eu, 0x7u, 0x3FFu}) {
             file.fill(at, length, 0x80);
             at += length + 0x83;
         }
     },
     nullptr},
    // Runs of filler in every codec: the scans of nine codecs per slice.
    {"all codecs behind runs of filler", codec_rgba32, 4, 1,
     {0x80, 0x80, 0x80, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x80, 0x80, 0x80, 0xFF, 0x00, 0x00, 0x00, 0x00}, true,
     [](SplitFile& file, const Bytes&) {
         uint32_t at = 0x40;
         for (uint32_t length : {0x555u, 0x101u, 0x404u, 0x233u}) {
             file.fill(at, length, 0x80);
             at += length + 0x141;
         }
     },
     nullptr},
    // Each copy follows a candidate that passes the test of the most used index but not the
    // others: rejected, it moves the scan on by 4 bytes only.
    {"ci8 behind rejected candidates", codec_ci8, 4, 2, {1, 1, 1, 1, 2, 2, 3, 3}, false,
     [](SplitFile& file, const Bytes& texture) {
         put_palette(file, 256);
         for (uint32_t at : {0x104u, 0x7FCu, 0x1004u, 0x1FF8u, 0x2FF8u}) {
             file.put(at - 8, {9, 8, 7, 6, 5, 5, 5, 5});
             file.put(at, texture);
         }
     },
     "2FF8 1FF8 1004 7FC 104 "},
    // In periodic data a colour-indexed needle matches on every grid position.
    {"ci8 in periodic data", codec_ci8, 4, 2, {1, 2, 1, 2, 1, 2, 1, 2}, false,
     [](SplitFile& file, const Bytes&) {
         put_palette(file, 256);
         for (uint32_t i = 0; i < 0x2E; i += 2) file.put(0x900 + i, {5, 7});
     },
     "920 918 910 908 900 "},
    // ci4 candidates lie 2 file bytes apart; copies back to back and across edges.
    {"ci4 8x2 on the 2-byte grid", codec_ci4, 8, 2, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}, false,
     [](SplitFile& file, const Bytes& texture) {
         put_palette(file, 16);
         for (uint32_t at : {0x102u, 0x10Au, 0x112u, 0x7FEu, 0xFFAu, 0x1005u, 0x2FF8u}) file.put(at, texture);
     },
     "2FF8 FFA 7FE 112 10A 102 "},
};

// Slices of one byte to more than the file, on 1, 2, 3 and 15 threads.
const uint32_t slice_sizes[] = {1, 2, 3, 4, 5, 7, 8, 13, 64, 100, 1000, 4096};
const int thread_counts[] = {1, 2, 3, 15};

TEST(SearchSplit, SlicesOnAnyThreadsFindWhatOneScanFinds) {
    for (const SplitCase& c : split_cases) {
        SplitFile file;
        c.lay_out(file, c.texture);
        const Bytes palette = test_palette(codec_is_ci(c.codec) ? (c.codec == codec_ci4 ? 16 : 256) : 0);
        const RgbaImage image =
            decode_texture_image(c.texture.data(), palette.empty() ? nullptr : palette.data(), c.codec, c.width, c.height);
        const int choice = c.search_all ? search_choice_all : search_choice_first_codec + c.codec;
        const SearchSource source = file.source();
        for (SearchMode mode : {SearchMode::find_all, SearchMode::first_match}) {
            // One slice on one thread: one scan from the start.
            const SearchOutcome one = search_run(image, source, choice, mode, nullptr, {1, file_size});
            ASSERT_EQ(one.status, SearchStatus::found) << c.what;
            if (c.expected && mode == SearchMode::find_all) {
                EXPECT_EQ(offsets(one), c.expected) << c.what;
            }
            const std::string rows = search_results_table(one.results);
            for (int threads : thread_counts)
                for (uint32_t slice : slice_sizes) {
                    if (mode == SearchMode::first_match && slice < 4 && threads != 2) continue;  // one run is enough
                    const SearchOutcome split = search_run(image, source, choice, mode, nullptr, {threads, slice});
                    EXPECT_EQ(search_results_table(split.results), rows)
                        << c.what << (mode == SearchMode::find_all ? ", find all" : ", 1st match") << ", " << threads
                        << " threads, slices of " << slice << " bytes";
                    EXPECT_EQ(split.searched, one.searched) << c.what;
                    EXPECT_EQ(split.status, one.status) << c.what;
                }
            // Without a nibble copy, ci4 scans expand the nibbles they read.
            if (c.codec != codec_ci4 && !c.search_all) continue;
            SearchSource without = source;
            without.nibble_copy = nullptr;
            for (const SearchSplit split : {SearchSplit{1, file_size}, SearchSplit{3, 5}, SearchSplit{15, 100}}) {
                const SearchOutcome expanded = search_run(image, without, choice, mode, nullptr, split);
                EXPECT_EQ(search_results_table(expanded.results), rows)
                    << c.what << ", no nibble copy, " << split.threads << " threads, slices of " << split.slice_bytes;
            }
        }
    }
}

// A file large enough for each codec's anchors to be rated on a sample of it: the first
// tasks make those plans while the others scan with guessed anchors, so slices and windows
// scan with either. A ci8 texture and its rgba16 colours lie across 4 KiB edges in
// zero runs, runs of one word and varied bytes; every codec finds on any threads, in any
// slices, what one scan from the start finds.
TEST(SearchSplit, LargeFileWhileThePlansAreMade) {
    constexpr uint32_t size = 512u << 10;
    const Bytes ci8 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const Bytes palette = test_palette(256);
    Bytes rgba16;
    for (uint8_t index : ci8) rgba16.insert(rgba16.end(), {palette[2 * index], palette[2 * index + 1]});
    Bytes buffer(size_t(size) * 3 + file_tail_size, 0);
    uint32_t seed = 7;
    for (uint32_t at = 0; at < size;) {
        seed = seed * 1664525u + 1013904223u;
        const uint32_t length = std::min(size - at, 64 + (seed >> 20));
        const uint32_t kind = (seed >> 8) % 3;
        for (uint32_t i = 0; i < length; i++) {
            seed = seed * 1664525u + 1013904223u;
            buffer[at + i] = uint8_t(kind == 0 ? 0 : kind == 1 ? 0x3F80 >> (8 * (i % 2)) : seed >> 24);
        }
        at += length;
    }
    std::memcpy(&buffer[0x200], palette.data(), palette.size());
    for (uint32_t edge = 0x1000; edge < size; edge += 0x1000) {
        const Bytes& texture = (edge / 0x1000) % 2 ? ci8 : rgba16;
        const uint32_t before = 4 * ((edge / 0x1000) % 5);
        std::memcpy(&buffer[edge - before], texture.data(), texture.size());
    }
    SearchSource source;
    source.file = buffer.data();
    source.file_size = size;
    source.nibble_copy = search_make_nibble_copy(buffer.data(), size);
    const RgbaImage image = decode_texture_image(ci8.data(), palette.data(), codec_ci8, 4, 4);
    for (SearchMode mode : {SearchMode::find_all, SearchMode::first_match}) {
        const SearchOutcome one = search_run(image, source, search_choice_all, mode, nullptr, {1, size});
        ASSERT_EQ(one.status, SearchStatus::found);
        if (mode == SearchMode::find_all) {
            EXPECT_GE(one.results.size(), 2u * 127) << "the copies across the edges";
        }
        const std::string rows = search_results_table(one.results);
        const SearchSplit splits[] = {{2, 0x1000}, {3, 0x10000}, {15, 0x1000}, {15, 0}};
        for (const SearchSplit& split : splits) {
            const SearchOutcome many = search_run(image, source, search_choice_all, mode, nullptr, split);
            EXPECT_EQ(search_results_table(many.results), rows)
                << (mode == SearchMode::find_all ? "find all, " : "1st match, ") << split.threads
                << " threads, slices of " << split.slice_bytes << " bytes";
        }
    }
}

TEST(SearchSplit, ASliceRunTwiceCountsOnce) {
    // The gathering thread runs again the slice it waits for when the other threads hold the
    // last ones; whichever run ends first gives the slice's hits, counted once.
    const SplitCase& c = split_cases[0];
    SplitFile file;
    c.lay_out(file, c.texture);
    const RgbaImage image = decode_texture_image(c.texture.data(), nullptr, c.codec, c.width, c.height);
    const SearchSource source = file.source();
    const std::string rows =
        search_results_table(search_run(image, source, search_choice_all, SearchMode::find_all, nullptr, {1, file_size}).results);
    const SearchNeedles needles = search_prepare(image, search_choice_all);
    SliceSearch search(needles, source, SearchMode::find_all, 100, nullptr);
    for (size_t t = 0; t < search.task_count(); t++) {
        EXPECT_FALSE(search.gather());
        if (t % 2 == 0) {
            EXPECT_TRUE(search.run_again());  // ends first
            search.run_task(t);
        } else {
            search.run_task(t);
            EXPECT_FALSE(search.run_again());  // already ended
        }
    }
    EXPECT_TRUE(search.gather());
    EXPECT_TRUE(search.all_ran());
    EXPECT_EQ(search.bytes_run(), search.bytes_total());
    EXPECT_EQ(search_results_table(search.take_outcome().results), rows);
}

TEST(SearchSplit, ProgressStaysBelowOneOnManyThreads) {
    SplitFile file;
    split_cases[0].lay_out(file, split_cases[0].texture);
    const RgbaImage image = decode_texture_image(split_cases[0].texture.data(), nullptr, codec_i8, 3, 3);
    std::atomic<float> progress{-1.0f};
    const SearchOutcome all = search_run(image, file.source(), search_choice_all, SearchMode::find_all, &progress, {15, 64});
    EXPECT_GT(progress.load(), 0.9f);
    EXPECT_LT(progress.load(), 1.0f);
    // "1st match" stores k / 9 before codec k is handled, up to the one behind the codec with
    // the hit (here i8, the last: 8 / 9).
    const SearchOutcome first =
        search_run(image, file.source(), search_choice_auto, SearchMode::first_match, &progress, {15, 64});
    ASSERT_EQ(first.results.size(), 1u);
    EXPECT_EQ(first.results[0].codec, codec_i8);
    EXPECT_FLOAT_EQ(progress.load(), 8.0f / 9.0f);
    EXPECT_FALSE(all.results.empty());
}

TEST(SearchSplit, DeepSearchSplitsLargeBlocksTheSameWay) {
    // Blocks of 0x40 to 0x2C00 bytes, each holding a ci4 texture three times back to back and
    // then every 0x3FE bytes; with small slices most blocks are searched in slices.
    const Bytes ci4 = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    const Bytes palette = test_palette(16);
    SplitFile file;
    file.put(0x102, ci4);
    file.put(0x200, palette);
    uint32_t at = 0x400;
    std::vector<uint32_t> sizes = {0x40, 0x2C00, 0x300, 0x1001, 0x80, 0x777, 0x2000};
    for (size_t k = 0; k < sizes.size(); k++) {
        Bytes inside(sizes[k]);
        for (size_t i = 0; i < inside.size(); i++) inside[i] = uint8_t(100 + (i * 37 + k * 11) % 150);
        std::vector<uint32_t> places = {2, 10, 18};
        for (uint32_t place = 0x3FE; place + ci4.size() <= inside.size(); place += 0x3FE) places.push_back(place);
        for (uint32_t place : places) std::memcpy(&inside[place], ci4.data(), ci4.size());
        const Bytes packed = block_encode(BlockFormat(k % 3), inside);
        file.put(at, packed);
        at = (at + uint32_t(packed.size()) + 0x40) & ~15u;
    }
    ASSERT_LT(at, file_size);
    const std::vector<Block> blocks = block_scan({file.buffer.data(), file_size});
    ASSERT_EQ(blocks.size(), sizes.size());
    const RgbaImage image = decode_texture_image(ci4.data(), palette.data(), codec_ci4, 8, 2);
    const SearchSource source = file.source();
    for (SearchMode mode : {SearchMode::find_all, SearchMode::first_match}) {
        // Every block whole, one after the other.
        const DeepSearchOutcome one = search_deep(image, source, blocks, search_choice_all, mode, nullptr, {1, 1u << 30});
        ASSERT_EQ(one.status, SearchStatus::found);
        const std::string table = search_deep_table(one, blocks);
        int in_blocks = 0;
        for (const DeepSearchHit& hit : one.hits) in_blocks += hit.block >= 0 && hit.result.codec == codec_ci4;
        if (mode == SearchMode::find_all) {
            EXPECT_GE(in_blocks, 3 * int(sizes.size())) << table;
        }
        const SearchSplit splits[] = {{1, 7}, {2, 1}, {3, 100}, {15, 13}, {15, 0x800}, {15, 0}};
        for (const SearchSplit& split : splits) {
            if (mode == SearchMode::first_match && split.slice_bytes == 1) continue;
            const DeepSearchOutcome deep = search_deep(image, source, blocks, search_choice_all, mode, nullptr, split);
            EXPECT_EQ(search_deep_table(deep, blocks), table)
                << split.threads << " threads, slices of " << split.slice_bytes << " bytes";
        }
    }
}

}  // namespace

// The texture search: which codecs it tries, how it scans and records hits, the texts of
// the result list, and textures of every codec found again in the real ROM images.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "search/search.h"
#include "sys/file.h"
#include "tests/testing/test_support.h"
#include "viewer/texture_image.h"
#include "tests/search/test_palette.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A file as the loader lays it out: the bytes, the tail, then room for the nibble copy.
struct TestFile {
    Bytes buffer;
    uint32_t size;
    explicit TestFile(uint32_t file_size) : buffer(size_t(file_size) * 3 + file_tail_size, 0), size(file_size) {}
    uint8_t* at(uint32_t offset) { return buffer.data() + offset; }
    void put(uint32_t offset, const Bytes& bytes) { std::memcpy(at(offset), bytes.data(), bytes.size()); }
    SearchSource source() {
        SearchSource s;
        s.file = buffer.data();
        s.file_size = size;
        s.nibble_copy = search_make_nibble_copy(buffer.data(), size);
        return s;
    }
};

// Deterministic filler bytes.
Bytes noise(size_t count, uint32_t seed, uint8_t modulo = 0) {
    Bytes bytes(count);
    for (uint8_t& b : bytes) {
        seed = seed * 1664525u + 1013904223u;
        uint8_t v = uint8_t(seed >> 24);
        b = modulo ? uint8_t(v % modulo) : v;
    }
    return bytes;
}

// The texture bytes of an opaque image in a non-ci codec (the search's needle for it).
Bytes encoded(const RgbaImage& image, int codec) {
    Bytes work(image.data(), image.data() + image.byte_size());
    int32_t size = 0;
    const CodecInfo& info = codec_catalogue[codec];
    EXPECT_EQ(encode_texture(work.data(), work.data(), nullptr, 0, int(info.format), int(info.bits),
                             image.width, image.height, &size), nullptr);
    work.resize(size_t(size));
    return work;
}

SearchOutcome run(const RgbaImage& image, TestFile& file, int choice, SearchMode mode,
                  const Bytes* external = nullptr) {
    SearchSource source = file.source();
    if (external) {
        source.external_palette = external->data();
        source.external_palette_size = uint32_t(external->size());
    }
    return search_run(image, source, choice, mode, nullptr);
}

int choose(int codec) { return search_choice_first_codec + codec; }

uint16_t mask_of(std::initializer_list<int> codecs) {
    uint16_t mask = 0;
    for (int c : codecs) mask = uint16_t(mask | 1u << c);
    return mask;
}

std::string describe(const std::vector<SearchResult>& results) {
    std::string text;
    for (size_t i = 0; i < results.size(); i++) text += search_result_item(int(i), results[i]) + "; ";
    return text;
}

// A grey opaque 8x4 image whose levels are v * 17 for v in 0..14 (never 255, so its ia8 and
// i8 bytes differ everywhere).
RgbaImage grey_image() {
    return make_image(8, 4, [](int32_t x, int32_t y) {
        uint32_t v = uint32_t((x * 5 + y * 3 + x * y) % 15) * 17;
        return v << 24 | v << 16 | v << 8 | 0xFF;
    });
}

// ---------------------------------------------------------------------------------------
// The choice of codecs.

TEST(SearchChoice, AutoFollowsTheImage) {
    struct Case {
        const char* what;
        uint32_t (*color)(int32_t x, int32_t y);
        uint16_t expected;
    };
    const Case cases[] = {
        {"grey, opaque",
         [](int32_t x, int32_t y) { uint32_t v = uint32_t(x * 15 + y); return v << 24 | v << 16 | v << 8 | 0xFF; },
         mask_of({codec_ia4, codec_ia8, codec_ia16, codec_i4, codec_i8})},
        // The colour of a transparent pixel does not make an image colourful.
        {"grey, red transparent pixels",
         [](int32_t x, int32_t) { return x == 0 ? 0xFF000000u : 0x808080FFu; },
         mask_of({codec_ia4, codec_ia8, codec_ia16, codec_i4, codec_i8})},
        {"grey, 17 alpha levels",
         [](int32_t x, int32_t y) { return 0x40404000u | uint32_t((y * 16 + x) % 17) * 15; },
         mask_of({codec_ia16, codec_i4, codec_i8})},
        {"grey, 16 alpha levels",
         [](int32_t x, int32_t) { return 0x40404000u | uint32_t(x) * 17; },
         mask_of({codec_ia8, codec_ia16, codec_i4, codec_i8})},
        {"16 colours",
         [](int32_t x, int32_t) { return uint32_t(x) << 24 | 0x0020FFu; },
         mask_of({codec_rgba16, codec_rgba32, codec_ci4, codec_ci8})},
        {"17 colours",
         [](int32_t x, int32_t y) { return uint32_t((y * 16 + x) % 17) << 24 | 0x0020FFu; },
         mask_of({codec_rgba16, codec_rgba32, codec_ci8})},
        {"257 colours",
         [](int32_t x, int32_t y) { return uint32_t(y * 16 + x) << 16 | 0x40FFu; },
         mask_of({codec_rgba16, codec_rgba32})},
        {"colour, partial alpha",
         [](int32_t x, int32_t) { return 0xFF000000u | uint32_t(x) * 17; },
         mask_of({codec_rgba32})},
    };
    for (const Case& c : cases) {
        RgbaImage image = make_image(16, 17, c.color);
        SearchImageFacts facts = search_image_facts(image.data(), image.width, image.height);
        EXPECT_EQ(search_choose_codecs(facts, search_choice_auto), c.expected) << c.what;
    }
    RgbaImage many = make_image(32, 32, [](int32_t x, int32_t y) { return uint32_t(y * 32 + x) << 8 | 0xFF; });
    EXPECT_EQ(search_image_facts(many.data(), 32, 32).distinct_colors, 257);
}

TEST(SearchChoice, AllAndSingleCodecsIgnoreTheImage) {
    SearchImageFacts grey = {1, 1, true, false};
    EXPECT_EQ(search_choose_codecs(grey, search_choice_all), 0x1FF);
    for (int k = 0; k < codec_count; k++) EXPECT_EQ(search_choose_codecs(grey, choose(k)), 1u << k);
    EXPECT_EQ(search_choose_codecs(grey, search_codec_choice_count), 0);
    EXPECT_EQ(search_choose_codecs(grey, -1), 0);
    EXPECT_STREQ(search_codec_choice_name(search_choice_auto), "auto");
    EXPECT_STREQ(search_codec_choice_name(search_choice_all), "all (slow!)");
    EXPECT_STREQ(search_codec_choice_name(choose(codec_ia16)), "ia16");
    EXPECT_EQ(search_codec_choice_name(search_codec_choice_count), nullptr);
}

// ---------------------------------------------------------------------------------------
// The scan.

TEST(SearchRun, GreyImageFirstMatchAndFindAll) {
    RgbaImage image = grey_image();
    TestFile file(0x1000);
    file.put(0x100, encoded(image, codec_ia8));
    file.put(0x200, encoded(image, codec_ia8));
    file.put(0x400, encoded(image, codec_i8));
    const uint16_t grey_codecs = mask_of({codec_ia4, codec_ia8, codec_ia16, codec_i4, codec_i8});

    // "find all": every chosen codec is scanned in catalogue order, hits newest first, so the
    // first hit found (the one the viewer jumps to) is the last of the list.
    std::atomic<float> progress{-1.0f};
    SearchOutcome all = search_run(image, file.source(), search_choice_auto, SearchMode::find_all, &progress);
    EXPECT_EQ(all.status, SearchStatus::found);
    EXPECT_EQ(all.chosen, grey_codecs);
    EXPECT_EQ(all.searched, grey_codecs);
    ASSERT_EQ(all.results.size(), 3u) << describe(all.results);
    EXPECT_EQ(describe(all.results), "0  00000400 (i8); 1  00000200 (ia8); 2  00000100 (ia8); ");
    EXPECT_LT(progress.load(), 1.0f);  // never 1.0: the caller ends the job

    // "1st match": the running scan stops at its first hit and no further codec starts.
    SearchOutcome first = search_run(image, file.source(), search_choice_auto, SearchMode::first_match, &progress);
    EXPECT_EQ(describe(first.results), "0  00000100 (ia8); ");
    EXPECT_EQ(first.searched, mask_of({codec_ia4, codec_ia8}));
    EXPECT_FLOAT_EQ(progress.load(), 6.0f / 9.0f);  // ia16 (6) is where it stopped
}

TEST(SearchRun, SolidDataIsNotSearched) {
    RgbaImage white = make_image(4, 4, [](int32_t, int32_t) { return 0xFFFFFFFFu; });
    RgbaImage dot = make_image(1, 1, [](int32_t, int32_t) { return 0xFF0000FFu; });
    RgbaImage none;
    struct Case {
        const char* what;
        const RgbaImage* image;
        int choice;
    };
    const Case cases[] = {
        {"white, auto", &white, search_choice_auto},
        {"white, all", &white, search_choice_all},
        // One pixel in a 4-bit codec encodes to no bytes at all.
        {"one pixel, ci4", &dot, choose(codec_ci4)},
        {"one pixel, ia4", &dot, choose(codec_ia4)},
        {"one pixel, i8", &dot, choose(codec_i8)},
        {"no image", &none, search_choice_all},
    };
    TestFile file(0x400);
    std::memset(file.at(0), 0xFF, 0x400);
    for (const Case& c : cases) {
        SearchOutcome outcome = run(*c.image, file, c.choice, SearchMode::find_all);
        EXPECT_EQ(outcome.status, SearchStatus::solid) << c.what;
        EXPECT_EQ(outcome.searched, 0) << c.what;
        EXPECT_TRUE(outcome.results.empty()) << c.what;
    }
    EXPECT_STREQ(search_status_message(SearchStatus::solid), "texture converts as solid color data, can't search that");

    // One rgba16 pixel is two different bytes: searched, not found.
    SearchOutcome dot16 = run(dot, file, choose(codec_rgba16), SearchMode::find_all);
    EXPECT_EQ(dot16.status, SearchStatus::no_matches);
    EXPECT_EQ(dot16.searched, mask_of({codec_rgba16}));
    EXPECT_STREQ(search_status_message(SearchStatus::no_matches), "no matches found; try a different search codec");
    EXPECT_EQ(search_status_message(SearchStatus::found), nullptr);
}

TEST(SearchRun, HitsKeepToTheStepGrid) {
    // A 3x3 i8 texture is 9 bytes long: after the hit at 0x40 the next candidate is 0x4C,
    // the grid position behind it, not 0x49 (from which 0x4C would never be tested).
    Bytes texture = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    TestFile file(0x100);
    file.put(0x40, texture);
    file.put(0x4C, texture);
    file.put(0x62, texture);  // off the grid: never a candidate
    RgbaImage image = decode_texture_image(texture.data(), nullptr, codec_i8, 3, 3);
    SearchOutcome outcome = run(image, file, choose(codec_i8), SearchMode::find_all);
    EXPECT_EQ(describe(outcome.results), "0  0000004C (i8); 1  00000040 (i8); ");
}

TEST(SearchRun, MaskedHitsOnRepeatedBytesAreSkipped) {
    // rgba32 with a transparent texel matches any bytes there, so a run of 0x80 matches the
    // needle 808080FF 00000000 808080C0 everywhere; such filler is passed over and only the
    // real texture is listed.
    Bytes texture = {0x80, 0x80, 0x80, 0xFF, 0x11, 0x22, 0x33, 0x00, 0x80, 0x80, 0x80, 0xC0};
    TestFile file(0x400);
    std::memset(file.at(0x100), 0x80, 0x100);
    file.put(0x300, texture);
    RgbaImage image = decode_texture_image(texture.data(), nullptr, codec_rgba32, 3, 1);
    SearchOutcome outcome = run(image, file, choose(codec_rgba32), SearchMode::find_all);
    EXPECT_EQ(describe(outcome.results), "0  00000300 (rgba32); ");
}

TEST(SearchRun, HitsAllOverALargeFile) {
    // "find all" goes through a large file a part at a time: textures planted across every
    // 64 KiB boundary, or starting at each, and at the last position where they fit are all
    // found, each once.
    Bytes palette = test_palette(16);
    Bytes ci8_palette = test_palette(256);
    struct Case {
        int codec;
        int32_t width, height;
        Bytes texture;
        uint32_t before_boundary;  // bytes of the texture before each boundary
        uint32_t last;             // the last grid position where the texture fits
    };
    const Case cases[] = {
        {codec_i8, 3, 3, {10, 20, 30, 40, 50, 60, 70, 80, 90}, 4, 0xFFFF4},
        // rgba16 with a transparent texel in the middle (its colour is ignored).
        {codec_rgba16, 3, 3, {0xF8, 0x01, 0x07, 0xC1, 0x00, 0x3F, 0x84, 0x21, 0x12, 0x34, 0x42, 0x11, 0x08, 0x43, 0x7B, 0xDF, 0xFF, 0xFF}, 8, 0xFFFEC},
        // ci4 candidates lie 2 bytes apart in the file.
        {codec_ci4, 8, 2, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}, 2, 0xFFFF8},
        {codec_ci8, 4, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 8, 0xFFFF0},
    };
    for (const Case& c : cases)
    for (uint32_t before : {c.before_boundary, 0u}) {
        const char* name = codec_catalogue[c.codec].name;
        const Bytes& external = c.codec == codec_ci8 ? ci8_palette : palette;
        TestFile file(0x100000);
        std::vector<uint32_t> planted;
        for (uint32_t k = 1; k < 16; k++) planted.push_back(k * 0x10000 - before);
        planted.push_back(c.last);
        for (uint32_t offset : planted) file.put(offset, c.texture);
        RgbaImage image = decode_texture_image(c.texture.data(), external.data(), c.codec, c.width, c.height);
        SearchOutcome outcome = run(image, file, choose(c.codec), SearchMode::find_all, &external);
        ASSERT_EQ(outcome.results.size(), planted.size()) << name << ": " << describe(outcome.results);
        for (size_t i = 0; i < planted.size(); i++) {
            const SearchResult& hit = outcome.results[planted.size() - 1 - i];  // newest first
            EXPECT_EQ(hit.texture_offset, planted[i]) << name << " hit " << i;
            EXPECT_EQ(hit.codec, c.codec) << name;
            EXPECT_EQ(hit.partial, 0) << name << " hit " << i;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Colour-indexed scans and their palettes.

TEST(SearchCi, Ci4HitIsReportedAtItsFileOffset) {
    // 8x4 ci4 texture using indices 0..9: 16 bytes at 0x1000, its palette at 0x3000.
    Bytes texture = noise(16, 7, 0);
    for (uint8_t& b : texture) b = uint8_t((b % 10) << 4 | (b / 10) % 10);
    Bytes palette = test_palette(16);
    TestFile file(0x4000);
    file.put(0x1000, texture);
    file.put(0x3000, palette);
    RgbaImage image = decode_texture_image(file.at(0x1000), file.at(0x3000), codec_ci4, 8, 4);

    SearchSource source = file.source();
    EXPECT_EQ(source.nibble_copy, file.at(0x4000 + file_tail_size));
    EXPECT_EQ(source.nibble_copy[0x2000], texture[0] >> 4);  // 0x1000 lies at 0x2000 there
    EXPECT_EQ(source.nibble_copy[0x2001], texture[0] & 15);

    SearchOutcome outcome = search_run(image, source, choose(codec_ci4), SearchMode::find_all, nullptr);
    ASSERT_EQ(outcome.results.size(), 1u) << describe(outcome.results);
    const SearchResult& hit = outcome.results[0];
    EXPECT_EQ(hit.texture_offset, 0x1000u);
    EXPECT_EQ(hit.palette_offset, 0x3000u);
    EXPECT_EQ(hit.partial, 0);
    EXPECT_EQ(hit.external, 0);
}

TEST(SearchCi, PaletteSourcesAndPartialHits) {
    // 8x8 ci8 texture using indices 0..40 at 0x800, its palette at 0x1000 in the file.
    Bytes texture = noise(64, 11, 41);
    Bytes palette = test_palette(256);
    TestFile file(0x2000);
    file.put(0x800, texture);
    file.put(0x1000, palette);
    RgbaImage image = decode_texture_image(file.at(0x800), file.at(0x1000), codec_ci8, 8, 8);

    Bytes external_with(0x40 + palette.size(), 0);
    std::memcpy(external_with.data() + 0x40, palette.data(), palette.size());
    Bytes external_without(0x400, 0x55);
    struct Case {
        const char* what;
        const Bytes* external;
        bool damage_file_palette;
        SearchResult expected;
    };
    const Case cases[] = {
        {"palette in the file", nullptr, false, {0x800, 0x1000, codec_ci8, 0, 0}},
        {"palette in the external file", &external_with, false, {0x800, 0x40, codec_ci8, 0, 1}},
        // Only the external palette is searched, even when the file holds the palette.
        {"external file without it", &external_without, false, {0x800, 0, codec_ci8, 1, 1}},
        {"no palette anywhere", nullptr, true, {0x800, 0, codec_ci8, 1, 0}},
    };
    for (const Case& c : cases) {
        // One entry the texture uses changes colour: the palette no longer fits.
        uint32_t used = 2u * texture[0];
        file.at(0x1000 + used)[0] = uint8_t(c.damage_file_palette ? palette[used] ^ 0x80 : palette[used]);
        SearchOutcome outcome = run(image, file, choose(codec_ci8), SearchMode::find_all, c.external);
        ASSERT_EQ(outcome.results.size(), 1u) << c.what << ": " << describe(outcome.results);
        const SearchResult& hit = outcome.results[0];
        EXPECT_EQ(hit.texture_offset, c.expected.texture_offset) << c.what;
        EXPECT_EQ(hit.palette_offset, c.expected.palette_offset) << c.what;
        EXPECT_EQ(hit.partial, c.expected.partial) << c.what;
        EXPECT_EQ(hit.external, c.expected.external) << c.what;
    }
}

TEST(SearchCi, SmallPaletteFileIsFound) {
    // An external palette file of just the 16 entries of a ci4 palette (32 bytes).
    Bytes texture = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    Bytes palette = test_palette(16);
    TestFile file(0x400);
    file.put(0x100, texture);
    RgbaImage image = decode_texture_image(texture.data(), palette.data(), codec_ci4, 4, 4);
    SearchOutcome outcome = run(image, file, choose(codec_ci4), SearchMode::find_all, &palette);
    ASSERT_EQ(outcome.results.size(), 1u) << describe(outcome.results);
    EXPECT_EQ(outcome.results[0].texture_offset, 0x100u);
    EXPECT_EQ(outcome.results[0].palette_offset, 0u);
    EXPECT_EQ(outcome.results[0].partial, 0);
    EXPECT_EQ(outcome.results[0].external, 1);
}

TEST(SearchCi, RejectedCandidateDoesNotHideTheNextOne) {
    // Indices 1 1 1 1 2 2 3 3 at 0x104. The candidates at 0xF8 (0 0 0 0 9 8 7 6) and 0x100
    // (5 5 5 5 1 1 1 1) pass the test of the most used index but fail the others; the
    // texture behind them, inside a rejected candidate's length, is still found.
    Bytes texture = {1, 1, 1, 1, 2, 2, 3, 3};
    TestFile file(0x400);
    file.put(0xFC, {9, 8, 7, 6, 5, 5, 5, 5});
    file.put(0x104, texture);
    Bytes palette = test_palette(256);
    RgbaImage image = decode_texture_image(texture.data(), palette.data(), codec_ci8, 4, 2);
    SearchOutcome outcome = run(image, file, choose(codec_ci8), SearchMode::find_all);
    ASSERT_EQ(outcome.results.size(), 1u) << describe(outcome.results);
    EXPECT_EQ(outcome.results[0].texture_offset, 0x104u);
    EXPECT_EQ(outcome.results[0].partial, 1);
}

TEST(SearchCi, TransparentTexelsAndFiller) {
    // Indices 2 3 2 3 5 5 5 5 in a file of 0x11 bytes; entries 2 and 3 are transparent (in
    // different colours), 5 is opaque red. The transparent texels do not take part in the
    // index tests, so the texture is found although it stores them with two indices; and
    // the runs of filler, which the opaque index alone would accept everywhere, are not hits.
    Bytes texture = {2, 3, 2, 3, 5, 5, 5, 5};
    TestFile file(0x400);
    std::memset(file.at(0), 0x11, 0x400);
    file.put(0x200, texture);
    Bytes palette(32, 0);
    palette[4] = 0x07, palette[5] = 0xC0;   // entry 2: green, alpha 0
    palette[6] = 0xF8, palette[7] = 0x00;   // entry 3: red, alpha 0
    palette[10] = 0xF8, palette[11] = 0x01; // entry 5: red, opaque
    RgbaImage image = decode_texture_image(texture.data(), palette.data(), codec_ci8, 4, 2);
    SearchOutcome outcome = run(image, file, choose(codec_ci8), SearchMode::find_all, &palette);
    ASSERT_EQ(outcome.results.size(), 1u) << describe(outcome.results);
    EXPECT_EQ(outcome.results[0].texture_offset, 0x200u);
    EXPECT_EQ(outcome.results[0].palette_offset, 0u);
    EXPECT_EQ(outcome.results[0].partial, 0);
}

// ---------------------------------------------------------------------------------------
// Texts.

TEST(SearchTexts, ClipboardTable) {
    struct Case {
        const char* what;
        std::vector<SearchResult> results;
        const char* table;
    };
    const Case cases[] = {
        {"ci8 and rgba16",
         {{4096, 8192, codec_ci8, 0, 0}, {12288, 0, codec_rgba16, 0, 0}},
         "format  offset    palette \r\nci8     00001000  00002000\r\nrgba16  00003000\r\n"},
        {"no colour-indexed result",
         {{0x1234ABCD, 0, codec_ia16, 0, 0}, {0x10, 0, codec_i4, 0, 0}},
         "format  offset  \r\nia16    1234ABCD\r\ni4      00000010\r\n"},
        {"partial ci4",
         {{0x1000, 0, codec_ci4, 1, 0}},
         "format  offset    palette \r\nci4-P   00001000  ????????\r\n"},
        {"one external result",
         {{0x20, 0x40, codec_ci8, 0, 0}, {0x60, 0x80, codec_ci4, 0, 1}, {0xA0, 0, codec_ci8, 1, 0}},
         "format  offset    palette (external)\r\nci8     00000020  00000040\r\n"
         "ci4     00000060  00000080\r\nci8-P   000000A0  ????????\r\n"},
        {"empty", {}, "format  offset  \r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(search_results_table(c.results), c.table) << c.what;
}

TEST(SearchTexts, ItemsAndLogLines) {
    SearchResult partial = {0x1000, 0, codec_ci4, 1, 0};
    SearchResult ci8 = {0x1000, 0x2000, codec_ci8, 0, 1};
    SearchResult rgba16 = {0x3000, 0, codec_rgba16, 0, 0};
    EXPECT_EQ(search_result_item(0, partial), "0  00001000 (ci4-P)");
    EXPECT_EQ(search_result_item(12, rgba16), "12  00003000 (rgba16)");
    EXPECT_EQ(search_result_line(ci8), "ci8     00001000  00002000\n");
    EXPECT_EQ(search_result_line(partial), "ci4     00001000  00000000\n");
    EXPECT_EQ(search_result_line(rgba16), "rgba16  00003000\n");
}

// ---------------------------------------------------------------------------------------
// Real data: textures of every codec in the ROM images, decoded as an export would write
// them, are found again where they lie.

struct RomTexture {
    const char* rom;  // the part of the file name between "16BPP" and "B320X240"
    int codec;
    int32_t width, height;
    uint32_t offset;
    uint32_t palette_offset;
};

const RomTexture rom_textures[] = {
    {"RGBA16", codec_rgba16, 32, 32, 0x14c0, 0},
    {"RGBA32", codec_rgba32, 32, 32, 0x1740, 0},
    {"TLUTRGBA4", codec_ci4, 64, 64, 0x14f0, 0x1cf0},
    {"TLUTRGBA8", codec_ci8, 32, 32, 0x13a0, 0x17a0},
    {"IA4", codec_ia4, 64, 64, 0x14d0, 0},
    {"IA8", codec_ia8, 32, 32, 0x1380, 0},
    {"IA16", codec_ia16, 32, 32, 0x14c0, 0},
    {"I4", codec_i4, 64, 64, 0x14d0, 0},
    {"I8", codec_i8, 32, 32, 0x1380, 0},
};

TEST(SearchRoms, TexturesAreFoundAtTheirOffsets) {
    if (roms_dir().empty()) GTEST_SKIP() << rom_skip_message();
    for (const RomTexture& t : rom_textures) {
        std::string path = roms_dir() + "/krom_Cycle1TextureRectangle16BPP" + t.rom + "B320X240.z64";
        FileBuffer rom = load_file(path.c_str(), true, 0x00);
        ASSERT_TRUE(rom) << path;
        const char* name = codec_catalogue[t.codec].name;
        RgbaImage image = decode_texture_image(rom.data() + t.offset, rom.data() + t.palette_offset, t.codec,
                                               t.width, t.height);
        SearchSource source;
        source.file = rom.data();
        source.file_size = rom.size;
        source.nibble_copy = search_make_nibble_copy(rom.data(), rom.size);

        for (int choice : {choose(t.codec), search_choice_auto}) {
            SearchOutcome outcome = search_run(image, source, choice, SearchMode::find_all, nullptr);
            if (choice == search_choice_auto && !((outcome.chosen >> t.codec) & 1)) continue;
            const SearchResult* hit = nullptr;
            for (const SearchResult& r : outcome.results)
                if (r.codec == t.codec && r.texture_offset == t.offset) hit = &r;
            ASSERT_NE(hit, nullptr) << name << " at " << std::hex << t.offset << " with choice "
                                    << search_codec_choice_name(choice) << ": " << describe(outcome.results);
            EXPECT_EQ(hit->palette_offset, t.palette_offset) << name;
            EXPECT_EQ(hit->partial, 0) << name;
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The deep search: the file, then inside each block.

TEST(SearchDeep, HitsInTheFileThenInEachBlockWithTheirPalettes) {
    // An 8x8 ci8 texture and its palette in the file at 0x800 / 0x1000, and both again
    // inside a Yaz0 block at 0x4000 (at 0x100 / 0x400 of its decoded bytes); a block without
    // them at 0x6000.
    Bytes texture = noise(64, 11, 41);
    Bytes palette = test_palette(256);
    Bytes inside = noise(0x800, 5, 3);
    std::memcpy(inside.data() + 0x100, texture.data(), texture.size());
    std::memcpy(inside.data() + 0x400, palette.data(), palette.size());
    TestFile file(0x8000);
    file.put(0x800, texture);
    file.put(0x1000, palette);
    file.put(0x4000, block_encode(BlockFormat::yaz0, inside));
    file.put(0x6000, block_encode(BlockFormat::mio0, noise(0x400, 9, 2)));
    const std::vector<Block> blocks = block_scan({file.at(0), file.size});
    ASSERT_EQ(blocks.size(), 2u);
    RgbaImage image = decode_texture_image(file.at(0x800), file.at(0x1000), codec_ci8, 8, 8);

    std::atomic<float> progress{-1.0f};
    const DeepSearchOutcome deep = search_deep(image, file.source(), blocks, choose(codec_ci8), SearchMode::find_all, &progress);
    EXPECT_EQ(deep.status, SearchStatus::found);
    ASSERT_EQ(deep.hits.size(), 2u);
    EXPECT_EQ(deep.hits[0].block, -1);
    EXPECT_EQ(deep.hits[0].result.texture_offset, 0x800u);
    EXPECT_EQ(deep.hits[1].block, 0);
    EXPECT_EQ(deep.hits[1].result.texture_offset, 0x100u);
    EXPECT_EQ(deep.hits[1].result.palette_offset, 0x400u);
    EXPECT_GT(progress.load(), 0.9f);
    EXPECT_LT(progress.load(), 1.0f);
    EXPECT_EQ(search_deep_table(deep, blocks),
              "format  offset    palette \r\nci8     00000800  00001000\r\nci8     00004000+00000100  00004000+00000400\r\n");

    // With an external palette the block's hit names the external offset, plain.
    Bytes external(0x40 + palette.size(), 0);
    std::memcpy(external.data() + 0x40, palette.data(), palette.size());
    SearchSource with_external = file.source();
    with_external.external_palette = external.data();
    with_external.external_palette_size = uint32_t(external.size());
    const DeepSearchOutcome outside =
        search_deep(image, with_external, blocks, choose(codec_ci8), SearchMode::first_match, nullptr);
    EXPECT_EQ(search_deep_table(outside, blocks), "format  offset    palette (external)\r\nci8     00000800  00000040\r\n"
                                                  "ci8     00004000+00000100  00000040\r\n");

    // Nothing anywhere: the status of the file's search.
    RgbaImage other = grey_image();
    const DeepSearchOutcome none = search_deep(other, file.source(), blocks, choose(codec_i8), SearchMode::find_all, nullptr);
    EXPECT_EQ(none.status, SearchStatus::no_matches);
    EXPECT_TRUE(none.hits.empty());
}

TEST(SearchDeep, ManyBlocksOnManyThreadsGiveTheHitsOfOneThread) {
    // Forty blocks of falling then rising sizes (so a thread's buffer is reused for smaller
    // and larger ones), a ci4 texture inside every fifth of them and in the file; the hits,
    // their order and their palettes are the same on one thread and on eight.
    Bytes texture = noise(32, 17);  // 8x8 ci4: 32 bytes, two indices each
    Bytes palette = test_palette(16);
    TestFile file(0x40000);
    file.put(0x800, texture);
    file.put(0xC00, palette);
    for (int k = 0; k < 40; k++) {
        Bytes inside = noise(size_t(0x200 + 0x180 * std::abs(20 - k)), 7 + uint32_t(k), 3);
        if (k % 5 == 0) {
            std::memcpy(inside.data() + 0x40, texture.data(), texture.size());
            std::memcpy(inside.data() + 0x100, palette.data(), palette.size());
        }
        file.put(0x1000 + 0x1800 * uint32_t(k), block_encode(BlockFormat(k % 3), inside));
    }
    const std::vector<Block> blocks = block_scan({file.at(0), file.size});
    ASSERT_EQ(blocks.size(), 40u);
    RgbaImage image = decode_texture_image(file.at(0x800), file.at(0xC00), codec_ci4, 8, 8);
    for (SearchMode mode : {SearchMode::find_all, SearchMode::first_match}) {
        const DeepSearchOutcome one = search_deep(image, file.source(), blocks, search_choice_all, mode, nullptr, {1});
        const DeepSearchOutcome eight = search_deep(image, file.source(), blocks, search_choice_all, mode, nullptr, {8});
        EXPECT_EQ(search_deep_table(one, blocks), search_deep_table(eight, blocks));
        int in_blocks = 0;
        for (const DeepSearchHit& hit : eight.hits)
            if (hit.block >= 0 && hit.result.codec == codec_ci4 && hit.result.texture_offset == 0x40 &&
                hit.result.palette_offset == 0x100)
                in_blocks++;
        EXPECT_EQ(in_blocks, 8) << search_deep_table(eight, blocks);
    }
}

TEST(SearchDeep, ABlockHitWithoutItsPaletteFindsItInTheFileAroundTheBlock) {
    // The texture in an MIO0 block without its palette, which lies in the file; in a Yaz0
    // block with another palette that fits, that one is taken: the block's comes first.
    Bytes texture = noise(64, 11, 41);
    Bytes palette = test_palette(256);
    Bytes bare = noise(0x400, 9, 2), with_palette = noise(0x800, 5, 3);
    std::memcpy(bare.data() + 0x100, texture.data(), texture.size());
    std::memcpy(with_palette.data() + 0x100, texture.data(), texture.size());
    std::memcpy(with_palette.data() + 0x400, palette.data(), palette.size());
    TestFile file(0x8000);
    file.put(0x1000, palette);
    file.put(0x4000, block_encode(BlockFormat::mio0, bare));
    file.put(0x6000, block_encode(BlockFormat::yaz0, with_palette));
    const std::vector<Block> blocks = block_scan({file.at(0), file.size});
    ASSERT_EQ(blocks.size(), 2u);
    RgbaImage image = decode_texture_image(texture.data(), palette.data(), codec_ci8, 8, 8);
    const DeepSearchOutcome deep = search_deep(image, file.source(), blocks, choose(codec_ci8), SearchMode::find_all, nullptr);
    ASSERT_EQ(deep.hits.size(), 2u) << search_deep_table(deep, blocks);
    EXPECT_EQ(deep.hits[0].result.palette_in_file, 1);
    EXPECT_EQ(deep.hits[1].result.palette_in_file, 0);
    EXPECT_EQ(search_deep_table(deep, blocks), "format  offset    palette \r\nci8     00004000+00000100  00001000\r\n"
                                               "ci8     00006000+00000100  00006000+00000400\r\n");
}

#include "palette/index_signature.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

const int upper_code = index_signature[0];
const int lower_code = std::tolower(index_signature[0]);

// The signature as the run should read for a palette of `entries` entries.
std::string expected_mark(int entries) {
    std::string s = index_signature;
    if (entries > lower_code)
        for (char& c : s) c = char(std::tolower(c));
    return s;
}

bool holds(const Bytes& texture, const std::string& mark) {
    return std::search(texture.begin(), texture.end(), mark.begin(), mark.end()) != texture.end();
}

// Each palette entry distinct, so that a wrong renumbering always shows.
Bytes distinct_palette(int entries) {
    Bytes p;
    for (int i = 0; i < entries; i++) p.insert(p.end(), {uint8_t(0x80 | i >> 8), uint8_t(i)});
    return p;
}

// The rgba16 entry each texel names, for comparing before and after.
std::vector<uint16_t> texel_colors(const Bytes& palette, const std::vector<Bytes>& textures) {
    std::vector<uint16_t> out;
    for (const Bytes& t : textures)
        for (uint8_t b : t) out.push_back(uint16_t(palette[b * 2] << 8 | palette[b * 2 + 1]));
    return out;
}

bool sign(Bytes& palette, int32_t capacity, std::vector<Bytes>& textures) {
    std::vector<IndexTexture> list;
    for (Bytes& t : textures) list.push_back({t.data(), int32_t(t.size())});
    return apply_index_signature(palette.data(), int32_t(palette.size()), capacity, list);
}

// Indices 0 to 8, each `times` times in turn: every run of five distinct bytes starts with
// one of the nine most used indices.
Bytes frequent_only(int times) {
    Bytes t;
    for (int r = 0; r < times; r++)
        for (uint8_t i = 0; i < 9; i++) t.push_back(i);
    return t;
}

TEST(IndexSignature, MarksARunAndKeepsColours) {
    for (int entries : {upper_code + 1, lower_code, lower_code + 1, 256}) {
        Bytes palette = distinct_palette(entries);
        // Nine frequent indices, then a rare run of five.
        std::vector<Bytes> textures = {frequent_only(3)};
        textures[0].insert(textures[0].end(), {30, 31, 32, 33, 34, 35, 0, 0});
        const Bytes palette_before = palette;
        auto colors = texel_colors(palette, textures);
        EXPECT_TRUE(sign(palette, 256, textures)) << entries;
        EXPECT_TRUE(holds(textures[0], expected_mark(entries))) << entries;
        EXPECT_EQ(std::memcmp(&textures[0][27], expected_mark(entries).data(), 5), 0) << entries;
        EXPECT_EQ(texel_colors(palette, textures), colors) << entries;
        EXPECT_NE(palette, palette_before);
    }
}

// The nine frequent indices first, so that the rank alone does not refuse what follows.
Bytes after_frequent(const Bytes& rest, int frequent = 9) {
    Bytes t;
    for (int r = 0; r < 2; r++)
        for (int i = 0; i < frequent; i++) t.push_back(uint8_t(i));
    t.insert(t.end(), rest.begin(), rest.end());
    return t;
}

TEST(IndexSignature, LeavesDataAloneWhenNoRunQualifies) {
    const Bytes run = {30, 31, 32, 33, 34, 35, 36, 37};
    struct Case {
        std::string what;
        int entries;
        int32_t capacity;
        std::vector<Bytes> textures;
    };
    const Case cases[] = {
        {"palette no larger than the first code", upper_code, 256, {after_frequent(run), run}},
        {"16-entry palette", 16, 16, {after_frequent(run)}},
        {"every run starts with a frequent index", 256, 256, {frequent_only(4)}},
        {"the run starts with the ninth most used index", 256, 256, {after_frequent(run, 8)}},
        {"textures shorter than 8 bytes", 256, 256, {Bytes(run.begin(), run.begin() + 7), {40, 41, 42, 43, 44, 45}}},
        {"the run's last byte repeats", 256, 256, {after_frequent({30, 31, 32, 33, 34, 34, 40, 41, 42})}},
        {"fewer than 8 bytes from the run's start", 256, 256, {after_frequent({30, 31, 32, 33, 34, 35, 36})}},
        {"run bytes name entries past the palette", upper_code + 5, 256, {after_frequent({30, 31, 32, 33, 200, 35, 36, 37})}},
        {"run starts past the capacity", 256, 20, {after_frequent(run)}},
        {"no texture", 256, 256, {}},
    };
    for (const Case& c : cases) {
        Bytes palette = distinct_palette(c.entries);
        const Bytes palette_before = palette;
        std::vector<Bytes> textures = c.textures;
        EXPECT_FALSE(sign(palette, c.capacity, textures)) << c.what;
        EXPECT_EQ(palette, palette_before) << c.what;
        EXPECT_EQ(textures, c.textures) << c.what;
    }
}

// Run bytes that are other positions' target codes: the exchanges overlap, and only a
// composed renumbering keeps the colours.
TEST(IndexSignature, RunsHoldingTargetCodesKeepColours) {
    const std::string mark = expected_mark(256);
    auto code = [&](int k) { return uint8_t(mark[size_t(k)]); };
    const Bytes runs[] = {
        {code(1), code(2), code(3), code(4), code(0), 200, 201, 202},  // all rotated
        {code(2), 30, 31, 32, 33, 34, 35, 36},                         // one target in front
        {40, code(0), code(4), 41, code(1), 42, 43, 44},
        {code(0), code(1), code(2), code(3), code(4), 45, 46, 47},     // already the mark
    };
    for (const Bytes& run : runs) {
        Bytes palette = distinct_palette(256);
        std::vector<Bytes> textures = {after_frequent(run), after_frequent({code(0), code(1), code(2), 9, 10})};
        auto colors = texel_colors(palette, textures);
        EXPECT_TRUE(sign(palette, 256, textures));
        EXPECT_EQ(std::memcmp(&textures[0][18], mark.data(), 5), 0) << int(run[0]);
        EXPECT_EQ(texel_colors(palette, textures), colors) << int(run[0]);
    }
}

TEST(IndexSignature, RunInTheSecondTextureRenumbersTheFirst) {
    Bytes palette = distinct_palette(256);
    Bytes first = frequent_only(3);
    const uint8_t t0 = uint8_t(expected_mark(256)[0]);
    first.insert(first.end(), {20, t0});  // too close to the end to start a run
    Bytes second = frequent_only(2);
    second.insert(second.end(), {20, 21, 22, 23, 24, 25, 26, 27});
    std::vector<Bytes> textures = {first, second};
    auto colors = texel_colors(palette, textures);
    EXPECT_TRUE(sign(palette, 256, textures));
    EXPECT_EQ(std::memcmp(&textures[1][18], expected_mark(256).data(), 5), 0);
    EXPECT_EQ(textures[0][27], t0);
    EXPECT_EQ(textures[0][28], 20);
    EXPECT_EQ(Bytes(textures[0].begin(), textures[0].begin() + 27), frequent_only(3));
    EXPECT_EQ(texel_colors(palette, textures), colors);
}

// Many random palettes and textures, among them runs made of the target codes themselves in
// another order, so that the exchanges overlap: every texel keeps its colour, and a marked
// run reads the signature.
TEST(IndexSignature, EveryTexelKeepsItsColourOnRandomData) {
    std::mt19937 rng(99);
    int marked = 0, with_target_runs = 0;
    for (int trial = 0; trial < 3000; trial++) {
        int entries = upper_code - 3 + int(uint32_t(rng()) % unsigned(256 - upper_code + 4));
        Bytes palette(size_t(entries) * 2);
        for (auto& b : palette) b = uint8_t(uint32_t(rng()) % 8);  // repeated colours too
        std::string mark = expected_mark(entries);
        std::vector<Bytes> textures(1 + uint32_t(rng()) % 3);
        bool target_run = false;
        for (Bytes& t : textures) {
            size_t size = uint32_t(rng()) % 120;
            unsigned spread = 1 + uint32_t(rng()) % unsigned(entries);
            for (size_t i = 0; i < size; i++) t.push_back(uint8_t(uint32_t(rng()) % 4 == 0 ? uint32_t(rng()) % 9 : uint32_t(rng()) % spread));
            if (entries > upper_code && size > 20 && uint32_t(rng()) % 2) {
                // Target codes (and a byte or two around them) rotated into the texture.
                std::string codes = mark;
                std::rotate(codes.begin(), codes.begin() + 1 + uint32_t(rng()) % 4, codes.end());
                if (uint32_t(rng()) % 2) codes[uint32_t(rng()) % 5] = char(uint32_t(rng()) % unsigned(entries));
                std::memcpy(&t[uint32_t(rng()) % (size - 12)], codes.data(), 5);
                target_run = true;
            }
        }
        std::vector<Bytes> before = textures;
        auto colors = texel_colors(palette, textures);
        bool result = sign(palette, 256, textures);
        ASSERT_EQ(texel_colors(palette, textures), colors) << "trial " << trial << ", " << entries << " entries";
        if (result) {
            marked++;
            with_target_runs += target_run;
            bool found = false;
            for (const Bytes& t : textures) found = found || holds(t, mark);
            EXPECT_TRUE(found) << "trial " << trial;
        } else {
            EXPECT_EQ(textures, before) << "trial " << trial;
        }
    }
    EXPECT_GT(marked, 1000);
    EXPECT_GT(with_target_runs, 300);
}

}  // namespace

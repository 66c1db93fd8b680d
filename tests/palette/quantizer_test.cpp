#include "palette/quantizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "sys/memory.h"
#include "tests/palette/counting_alloc.h"
#include "tests/palette/pixels.h"

namespace {

constexpr uint8_t sentinel = 0xA5;

std::vector<uint32_t> colors_of(const Pixels& p, size_t count) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < count; i++) out.push_back(pixel_at(p, i));
    return out;
}

struct Result {
    int32_t entries = 0;
    bool overflow = false;
    Pixels palette;  // capacity entries plus a sentinel tail
};

// Runs create / add each image as one row / reduce / destroy with a palette output of
// `capacity` entries; images are rewritten in place.
Result quantize(int32_t limit, std::vector<Pixels*> images, int32_t capacity = quant_max_colors) {
    Result r;
    r.palette.assign(size_t(capacity) * 4 + 16, sentinel);
    OctreeQuantizer* q = quantizer_create(limit, r.palette.data(), capacity, calloc_or_die, realloc_or_die, std::free);
    for (Pixels* image : images) quantizer_add_image(q, image->data(), int32_t(image->size() / 4), 1);
    r.entries = quantizer_reduce(q);
    r.overflow = q->palette_overflow;
    quantizer_destroy(q);
    return r;
}

TEST(Quantizer, OneColourKeepsItExactlyWithOneEntryPerAlpha) {
    Pixels image = rgba({0x0BC94DFF, 0x0BC94D00, 0x0BC94DFF, 0x0BC94D80, 0x0BC94D00});
    Result r = quantize(256, {&image});
    EXPECT_EQ(colors_of(image, 5), (std::vector<uint32_t>{0x0BC94DFF, 0x0BC94D00, 0x0BC94DFF, 0x0BC94D80, 0x0BC94D00}));
    ASSERT_EQ(r.entries, 3);
    EXPECT_EQ(colors_of(r.palette, 3), (std::vector<uint32_t>{0x0BC94DFF, 0x0BC94D00, 0x0BC94D80}));
    EXPECT_EQ(r.palette[12], sentinel);
}

// Values that differ only in the lowest bit share a leaf and take its rounded average, in the
// channel they came from.
TEST(Quantizer, LowestBitSharesALeafAndRoundsHalvesUp) {
    struct Case {
        int channel;
        std::vector<uint8_t> values;
        uint8_t expected;
    };
    const Case cases[] = {
        {0, {2, 3}, 3}, {1, {2, 3}, 3}, {2, {2, 3}, 3},
        {0, {254, 255}, 255}, {1, {4, 4, 5}, 4}, {2, {201, 200, 201}, 201},
    };
    for (const Case& c : cases) {
        Pixels image;
        for (uint8_t v : c.values) {
            uint8_t px[4] = {40, 90, 160, 255};
            px[c.channel] = v;
            image.insert(image.end(), px, px + 4);
        }
        Result r = quantize(256, {&image});
        EXPECT_EQ(r.entries, 1) << "channel " << c.channel;
        for (size_t i = 0; i < c.values.size(); i++) {
            uint8_t px[4] = {40, 90, 160, 255};
            px[c.channel] = c.expected;
            EXPECT_EQ(0, std::memcmp(&image[i * 4], px, 4)) << "channel " << c.channel << " pixel " << i;
        }
    }
}

TEST(Quantizer, FewerLeavesThanTheLimitFoldNothing) {
    Pixels image = rgba({0x0A141EFF, 0xC8C8C8FF, 0x0B141EFF, 0x640000FF, 0x0000FFFF, 0xC8C8C8FF});
    Result r = quantize(5, {&image});
    // 0x0A and 0x0B share a leaf: 10.5 rounds to 11.
    EXPECT_EQ(colors_of(image, 6),
              (std::vector<uint32_t>{0x0B141EFF, 0xC8C8C8FF, 0x0B141EFF, 0x640000FF, 0x0000FFFF, 0xC8C8C8FF}));
    ASSERT_EQ(r.entries, 4);
    EXPECT_EQ(colors_of(r.palette, 4), (std::vector<uint32_t>{0x0B141EFF, 0xC8C8C8FF, 0x640000FF, 0x0000FFFF}));
}

TEST(Quantizer, LimitOneOrLessGivesEveryPixelTheAverage) {
    for (int32_t limit : {1, 0, -7}) {
        Pixels image = rgba({0x000000FF, 0xFFFFFF00, 0xFF0000FF});
        Result r = quantize(limit, {&image});
        // (0 + 255 + 255) / 3 = 170, (0 + 255 + 0) / 3 = 85.
        EXPECT_EQ(colors_of(image, 3), (std::vector<uint32_t>{0xAA5555FF, 0xAA555500, 0xAA5555FF})) << "limit " << limit;
        EXPECT_EQ(r.entries, 2) << "limit " << limit;
    }
    // A caller that lowers the limit after adding images too far still gets one colour.
    Pixels image = rgba({0x000000FF, 0xFFFFFFFF, 0xFF0000FF});
    Pixels palette(16 * 4);
    OctreeQuantizer* q = quantizer_create(16, palette.data(), 16, calloc_or_die, realloc_or_die, std::free);
    quantizer_add_image(q, image.data(), 3, 1);
    q->color_limit -= 16;
    EXPECT_EQ(quantizer_reduce(q), 1);
    quantizer_destroy(q);
    EXPECT_EQ(colors_of(image, 3), (std::vector<uint32_t>{0xAA5555FF, 0xAA5555FF, 0xAA5555FF}));
}

// Fold order: childless nodes first, the smaller (pixel count >> depth) first. Each case lists
// runs of one colour and the colour each run ends with; no two nodes tie on the way.
TEST(Quantizer, FoldsTheSmallestNodesFirst) {
    struct Run {
        uint32_t color;
        int count;
        uint32_t expected;
    };
    struct Case {
        const char* what;
        int32_t limit;
        std::vector<Run> runs;
    };
    const Case cases[] = {
        // C, A's sibling, folds first into their parent; then A, smaller than B and D. (100 * 200
        // + 103 * 100) / 300 = 101.
        {"siblings merge", 3,
         {{0x646464FF, 200, 0x656565FF}, {0xC81414FF, 2000, 0xC81414FF},
          {0x676767FF, 100, 0x656565FF}, {0x1414C8FF, 1500, 0x1414C8FF}}},
        // Tiny E climbs its branch up into the root; A's branch follows it there, one step ahead
        // of C's at every depth; B and D meet at depth 5 and end as one node at depth 2.
        {"counts scaled by depth", 3,
         {{0x840488FF, 1470, 0x810781FF}, {0xC44404FF, 2094, 0xC24402FF}, {0x080488FF, 1689, 0x080488FF},
          {0xC04400FF, 2030, 0xC24402FF}, {0x404004FF, 77, 0x810781FF}}},
    };
    for (const Case& c : cases) {
        Pixels image;
        for (const Run& run : c.runs)
            for (int i = 0; i < run.count; i++) {
                Pixels p = rgba({run.color});
                image.insert(image.end(), p.begin(), p.end());
            }
        Result r = quantize(c.limit, {&image});
        size_t at = 0;
        std::vector<uint32_t> palette;
        for (const Run& run : c.runs) {
            EXPECT_EQ(pixel_at(image, at), run.expected) << c.what << ": run " << std::hex << run.color;
            EXPECT_EQ(pixel_at(image, at + size_t(run.count) - 1), run.expected) << c.what;
            if (std::find(palette.begin(), palette.end(), run.expected) == palette.end()) palette.push_back(run.expected);
            at += size_t(run.count);
        }
        ASSERT_EQ(r.entries, int32_t(palette.size())) << c.what;
        EXPECT_EQ(colors_of(r.palette, palette.size()), palette) << c.what;
    }
}

TEST(Quantizer, LaterImagesComeFirstInThePalette) {
    Pixels a = rgba({0xFF0000FF, 0x00FF00FF});
    Pixels b = rgba({0x0000FFFF, 0xFF0000FF});
    Result r = quantize(256, {&a, &b});
    ASSERT_EQ(r.entries, 3);
    EXPECT_EQ(colors_of(r.palette, 3), (std::vector<uint32_t>{0x0000FFFF, 0xFF0000FF, 0x00FF00FF}));
    EXPECT_EQ(colors_of(a, 2), (std::vector<uint32_t>{0xFF0000FF, 0x00FF00FF}));
}

TEST(Quantizer, ReduceWithoutImagesLeavesThePaletteAlone) {
    Pixels palette(64, sentinel);
    OctreeQuantizer* q = quantizer_create(16, palette.data(), 16, calloc_or_die, realloc_or_die, std::free);
    quantizer_add_image(q, nullptr, 4, 4);  // registers nothing
    Pixels one = rgba({0x123456FF});
    quantizer_add_image(q, one.data(), 0, 1);
    EXPECT_EQ(quantizer_reduce(q), 0);
    quantizer_destroy(q);
    EXPECT_EQ(palette, Pixels(64, sentinel));
}

// A large random image: at most `limit` colours remain, the palette stays within its capacity,
// and when it did not overflow every pixel's RGBA value is one of its entries.
TEST(Quantizer, RandomImageStaysWithinLimitAndCapacity) {
    struct Case {
        int32_t limit, capacity;
        int alphas;  // distinct alpha values in the image
        bool overflow;
    };
    const Case cases[] = {
        {256, 256, 1, false}, {16, 256, 1, false}, {1000, 256, 1, false}, {100, 256, 2, false},
        {200, 256, 2, true},  {256, 256, 5, true},  {64, 40, 1, true},
    };
    std::mt19937 rng(7);
    for (const Case& c : cases) {
        Pixels image(160 * 160 * 4);
        for (size_t i = 0; i < image.size(); i += 4) {
            uint32_t v = uint32_t(rng());
            image[i] = uint8_t(v), image[i + 1] = uint8_t(v >> 8), image[i + 2] = uint8_t(v >> 16);
            image[i + 3] = uint8_t(255 - (v >> 24) % unsigned(c.alphas) * 60);
        }
        Pixels alphas_before;
        for (size_t i = 3; i < image.size(); i += 4) alphas_before.push_back(image[i]);
        // Two images sharing one palette.
        Pixels second(image.begin() + 100 * 160 * 4, image.end());
        image.resize(100 * 160 * 4);
        Result r = quantize(c.limit, {&image, &second}, c.capacity);
        std::string label = "limit " + std::to_string(c.limit) + " capacity " + std::to_string(c.capacity);

        EXPECT_LE(r.entries, c.capacity) << label;
        EXPECT_EQ(r.overflow, c.overflow) << label;
        for (size_t i = size_t(c.capacity) * 4; i < r.palette.size(); i++) ASSERT_EQ(r.palette[i], sentinel) << label;
        std::vector<uint32_t> entries = colors_of(r.palette, size_t(r.entries));
        std::set<uint32_t> rgb, palette(entries.begin(), entries.end());
        EXPECT_EQ(palette.size(), size_t(r.entries)) << label << ": entries are distinct";
        Pixels after = image;
        after.insert(after.end(), second.begin(), second.end());
        for (size_t i = 0; i < after.size() / 4; i++) {
            uint32_t v = pixel_at(after, i);
            ASSERT_EQ(uint8_t(v), alphas_before[i]) << label << ": alpha kept";
            rgb.insert(v >> 8);
            if (!c.overflow) {
                ASSERT_TRUE(palette.count(v)) << label << " pixel " << i;
            }
        }
        EXPECT_LE(rgb.size(), size_t(std::min(c.limit, quant_max_colors))) << label;
        EXPECT_GE(rgb.size(), size_t(std::min(c.limit, quant_max_colors)) * 3 / 4) << label << ": the limit is used";
    }
}

// A batch may pass 2^31 pixels (five 23170 x 23170 PNGs): counts that large still fold and
// average right. Two leaves under one parent are given 1.5 billion pixels each, as if added.
TEST(Quantizer, PixelCountsPastThirtyOneBitsFoldAndAverage) {
    Pixels image = rgba({0x080808FF, 0x0A0A0AFF});  // differ in bit 1 only: sibling leaves
    Pixels palette(256 * 4, 0);
    OctreeQuantizer* q = quantizer_create(1, palette.data(), 256, calloc_or_die, realloc_or_die, std::free);
    quantizer_add_image(q, image.data(), 2, 1);
    const int64_t each = 1500000000;
    for (int32_t i = 1; i < q->heap.top; i++) {
        OctreeNode* leaf = q->heap.nodes[i];
        const uint64_t value = leaf->red_sum;  // one pixel so far: its value
        leaf->pixel_count = each;
        leaf->red_sum = leaf->green_sum = leaf->blue_sum = value * uint64_t(each);
    }
    ASSERT_EQ(q->heap.top - 1, 2);
    EXPECT_EQ(quantizer_reduce(q), 1);
    EXPECT_EQ(pixel_at(palette, 0), 0x090909FFu) << "the average of 8 and 10 over 3 billion pixels";
    quantizer_destroy(q);
}

TEST(Quantizer, AllMemoryGoesBackThroughTheReleaseFunction) {
    std::mt19937 rng(3);
    Pixels image(300 * 300 * 4);
    for (auto& b : image) b = uint8_t(uint32_t(rng()));
    for (bool reduce : {true, false}) {
        Pixels palette(256 * 4);
        OctreeQuantizer* q = quantizer_create(256, palette.data(), 256, AllocationCount::zero_alloc,
                                              AllocationCount::reallocate, AllocationCount::release);
        quantizer_add_image(q, image.data(), 300, 300);
        quantizer_add_image(q, image.data(), 10, 1);
        EXPECT_GT(AllocationCount::live().size(), 3u) << "several node blocks and the heap";
        if (reduce) quantizer_reduce(q);
        quantizer_destroy(q);
        EXPECT_TRUE(AllocationCount::live().empty()) << (reduce ? "after reduce" : "abandoned before reduce");
    }
}

}  // namespace

/*
 * Checks how pixels of alpha 0 get their colours in the five alpha colour modes, and what number
 * the calls report back. Small hand-made images go through one helper that works out the height,
 * and are compared with expected pixels or with the result of another mode. Edge spreading is also
 * run on seeded random images and compared byte for byte with a slow, simple model kept here. The
 * last test runs the same spreading with counting allocators, to see that what it takes is given
 * back.
 */
#include "palette/alpha_colors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "sys/memory.h"
#include "tests/palette/counting_alloc.h"
#include "tests/palette/pixels.h"

namespace {

constexpr AlphaColorMode all_modes[] = {AlphaColorMode::edge, AlphaColorMode::average, AlphaColorMode::white,
                                        AlphaColorMode::black, AlphaColorMode::image};

// Indexes the name table by the enum's numeric value, so the table has to stay in the order of the
// enumerators.
std::string mode_name(AlphaColorMode mode) { return alpha_color_mode_names[int(mode)]; }

// The height follows from the buffer: 24 bytes at width 3 are 6 pixels, so 2 rows. The pixel count
// must be a multiple of the width, or the division drops the last partial row.
int32_t apply(Pixels& p, int32_t width, AlphaColorMode mode, int32_t max) {
    return alpha_colors_apply(p.data(), width, int32_t(p.size() / 4 / size_t(width)), mode, max);
}

// The image with every invisible pixel's colour set to `color` (0xRRGGBB00).
Pixels filled(Pixels p, uint32_t color) {
    for (size_t i = 0; i < p.size() / 4; i++)
        if (p[i * 4 + 3] == 0) p[i * 4] = uint8_t(color >> 24), p[i * 4 + 1] = uint8_t(color >> 16), p[i * 4 + 2] = uint8_t(color >> 8);
    return p;
}

// ---------------------------------------------------------------------------------------
// The plain pass-by-pass rule that alpha_edge must match.

Pixels reference_edge(Pixels src, int32_t w, int32_t h, int32_t k) {
    // Clamping makes a neighbour outside the image the pixel itself. A visible pixel on the border
    // therefore does not count as an edge merely for lying there, and spreading outwards finds its
    // target already taken.
    auto idx = [&](int32_t x, int32_t y) {
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        return size_t(y) * size_t(w) + size_t(x);
    };
    // With a limit, the work image starts empty and gets just the reduced edge pixels. Visible
    // pixels further inside begin with alpha 0 and are filled by the spreading like invisible
    // ones.
    Pixels e(src.size(), 0);
    if (k != 0) {
        std::vector<size_t> edges;
        for (int32_t y = 0; y < h; y++)
            for (int32_t x = 0; x < w; x++) {
                size_t i = idx(x, y);
                if (src[i * 4 + 3] == 0) continue;
                if (src[idx(x, y - 1) * 4 + 3] == 0 || src[idx(x, y + 1) * 4 + 3] == 0 ||
                    src[idx(x - 1, y) * 4 + 3] == 0 || src[idx(x + 1, y) * 4 + 3] == 0)
                    edges.push_back(i);
            }
        Pixels row;
        // The edge pixels are packed into an image one row high, in scan order, so that entry n of
        // the row belongs to pixel edges[n] when the colours are copied back.
        for (size_t i : edges) row.insert(row.end(), &src[i * 4], &src[i * 4 + 4]);
        OctreeQuantizer* q = quantizer_create(k, nullptr, 0, calloc_or_die, realloc_or_die, std::free);
        // The quantizer works on the row in place: the reduced colours are read from it after the
        // quantizer is destroyed, so the row must outlive both calls.
        quantizer_add_image(q, row.data(), int32_t(edges.size()), 1);
        quantizer_reduce(q);
        quantizer_destroy(q);
        for (size_t n = 0; n < edges.size(); n++) std::memcpy(&e[edges[n] * 4], &row[n * 4], 4);
    } else {
        // Limit 0 means no reduction: all visible pixels are sources and keep their own alpha for
        // the first pass.
        e = src;
    }
    for (int pass = 0;; pass++) {
        // An image without a source would loop forever, so the passes are bounded. The spare
        // passes allow for a first one in which nothing spreads because the sources all have alpha
        // 1.
        if (pass > w * h + 2) {
            ADD_FAILURE() << "spreading does not end";
            break;
        }
        for (int32_t y = 0; y < h; y++)
            for (int32_t x = 0; x < w; x++) {
                uint8_t* s = &e[idx(x, y) * 4];
                // Alpha is the state here: 0 is empty, 1 is filled during this pass, more is a
                // source. Skipping 1 keeps a colour from running several pixels along the scan
                // direction in one pass.
                if (s[3] <= 1) continue;
                // The first source to reach an empty pixel wins, so ties are settled by the scan
                // order, row by row from the left, and then by this order of neighbours. Changing
                // either changes the expected images.
                for (size_t n : {idx(x, y - 1), idx(x, y + 1), idx(x - 1, y), idx(x + 1, y)}) {
                    uint8_t* t = &e[n * 4];
                    if (t[3] == 0) std::memcpy(t, s, 3), t[3] = 1;
                }
            }
        bool empty_left = false;
        for (size_t i = 0; i < e.size(); i += 4) {
            // Pixels filled in this pass become sources for the next one.
            if (e[i + 3] != 0) e[i + 3] = 255;
            else empty_left = true;
        }
        if (!empty_left) break;
    }
    // Just three bytes are copied, and just into pixels that were invisible, so visible pixels and
    // all alphas come out as they went in, even where the work image holds reduced colours.
    for (size_t i = 0; i < src.size(); i += 4)
        if (src[i + 3] == 0) std::memcpy(&src[i], &e[i], 3);
    return src;
}

// ---------------------------------------------------------------------------------------

TEST(AlphaColors, ImagesWithoutInvisiblePixelsAreUntouched) {
    // Any alpha above 0 counts as visible, down to the 1 in FF000001, and the call reports 0 alpha
    // colours.
    const Pixels image = rgba({0x102030FF, 0x405060FF, 0xFF000001, 0x00FF0080, 0x0000FFFF, 0x777777FF});
    for (AlphaColorMode mode : all_modes)
        for (int32_t max : {0, 1, 4, 16}) {
            Pixels p = image;
            EXPECT_EQ(apply(p, 3, mode, max), 0) << mode_name(mode) << " max " << max;
            EXPECT_EQ(p, image) << mode_name(mode) << " max " << max;
        }
}

TEST(AlphaColors, AllInvisibleBecomesBlackInEveryMode) {
    const Pixels image = rgba({0x10203000, 0xFFFFFF00, 0xFF000000, 0x00FF0000});
    for (AlphaColorMode mode : all_modes)
        for (int32_t max : {0, 1, 4, 8}) {
            Pixels p = image;
            // Black counts as one alpha colour, even with a limit of 0.
            EXPECT_EQ(apply(p, 2, mode, max), 1) << mode_name(mode) << " max " << max;
            EXPECT_EQ(p, Pixels(16, 0)) << mode_name(mode) << " max " << max;
        }
}

// Modes that give every invisible pixel one colour, visible pixels and all alphas untouched.
TEST(AlphaColors, SingleColourModes) {
    // Red and blue count for "average"; green (alpha 127) does not. In Lab their mean is
    // (150, 0, 63): the green channel goes below 0 and is limited.
    const Pixels image = rgba({0xFF0000FF, 0x09090900, 0x0000FF80, 0x32465A00, 0x00FF007F, 0x09090900});
    struct Case {
        AlphaColorMode mode;
        int32_t max;
        uint32_t color;
    };
    // A limit of 1 turns edge into the average colour. Image mode ends there too, because the two
    // invisible colours, 090909 and 32465A, are not below a limit of 1.
    const Case cases[] = {
        {AlphaColorMode::white, 4, 0xFFFFFF00},   {AlphaColorMode::black, 4, 0x00000000},
        {AlphaColorMode::white, 0, 0xFFFFFF00},   {AlphaColorMode::average, 0, 0x96003F00},
        {AlphaColorMode::average, 8, 0x96003F00}, {AlphaColorMode::edge, 1, 0x96003F00},
        {AlphaColorMode::image, 1, 0x96003F00},
    };
    for (const Case& c : cases) {
        Pixels p = image;
        EXPECT_EQ(apply(p, 2, c.mode, c.max), 1) << mode_name(c.mode) << " max " << c.max;
        EXPECT_EQ(p, filled(image, c.color)) << mode_name(c.mode) << " max " << c.max;
    }
}

TEST(AlphaColors, AverageIsTakenInLabOverPixelsOfAlpha128OrMore) {
    struct Case {
        Pixels pixels;
        uint32_t expected;
    };
    const Case cases[] = {
        {rgba({0xFFFFFFFF, 0x000000FF}), 0x2F2F2F00},  // not the RGB mean 128
        {rgba({0xC86432FF, 0xC86432C8}), 0xC8643200},  // one colour comes back as itself
        {rgba({0xFAC81EFF, 0x143CDCFF, 0x808080FF, 0x00C82801}), 0x85777300},
        {rgba({0xFF00007F, 0x00FF0001}), 0x00000000},  // nothing counts: black
    };
    for (const Case& c : cases) {
        Pixels p = c.pixels;
        // Gives the mode one pixel to paint. With alpha 0 it does not count towards the average,
        // so both calls below must arrive at the same colour.
        p.insert(p.end(), {1, 2, 3, 0});
        EXPECT_EQ(alpha_average_color(p.data(), p.size() / 4), c.expected) << std::hex << pixel_at(c.pixels, 0);
        EXPECT_EQ(apply(p, int32_t(p.size() / 4), AlphaColorMode::average, 4), 1);
        EXPECT_EQ(pixel_at(p, p.size() / 4 - 1), c.expected);
    }
}

TEST(AlphaColors, ImageModeKeepsColoursOrFallsBack) {
    // Opaque on the left, invisible with `distinct` colours on the right.
    auto make = [](int distinct) {
        Pixels p;
        for (int y = 0; y < 3; y++) {
            Pixels row = rgba({0xFF0000FF, 0x00FF00FF, 0x11111100, 0x22222200, 0x33333300, 0x44444400, 0x55555500});
            // Repeats the last wanted colour to the end of the row. For 3 colours, pixels 5 and 6
            // become copies of pixel 4, leaving 11, 22 and 33.
            for (int i = 2 + distinct; i < 7; i++) std::memcpy(&row[size_t(i) * 4], &row[(size_t(distinct) + 1) * 4], 4);
            p.insert(p.end(), row.begin(), row.end());
        }
        return p;
    };
    struct Case {
        int distinct;
        int32_t max;
        bool keeps;
        int32_t result;
    };
    // The colours stay if their number is below the limit: 3 of 4 stays, 4 of 4 falls back to
    // edge. Limit 0 keeps any number and reports 0.
    const Case cases[] = {
        {3, 4, true, 3}, {4, 4, false, 4}, {5, 4, false, 4}, {5, 0, true, 0},
        {5, 16, true, 5}, {2, 2, false, 2},
    };
    for (const Case& c : cases) {
        const Pixels image = make(c.distinct);
        Pixels p = image;
        std::string label = std::to_string(c.distinct) + " colours, max " + std::to_string(c.max);
        EXPECT_EQ(apply(p, 7, AlphaColorMode::image, c.max), c.result) << label;
        if (c.keeps) {
            EXPECT_EQ(p, image) << label;
        } else {
            Pixels edge = image;
            EXPECT_EQ(apply(edge, 7, AlphaColorMode::edge, c.max), c.result) << label;
            EXPECT_EQ(p, edge) << label;
            // Without this, a fallback that left both images unpainted would pass the comparison
            // above.
            EXPECT_NE(p, image) << label;
        }
    }
}

TEST(AlphaColors, EdgeMiddlePixelTakesTheLeftSource) {
    for (int32_t max : {0, 2, 3, 8, 16}) {
        Pixels p = rgba({0xFF0000FF, 0x12345600, 0x0000FFFF});
        // The result is the capped limit, not the number of colours used: a single colour is
        // spread here, yet a limit of 3 reports 3.
        EXPECT_EQ(apply(p, 3, AlphaColorMode::edge, max), std::min(max, alpha_color_limit_max)) << "max " << max;
        EXPECT_EQ(p, rgba({0xFF0000FF, 0xFF000000, 0x0000FFFF})) << "max " << max;
    }
}

// A top row of ten colours above an invisible row: with limit 0 each colour spreads exactly;
// with a limit the edge colours are first reduced to that many.
TEST(AlphaColors, EdgeLimitZeroSpreadsUnreducedColours) {
    Pixels image;
    for (int x = 0; x < 10; x++) image.insert(image.end(), {uint8_t(x * 25), uint8_t(255 - x * 20), uint8_t(x * 9), 255});
    image.insert(image.end(), 40, 0);
    for (int32_t max : {0, 4}) {
        Pixels p = image;
        EXPECT_EQ(apply(p, 10, AlphaColorMode::edge, max), max);
        std::set<uint32_t> spread;
        for (size_t x = 0; x < 10; x++) {
            EXPECT_EQ(pixel_at(p, x), pixel_at(image, x)) << "visible pixels stay";
            EXPECT_EQ(p[(10 + x) * 4 + 3], 0) << "alpha stays 0";
            spread.insert(pixel_at(p, 10 + x));
        }
        if (max == 0) {
            // The pixel above reaches each lower pixel first, since the whole top row is scanned
            // before the lower one.
            for (size_t x = 0; x < 10; x++) EXPECT_EQ(pixel_at(p, 10 + x), pixel_at(image, x) & 0xFFFFFF00u) << x;
        } else {
            EXPECT_LE(spread.size(), size_t(max));
        }
    }
}

TEST(AlphaColors, MaxAbove8ActsAs8) {
    std::mt19937 rng(11);
    Pixels image(40 * 30 * 4);
    for (size_t i = 0; i < image.size(); i += 4) {
        uint32_t v = uint32_t(rng());
        image[i] = uint8_t(v), image[i + 1] = uint8_t(v >> 8), image[i + 2] = uint8_t(v >> 16);
        // About 100 in 256 pixels are visible. The rest have random colours, far more than 8 of
        // them, so image mode has to fall back to edge.
        image[i + 3] = (v >> 24) < 100 ? 255 : 0;
    }
    for (AlphaColorMode mode : {AlphaColorMode::edge, AlphaColorMode::image}) {
        Pixels eight = image, sixteen = image;
        EXPECT_EQ(apply(eight, 40, mode, 8), 8) << mode_name(mode);
        EXPECT_EQ(apply(sixteen, 40, mode, 16), 8) << mode_name(mode);
        EXPECT_EQ(eight, sixteen) << mode_name(mode);
        EXPECT_NE(eight, image) << mode_name(mode);
    }
}

// The frontier spreading against the plain pass-by-pass rule, on many random images: sparse
// and dense transparency, visible pixels of alpha 1 (which only spread from the second pass),
// single sources, and the reduced edge colours where inner visible pixels start empty.
TEST(AlphaColors, EdgeMatchesThePassByPassRule) {
    // The standard fixes the output of mt19937 but not that of its distributions, so taking
    // remainders gives the same images with any library.
    std::mt19937 rng(2024);
    int compared = 0;
    for (int trial = 0; trial < 600; trial++) {
        int32_t w = 1 + int32_t(uint32_t(rng()) % (trial % 10 == 0 ? 70 : 20));
        int32_t h = 1 + int32_t(uint32_t(rng()) % (trial % 10 == 0 ? 50 : 20));
        // Limit 1 is left out because it yields the average colour, which the model does not
        // cover.
        int32_t k = std::vector<int32_t>{0, 2, 3, 5, 8}[uint32_t(rng()) % 5];
        unsigned invisible_per_mille = uint32_t(rng()) % 1000;
        int kind = int(uint32_t(rng()) % 4);
        Pixels p(size_t(w) * size_t(h) * 4);
        for (size_t i = 0; i < p.size(); i += 4) {
            uint32_t v = uint32_t(rng());
            // Few colours in some images, so that equal colours and ties meet.
            if (kind == 1) v &= 0x00C0C0C0;
            p[i] = uint8_t(v), p[i + 1] = uint8_t(v >> 8), p[i + 2] = uint8_t(v >> 16);
            bool visible = uint32_t(rng()) % 1000 >= invisible_per_mille;
            const uint8_t alphas[] = {255, 1, 2, 128, 255, 40};
            // Kind 2 draws from the first two alphas, 255 and 1, so about half of its visible
            // pixels miss the first pass.
            p[i + 3] = visible ? alphas[uint32_t(rng()) % (kind == 2 ? 2 : 6)] : 0;
        }
        if (kind == 3) {  // rectangles of visible pixels on an invisible ground
            for (size_t i = 3; i < p.size(); i += 4) p[i] = 0;
            for (int r = 0, n = 1 + int(uint32_t(rng()) % 3); r < n; r++) {
                int32_t x0 = int32_t(uint32_t(rng()) % unsigned(w)), y0 = int32_t(uint32_t(rng()) % unsigned(h));
                // The sides are 1 to 8 pixels, cut at the image border, so a rectangle covers at
                // least one pixel.
                int32_t x1 = std::min(w, x0 + 1 + int32_t(uint32_t(rng()) % 8)), y1 = std::min(h, y0 + 1 + int32_t(uint32_t(rng()) % 8));
                for (int32_t y = y0; y < y1; y++)
                    for (int32_t x = x0; x < x1; x++) p[(size_t(y) * size_t(w) + size_t(x)) * 4 + 3] = 255;
            }
        }
        bool visible = false, invisible = false;
        for (size_t i = 3; i < p.size(); i += 4) (p[i] ? visible : invisible) = true;
        // The model needs a source to finish, and without invisible pixels there is nothing to
        // compare.
        if (!visible || !invisible) continue;
        Pixels expected = reference_edge(p, w, h, k);
        Pixels actual = p;
        EXPECT_EQ(alpha_edge(actual.data(), w, h, k, calloc_or_die, realloc_or_die, std::free), k);
        if (actual != expected) {
            // Finds the first differing byte. At width 10, byte 45 is in pixel 11, reported as (1,
            // 1).
            size_t i = 0;
            while (actual[i] == expected[i]) i++;
            FAIL() << "trial " << trial << ": " << w << "x" << h << " limit " << k << " kind " << kind << ", pixel ("
                   << i / 4 % size_t(w) << ", " << i / 4 / size_t(w) << ") is " << std::hex << pixel_at(actual, i / 4)
                   << ", the pass-by-pass rule gives " << pixel_at(expected, i / 4);
        }
        compared++;
    }
    // Guards against a change to the generator that makes most trials skip and the test pass on
    // little evidence.
    EXPECT_GT(compared, 400);
}

TEST(AlphaColors, EdgeAllocatesOnlyThroughItsArguments) {
    Pixels p(64 * 64 * 4, 0);
    // The top 10 of 64 rows are visible. Red is 4 times the column, so the edge row has 64 colours
    // and limit 4 really has to reduce them.
    for (size_t i = 0; i < 64 * 4 * 10; i += 4) p[i] = uint8_t(i), p[i + 3] = 255;
    size_t calls = AllocationCount::calls();
    for (int32_t k : {0, 4})
        alpha_edge(p.data(), 64, 64, k, AllocationCount::zero_alloc, AllocationCount::reallocate, AllocationCount::release);
    // The counter is compared with its earlier value, as it may not start at zero. An empty live
    // set means that both runs released their blocks.
    EXPECT_GT(AllocationCount::calls(), calls);
    EXPECT_TRUE(AllocationCount::live().empty());
}

}  // namespace

// The scanners' match rules, the candidate walk (step, resume, the needle at the end of the
// haystack), and the two helpers. Every case runs on the fast and on the plain scanner.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "search/kernels.h"
#include "tests/search/scanners.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string hex(const Bytes& bytes) {
    std::string out;
    char buf[4];
    for (uint8_t b : bytes) {
        std::snprintf(buf, sizeof buf, "%02X ", b);
        out += buf;
    }
    return out;
}

// One candidate tested alone, as the colour-indexed search checks further indices.
struct RuleCase {
    const char* scanner;
    Bytes needle;
    Bytes candidate;
    bool matches;
    uint8_t index = 0;
};

const RuleCase rule_cases[] = {
    {"find_exact", {1, 2, 3, 4}, {1, 2, 3, 4}, true},
    {"find_exact", {1, 2, 3, 4}, {1, 2, 3, 5}, false},
    {"find_exact", {0, 0, 0, 0, 9}, {0, 0, 0, 0, 8}, false},
    // rgba16: a transparent needle texel asks only for a transparent candidate texel.
    {"find_rgba16_masked", {0x00, 0x00}, {0xFF, 0xFE}, true},
    {"find_rgba16_masked", {0x00, 0x00}, {0x00, 0x01}, false},
    {"find_rgba16_masked", {0x12, 0x35}, {0x12, 0x35}, true},
    {"find_rgba16_masked", {0x12, 0x35}, {0x12, 0x34}, false},
    {"find_rgba16_masked", {0x12, 0x35}, {0x13, 0x35}, false},
    {"find_rgba16_masked", {0x00, 0x00, 0x12, 0x35}, {0xAB, 0xCC, 0x12, 0x35}, true},
    {"find_rgba16_masked", {0x00, 0x00, 0x12, 0x35}, {0xAB, 0xCC, 0x12, 0x37}, false},
    // A final partial texel is compared byte for byte.
    {"find_rgba16_masked", {0x00, 0x00, 0x05}, {0xFF, 0xFE, 0x05}, true},
    {"find_rgba16_masked", {0x00, 0x00, 0x05}, {0xFF, 0xFE, 0x04}, false},
    // rgba32: colour compared where the needle is visible, the candidate's alpha never.
    {"find_rgba32_masked", {10, 20, 30, 255}, {10, 20, 30, 0}, true},
    {"find_rgba32_masked", {10, 20, 30, 255}, {10, 20, 31, 255}, false},
    {"find_rgba32_masked", {10, 20, 30, 1}, {10, 20, 30, 200}, true},
    {"find_rgba32_masked", {0, 0, 0, 0}, {9, 9, 9, 9}, true},
    {"find_rgba32_masked", {0, 0, 0, 0, 1, 2, 3, 255}, {5, 5, 5, 5, 1, 2, 4, 255}, false},
    // ia4: both alpha bits always, each intensity only where its texel is visible.
    {"find_ia4_masked", {0x11}, {0x11}, true},
    {"find_ia4_masked", {0x11}, {0x13}, false},
    {"find_ia4_masked", {0x11}, {0x31}, false},
    {"find_ia4_masked", {0x10}, {0x1E}, true},
    {"find_ia4_masked", {0x10}, {0x11}, false},
    {"find_ia4_masked", {0x10}, {0x30}, false},
    {"find_ia4_masked", {0x00}, {0xEE}, true},
    {"find_ia4_masked", {0x00}, {0x10}, false},
    {"find_ia4_masked", {0x00}, {0x01}, false},
    // ia8: alpha nibble always, intensity only where alpha is not 0.
    {"find_ia8_masked", {0x50}, {0xA0}, true},
    {"find_ia8_masked", {0x50}, {0xA1}, false},
    {"find_ia8_masked", {0x5F}, {0x5F}, true},
    {"find_ia8_masked", {0x5F}, {0x4F}, false},
    {"find_ia8_masked", {0x5F}, {0x5E}, false},
    // ia16: alpha byte always, intensity only where alpha is not 0.
    {"find_ia16_masked", {0x00, 0x00}, {0xFF, 0x00}, true},
    {"find_ia16_masked", {0x00, 0x00}, {0x00, 0x01}, false},
    {"find_ia16_masked", {0x80, 0x01}, {0x80, 0x01}, true},
    {"find_ia16_masked", {0x80, 0x01}, {0x7F, 0x01}, false},
    // ci: one value wherever the needle has the index, and no other index mapped onto it
    // from its first use on.
    {"find_ci_pattern", {0, 1, 1, 2}, {7, 3, 3, 9}, true, 1},
    {"find_ci_pattern", {0, 1, 1, 2}, {3, 3, 3, 9}, true, 1},
    {"find_ci_pattern", {0, 1, 1, 2}, {3, 3, 4, 9}, false, 1},
    {"find_ci_pattern", {0, 1, 1, 2}, {5, 3, 3, 3}, false, 1},
    {"find_ci_pattern", {0, 2, 0}, {4, 4, 4}, true, 1},
    // palette: entries without the alpha bit (unused or transparent) are ignored.
    {"find_palette", {0x00, 0x00, 0x12, 0x35}, {0x77, 0x77, 0x12, 0x35}, true},
    {"find_palette", {0x00, 0x00, 0x12, 0x35}, {0x77, 0x77, 0x12, 0x34}, false},
    {"find_palette", {0xF0, 0x00}, {0x12, 0x34}, true},
};

}  // namespace

TEST(SearchKernels, MatchRulesAtOneCandidate) {
    for (const RuleCase& rc : rule_cases) {
        const Scanner& s = scanner_named(rc.scanner);
        for (bool plain : {false, true}) {
            SCOPED_TRACE(std::string(s.name) + (plain ? " plain" : "") + ": needle " + hex(rc.needle) +
                         "candidate " + hex(rc.candidate));
            ASSERT_EQ(rc.needle.size(), rc.candidate.size());
            const uint8_t* at = rc.candidate.data();
            uint32_t length = uint32_t(rc.needle.size());
            const uint8_t* found =
                run_scanner(s, plain, at, length, rc.needle.data(), length, rc.index, 4, at);
            EXPECT_EQ(found, rc.matches ? at : nullptr);
        }
    }
}

// A needle that every scanner finds only where it is copied: its bytes are visible under every
// masked rule, none of them matches the zero background, and its ci index (0x13) comes back
// at offsets 2 and 5, so that no shifted copy passes the ci test either.
TEST(SearchKernels, CandidateWalk) {
    const Bytes needle = {0x13, 0x57, 0x13, 0xDF, 0x31, 0x13};
    const uint32_t length = uint32_t(needle.size());
    const uint8_t index = needle[0];
    // The haystack starts 8 bytes into the buffer, so that a resume position before it is
    // still an address inside the buffer.
    auto make = [&](uint32_t size, std::initializer_list<uint32_t> plants) {
        Bytes buffer(8 + size + 8, 0);
        for (uint32_t at : plants) {
            for (uint32_t i = 0; i < length && at + i < size; i++) buffer[8 + at + i] = needle[i];
        }
        return buffer;
    };
    constexpr int none = -1000;
    struct WalkCase {
        const char* what;
        uint32_t size;
        std::initializer_list<uint32_t> plants;
        uint32_t step;
        int resume;      // offset from the haystack start (may lie outside it), or none
        int expected;    // offset of the match, or none
    };
    const WalkCase cases[] = {
        {"needle as long as the haystack", 6, {0}, 4, none, 0},
        {"needle longer than the haystack", 5, {0}, 4, none, none},
        {"last candidate of a 19-byte haystack", 19, {12}, 4, none, 12},
        {"off the step", 19, {13}, 4, none, none},
        {"needle ends at the haystack end", 18, {12}, 4, none, 12},
        {"needle cut by the haystack end", 17, {12}, 4, none, none},
        {"first of two", 24, {4, 12}, 4, none, 4},
        {"resume at a match tests it", 24, {4, 12}, 4, 4, 4},
        {"resume steps from itself", 24, {4, 12}, 4, 5, none},
        {"resume between two", 24, {4, 12}, 4, 8, 12},
        {"resume at the end", 24, {4, 12}, 4, 24, none},
        {"resume past the end", 24, {4, 12}, 4, 28, none},
        {"resume before the start", 24, {4, 12}, 4, -4, none},
        {"step 1", 24, {13}, 1, none, 13},
        {"step 2 skips odd positions", 32, {13, 20}, 2, none, 20},
        {"step 0", 24, {0}, 0, none, none},
    };
    for (const Scanner& s : scanners) {
        for (bool plain : {false, true}) {
            for (const WalkCase& wc : cases) {
                SCOPED_TRACE(std::string(s.name) + (plain ? " plain: " : ": ") + wc.what);
                Bytes buffer = make(wc.size, wc.plants);
                const uint8_t* haystack = buffer.data() + 8;
                const uint8_t* resume = wc.resume == none ? nullptr : haystack + wc.resume;
                const uint8_t* found =
                    run_scanner(s, plain, haystack, wc.size, needle.data(), length, index, wc.step, resume);
                EXPECT_EQ(found, wc.expected == none ? nullptr : haystack + wc.expected);
            }
        }
    }
}

// A needle shorter than the step near the haystack end: after the last candidate fewer bytes
// remain than one step, and the walk must stop there rather than let the remaining size wrap
// around. Copies of the needle right behind the haystack show a walk that runs on.
TEST(SearchKernels, ShortNeedleStopsAtTheHaystackEnd) {
    const Bytes needle = {0x13, 0x57};
    for (uint32_t size : {2u, 3u, 5u, 7u}) {
        Bytes buffer(size, 0);
        for (int i = 0; i < 8; i++) buffer.insert(buffer.end(), needle.begin(), needle.end());
        for (const Scanner& s : scanners) {
            for (bool plain : {false, true}) {
                SCOPED_TRACE(std::string(s.name) + (plain ? " plain" : "") + ", haystack of " + std::to_string(size));
                EXPECT_EQ(run_scanner(s, plain, buffer.data(), size, needle.data(), 2, 0x13, 4, nullptr), nullptr);
            }
        }
    }
}

// A needle of length 0 (a one-pixel image in a 4-bit codec) never matches, so no caller can
// loop on it, and it counts as solid, so the search rejects it before scanning.
TEST(SearchKernels, EmptyNeedleFindsNothingAndIsSolid) {
    const Bytes haystack(64, 0);
    const uint8_t needle[1] = {0};
    for (const Scanner& s : scanners) {
        for (bool plain : {false, true}) {
            SCOPED_TRACE(std::string(s.name) + (plain ? " plain" : ""));
            EXPECT_EQ(run_scanner(s, plain, haystack.data(), 64, needle, 0, 0, 4, nullptr), nullptr);
            EXPECT_EQ(run_scanner(s, plain, haystack.data(), 64, needle, 0, 0, 4, haystack.data() + 8), nullptr);
            EXPECT_EQ(run_scanner(s, plain, nullptr, 0, nullptr, 0, 0, 4, nullptr), nullptr);
        }
    }
    EXPECT_TRUE(is_solid(nullptr, 0));
    EXPECT_TRUE(is_solid_plain(nullptr, 0));
}

TEST(SearchKernels, IsSolid) {
    struct SolidCase {
        Bytes bytes;
        bool solid;
    };
    Bytes long_run(1000, 0xFF);
    Bytes long_run_broken = long_run;
    long_run_broken[999] = 0xFE;
    Bytes long_run_broken_early = long_run;
    long_run_broken_early[0] = 0x00;
    const SolidCase cases[] = {
        {{7}, true},
        {{7, 7, 7}, true},
        {{7, 7, 8}, false},
        {{8, 7, 7}, false},
        {{0, 0, 0, 0, 0, 0, 0, 1}, false},
        {long_run, true},
        {long_run_broken, false},
        {long_run_broken_early, false},
    };
    for (const SolidCase& sc : cases) {
        SCOPED_TRACE(hex(Bytes(sc.bytes.begin(), sc.bytes.begin() + std::min<size_t>(sc.bytes.size(), 8))) +
                     "... length " + std::to_string(sc.bytes.size()));
        uint32_t length = uint32_t(sc.bytes.size());
        EXPECT_EQ(is_solid(sc.bytes.data(), length), sc.solid);
        EXPECT_EQ(is_solid_plain(sc.bytes.data(), length), sc.solid);
    }
}

TEST(SearchKernels, ExpandNibbles) {
    using ExpandFn = void (*)(uint8_t*, const uint8_t*, uint32_t);
    for (ExpandFn expand : {expand_nibbles, expand_nibbles_plain}) {
        SCOPED_TRACE(expand == expand_nibbles ? "expand_nibbles" : "expand_nibbles_plain");
        uint8_t one[2] = {0, 0};
        const uint8_t a5 = 0xA5;
        expand(one, &a5, 1);
        EXPECT_EQ(one[0], 0x0A);
        EXPECT_EQ(one[1], 0x05);

        const Bytes source = {0x12, 0x3F, 0xC0};
        const Bytes expanded = {0x1, 0x2, 0x3, 0xF, 0xC, 0x0};
        Bytes out(6, 0xEE);
        expand(out.data(), source.data(), 3);
        EXPECT_EQ(out, expanded);

        Bytes in_place = source;
        in_place.resize(6, 0xEE);
        expand(in_place.data(), in_place.data(), 3);
        EXPECT_EQ(in_place, expanded);

        expand(nullptr, nullptr, 0);
    }
}

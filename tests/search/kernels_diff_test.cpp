// Every fast scanner against its plain loop, on every vector path this processor has:
// random and planted data, needles encoded by the codecs (opaque, with transparent texels,
// beginning with zero bytes) and arbitrary bytes, resume positions, haystacks whose size is
// not a multiple of 4 or that start at an odd address, matches cut by the haystack end, a
// haystack long enough for the anchors chosen from a sample of it, and real cartridge images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "search/kernels.h"
#include "search/kernels_plain.h"
#include "tests/search/scanners.h"
#include "tests/testing/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// 32-bit random numbers, fixed seeds.
struct Rng {
    using result_type = uint32_t;
    std::mt19937 engine;
    explicit Rng(uint32_t seed) : engine(seed) {}
    static constexpr uint32_t min() { return 0; }
    static constexpr uint32_t max() { return 0xFFFFFFFFu; }
    uint32_t operator()() { return uint32_t(engine()); }
};

// The vector paths available here, narrowest first; the widest is restored afterwards.
std::vector<SearchSimd> simd_levels() {
    std::vector<SearchSimd> levels;
    for (SearchSimd level : {SearchSimd::portable, SearchSimd::sse2, SearchSimd::avx2}) {
        SearchSimd got = search_force_simd(level);
        if (std::find(levels.begin(), levels.end(), got) == levels.end()) levels.push_back(got);
    }
    search_force_simd(SearchSimd::avx2);
    return levels;
}

const char* simd_name(SearchSimd level) {
    return level == SearchSimd::avx2 ? "avx2" : level == SearchSimd::sse2 ? "sse2" : "portable";
}

// The codec whose needles a scanner is used for (find_exact: any; the ci scanner: ci8).
int codec_for(const Scanner& s, Rng& rng) {
    std::string name = s.name;
    if (name == "find_rgba16_masked") return codec_rgba16;
    if (name == "find_rgba32_masked") return codec_rgba32;
    if (name == "find_ia4_masked") return codec_ia4;
    if (name == "find_ia8_masked") return codec_ia8;
    if (name == "find_ia16_masked") return codec_ia16;
    static constexpr int plain_codecs[] = {codec_rgba16, codec_rgba32, codec_ia4, codec_ia8, codec_ia16, codec_i4, codec_i8};
    return plain_codecs[rng() % 7];
}

enum class NeedleKind { opaque, transparent, leading_zeros, random_bytes };
constexpr NeedleKind needle_kinds[] = {NeedleKind::opaque, NeedleKind::transparent, NeedleKind::leading_zeros,
                                       NeedleKind::random_bytes};
const char* kind_name(NeedleKind k) {
    switch (k) {
    case NeedleKind::opaque: return "opaque";
    case NeedleKind::transparent: return "transparent";
    case NeedleKind::leading_zeros: return "leading zeros";
    default: return "random bytes";
    }
}

// An image of few colours (so that texels repeat, as in real textures), transparent where
// the kind asks for it, in the black the search gives invisible pixels, encoded by the codec.
Bytes encoded_needle(int codec, NeedleKind kind, Rng& rng) {
    int32_t w = int32_t(1 + rng() % 12), h = int32_t(1 + rng() % 10);
    uint32_t colours[4];
    for (uint32_t& c : colours) c = rng();
    Bytes px(size_t(w) * size_t(h) * 4 + 8, 0);
    bool grey = codec_catalogue[codec].format != TexFormat::rgba;
    for (int32_t i = 0; i < w * h; i++) {
        uint8_t* p = px.data() + i * 4;
        uint32_t c = colours[rng() % 4];
        p[0] = uint8_t(c >> 24);
        p[1] = grey ? p[0] : uint8_t(c >> 16);
        p[2] = grey ? p[0] : uint8_t(c >> 8);
        p[3] = rng() % 5 == 0 ? uint8_t(c) : 255;
        bool invisible = (kind == NeedleKind::transparent && rng() % 3 == 0) ||
                         (kind == NeedleKind::leading_zeros && i < (w * h) / 2);
        if (invisible) p[0] = p[1] = p[2] = p[3] = 0;
    }
    const CodecInfo& info = codec_catalogue[codec];
    int32_t size = 0;
    const char* message =
        encode_texture(px.data(), px.data(), nullptr, 0, int(info.format), int(info.bits), w, h, &size);
    EXPECT_EQ(message, nullptr);
    px.resize(size_t(size));
    return px;
}

// ci8-like index bytes: few values, runs, and for "leading zeros" a first half of index 0.
Bytes index_needle(NeedleKind kind, Rng& rng) {
    uint32_t length = 1 + rng() % 120;
    uint32_t values = 2 + rng() % 6;
    Bytes needle(length);
    for (uint32_t i = 0; i < length; i++) {
        needle[i] = uint8_t(rng() % values);
        if (i > 0 && rng() % 3 == 0) needle[i] = needle[i - 1];
        if (kind == NeedleKind::leading_zeros && i < length / 2) needle[i] = 0;
    }
    return needle;
}

// A wanted palette: mostly unused (zero) entries, some visible, some transparent.
Bytes palette_needle(NeedleKind kind, Rng& rng) {
    uint32_t entries = 1 + rng() % 256;
    Bytes needle(entries * 2, 0);
    for (uint32_t e = 0; e < entries; e++) {
        if (kind == NeedleKind::leading_zeros && e < entries / 2) continue;
        uint32_t r = rng() % 4;
        if (r == 0) continue;
        needle[e * 2] = uint8_t(rng() % 4);
        needle[e * 2 + 1] = uint8_t(rng() % 4 | (r == 1 ? 0 : 1));
    }
    return needle;
}

Bytes make_needle(const Scanner& s, NeedleKind kind, Rng& rng) {
    if (kind == NeedleKind::random_bytes) {
        Bytes needle(1 + rng() % 40);
        for (uint8_t& b : needle) b = uint8_t(rng() % 4 == 0 ? 0 : rng());
        return needle;
    }
    if (is_ci(s)) return index_needle(kind, rng);
    if (std::string(s.name) == "find_palette") return palette_needle(kind, rng);
    return encoded_needle(codec_for(s, rng), kind, rng);
}

// A copy of the needle that may or may not still match: single bits flipped here and there
// (in bits a masked rule ignores or not), and for ci the values renamed one-to-one.
Bytes variant_of(const Scanner& s, const Bytes& needle, Rng& rng) {
    Bytes v = needle;
    if (is_ci(s) && rng() % 2 == 0) {
        uint8_t rename[256];
        for (int i = 0; i < 256; i++) rename[i] = uint8_t(i);
        std::shuffle(rename, rename + 256, rng);
        for (uint8_t& b : v) b = rename[b];
    }
    uint32_t flips = rng() % 3;
    for (uint32_t f = 0; f < flips && !v.empty(); f++) v[rng() % v.size()] ^= uint8_t(1u << (rng() % 8));
    return v;
}

// Background: zero runs, runs of one word, few-valued bytes (many near matches), random bytes.
void fill_background(Bytes& hay, size_t from, size_t to, Rng& rng) {
    size_t at = from;
    while (at < to) {
        size_t length = std::min(to - at, size_t(1 + rng() % 300));
        uint32_t kind = rng() % 4;
        uint32_t word = rng();
        for (size_t i = 0; i < length; i++) {
            uint8_t b = 0;
            if (kind == 1) b = uint8_t(word >> (8 * ((at + i) % 4)));
            if (kind == 2) b = uint8_t(rng() % 3);
            if (kind == 3) b = uint8_t(rng());
            hay[at + i] = b;
        }
        at += length;
    }
}

std::string describe(const Scanner& s, SearchSimd level, const char* what, uint32_t trial) {
    return std::string(s.name) + " on " + simd_name(level) + ", " + what + ", trial " + std::to_string(trial);
}

// The scanner's hits walked like the search does (resume after each hit, by `advance`), fast
// against plain, up to `limit` hits; fails at the first difference.
void expect_same_hits(const Scanner& s, const uint8_t* hay, uint32_t size, const Bytes& needle, uint8_t index,
                      uint32_t advance, int limit) {
    const uint8_t* resume = nullptr;
    for (int hit = 0; hit < limit; hit++) {
        uint32_t length = uint32_t(needle.size());
        const uint8_t* fast = run_scanner(s, false, hay, size, needle.data(), length, index, 4, resume);
        const uint8_t* plain = run_scanner(s, true, hay, size, needle.data(), length, index, 4, resume);
        ASSERT_EQ(fast, plain) << "hit " << hit << ", resume at "
                               << (resume ? std::to_string(resume - hay) : std::string("none")) << ", fast at "
                               << (fast ? std::to_string(fast - hay) : std::string("none")) << ", plain at "
                               << (plain ? std::to_string(plain - hay) : std::string("none"));
        if (plain == nullptr) return;
        if (uint32_t(plain - hay) + advance > size) return;
        resume = plain + advance;
    }
}

// The indices a ci needle is tested with: each one it uses, and one it lacks.
std::vector<uint8_t> indices_for(const Scanner& s, const Bytes& needle) {
    if (!is_ci(s)) return {0};
    std::vector<uint8_t> out;
    bool used[256] = {};
    for (uint8_t b : needle) used[b] = true;
    for (int i = 0; i < 256; i++) {
        if (used[i]) out.push_back(uint8_t(i));
    }
    for (int i = 0; i < 256; i++) {
        if (!used[i]) {
            out.push_back(uint8_t(i));
            break;
        }
    }
    return out;
}

}  // namespace

TEST(SearchKernelsDiff, RandomAndPlantedData) {
    for (SearchSimd level : simd_levels()) {
        search_force_simd(level);
        for (const Scanner& s : scanners) {
            Rng rng(0x5EA2C4u);
            for (uint32_t trial = 0; trial < 160; trial++) {
                NeedleKind kind = needle_kinds[trial % 4];
                SCOPED_TRACE(describe(s, level, kind_name(kind), trial));
                Bytes needle = make_needle(s, kind, rng);
                // Start 0 to 3 bytes into the buffer: odd haystack addresses.
                uint32_t shift = rng() % 4;
                uint32_t size = uint32_t(needle.size()) + 200 + rng() % 3000;
                Bytes buffer(shift + size);
                fill_background(buffer, 0, buffer.size(), rng);
                uint8_t* hay = buffer.data() + shift;
                uint32_t plants = rng() % 6;
                for (uint32_t p = 0; p < plants && needle.size() <= size; p++) {
                    Bytes copy = rng() % 2 ? needle : variant_of(s, needle, rng);
                    uint32_t at = uint32_t(rng() % (size - needle.size() + 1));
                    if (rng() % 2) at &= ~3u;
                    std::copy(copy.begin(), copy.end(), hay + at);
                }
                for (uint8_t index : indices_for(s, needle)) {
                    SCOPED_TRACE("index " + std::to_string(index));
                    expect_same_hits(s, hay, size, needle, index, 4, 40);
                    expect_same_hits(s, hay, size, needle, index, std::max<uint32_t>(1, uint32_t(needle.size())), 40);
                    // A resume position anywhere, aligned to the haystack or not.
                    const uint8_t* resume = hay + rng() % (size + 1);
                    uint32_t length = uint32_t(needle.size());
                    EXPECT_EQ(run_scanner(s, false, hay, size, needle.data(), length, index, 4, resume),
                              run_scanner(s, true, hay, size, needle.data(), length, index, 4, resume));
                    if (testing::Test::HasFailure()) return;
                }
            }
        }
    }
    search_force_simd(SearchSimd::avx2);
}

// Copies of the needle at the last candidates: ending exactly at the haystack end (found),
// cut by it (not found), and one step before; for every size modulo 4 and every start
// address modulo 4, with the needle lengths that leave 0 to 3 tail bytes.
TEST(SearchKernelsDiff, MatchesAtTheHaystackEnd) {
    Rng rng(77);
    for (SearchSimd level : simd_levels()) {
        search_force_simd(level);
        for (const Scanner& s : scanners) {
            for (uint32_t trial = 0; trial < 64; trial++) {
                SCOPED_TRACE(describe(s, level, "end of haystack", trial));
                Bytes needle = make_needle(s, needle_kinds[trial % 4], rng);
                needle.resize(std::max<size_t>(needle.size(), 12 + trial % 4), 0x5A);
                uint32_t length = uint32_t(needle.size());
                uint32_t shift = trial % 4;
                uint32_t size = length + 64 * 4 + (trial / 4) % 4;
                Bytes buffer(shift + size + length);
                fill_background(buffer, 0, buffer.size(), rng);
                // The last candidate whose needle fits, and the one after it (cut by the end).
                uint32_t last = (size - length) / 4 * 4;
                for (uint32_t at : {last, last + 4, last - 4}) {
                    Bytes copy(buffer);
                    std::copy(needle.begin(), needle.end(), copy.begin() + shift + at);
                    const uint8_t* h = copy.data() + shift;
                    for (uint8_t index : indices_for(s, needle)) {
                        const uint8_t* fast = run_scanner(s, false, h, size, needle.data(), length, index, 4, nullptr);
                        const uint8_t* plain = run_scanner(s, true, h, size, needle.data(), length, index, 4, nullptr);
                        ASSERT_EQ(fast, plain) << "copy at " << at << " of size " << size << ", index " << int(index);
                        if (at <= last) {
                            ASSERT_NE(plain, nullptr) << "a whole copy must be found";
                        }
                    }
                }
            }
        }
    }
    search_force_simd(SearchSimd::avx2);
}

// A haystack past the first stretch, where the anchors come from a sample of the haystack:
// mostly zero runs and repeated words (common words rate badly), with copies and near copies
// of the needle after that stretch.
TEST(SearchKernelsDiff, LongHaystackWithSampledAnchors) {
    Rng rng(4242);
    const uint32_t size = 320 * 1024 + 13;
    Bytes buffer(size + 1);
    for (SearchSimd level : simd_levels()) {
        search_force_simd(level);
        for (const Scanner& s : scanners) {
            for (NeedleKind kind : needle_kinds) {
                SCOPED_TRACE(describe(s, level, kind_name(kind), 0));
                Bytes needle = make_needle(s, kind, rng);
                fill_background(buffer, 0, buffer.size(), rng);
                uint8_t* hay = buffer.data() + 1;
                for (int p = 0; p < 8; p++) {
                    Bytes copy = p % 2 ? needle : variant_of(s, needle, rng);
                    uint32_t at = (270 * 1024 + uint32_t(rng() % (40 * 1024))) & ~3u;
                    std::copy(copy.begin(), copy.end(), hay + at);
                }
                uint8_t index = indices_for(s, needle)[0];
                expect_same_hits(s, hay, size, needle, index, 4, 20);
                if (testing::Test::HasFailure()) return;
            }
        }
    }
    search_force_simd(SearchSimd::avx2);
}

// Planned scans against the plain loops, with plans rated on the haystack scanned, rated on
// another one (so that their anchors may pass at every near copy in the scanned one),
// guessed, and made for other needles. The scanned haystack holds near copies of the needle
// (a bit flipped, ci values renamed) all over it and some whole copies; it is walked as the
// search walks it: windows of any size, each call seeing the haystack from its start up to a
// needle past the window, resuming after each hit and at the window's start.
TEST(SearchKernelsDiff, PlannedScansMatchThePlainLoops) {
    Rng rng(31337);
    const uint32_t size = 300 * 1024 + 6;   // past the candidates from which plans sample
    Bytes elsewhere(size), buffer(size + 3);
    for (const Scanner& s : scanners) {
        for (NeedleKind kind : needle_kinds) {
            SCOPED_TRACE(std::string(s.name) + ", " + kind_name(kind));
            const Bytes needle = make_needle(s, kind, rng);
            const uint32_t length = uint32_t(needle.size());
            const uint8_t index = indices_for(s, needle)[0];
            fill_background(elsewhere, 0, size, rng);
            fill_background(buffer, 0, buffer.size(), rng);
            uint8_t* hay = buffer.data() + 1 + rng() % 3;
            for (uint32_t at = rng() % 64; at + length <= size; at += length + 4 * (1 + rng() % 40)) {
                const Bytes copy = rng() % 6 == 0 ? needle : variant_of(s, needle, rng);
                std::copy(copy.begin(), copy.end(), hay + (rng() % 4 ? at & ~3u : at));
            }
            // Other needles: the same length, and longer (the plan's anchors may lie past the
            // needle scanned).
            Bytes other = make_needle(s, kind, rng);
            other.resize(length);
            Bytes longer = needle;
            for (int i = 0; i < 256; i++) longer.push_back(uint8_t(rng()));
            const struct {
                const char* what;
                SearchPlan plan;
            } plans[] = {
                {"rated on the haystack", search_plan(s.rule, hay, size, needle.data(), length, index)},
                {"rated elsewhere", search_plan(s.rule, elsewhere.data(), size, needle.data(), length, index)},
                {"guessed", search_plan(s.rule, nullptr, 0, needle.data(), length, index)},
                {"for another needle", search_plan(s.rule, hay, size, other.data(), length, indices_for(s, other)[0])},
                {"for a longer needle", search_plan(s.rule, hay, size, longer.data(), length + 256, index)},
            };
            for (SearchSimd level : simd_levels()) {
                search_force_simd(level);
                for (const auto& p : plans) {
                    SCOPED_TRACE(std::string(simd_name(level)) + ", plan " + p.what);
                    SearchPlan plan = p.plan;
                    plan.index = index;
                    int hits = 0;
                    for (uint32_t window = 0; window < size && !testing::Test::HasFailure();) {
                        const uint32_t end = std::min(size, window + 4 * (1 + rng() % 20000));
                        const uint32_t limit = std::min<uint32_t>(size, end - 1 + length);
                        const uint8_t* resume = hay + window;
                        while (resume != nullptr && uint32_t(resume - hay) < end) {
                            const uint8_t* fast = search_planned(plan, hay, limit, needle.data(), length, resume);
                            const uint8_t* plain = run_scanner(s, true, hay, limit, needle.data(), length, index, 4, resume);
                            ASSERT_EQ(fast, plain) << "resume at " << resume - hay << ", window to " << end;
                            if (plain != nullptr && uint32_t(plain - hay) >= end) break;
                            resume = plain ? plain + 4 : nullptr;
                            hits += plain != nullptr;
                        }
                        window = end;
                    }
                    if (length > 0) {
                        EXPECT_GT(hits, 0) << "the whole copies are found";
                    }
                }
            }
            search_force_simd(SearchSimd::avx2);
            if (testing::Test::HasFailure()) return;
        }
    }
}

TEST(SearchKernelsDiff, ExpandNibblesAndIsSolid) {
    Rng rng(9);
    for (uint32_t count : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 63u, 64u, 65u, 100u, 1000u}) {
        SCOPED_TRACE("count " + std::to_string(count));
        Bytes source(count);
        for (uint8_t& b : source) b = uint8_t(rng());
        Bytes expected(2 * count);
        expand_nibbles_plain(expected.data(), source.data(), count);
        for (SearchSimd level : {SearchSimd::portable, SearchSimd::sse2, SearchSimd::avx2}) {
            SCOPED_TRACE("path " + std::to_string(int(search_force_simd(level))));
            Bytes out(2 * count);
            expand_nibbles(out.data(), source.data(), count);
            EXPECT_EQ(out, expected);
            Bytes in_place = source;
            in_place.resize(2 * count);
            expand_nibbles(in_place.data(), in_place.data(), count);
            EXPECT_EQ(in_place, expected);
        }
        search_force_simd(SearchSimd::avx2);

        Bytes solid(count, uint8_t(rng()));
        EXPECT_TRUE(is_solid(solid.data(), count));
        if (count > 1) {
            solid[rng() % count] ^= 0x40;
            EXPECT_FALSE(is_solid(solid.data(), count));
        }
    }
}

// Real cartridge images: mostly zero runs and repeated words, where common words pass often.
// Needles cut from the image itself (so each is found at least once): one that begins with a
// zero run and one from the busiest stretch; every hit, fast against plain.
TEST(SearchKernelsDiff, RealRomData) {
    std::string dir = roms_dir();
    if (dir.empty()) GTEST_SKIP() << rom_skip_message();
    const char* names[] = {"krom_Cycle1TextureRectangle16BPPIA8B320X240.z64", "krom_VIScrollingBGDMA32BPP320X240.z64",
                           "sausage64.z64"};
    for (const char* name : names) {
        Bytes rom = read_bytes(dir + "/" + name);
        if (rom.size() < 8192) continue;
        uint32_t size = uint32_t(rom.size());
        auto nonzero = [&](uint32_t at, uint32_t n) {
            return uint32_t(std::count_if(rom.begin() + at, rom.begin() + at + n, [](uint8_t b) { return b != 0; }));
        };
        // After a zero run: 16 zero bytes, then data.
        uint32_t after_zeros = 0, busiest = 0, busiest_count = 0;
        for (uint32_t at = 4096; at + 1024 < size; at += 4) {
            if (after_zeros == 0 && nonzero(at - 16, 16) == 0 && nonzero(at, 256) >= 128) after_zeros = at - 16;
            if (at % 4096 == 0) {
                uint32_t count = nonzero(at, 512);
                if (count > busiest_count) busiest = at, busiest_count = count;
            }
        }
        for (uint32_t at : {after_zeros, busiest}) {
            if (at == 0) continue;
            Bytes needle(rom.begin() + at, rom.begin() + at + 512);
            uint8_t index = needle[16];
            for (const Scanner& s : scanners) {
                SCOPED_TRACE(std::string(s.name) + " in " + name + ", needle from " + std::to_string(at));
                // The plain hits once, then every path against them.
                std::vector<const uint8_t*> plain_hits;
                const uint8_t* resume = nullptr;
                while (plain_hits.size() < 6) {
                    const uint8_t* hit = run_scanner(s, true, rom.data(), size, needle.data(), 512, index, 4, resume);
                    if (hit == nullptr) break;
                    plain_hits.push_back(hit);
                    resume = hit + 4;
                }
                ASSERT_FALSE(plain_hits.empty()) << "the needle is a copy of the image";
                for (SearchSimd level : simd_levels()) {
                    search_force_simd(level);
                    SCOPED_TRACE(simd_name(level));
                    resume = nullptr;
                    for (const uint8_t* expected : plain_hits) {
                        const uint8_t* hit = run_scanner(s, false, rom.data(), size, needle.data(), 512, index, 4, resume);
                        ASSERT_EQ(hit, expected);
                        resume = hit + 4;
                    }
                }
                search_force_simd(SearchSimd::avx2);
            }
        }
    }
}

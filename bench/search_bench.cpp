// The search kernels over 64 MiB of ROM-like data (zero runs, repeated words, code, texture
// rows, random bytes), beside memchr over the same buffer for a byte it does not hold.
// The needles are 32x32 textures that occur nowhere in the buffer, so every kernel scans it
// whole; the "_leading_zeros" cases begin with zero bytes (transparent or black texels), the
// worst case for a scanner that anchors on the first bytes.
//
// Each kernel case reports "x_memchr": its throughput as a share of memchr's over the same
// buffer, memchr timed (best of five passes) right after the case, so that both see the same
// machine load.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "codec/codec.h"
#include "search/kernels.h"
#include "search/kernels_plain.h"

namespace {

constexpr uint32_t buffer_size = 64u << 20;

// The buffer and a byte value it lacks.
struct Haystack {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> nibbles;   // the first half expanded, for ci4
    int absent = 0;
};

const Haystack& haystack() {
    static const Haystack h = [] {
        Haystack out;
        out.bytes = make_rom_like(buffer_size, 0x9E3779B97F4A7C15ull);
        std::vector<uint32_t> counts(256, 0);
        for (uint8_t b : out.bytes) counts[b]++;
        auto rarest = std::min_element(counts.begin(), counts.end());
        out.absent = int(rarest - counts.begin());
        for (uint8_t& b : out.bytes) {
            if (b == out.absent) b = uint8_t(out.absent ^ 1);
        }
        out.nibbles.resize(buffer_size);
        expand_nibbles_plain(out.nibbles.data(), out.bytes.data(), buffer_size / 2);
        return out;
    }();
    return h;
}

// memchr's best time over the buffer, for a byte it lacks.
double memchr_seconds(const Haystack& h) {
    double best = 1e9;
    for (int pass = 0; pass < 5; pass++) {
        auto t0 = std::chrono::steady_clock::now();
        const void* found = std::memchr(h.bytes.data(), h.absent, h.bytes.size());
        benchmark::DoNotOptimize(found);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

// A 32x32 image: a drifting gradient with noise; the first `blank_rows` rows transparent
// black (or opaque black with `blank_opaque`), and with `holes` every seventh pixel
// transparent too.
std::vector<uint8_t> make_image(uint64_t seed, int blank_rows, bool blank_opaque, bool holes, bool grey) {
    std::vector<uint8_t> px(32 * 32 * 4 + 8);
    Rng rng{seed};
    for (int i = 0; i < 32 * 32; i++) {
        uint8_t* p = px.data() + i * 4;
        int y = i / 32;
        uint8_t v = uint8_t(i * 3 + rng.below(64));
        p[0] = v;
        p[1] = grey ? v : uint8_t(255 - v + rng.below(32));
        p[2] = grey ? v : uint8_t(rng.next());
        p[3] = 255;
        if (y < blank_rows) {
            p[0] = p[1] = p[2] = 0;
            p[3] = blank_opaque ? 255 : 0;
        } else if (holes && i % 7 == 3) {
            p[0] = p[1] = p[2] = p[3] = 0;
        }
    }
    return px;
}

std::vector<uint8_t> encode(int codec, std::vector<uint8_t> pixels) {
    const CodecInfo& info = codec_catalogue[codec];
    int32_t size = 0;
    const char* message = encode_texture(pixels.data(), pixels.data(), nullptr, 0, int(info.format),
                                         int(info.bits), 32, 32, &size);
    if (message != nullptr) return {};
    pixels.resize(size_t(size));
    return pixels;
}

// ci needles as one index byte per texel: 16 or 256 colours in bands with noise. With
// leading zero rows, index 0 fills those rows and comes back at every ninth texel after them.
std::vector<uint8_t> make_indices(uint64_t seed, int colours, int leading_zero_rows) {
    std::vector<uint8_t> indices(32 * 32);
    Rng rng{seed};
    for (int i = 0; i < 32 * 32; i++) {
        int y = i / 32;
        bool zero = y < leading_zero_rows || (leading_zero_rows > 0 && i % 9 == 0);
        indices[size_t(i)] = zero ? 0 : uint8_t(1 + (i / 5 + rng.below(4)) % (colours - 1));
    }
    return indices;
}

uint8_t most_common(const std::vector<uint8_t>& bytes) {
    std::vector<int> counts(256, 0);
    for (uint8_t b : bytes) counts[b]++;
    return uint8_t(std::max_element(counts.begin(), counts.end()) - counts.begin());
}

// A wanted palette: `used` entries at the given first index and spread after it, alpha bit set.
std::vector<uint8_t> make_wanted_palette(uint64_t seed, int first, int used) {
    std::vector<uint8_t> palette(512, 0);
    Rng rng{seed};
    for (int k = 0; k < used; k++) {
        int entry = first + (k * (256 - first)) / used;
        palette[size_t(entry) * 2] = uint8_t(rng.next());
        palette[size_t(entry) * 2 + 1] = uint8_t(rng.next() | 1);
    }
    return palette;
}

struct Case {
    std::string name;
    SearchKernel kernel = nullptr;   // null: find_ci_pattern (plain or not, as ci_plain says)
    bool ci_plain = false;
    bool nibbles = false;            // scan the expanded half instead of the bytes
    std::vector<uint8_t> needle;
    uint8_t index = 0;
    SearchSimd simd = SearchSimd::avx2;
};

void run_case(benchmark::State& state, const Case& c) {
    const Haystack& h = haystack();
    const std::vector<uint8_t>& bytes = c.nibbles ? h.nibbles : h.bytes;
    if (c.needle.empty()) {
        state.SkipWithError("needle could not be made");
        return;
    }
    SearchSimd previous = search_simd_level();
    search_force_simd(c.simd);
    const uint8_t* found = nullptr;
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (c.kernel != nullptr) {
            found = c.kernel(bytes.data(), uint32_t(bytes.size()), c.needle.data(), uint32_t(c.needle.size()), 4, nullptr);
        } else if (c.ci_plain) {
            found = find_ci_pattern_plain(bytes.data(), uint32_t(bytes.size()), c.needle.data(),
                                          uint32_t(c.needle.size()), c.index, 4, nullptr);
        } else {
            found = find_ci_pattern(bytes.data(), uint32_t(bytes.size()), c.needle.data(), uint32_t(c.needle.size()),
                                    c.index, 4, nullptr);
        }
        benchmark::DoNotOptimize(found);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    search_force_simd(previous);
    if (found != nullptr) {
        state.SkipWithError("the needle occurs in the buffer");
        return;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    double per_pass = seconds / double(state.iterations());
    state.counters["x_memchr"] = memchr_seconds(h) / per_pass;
}

// The buffer scanned the way the search driver does in "find all" mode: windows of 256 KiB,
// each call seeing the haystack from the buffer start up to the window end, resuming at the
// window start. Shows what choosing anchors anew in every call costs.
void windows_256k(benchmark::State& state, const Case& c) {
    const Haystack& h = haystack();
    constexpr uint32_t window = 256u << 10;
    const uint8_t* found = nullptr;
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (uint32_t start = 0; start < buffer_size; start += window) {
            uint32_t limit = std::min<uint32_t>(buffer_size, start + window - 1 + uint32_t(c.needle.size()));
            const uint8_t* resume = h.bytes.data() + start;
            found = c.kernel ? c.kernel(h.bytes.data(), limit, c.needle.data(), uint32_t(c.needle.size()), 4, resume)
                             : find_ci_pattern(h.bytes.data(), limit, c.needle.data(), uint32_t(c.needle.size()),
                                               c.index, 4, resume);
            benchmark::DoNotOptimize(found);
            if (found) break;
        }
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (found != nullptr) {
        state.SkipWithError("the needle occurs in the buffer");
        return;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer_size));
    state.counters["x_memchr"] = memchr_seconds(h) / (seconds / double(state.iterations()));
}

void memchr_64m(benchmark::State& state) {
    const Haystack& h = haystack();
    for (auto _ : state) {
        const void* found = std::memchr(h.bytes.data(), h.absent, h.bytes.size());
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(h.bytes.size()));
}

void expand_nibbles_32m(benchmark::State& state, bool plain) {
    const Haystack& h = haystack();
    std::vector<uint8_t> out(buffer_size);
    for (auto _ : state) {
        (plain ? expand_nibbles_plain : expand_nibbles)(out.data(), h.bytes.data(), buffer_size / 2);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer_size / 2));
}

struct KernelRow {
    const char* name;
    SearchKernel fast;
    SearchKernel plain;
    int codec;
    bool transparent;   // masked kernels: needles with transparent texels
};

constexpr KernelRow kernel_rows[] = {
    {"find_exact", find_exact, find_exact_plain, codec_rgba16, false},
    {"find_rgba16_masked", find_rgba16_masked, find_rgba16_masked_plain, codec_rgba16, true},
    {"find_rgba32_masked", find_rgba32_masked, find_rgba32_masked_plain, codec_rgba32, true},
    {"find_ia4_masked", find_ia4_masked, find_ia4_masked_plain, codec_ia4, true},
    {"find_ia8_masked", find_ia8_masked, find_ia8_masked_plain, codec_ia8, true},
    {"find_ia16_masked", find_ia16_masked, find_ia16_masked_plain, codec_ia16, true},
};

std::vector<Case> make_cases() {
    std::vector<Case> cases;
    uint64_t seed = 1;
    for (const KernelRow& row : kernel_rows) {
        bool grey = codec_catalogue[row.codec].format == TexFormat::ia;
        // find_exact's worst case is an i8 needle whose first rows are black (zero bytes).
        int worst_codec = row.transparent ? row.codec : codec_i8;
        for (bool worst : {false, true}) {
            Case c;
            c.name = std::string(row.name) + "_64m" + (worst ? "_leading_zeros" : "");
            c.kernel = row.fast;
            c.needle = worst ? encode(worst_codec, make_image(seed++, 8, !row.transparent, row.transparent, grey))
                             : encode(row.codec, make_image(seed++, 0, false, row.transparent, grey));
            cases.push_back(c);
        }
    }
    for (bool worst : {false, true}) {
        Case c;
        c.name = std::string("find_ci_pattern_ci8_64m") + (worst ? "_leading_zeros" : "");
        c.needle = make_indices(seed++, 256, worst ? 8 : 0);
        c.index = worst ? 0 : most_common(c.needle);
        cases.push_back(c);
    }
    {
        Case c;
        c.name = "find_ci_pattern_ci4_64m";
        c.nibbles = true;
        c.needle = make_indices(seed++, 16, 0);
        c.index = most_common(c.needle);
        cases.push_back(c);
    }
    for (bool worst : {false, true}) {
        Case c;
        c.name = std::string("find_palette_64m") + (worst ? "_leading_unused" : "");
        c.kernel = find_palette;
        c.needle = make_wanted_palette(seed++, worst ? 200 : 0, 16);
        cases.push_back(c);
    }
    return cases;
}

// The plain twin of a case.
Case plain_of(const Case& c) {
    Case p = c;
    p.name = "plain/" + c.name;
    if (c.kernel == nullptr) {
        p.ci_plain = true;
    } else {
        for (const KernelRow& row : kernel_rows) {
            if (row.fast == c.kernel) p.kernel = row.plain;
        }
        if (c.kernel == find_palette) p.kernel = find_palette_plain;
    }
    return p;
}

int register_search_benchmarks() {
    benchmark::RegisterBenchmark("kernels/memchr_64m", memchr_64m)->Unit(benchmark::kMillisecond);
    static const std::vector<Case> cases = make_cases();
    static std::vector<Case> variants;
    variants.reserve(cases.size() * 4);
    for (const Case& c : cases) {
        variants.push_back(c);
        Case sse2 = c;
        sse2.name += "/sse2";
        sse2.simd = SearchSimd::sse2;
        variants.push_back(sse2);
        Case portable = c;
        portable.name += "/portable";
        portable.simd = SearchSimd::portable;
        variants.push_back(portable);
        variants.push_back(plain_of(c));
    }
    for (const Case& c : variants) {
        benchmark::RegisterBenchmark(("kernels/" + c.name).c_str(), run_case, std::cref(c))
            ->Unit(benchmark::kMillisecond);
    }
    for (const Case& c : cases) {
        if (c.nibbles) continue;
        benchmark::RegisterBenchmark(("kernels/" + c.name + "_in_256k_windows").c_str(), windows_256k, std::cref(c))
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("kernels/expand_nibbles_32m", expand_nibbles_32m, false)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("kernels/plain/expand_nibbles_32m", expand_nibbles_32m, true)->Unit(benchmark::kMillisecond);
    return 0;
}
const int registered = register_search_benchmarks();

}  // namespace

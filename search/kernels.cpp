// The public scanners: with step 4, several candidates are tested at once.
//
// Every rule except the ci one is a value/mask test: a candidate matches when
// ((candidate ^ needle) & mask) == 0 over all bytes, the mask of a needle word following from
// the rule (0xFF where bytes must be equal, the alpha bit only for a transparent rgba16
// texel...). With step 4, needle word j of four neighbouring candidates is one 16-byte load,
// so one compare tests four candidates.
//
// The scan does not anchor on the first needle bytes, which in real files (zero runs, a
// texture with transparent edges) pass at most candidates. It picks the two needle words that
// pass least often in the haystack: a sample of candidates spread over the haystack (runs of
// neighbours, which share their cache lines), or a guess from the needle alone for the first
// stretch (so that a scan that ends soon pays nothing for the sample); a plan holds the two
// chosen once for many scans. The vector loops test a block of candidates on the first
// anchor and, where one passes, the whole block on the second; candidates that pass both are
// verified whole, first to last, so the result is the plain loop's.
//
// The ci rule compares with a value taken from each candidate (its byte at the first use of
// the index): per word, the bytes equal to that value must be exactly the needle's bytes
// equal to the index, from that first use on. That too is a mask test, on the result of a
// byte compare with the candidate's value spread over its lane.
#include "search/kernels.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "search/kernels_plain.h"

// GRAINPEEK_SEARCH_PORTABLE builds the portable loops alone, as on a processor without SSE2.
#if defined(__SSE2__) && !defined(GRAINPEEK_SEARCH_PORTABLE)
#include <emmintrin.h>
#define GP_SEARCH_SSE2 1
#endif
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && !defined(GRAINPEEK_SEARCH_PORTABLE)
#include <immintrin.h>
#define GP_SEARCH_AVX2 1
#define GP_TARGET_AVX2 __attribute__((target("avx2")))
#endif

namespace {

// ---------------------------------------------------------------------------------------
// Choice of path.

SearchSimd widest_simd() {
#if GP_SEARCH_AVX2
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return SearchSimd::avx2;
#endif
#if GP_SEARCH_SSE2
    return SearchSimd::sse2;
#else
    return SearchSimd::portable;
#endif
}

std::atomic<SearchSimd>& simd_in_use() {
    static std::atomic<SearchSimd> level{widest_simd()};
    return level;
}

// ---------------------------------------------------------------------------------------
// Words and masks.

uint32_t load32(const uint8_t* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

uint32_t word_of(const uint8_t (&bytes)[4]) {
    uint32_t w;
    std::memcpy(&w, bytes, 4);
    return w;
}

// 0x80 in each byte of a where it equals the same byte of b, else 0.
uint32_t equal_bytes80(uint32_t a, uint32_t b) {
    uint32_t x = a ^ b;
    uint32_t nonzero = ((x & 0x7F7F7F7Fu) + 0x7F7F7F7Fu) | x;
    return ~nonzero & 0x80808080u;
}

enum class Rule : uint8_t { exact, rgba16, rgba32, ia4, ia8, ia16, palette };

constexpr uint32_t texel_width(Rule r) {
    return r == Rule::rgba32 ? 4 : (r == Rule::rgba16 || r == Rule::ia16 || r == Rule::palette) ? 2 : 1;
}

// The mask of one needle word (4 bytes, whole texels under every rule).
template <Rule R>
uint32_t word_mask(const uint8_t* n) {
    uint8_t m[4];
    if constexpr (R == Rule::exact) {
        return 0xFFFFFFFFu;
    } else if constexpr (R == Rule::rgba16) {
        for (int t = 0; t < 4; t += 2) {
            bool visible = n[t + 1] & 1;
            m[t] = visible ? 0xFF : 0x00;
            m[t + 1] = visible ? 0xFF : 0x01;
        }
    } else if constexpr (R == Rule::rgba32) {
        uint8_t c = n[3] != 0 ? 0xFF : 0x00;
        m[0] = m[1] = m[2] = c;
        m[3] = 0;
    } else if constexpr (R == Rule::ia4) {
        for (int t = 0; t < 4; t++) {
            m[t] = uint8_t(0x11 | ((n[t] & 0x10) ? 0xE0 : 0) | ((n[t] & 0x01) ? 0x0E : 0));
        }
    } else if constexpr (R == Rule::ia8) {
        for (int t = 0; t < 4; t++) m[t] = (n[t] & 0x0F) ? 0xFF : 0x0F;
    } else if constexpr (R == Rule::ia16) {
        for (int t = 0; t < 4; t += 2) {
            m[t] = n[t + 1] != 0 ? 0xFF : 0x00;
            m[t + 1] = 0xFF;
        }
    } else {
        for (int t = 0; t < 4; t += 2) m[t] = m[t + 1] = (n[t + 1] & 1) ? 0xFF : 0x00;
    }
    return word_of(m);
}

// A needle word that several candidates are tested on at once: at `offset` from each
// candidate, ((word ^ value) & mask) == 0. For the ci rule the word is first turned into
// "0xFF where the byte equals the candidate's value".
struct Anchor {
    uint32_t offset;
    uint32_t value;
    uint32_t mask;
};

// ---------------------------------------------------------------------------------------
// The two kinds of needle. Each tells which words may anchor, tests an anchor on one
// candidate, guesses how selective a word is, and verifies a whole candidate.

template <Rule R>
struct MaskedNeedle {
    static constexpr bool ci = false;
    const uint8_t* bytes;
    uint32_t length;
    uint32_t words;        // whole 4-byte words
    uint32_t tail_count;   // bytes after them (0 to 3)
    uint32_t tail_value = 0;
    uint32_t tail_mask = 0;

    MaskedNeedle(const uint8_t* needle, uint32_t needle_length)
        : bytes(needle), length(needle_length), words(needle_length / 4), tail_count(needle_length % 4) {
        if (tail_count == 0) return;
        uint8_t padded[4] = {0, 0, 0, 0};
        std::memcpy(padded, needle + words * 4, tail_count);
        uint8_t m[4];
        uint32_t mask = word_mask<R>(padded);
        std::memcpy(m, &mask, 4);
        // Whole texels keep their rule, a final partial texel is compared byte for byte.
        uint32_t whole = tail_count / texel_width(R) * texel_width(R);
        for (uint32_t i = 0; i < 4; i++) {
            if (i >= tail_count) m[i] = 0;
            else if (i >= whole) m[i] = 0xFF;
        }
        tail_value = word_of(padded);
        tail_mask = word_of(m);
    }

    Anchor anchor(uint32_t j) const { return {j * 4, load32(bytes + j * 4), word_mask<R>(bytes + j * 4)}; }
    bool usable(uint32_t j) const { return word_mask<R>(bytes + j * 4) != 0; }

    bool passes(const uint8_t* c, const Anchor& a) const { return ((load32(c + a.offset) ^ a.value) & a.mask) == 0; }

    // Masked values that are zero or one repeated byte are common in cartridge data.
    int guess(uint32_t j) const {
        Anchor a = anchor(j);
        uint32_t v = a.value & a.mask;
        int score = __builtin_popcount(a.mask);
        if (v != 0) score += 64;
        if (v != (v & 0xFF) * 0x01010101u) score += 32;
        return score;
    }
    bool same_test(const Anchor& a, const Anchor& b) const {
        return a.mask == b.mask && (a.value & a.mask) == (b.value & b.mask);
    }

    bool verify(const uint8_t* c) const {
        for (uint32_t j = 0; j < words; j++) {
            const uint8_t* n = bytes + j * 4;
            if ((load32(c + j * 4) ^ load32(n)) & word_mask<R>(n)) return false;
        }
        if (tail_count != 0) {
            uint32_t w = 0;
            std::memcpy(&w, c + words * 4, tail_count);
            if ((w ^ tail_value) & tail_mask) return false;
        }
        return true;
    }
};

struct CiNeedle {
    static constexpr bool ci = true;
    const uint8_t* bytes;
    uint32_t length;
    uint32_t words;
    uint8_t index;
    uint32_t first_use;   // position of the index's first use; `length` when the needle lacks it

    CiNeedle(const uint8_t* needle, uint32_t needle_length, uint8_t palette_index)
        : bytes(needle), length(needle_length), words(needle_length / 4), index(palette_index) {
        const void* at = std::memchr(needle, palette_index, needle_length);
        first_use = at ? uint32_t(static_cast<const uint8_t*>(at) - needle) : needle_length;
    }

    // Where the candidate's value is read: the aligned word holding the first use, and the
    // bit position inside it (x86 lanes are little-endian; the scalar code reads the byte).
    uint32_t value_word() const { return first_use & ~3u; }
    uint32_t value_shift() const { return (first_use & 3) * 8; }

    // 0x80 forms: value = needle bytes equal to the index, mask = bytes at or after the first
    // use. The SIMD loops spread 0x80 to 0xFF.
    Anchor anchor(uint32_t j) const {
        uint8_t m[4];
        for (uint32_t i = 0; i < 4; i++) m[i] = j * 4 + i >= first_use ? 0x80 : 0x00;
        uint32_t index_bytes = equal_bytes80(load32(bytes + j * 4), index * 0x01010101u);
        return {j * 4, index_bytes, word_of(m)};
    }
    // Words before the first use test nothing, and so does the first use alone.
    bool usable(uint32_t j) const {
        if (value_word() + 4 > words * 4) return false;
        return j * 4 + 3 > first_use;
    }

    bool passes(const uint8_t* c, const Anchor& a) const {
        uint32_t spread = c[first_use] * 0x01010101u;
        return ((equal_bytes80(load32(c + a.offset), spread) ^ a.value) & a.mask) == 0;
    }

    // A word with bytes of other indices fails in a run of one value; bytes of the index
    // fail in varied data.
    int guess(uint32_t j) const {
        Anchor a = anchor(j);
        int others = __builtin_popcount(a.mask & ~a.value);
        int same = __builtin_popcount(a.mask & a.value) - (j == first_use / 4 ? 1 : 0);
        return (others > 0 ? 32 : 0) + (same > 0 ? 32 : 0) + others + same;
    }
    bool same_test(const Anchor& a, const Anchor& b) const { return a.offset == b.offset; }

    bool verify(const uint8_t* c) const {
        if (first_use >= length) return true;
        uint8_t value = c[first_use];
        uint32_t spread = value * 0x01010101u;
        for (uint32_t j = first_use / 4; j < words; j++) {
            Anchor a = anchor(j);
            if ((equal_bytes80(load32(c + j * 4), spread) ^ a.value) & a.mask) return false;
        }
        for (uint32_t i = std::max(words * 4, first_use); i < length; i++) {
            if ((bytes[i] == index) != (c[i] == value)) return false;
        }
        return true;
    }
};

// ---------------------------------------------------------------------------------------
// Anchor choice.

constexpr uint32_t considered_words = 128;
constexpr uint32_t max_samples = 1024;
// The first candidates are scanned with anchors guessed from the needle alone.
constexpr uint32_t guessed_stretch = 65536;

// Up to `considered_words` usable words spread over the needle; more when few are usable.
template <class N>
uint32_t pick_words(const N& n, uint32_t (&out)[considered_words]) {
    uint32_t count = 0;
    uint32_t stride = std::max<uint32_t>(1, n.words / considered_words);
    for (uint32_t j = 0; j < n.words && count < considered_words; j += stride) {
        if (n.usable(j)) out[count++] = j;
    }
    if (count < 8 && stride > 1) {
        count = 0;
        for (uint32_t j = 0; j < n.words && count < considered_words; j++) {
            if (n.usable(j)) out[count++] = j;
        }
    }
    return count;
}

// The words of `words` rated for candidates [begin, end) of `first`, higher is better: on
// `samples` candidates (0: guessed from the needle alone) taken in runs of consecutive ones,
// which share their cache lines, the runs spread evenly with a little jitter so that periodic
// data does not line up.
constexpr uint32_t sample_run = 16;

template <class N>
void rate_words(const N& n, const uint8_t* first, uint32_t begin, uint32_t end, uint32_t samples,
                const uint32_t* words, uint32_t count, int* rating) {
    for (uint32_t i = 0; i < count; i++) rating[i] = n.guess(words[i]);
    const uint32_t runs = samples / sample_run;
    if (runs < 1) return;
    Anchor anchors[considered_words];
    uint32_t passes[considered_words] = {};
    for (uint32_t i = 0; i < count; i++) anchors[i] = n.anchor(words[i]);
    const uint32_t spacing = (end - begin) / runs;
    for (uint32_t r = 0; r < runs; r++) {
        const uint32_t k0 = begin + r * spacing + (r * 2654435761u) % (spacing - sample_run + 1);
        for (uint32_t k = k0; k < k0 + sample_run; k++) {
            const uint8_t* c = first + size_t(k) * 4;
            for (uint32_t i = 0; i < count; i++) passes[i] += n.passes(c, anchors[i]);
        }
    }
    for (uint32_t i = 0; i < count; i++) rating[i] -= int(passes[i]) * 128;
}

// The best two words by rating whose tests differ (one when no other differs); returns how
// many, their indices in `out`.
template <class N>
int best_two(const N& n, const uint32_t* words, uint32_t count, const int* rating, uint32_t (&out)[2]) {
    uint32_t best = 0;
    for (uint32_t i = 1; i < count; i++) {
        if (rating[i] > rating[best]) best = i;
    }
    out[0] = words[best];
    const Anchor first = n.anchor(words[best]);
    int second = -1;
    for (uint32_t i = 0; i < count; i++) {
        if (i == best || (second >= 0 && rating[i] <= rating[second])) continue;
        if (!n.same_test(n.anchor(words[i]), first)) second = int(i);
    }
    if (second < 0) return 1;
    out[1] = words[uint32_t(second)];
    return 2;
}

// Chooses up to two anchor words for candidates [begin, end) of `first`; returns how many.
// With `sample` and enough candidates the words are rated on a sample of them, with at most
// a thirty-second of the scan's work, else guessed.
template <class N>
int choose_anchors(const N& n, const uint8_t* first, uint32_t begin, uint32_t end, bool sample, uint32_t (&out)[2]) {
    uint32_t words[considered_words];
    uint32_t count = pick_words(n, words);
    if (count == 0) return 0;
    const uint32_t span = end - begin;
    const uint32_t samples = sample ? std::min<uint32_t>(max_samples, span / (32 * count)) : 0;
    int rating[considered_words];
    rate_words(n, first, begin, end, samples >= 2 * sample_run ? samples : 0, words, count, rating);
    return best_two(n, words, count, rating, out);
}

// ---------------------------------------------------------------------------------------
// The loops over candidates [k, end): each returns the first verified candidate or null.
// The vector loops test blocks of candidates on the first (rarest) anchor; where one passes,
// the block is tested on the second anchor too, and the candidates that pass both are
// verified, in order.

template <class N>
const uint8_t* scan_portable(const N& n, const uint8_t* first, uint32_t k, uint32_t end, const Anchor& a0,
                             const Anchor& a1) {
    for (; k < end; k++) {
        const uint8_t* c = first + size_t(k) * 4;
        if (n.passes(c, a0) && n.passes(c, a1) && n.verify(c)) return c;
    }
    return nullptr;
}

// The candidates of a group (4 bytes apart from `group`) whose bits are set, lowest first.
template <class N>
const uint8_t* verify_bits(const N& n, const uint8_t* group, uint32_t bits) {
    while (bits != 0) {
        const uint8_t* c = group + size_t(__builtin_ctz(bits)) * 4;
        if (n.verify(c)) return c;
        bits &= bits - 1;
    }
    return nullptr;
}

// The anchor test in vector form: lanes where ((word & mask) == (value & mask)); for ci the
// word is first compared bytewise with the candidate's value, and the 0x80 forms become 0xFF.
template <class N>
Anchor vector_form(const Anchor& a) {
    Anchor v = a;
    if constexpr (N::ci) {
        v.value = (a.value >> 7) * 0xFF;
        v.mask = (a.mask >> 7) * 0xFF;
    }
    v.value &= v.mask;
    return v;
}

#if GP_SEARCH_SSE2
template <class N>
const uint8_t* scan_sse2(const N& n, const uint8_t* first, uint32_t k, uint32_t end, const Anchor& a0,
                         const Anchor& a1) {
    const Anchor v0 = vector_form<N>(a0), v1 = vector_form<N>(a1);
    const __m128i value0 = _mm_set1_epi32(int(v0.value)), mask0 = _mm_set1_epi32(int(v0.mask));
    const __m128i value1 = _mm_set1_epi32(int(v1.value)), mask1 = _mm_set1_epi32(int(v1.mask));
    const __m128i low_byte = _mm_set1_epi32(0xFF);
    __m128i shift = _mm_setzero_si128();
    uint32_t value_word = 0;
    if constexpr (N::ci) {
        shift = _mm_cvtsi32_si128(int(n.value_shift()));
        value_word = n.value_word();
    }
    // All-ones lanes for the four candidates at g that pass the anchor.
    auto test = [&](const uint8_t* g, const Anchor& v, __m128i value, __m128i mask) {
        __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + v.offset));
        if constexpr (N::ci) {
            __m128i c = _mm_and_si128(
                _mm_srl_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(g + value_word)), shift), low_byte);
            c = _mm_or_si128(c, _mm_slli_epi32(c, 8));
            c = _mm_or_si128(c, _mm_slli_epi32(c, 16));
            w = _mm_cmpeq_epi8(w, c);
        }
        return _mm_cmpeq_epi32(_mm_and_si128(w, mask), value);
    };
    auto lanes = [](__m128i e) { return uint32_t(_mm_movemask_ps(_mm_castsi128_ps(e))); };
    for (; k + 16 <= end; k += 16) {
        const uint8_t* g = first + size_t(k) * 4;
        __m128i e0 = test(g, v0, value0, mask0), e1 = test(g + 16, v0, value0, mask0);
        __m128i e2 = test(g + 32, v0, value0, mask0), e3 = test(g + 48, v0, value0, mask0);
        __m128i any = _mm_or_si128(_mm_or_si128(e0, e1), _mm_or_si128(e2, e3));
        if (_mm_movemask_epi8(any) == 0) continue;
        e0 = _mm_and_si128(e0, test(g, v1, value1, mask1));
        e1 = _mm_and_si128(e1, test(g + 16, v1, value1, mask1));
        e2 = _mm_and_si128(e2, test(g + 32, v1, value1, mask1));
        e3 = _mm_and_si128(e3, test(g + 48, v1, value1, mask1));
        uint32_t bits = lanes(e0) | lanes(e1) << 4 | lanes(e2) << 8 | lanes(e3) << 12;
        if (bits == 0) continue;
        if (const uint8_t* c = verify_bits(n, g, bits)) return c;
    }
    return scan_portable(n, first, k, end, a0, a1);
}
#endif

#if GP_SEARCH_AVX2
template <class N>
GP_TARGET_AVX2 const uint8_t* scan_avx2(const N& n, const uint8_t* first, uint32_t k, uint32_t end,
                                        const Anchor& a0, const Anchor& a1) {
    const Anchor v0 = vector_form<N>(a0), v1 = vector_form<N>(a1);
    const __m256i value0 = _mm256_set1_epi32(int(v0.value)), mask0 = _mm256_set1_epi32(int(v0.mask));
    const __m256i value1 = _mm256_set1_epi32(int(v1.value)), mask1 = _mm256_set1_epi32(int(v1.mask));
    // For ci: byte `first & 3` of each lane spread over the lane.
    __m256i spread = _mm256_setzero_si256();
    uint32_t value_word = 0;
    if constexpr (N::ci) {
        value_word = n.value_word();
        char pick[32];
        for (int i = 0; i < 32; i++) pick[i] = char((i & 12) + int(n.value_shift() / 8));
        spread = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pick));
    }
    auto test = [&](const uint8_t* g, const Anchor& v, __m256i value, __m256i mask) GP_TARGET_AVX2 {
        __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g + v.offset));
        if constexpr (N::ci) {
            __m256i c = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(g + value_word)), spread);
            w = _mm256_cmpeq_epi8(w, c);
        }
        return _mm256_cmpeq_epi32(_mm256_and_si256(w, mask), value);
    };
    auto lanes = [](__m256i e) GP_TARGET_AVX2 { return uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(e))); };
    for (; k + 32 <= end; k += 32) {
        const uint8_t* g = first + size_t(k) * 4;
        __m256i e0 = test(g, v0, value0, mask0), e1 = test(g + 32, v0, value0, mask0);
        __m256i e2 = test(g + 64, v0, value0, mask0), e3 = test(g + 96, v0, value0, mask0);
        __m256i any = _mm256_or_si256(_mm256_or_si256(e0, e1), _mm256_or_si256(e2, e3));
        if (_mm256_testz_si256(any, any)) continue;
        e0 = _mm256_and_si256(e0, test(g, v1, value1, mask1));
        e1 = _mm256_and_si256(e1, test(g + 32, v1, value1, mask1));
        e2 = _mm256_and_si256(e2, test(g + 64, v1, value1, mask1));
        e3 = _mm256_and_si256(e3, test(g + 96, v1, value1, mask1));
        uint32_t bits = lanes(e0) | lanes(e1) << 8 | lanes(e2) << 16 | lanes(e3) << 24;
        if (bits == 0) continue;
        if (const uint8_t* c = verify_bits(n, g, bits)) return c;
    }
    return scan_portable(n, first, k, end, a0, a1);
}
#endif

template <class N>
const uint8_t* scan_range(const N& n, SearchSimd simd, const uint8_t* first, uint32_t begin, uint32_t end,
                          const Anchor& a0, const Anchor& a1) {
#if GP_SEARCH_AVX2
    if (simd == SearchSimd::avx2) return scan_avx2(n, first, begin, end, a0, a1);
#endif
#if GP_SEARCH_SSE2
    if (simd != SearchSimd::portable) return scan_sse2(n, first, begin, end, a0, a1);
#endif
    (void)simd;
    return scan_portable(n, first, begin, end, a0, a1);
}

// Below this many candidates the anchors do not pay: each candidate is verified.
constexpr uint32_t few_candidates = 32;

// Candidates [begin, end) on the anchor words given (none: each one verified whole).
template <class N>
const uint8_t* scan_words(const N& n, const uint8_t* first, uint32_t begin, uint32_t end, const uint32_t* words,
                          int word_count) {
    if (word_count == 0 || end - begin < few_candidates) {
        for (uint32_t k = begin; k < end; k++) {
            const uint8_t* c = first + size_t(k) * 4;
            if (n.verify(c)) return c;
        }
        return nullptr;
    }
    const Anchor a0 = n.anchor(words[0]), a1 = n.anchor(words[word_count > 1 ? 1 : 0]);
    return scan_range(n, simd_in_use().load(std::memory_order_relaxed), first, begin, end, a0, a1);
}

// The anchors guessed from the needle for the first stretch of candidates, then rated on a
// sample of the rest.
template <class N>
const uint8_t* scan(const N& n, const uint8_t* first, uint32_t count) {
    uint32_t words[2] = {0, 0};
    if (count < few_candidates) return scan_words(n, first, 0, count, words, 0);
    const uint32_t guessed_end = std::min(count, guessed_stretch);
    int word_count = choose_anchors(n, first, 0, count, false, words);
    if (const uint8_t* c = scan_words(n, first, 0, guessed_end, words, word_count)) return c;
    if (guessed_end == count) return nullptr;
    word_count = choose_anchors(n, first, guessed_end, count, true, words);
    return scan_words(n, first, guessed_end, count, words, word_count);
}

// The candidate walk's start: the first candidate and how many there are. False when there
// is none (an empty needle, a step of 0, a resume position outside the haystack, no room).
bool candidates(const uint8_t* haystack, uint32_t haystack_size, uint32_t needle_length, uint32_t step,
                const uint8_t* resume, const uint8_t** first, uint32_t* count) {
    if (needle_length == 0 || step == 0) return false;
    *first = haystack;
    uint32_t remaining = haystack_size;
    if (resume != nullptr) {
        uintptr_t at = reinterpret_cast<uintptr_t>(resume);
        uintptr_t start = reinterpret_cast<uintptr_t>(haystack);
        if (at < start || at - start > haystack_size) return false;
        *first = resume;
        remaining = haystack_size - uint32_t(at - start);
    }
    if (remaining < needle_length) return false;
    *count = (remaining - needle_length) / step + 1;
    return true;
}

template <Rule R>
const uint8_t* find_masked(const uint8_t* haystack, uint32_t haystack_size, const uint8_t* needle,
                           uint32_t needle_length, uint32_t step, const uint8_t* resume, SearchKernel plain) {
    if (step != 4) return plain(haystack, haystack_size, needle, needle_length, step, resume);
    const uint8_t* first = nullptr;
    uint32_t count = 0;
    if (!candidates(haystack, haystack_size, needle_length, step, resume, &first, &count)) return nullptr;
    return scan(MaskedNeedle<R>(needle, needle_length), first, count);
}

template <class N>
SearchPlan make_plan(const N& n, SearchPlan plan, const uint8_t* haystack, uint32_t haystack_size) {
    const uint8_t* first = nullptr;
    uint32_t count = 0;
    const bool sample = candidates(haystack, haystack_size, n.length, 4, nullptr, &first, &count) &&
                        count >= search_plan_sampled_from;
    plan.anchor_count = uint8_t(choose_anchors(n, first, 0, sample ? count : 0, sample, plan.anchor_words));
    return plan;
}

template <class N>
const uint8_t* scan_planned(const N& n, const SearchPlan& plan, const uint8_t* first, uint32_t count) {
    bool usable = plan.needle_length == n.length && plan.anchor_count > 0;
    for (uint32_t i = 0; usable && i < plan.anchor_count; i++)
        usable = plan.anchor_words[i] < n.words && n.usable(plan.anchor_words[i]);
    if (!usable) return scan(n, first, count);
    return scan_words(n, first, 0, count, plan.anchor_words, plan.anchor_count);
}

// Calls `act` with the needle of `rule`.
template <class Act>
auto with_needle(SearchRule rule, const uint8_t* needle, uint32_t needle_length, uint8_t index, Act act) {
    switch (rule) {
    case SearchRule::rgba16_masked: return act(MaskedNeedle<Rule::rgba16>(needle, needle_length));
    case SearchRule::rgba32_masked: return act(MaskedNeedle<Rule::rgba32>(needle, needle_length));
    case SearchRule::ia4_masked: return act(MaskedNeedle<Rule::ia4>(needle, needle_length));
    case SearchRule::ia8_masked: return act(MaskedNeedle<Rule::ia8>(needle, needle_length));
    case SearchRule::ia16_masked: return act(MaskedNeedle<Rule::ia16>(needle, needle_length));
    case SearchRule::ci_pattern: return act(CiNeedle(needle, needle_length, index));
    case SearchRule::palette: return act(MaskedNeedle<Rule::palette>(needle, needle_length));
    case SearchRule::exact: break;
    }
    return act(MaskedNeedle<Rule::exact>(needle, needle_length));
}

}  // namespace

SearchPlan search_plan(SearchRule rule, const uint8_t* haystack, uint32_t haystack_size, const uint8_t* needle,
                       uint32_t needle_length, uint8_t index) {
    SearchPlan plan;
    plan.rule = rule;
    plan.index = index;
    plan.needle_length = needle_length;
    if (needle_length == 0) return plan;
    return with_needle(rule, needle, needle_length, index,
                       [&](const auto& n) { return make_plan(n, plan, haystack, haystack_size); });
}

const uint8_t* search_planned(const SearchPlan& plan, const uint8_t* haystack, uint32_t haystack_size,
                              const uint8_t* needle, uint32_t needle_length, const uint8_t* resume) {
    const uint8_t* first = nullptr;
    uint32_t count = 0;
    if (!candidates(haystack, haystack_size, needle_length, 4, resume, &first, &count)) return nullptr;
    return with_needle(plan.rule, needle, needle_length, plan.index,
                       [&](const auto& n) { return scan_planned(n, plan, first, count); });
}

const uint8_t* find_exact(const uint8_t* haystack, uint32_t haystack_size, const uint8_t* needle,
                          uint32_t needle_length, uint32_t step, const uint8_t* resume) {
    return find_masked<Rule::exact>(haystack, haystack_size, needle, needle_length, step, resume, find_exact_plain);
}

const uint8_t* find_rgba16_masked(const uint8_t* haystack, uint32_t haystack_size, const uint8_t* needle,
                                  uint32_t needle_length, uint32_t step, const uint8_t* resume) {
    return find_masked<Rule::rgba16>(haystack, haystack_size, needle, needle_length, step, resume,
                                     find_rgba16_masked_plain);
}

const uint8_t* find_rgba32_masked(const uint8_t* haystack, uint32_t haystack_size, const uint8_t* needle,
                                  uint32_t needle_length, uint32_t step, const uint8_t* resume) {
    return find_masked<Rule::rgba32>(haystack, haystack_size, needle, needle_length, step, resume,
                                     find_rgba32_masked_plain);
}

const uint8_t* find_ia4_masked(const uint8_t* haystack, uint32_t haystack_size, const uint8_t* needle,
                               uint32_t needle_length, uint32_t step, const uint8_t* resume) {
    return find_masked<Rule::ia4>(haystack, haystack_size, needle, needle_length, step, resume, find_ia4_masked_plain);
}

const uint8_t* find_ia8_masked(const uint8_t* haystack, uint32_t haystack_size, const uint8_t* needle,
                               uint32_t needle_length, uint32_t step, const uint8_t* resume) {
    return find_masked<Rule::ia8>(haystack, haystack_size, needle, needle_length, step, resume, find_ia8_masked_plain);
}

const uint8_t* find_ia16_masked(const uint8_t* haystack, uint32_t haystack_size, const uint8_t* needle,
                                uint32_t needle_length, uint32_t step, const uint8_t* resume) {
    return find_masked<Rule::ia16>(haystack, haystack_size, needle, needle_length, step, resume,
                                   find_ia16_masked_plain);
}

const uint8_t* find_palette(const uint8_t* haystack, uint32_t haystack_size, const uint8_t* needle,
                            uint32_t needle_length, uint32_t step, const uint8_t* resume) {
    return find_masked<Rule::palette>(haystack, haystack_size, needle, needle_length, step, resume,
                                      find_palette_plain);
}

const uint8_t* find_ci_pattern(const uint8_t* haystack, uint32_t haystack_size, const uint8_t* needle,
                               uint32_t needle_length, uint8_t index, uint32_t step,
                               const uint8_t* resume) {
    if (step != 4) return find_ci_pattern_plain(haystack, haystack_size, needle, needle_length, index, step, resume);
    const uint8_t* first = nullptr;
    uint32_t count = 0;
    if (!candidates(haystack, haystack_size, needle_length, step, resume, &first, &count)) return nullptr;
    return scan(CiNeedle(needle, needle_length, index), first, count);
}

bool is_solid(const uint8_t* range, uint32_t length) {
    // Overlapping reads are fine for memcmp: every byte equals the next one.
    return length <= 1 || std::memcmp(range, range + 1, length - 1) == 0;
}

// Whether the 2 * count bytes at dst lie apart from the count bytes at src: then the blocks
// are expanded first to last, with the source asked for 4 KiB ahead (the processor's own
// reading ahead falls behind the stores); else last to first.
bool apart(const uint8_t* dst, const uint8_t* src, uint32_t count) {
    const uintptr_t d = reinterpret_cast<uintptr_t>(dst), s = reinterpret_cast<uintptr_t>(src);
    return d >= s + count || d + 2 * uintptr_t(count) <= s;
}

#if GP_SEARCH_AVX2
// Blocks of 32 source bytes, as expand_nibbles does with 16.
GP_TARGET_AVX2 void expand_nibbles_avx2(uint8_t* dst, const uint8_t* src, uint32_t count) {
    const uint32_t blocks = count / 32;
    expand_nibbles_plain(dst + size_t(blocks) * 64, src + size_t(blocks) * 32, count % 32);
    const __m256i low = _mm256_set1_epi8(0x0F);
    const bool forward = apart(dst, src, count);
    for (size_t i = 0; i < blocks; i++) {
        const size_t b = forward ? i : blocks - 1 - i;
        if (forward) _mm_prefetch(reinterpret_cast<const char*>(src + b * 32 + 4096), _MM_HINT_T0);
        const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + b * 32));
        const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(in, 4), low);
        const __m256i lo = _mm256_and_si256(in, low);
        // The unpacks work within each 16-byte lane: bytes 0..7 and 16..23, 8..15 and 24..31.
        const __m256i first = _mm256_unpacklo_epi8(hi, lo), second = _mm256_unpackhi_epi8(hi, lo);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + b * 64), _mm256_permute2x128_si256(first, second, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + b * 64 + 32), _mm256_permute2x128_si256(first, second, 0x31));
    }
}
#endif

void expand_nibbles(uint8_t* dst, const uint8_t* src, uint32_t count) {
#if GP_SEARCH_AVX2
    if (simd_in_use().load(std::memory_order_relaxed) == SearchSimd::avx2) return expand_nibbles_avx2(dst, src, count);
#endif
    // Blocks of 16 source bytes; in place (or overlapping) from the last to the first: each
    // block is read whole before its 32 bytes are written, which lie at or after it, so in
    // place works as in the plain loop.
    uint32_t blocks = count / 16;
    expand_nibbles_plain(dst + size_t(blocks) * 32, src + size_t(blocks) * 16, count % 16);
#if GP_SEARCH_SSE2
    const __m128i low = _mm_set1_epi8(0x0F);
    const bool forward = apart(dst, src, count);
    for (size_t i = 0; i < blocks; i++) {
        const size_t b = forward ? i : blocks - 1 - i;
        if (forward) _mm_prefetch(reinterpret_cast<const char*>(src + b * 16 + 4096), _MM_HINT_T0);
        __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + b * 16));
        __m128i hi = _mm_and_si128(_mm_srli_epi16(in, 4), low);
        __m128i lo = _mm_and_si128(in, low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + b * 32), _mm_unpacklo_epi8(hi, lo));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + b * 32 + 16), _mm_unpackhi_epi8(hi, lo));
    }
#else
    expand_nibbles_plain(dst, src, blocks * 16);
#endif
}

SearchSimd search_simd_level() { return simd_in_use().load(std::memory_order_relaxed); }

SearchSimd search_force_simd(SearchSimd level) {
    SearchSimd widest = widest_simd();
    SearchSimd use = uint8_t(level) > uint8_t(widest) ? widest : level;
    simd_in_use().store(use, std::memory_order_relaxed);
    return use;
}

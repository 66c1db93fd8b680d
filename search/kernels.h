// Texture search kernels: the scanners that look for an encoded search texture (the needle)
// in a byte range (the haystack), and two helpers.
//
//   1. The scanners      SearchKernel, find_exact, find_*_masked, find_ci_pattern, find_palette
//   2. Helpers           is_solid, expand_nibbles
//   3. Vector paths      SearchSimd, search_simd_level, search_force_simd
//   4. Planned scans     SearchRule, SearchPlan, search_plan, search_planned
//
// Every scanner tests candidate positions haystack + k * step (or resume + k * step when a
// resume position is given), first to last, and returns the first candidate at which the
// whole needle lies inside the haystack and matches; null when there is none. What "matches"
// means depends on the scanner (see each one). The scanners read only the haystack and the
// needle, keep no state, allocate nothing and may run on any thread.
//
// Shared contract of every scanner:
// - haystack / haystack_size: the range searched; haystack may be null only when
//   haystack_size is 0. needle / needle_length: the needle; null only when the length is 0.
// - step: distance between candidates; the search passes 4. A step of 0 finds nothing.
// - resume: null to start at the haystack, or a position in [haystack, haystack +
//   haystack_size] where scanning continues with resume itself as the first candidate. A
//   resume position outside that range finds nothing.
// - A needle of length 0 finds nothing (it would match everywhere, and a caller that moves on
//   by the needle length would never move); is_solid reports such a needle as solid, so the
//   search rejects it before it scans.
// - A needle length that is not a multiple of the scanner's texel width leaves a final
//   partial texel; its bytes are compared for equality.
// - To test one position p alone: haystack = p, haystack_size = needle_length, resume = p.
//
// Texel layouts are the codec library's: big-endian 16-bit words, 4-bit texels two per byte
// with the first in the high nibble. With step 4 these scanners use vector code; their
// results are always those of the plain loops in search/kernels_plain.h.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------------------
// 1. The scanners.

// The shape shared by every scanner except find_ci_pattern.
using SearchKernel = const uint8_t* (*)(const uint8_t* haystack, uint32_t haystack_size,
                                        const uint8_t* needle, uint32_t needle_length,
                                        uint32_t step, const uint8_t* resume);

// All needle_length bytes are equal. For i4 and i8 always, and for the other non-ci codecs
// when the search image has no transparent pixel.
const uint8_t* find_exact(const uint8_t* haystack, uint32_t haystack_size, const uint8_t* needle,
                          uint32_t needle_length, uint32_t step, const uint8_t* resume);

// rgba16 with transparency, per 2-byte texel: where the needle's alpha bit (bit 0 of the
// second byte) is 0, the candidate's alpha bit must be 0 too and its colour is ignored;
// elsewhere both bytes are equal.
const uint8_t* find_rgba16_masked(const uint8_t* haystack, uint32_t haystack_size, const uint8_t* needle,
                                  uint32_t needle_length, uint32_t step, const uint8_t* resume);

// rgba32 with transparency, per 4-byte texel: where the needle's alpha (fourth byte) is 0,
// anything matches; elsewhere red, green and blue are equal. The candidate's alpha is never
// compared.
const uint8_t* find_rgba32_masked(const uint8_t* haystack, uint32_t haystack_size, const uint8_t* needle,
                                  uint32_t needle_length, uint32_t step, const uint8_t* resume);

// ia4 with transparency, per byte (two texels): the alpha bits 4 and 0 are equal; where the
// needle's bit 4 is set, bits 7..5 are equal; where its bit 0 is set, bits 3..1 are equal.
const uint8_t* find_ia4_masked(const uint8_t* haystack, uint32_t haystack_size, const uint8_t* needle,
                               uint32_t needle_length, uint32_t step, const uint8_t* resume);

// ia8 with transparency, per byte: the low nibble (alpha) is equal; where it is not 0, the
// high nibble (intensity) is equal too.
const uint8_t* find_ia8_masked(const uint8_t* haystack, uint32_t haystack_size, const uint8_t* needle,
                               uint32_t needle_length, uint32_t step, const uint8_t* resume);

// ia16 with transparency, per 2-byte texel: the second byte (alpha) is equal; where it is
// not 0, the first byte (intensity) is equal too.
const uint8_t* find_ia16_masked(const uint8_t* haystack, uint32_t haystack_size, const uint8_t* needle,
                                uint32_t needle_length, uint32_t step, const uint8_t* resume);

// Colour-indexed data (one byte per texel: ci8 as stored, ci4 after expand_nibbles), for one
// palette index at a time. Walking the needle from first to last byte with a remembered
// value c, unset at first: where the needle byte is `index`, c becomes the candidate's byte
// if unset, else the candidate's byte must equal c; where the needle byte is another value,
// the candidate's byte must differ from c once c is set. So the candidate uses one value
// wherever the needle uses `index`, and from its first use on no other needle index maps to
// that value. A needle without `index` matches at every candidate.
const uint8_t* find_ci_pattern(const uint8_t* haystack, uint32_t haystack_size, const uint8_t* needle,
                               uint32_t needle_length, uint8_t index, uint32_t step,
                               const uint8_t* resume);

// The palette window of a colour-indexed match; the needle is the wanted palette (512 bytes
// of rgba16 entries). Per 2-byte entry: where bit 0 of the needle entry's second byte is 0
// (transparent, or an entry no texel uses, left 0) the entry is ignored; elsewhere both
// bytes are equal.
const uint8_t* find_palette(const uint8_t* haystack, uint32_t haystack_size, const uint8_t* needle,
                            uint32_t needle_length, uint32_t step, const uint8_t* resume);

// ---------------------------------------------------------------------------------------
// 2. Helpers.

// True when the `length` bytes at `range` are one repeated byte value. One byte is solid, and
// so is a length of 0 (nothing to search for). `range` may be null only when length is 0.
bool is_solid(const uint8_t* range, uint32_t length);

// Writes 2 * count bytes to dst: dst[2i] is the high nibble of src[i], dst[2i + 1] its low
// nibble. Works from the last byte to the first, so dst may equal src when that buffer has
// room for 2 * count bytes (any dst at or after src works; a dst that starts inside src
// before it does not). Both may be null only when count is 0.
void expand_nibbles(uint8_t* dst, const uint8_t* src, uint32_t count);

// ---------------------------------------------------------------------------------------
// 3. Vector paths.
//
// The scanners pick the widest path the processor has (AVX2, else SSE2 on x86-64, else the
// portable word loop). Every path gives the same results; tests and benchmarks may force a
// narrower one.

enum class SearchSimd : uint8_t { portable = 0, sse2 = 1, avx2 = 2 };

// The path the scanners use now.
SearchSimd search_simd_level();
// Uses `level`, or the widest available path below it when the processor (or the build)
// lacks it; returns the path now in use. Not for use while a search runs on another thread.
SearchSimd search_force_simd(SearchSimd level);

// ---------------------------------------------------------------------------------------
// 4. Planned scans.
//
// A search scans one haystack with one needle in many calls: a window of it at a time, on
// several threads. Each call of a scanner above first chooses the needle words its vector
// loop tests (its anchors), from the needle alone for the first candidates and from a sample
// of the haystack after them. A plan holds anchors chosen once, from a sample of the whole
// haystack, for all the calls: they then choose nothing, and their anchors suit the data
// whatever part of it they scan. The results are those of the scanner, whatever the plan.

// The rule of each scanner above.
enum class SearchRule : uint8_t { exact, rgba16_masked, rgba32_masked, ia4_masked, ia8_masked, ia16_masked, ci_pattern, palette };

struct SearchPlan {
    SearchRule rule = SearchRule::exact;
    uint8_t index = 0;               // ci_pattern: the palette index
    uint8_t anchor_count = 0;        // 0: every candidate is verified whole
    uint32_t needle_length = 0;      // of the needle the plan was made for
    uint32_t anchor_words[2] = {};   // needle words (4 bytes each) its vector loops test first
};

// The number of candidates from which a plan is rated on a sample of the haystack.
inline constexpr uint32_t search_plan_sampled_from = 65536;

// The plan of `needle` under `rule` (with the palette index `index` for ci_pattern) for
// scans of `haystack` with step 4, its anchors rated on up to a thousand candidates spread
// over the haystack when it holds at least search_plan_sampled_from, else guessed from the
// needle alone. The haystack
// may be null when haystack_size is 0 (the anchors are then guessed). Reads nothing else,
// allocates nothing.
SearchPlan search_plan(SearchRule rule, const uint8_t* haystack, uint32_t haystack_size, const uint8_t* needle,
                       uint32_t needle_length, uint8_t index = 0);

// The scanner of plan.rule (find_ci_pattern with plan.index) with step 4 on these arguments,
// its vector loops testing the plan's anchors first: the same contract and the same result.
// `needle` is the one the plan was made for; with another needle the result is still the
// scanner's (anchors that needle cannot test are chosen anew, as the scanner does).
const uint8_t* search_planned(const SearchPlan& plan, const uint8_t* haystack, uint32_t haystack_size,
                              const uint8_t* needle, uint32_t needle_length, const uint8_t* resume);

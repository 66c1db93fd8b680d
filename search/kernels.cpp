// The public scanners. For now they are the plain loops.
#include "search/kernels.h"

#include "search/kernels_plain.h"

const uint8_t* find_exact(const uint8_t* haystack, uint32_t haystack_size, const uint8_t* needle,
                          uint32_t needle_length, uint32_t step, const uint8_t* resume) {
    return find_exact_plain(haystack, haystack_size, needle, needle_length, step, resume);
}
const uint8_t* find_rgba16_masked(const uint8_t* haystack, uint32_t haystack_size, const uint8_t* needle,
                                  uint32_t needle_length, uint32_t step, const uint8_t* resume) {
    return find_rgba16_masked_plain(haystack, haystack_size, needle, needle_length, step, resume);
}
const uint8_t* find_rgba32_masked(const uint8_t* haystack, uint32_t haystack_size, const uint8_t* needle,
                                  uint32_t needle_length, uint32_t step, const uint8_t* resume) {
    return find_rgba32_masked_plain(haystack, haystack_size, needle, needle_length, step, resume);
}
const uint8_t* find_ia4_masked(const uint8_t* haystack, uint32_t haystack_size, const uint8_t* needle,
                               uint32_t needle_length, uint32_t step, const uint8_t* resume) {
    return find_ia4_masked_plain(haystack, haystack_size, needle, needle_length, step, resume);
}
const uint8_t* find_ia8_masked(const uint8_t* haystack, uint32_t haystack_size, const uint8_t* needle,
                               uint32_t needle_length, uint32_t step, const uint8_t* resume) {
    return find_ia8_masked_plain(haystack, haystack_size, needle, needle_length, step, resume);
}
const uint8_t* find_ia16_masked(const uint8_t* haystack, uint32_t haystack_size, const uint8_t* needle,
                                uint32_t needle_length, uint32_t step, const uint8_t* resume) {
    return find_ia16_masked_plain(haystack, haystack_size, needle, needle_length, step, resume);
}
const uint8_t* find_ci_pattern(const uint8_t* haystack, uint32_t haystack_size, const uint8_t* needle,
                               uint32_t needle_length, uint8_t index, uint32_t step,
                               const uint8_t* resume) {
    return find_ci_pattern_plain(haystack, haystack_size, needle, needle_length, index, step, resume);
}
const uint8_t* find_palette(const uint8_t* haystack, uint32_t haystack_size, const uint8_t* needle,
                            uint32_t needle_length, uint32_t step, const uint8_t* resume) {
    return find_palette_plain(haystack, haystack_size, needle, needle_length, step, resume);
}
bool is_solid(const uint8_t* range, uint32_t length) { return is_solid_plain(range, length); }
void expand_nibbles(uint8_t* dst, const uint8_t* src, uint32_t count) { expand_nibbles_plain(dst, src, count); }

SearchSimd search_simd_level() { return SearchSimd::portable; }
SearchSimd search_force_simd(SearchSimd) { return SearchSimd::portable; }

// The plain scanners: one forward loop per candidate and per texel, stopping at the first
// failing texel. They define what the scanners of search/kernels.h find (same names with
// "_plain", same arguments, same contract) and serve as the reference the vector scanners
// are checked and measured against.
#pragma once

#include <cstdint>

const uint8_t* find_exact_plain(const uint8_t* haystack, uint32_t haystack_size, const uint8_t* needle,
                                uint32_t needle_length, uint32_t step, const uint8_t* resume);
const uint8_t* find_rgba16_masked_plain(const uint8_t* haystack, uint32_t haystack_size, const uint8_t* needle,
                                        uint32_t needle_length, uint32_t step, const uint8_t* resume);
const uint8_t* find_rgba32_masked_plain(const uint8_t* haystack, uint32_t haystack_size, const uint8_t* needle,
                                        uint32_t needle_length, uint32_t step, const uint8_t* resume);
const uint8_t* find_ia4_masked_plain(const uint8_t* haystack, uint32_t haystack_size, const uint8_t* needle,
                                     uint32_t needle_length, uint32_t step, const uint8_t* resume);
const uint8_t* find_ia8_masked_plain(const uint8_t* haystack, uint32_t haystack_size, const uint8_t* needle,
                                     uint32_t needle_length, uint32_t step, const uint8_t* resume);
const uint8_t* find_ia16_masked_plain(const uint8_t* haystack, uint32_t haystack_size, const uint8_t* needle,
                                      uint32_t needle_length, uint32_t step, const uint8_t* resume);
const uint8_t* find_ci_pattern_plain(const uint8_t* haystack, uint32_t haystack_size, const uint8_t* needle,
                                     uint32_t needle_length, uint8_t index, uint32_t step,
                                     const uint8_t* resume);
const uint8_t* find_palette_plain(const uint8_t* haystack, uint32_t haystack_size, const uint8_t* needle,
                                  uint32_t needle_length, uint32_t step, const uint8_t* resume);

bool is_solid_plain(const uint8_t* range, uint32_t length);
void expand_nibbles_plain(uint8_t* dst, const uint8_t* src, uint32_t count);

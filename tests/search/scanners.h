// The scanners as one table, so that tests can walk every one with the same cases.
#pragma once

#include <cstdint>
#include <string_view>

#include "search/kernels.h"
#include "search/kernels_plain.h"

struct Scanner {
    const char* name;
    SearchKernel fast;   // null for find_ci_pattern, which takes a palette index
    SearchKernel plain;
    SearchRule rule;     // its rule in a planned scan
};

inline constexpr Scanner scanners[] = {
    {"find_exact", find_exact, find_exact_plain, SearchRule::exact},
    {"find_rgba16_masked", find_rgba16_masked, find_rgba16_masked_plain, SearchRule::rgba16_masked},
    {"find_rgba32_masked", find_rgba32_masked, find_rgba32_masked_plain, SearchRule::rgba32_masked},
    {"find_ia4_masked", find_ia4_masked, find_ia4_masked_plain, SearchRule::ia4_masked},
    {"find_ia8_masked", find_ia8_masked, find_ia8_masked_plain, SearchRule::ia8_masked},
    {"find_ia16_masked", find_ia16_masked, find_ia16_masked_plain, SearchRule::ia16_masked},
    {"find_ci_pattern", nullptr, nullptr, SearchRule::ci_pattern},
    {"find_palette", find_palette, find_palette_plain, SearchRule::palette},
};

inline bool is_ci(const Scanner& s) { return s.fast == nullptr; }

// Runs a scanner, fast or plain; `index` is used by find_ci_pattern only.
inline const uint8_t* run_scanner(const Scanner& s, bool plain, const uint8_t* haystack, uint32_t size,
                                  const uint8_t* needle, uint32_t length, uint8_t index, uint32_t step,
                                  const uint8_t* resume) {
    if (is_ci(s)) {
        return plain ? find_ci_pattern_plain(haystack, size, needle, length, index, step, resume)
                     : find_ci_pattern(haystack, size, needle, length, index, step, resume);
    }
    return (plain ? s.plain : s.fast)(haystack, size, needle, length, step, resume);
}

inline const Scanner& scanner_named(const char* name) {
    for (const Scanner& s : scanners) {
        if (std::string_view(s.name) == name) return s;
    }
    return scanners[0];
}

// The fast search kernels against the plain loops: any haystack, needle, step and resume
// position, on every vector path the processor has, must give the same answer. Haystack and
// needle live in buffers of exactly their size, so a read past either is reported.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "fuzz/fuzz_support.h"
#include "search/kernels.h"
#include "search/kernels_plain.h"

namespace {

struct KernelPair {
    SearchKernel fast, plain;
    SearchRule rule;
};
constexpr KernelPair kernel_pairs[] = {
    {find_exact, find_exact_plain, SearchRule::exact},
    {find_rgba16_masked, find_rgba16_masked_plain, SearchRule::rgba16_masked},
    {find_rgba32_masked, find_rgba32_masked_plain, SearchRule::rgba32_masked},
    {find_ia4_masked, find_ia4_masked_plain, SearchRule::ia4_masked},
    {find_ia8_masked, find_ia8_masked_plain, SearchRule::ia8_masked},
    {find_ia16_masked, find_ia16_masked_plain, SearchRule::ia16_masked},
    {find_palette, find_palette_plain, SearchRule::palette},
};

std::unique_ptr<uint8_t[]> exact_copy(const uint8_t* data, size_t size) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(copy.get(), data, size);
    return copy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in{data, size};
    // The search's own step is 4; other steps are part of the contract too.
    const uint8_t step_byte = in.byte();
    const uint32_t step = step_byte < 128 ? 4 : step_byte % 9;
    uint32_t needle_length = in.byte();
    const uint8_t index = in.byte();
    const uint16_t resume_choice = in.u16();
    if (needle_length > in.size) needle_length = uint32_t(in.size);
    auto needle = exact_copy(in.data, needle_length);
    const uint32_t haystack_size = uint32_t(in.size - needle_length);
    auto haystack = exact_copy(in.data + needle_length, haystack_size);
    // The byte values of masked needles matter most at their alpha bits; repeating the
    // needle inside the haystack makes hits likely.
    if (haystack_size >= needle_length && needle_length && (step_byte & 1))
        std::memcpy(haystack.get() + (haystack_size - needle_length) / 2 / 4 * 4, needle.get(), needle_length);

    const uint8_t* hay = haystack_size ? haystack.get() : nullptr;
    const uint8_t* ndl = needle_length ? needle.get() : nullptr;
    const uint8_t* resume = resume_choice == 0xFFFF ? nullptr : (hay ? hay + resume_choice % (haystack_size + 1) : nullptr);

    // Plans rated on the haystack, and one made for the needle reversed (its anchors may test
    // the needle's words against the wrong bytes: the scan must not trust them blindly).
    auto reversed = exact_copy(in.data, needle_length);
    for (uint32_t i = 0; i < needle_length / 2; i++) std::swap(reversed[i], reversed[needle_length - 1 - i]);
    const uint8_t* other = needle_length ? reversed.get() : nullptr;

    const SearchSimd before = search_simd_level();
    for (SearchSimd level : {SearchSimd::portable, SearchSimd::sse2, SearchSimd::avx2}) {
        search_force_simd(level);
        for (const KernelPair& k : kernel_pairs) {
            if (k.fast(hay, haystack_size, ndl, needle_length, step, resume) !=
                k.plain(hay, haystack_size, ndl, needle_length, step, resume))
                std::abort();
        }
        if (find_ci_pattern(hay, haystack_size, ndl, needle_length, index, step, resume) !=
            find_ci_pattern_plain(hay, haystack_size, ndl, needle_length, index, step, resume))
            std::abort();
        if (step == 4) {
            for (const KernelPair& k : kernel_pairs) {
                const uint8_t* plain = k.plain(hay, haystack_size, ndl, needle_length, 4, resume);
                for (const uint8_t* planned_for : {ndl, other}) {
                    const SearchPlan plan = search_plan(k.rule, hay, haystack_size, planned_for, needle_length);
                    if (search_planned(plan, hay, haystack_size, ndl, needle_length, resume) != plain) std::abort();
                }
            }
            const uint8_t* plain = find_ci_pattern_plain(hay, haystack_size, ndl, needle_length, index, 4, resume);
            for (const uint8_t* planned_for : {ndl, other}) {
                const SearchPlan plan = search_plan(SearchRule::ci_pattern, hay, haystack_size, planned_for, needle_length, index);
                if (search_planned(plan, hay, haystack_size, ndl, needle_length, resume) != plain) std::abort();
            }
        }
        if (is_solid(ndl, needle_length) != is_solid_plain(ndl, needle_length)) std::abort();
        if (is_solid(hay, haystack_size) != is_solid_plain(hay, haystack_size)) std::abort();

        // Nibble expansion into its own buffer and in place, against the plain loop.
        std::unique_ptr<uint8_t[]> expected(new uint8_t[2 * size_t(haystack_size) + 1]);
        std::unique_ptr<uint8_t[]> got(new uint8_t[2 * size_t(haystack_size) + 1]);
        expand_nibbles_plain(haystack_size ? expected.get() : nullptr, hay, haystack_size);
        expand_nibbles(haystack_size ? got.get() : nullptr, hay, haystack_size);
        if (std::memcmp(expected.get(), got.get(), 2 * size_t(haystack_size)) != 0) std::abort();
        if (haystack_size) std::memcpy(got.get(), hay, haystack_size);
        expand_nibbles(haystack_size ? got.get() : nullptr, haystack_size ? got.get() : nullptr, haystack_size);
        if (std::memcmp(expected.get(), got.get(), 2 * size_t(haystack_size)) != 0) std::abort();
    }
    search_force_simd(before);
    return 0;
}

#include "search/search.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include "palette/alpha_colors.h"
#include "palette/quantizer.h"
#include "search/kernels.h"
#include "sys/file.h"
#include "sys/memory.h"

namespace {

constexpr uint32_t search_step = 4;
constexpr int32_t distinct_more = 257;  // a count of 257 stands for "more than 256"

// Kernel for the non-ci codecs when the image has transparent pixels (i4 and i8 keep no
// transparency and always compare exactly). Empty for the ci codecs, which scan otherwise.
constexpr SearchKernel masked_kernels[codec_count] = {
    find_rgba16_masked, find_rgba32_masked, nullptr, nullptr, find_ia4_masked,
    find_ia8_masked, find_ia16_masked, find_exact, find_exact,
};

bool is_ci(int codec) { return codec_catalogue[codec].format == TexFormat::ci; }

// Distinct 32-bit values, kept sorted, counted up to 257.
struct DistinctCounter {
    uint32_t values[256];
    int32_t count = 0;

    void add(uint32_t value) {
        if (count == distinct_more) return;
        uint32_t* end = values + count;
        uint32_t* at = std::lower_bound(values, end, value);
        if (at != end && *at == value) return;
        if (count == 256) {
            count = distinct_more;
            return;
        }
        std::memmove(at + 1, at, size_t(end - at) * sizeof(uint32_t));
        *at = value;
        count++;
    }
};

// The resume position `offset` bytes into a haystack of `size` bytes, moved up to the next
// candidate of the step grid that starts at the haystack. A hit of a length that is not a
// multiple of the step would otherwise shift every later candidate off the grid, and
// aligned copies of the texture further on would be missed. False when it lies past the end.
bool next_resume(const uint8_t* haystack, uint32_t size, uint64_t offset, const uint8_t** resume) {
    offset = (offset + search_step - 1) / search_step * search_step;
    if (offset > size) return false;
    *resume = haystack + offset;
    return true;
}

struct Needle {
    uint32_t length = 0;
    int32_t alpha_colors = 0;   // 1 when the image has transparent pixels, else 0
    int32_t palette_count = 0;  // entries of the generated palette (ci codecs only)
};

// Turns the pixels in `work` (a fresh copy of the search image) into the needle of `codec`,
// in place, as the encoder would write the texture. For the ci codecs `palette` (256 RGBA
// entries of room) receives the generated palette as palette_count rgba16 entries. False
// when the codec cannot encode the image.
bool prepare_needle(uint8_t* work, int32_t width, int32_t height, int codec, uint8_t* palette,
                    Needle* needle) {
    const CodecInfo& info = codec_catalogue[codec];
    bool ci = info.format == TexFormat::ci;
    if (ci && snap_to_rgba16(work, width, height)) return false;
    needle->alpha_colors = alpha_colors_apply(work, width, height, AlphaColorMode::black, 0);
    if (ci) {
        auto release = [](void* block) { std::free(block); };
        OctreeQuantizer* quantizer = quantizer_create(codec == codec_ci4 ? 16 : 256, palette, 256,
                                                      calloc_or_die, realloc_or_die, release);
        quantizer_add_image(quantizer, work, width, height);
        quantizer->color_limit -= needle->alpha_colors;
        int32_t count = quantizer_reduce(quantizer);
        quantizer_destroy(quantizer);
        if (count <= 0) return false;
        // A ci4 texel can only name entries 0..15 (the encoder considers no more).
        if (codec == codec_ci4) count = std::min(count, int32_t(16));
        encode_texture(palette, palette, nullptr, 0, int(TexFormat::rgba), int(TexBits::b16), count,
                       1, nullptr);
        needle->palette_count = count;
    }
    int32_t length = 0;
    if (encode_texture(work, work, ci ? palette : nullptr, needle->palette_count, int(info.format),
                       int(info.bits), width, height, &length))
        return false;
    needle->length = uint32_t(length);
    return true;
}

bool first_hit_taken(const std::vector<SearchResult>& found, SearchMode mode) {
    return !found.empty() && mode == SearchMode::first_match;
}

// Scan of the codecs other than ci4 / ci8: the kernel finds whole matches in the file.
void scan_plain(int codec, const Needle& needle, const uint8_t* bytes, const SearchSource& source,
                SearchMode mode, std::vector<SearchResult>& found) {
    SearchKernel kernel = needle.alpha_colors ? masked_kernels[codec] : find_exact;
    const uint8_t* resume = nullptr;
    while (!first_hit_taken(found, mode)) {
        const uint8_t* hit = kernel(source.file, source.file_size, bytes, needle.length, search_step, resume);
        if (!hit) return;
        uint32_t offset = uint32_t(hit - source.file);
        // A run of one repeated byte value is filler, not a texture (the needle is not one).
        if (!is_solid(hit, needle.length)) found.push_back({offset, 0, codec, 0, 0});
        if (!next_resume(source.file, source.file_size, uint64_t(offset) + needle.length, &resume))
            return;
    }
}

// Records an accepted colour-indexed candidate: looks for a palette that gives the
// candidate's indices the needle's colours.
void record_ci(int codec, const uint8_t* candidate, const uint8_t* haystack, const uint8_t* needle,
               uint32_t length, const uint8_t* palette, const SearchSource& source,
               std::vector<SearchResult>& found) {
    // Entry v of the wanted palette is the colour of the needle's texels that the candidate
    // stores as v (a later texel overwrites an earlier one); entries no texel uses stay 0,
    // which find_palette ignores.
    uint8_t wanted[512] = {};
    int last_used = -1;
    for (uint32_t j = 0; j < length; j++) {
        const uint8_t* entry = palette + 2 * needle[j];
        wanted[2 * candidate[j]] = entry[0];
        wanted[2 * candidate[j] + 1] = entry[1];
    }
    for (int e = 0; e < 256; e++)
        if (wanted[2 * e + 1] & 1) last_used = e;
    // The window ends after the last entry that is compared: the ignored entries past it
    // would only stop a palette near the end of its file (a 32-byte ci4 palette file, say)
    // from being found, without changing any other hit.
    uint32_t window = uint32_t(2 * std::max(last_used + 1, 1));
    bool external = source.external_palette != nullptr;
    const uint8_t* palette_source = external ? source.external_palette : source.file;
    uint32_t palette_source_size = external ? source.external_palette_size : source.file_size;
    const uint8_t* hit = find_palette(palette_source, palette_source_size, wanted, window, search_step, nullptr);
    uint32_t offset = uint32_t(candidate - haystack);
    if (codec == codec_ci4) offset /= 2;
    found.push_back({offset, hit ? uint32_t(hit - palette_source) : 0, codec, hit ? 0 : 1, external ? 1 : 0});
}

// Scan of ci4 / ci8 on one byte per texel: the file itself for ci8, the nibble copy for
// ci4 (whose needle is expanded here, in place, doubling its length).
void scan_ci(int codec, uint8_t* needle, uint32_t length, const uint8_t* palette, int32_t palette_count,
             const SearchSource& source, SearchMode mode, std::vector<SearchResult>& found) {
    const uint8_t* haystack = source.file;
    uint32_t haystack_size = source.file_size;
    if (codec == codec_ci4) {
        assert(source.nibble_copy && "ci4 is searched: make the nibble copy first");
        haystack = source.nibble_copy;
        haystack_size = 2 * source.file_size;
        expand_nibbles(needle, needle, length);
        length *= 2;
    }

    uint32_t counts[256] = {};
    for (uint32_t j = 0; j < length; j++) counts[needle[j]]++;
    // The indices by texel count, most used first; equal counts keep the lower index first
    // (a stable sort), so the scan is the same on every run.
    uint8_t order[256];
    std::iota(order, order + 256, uint8_t(0));
    std::stable_sort(order, order + palette_count, [&](uint8_t a, uint8_t b) { return counts[a] > counts[b]; });
    // The indices that are tested: opaque and used. Transparent ones are passed over (their
    // colour says nothing); the first one drives the scan, the others check its candidates.
    uint8_t tested[256];
    int tested_count = 0;
    for (int i = 0; i < palette_count; i++) {
        uint8_t index = order[i];
        if (!(palette[2 * index + 1] & 1)) continue;
        if (counts[index] == 0) break;
        tested[tested_count++] = index;
    }
    if (tested_count == 0) return;

    const uint8_t* resume = nullptr;
    while (!first_hit_taken(found, mode)) {
        const uint8_t* candidate = find_ci_pattern(haystack, haystack_size, needle, length, tested[0],
                                                   search_step, resume);
        if (!candidate) return;
        // A candidate of one repeated byte value is filler, as in the other codecs' scan; it
        // is rejected rather than recorded untested.
        bool accepted = !is_solid(candidate, length);
        for (int i = 1; accepted && i < tested_count; i++)
            accepted = find_ci_pattern(candidate, length, needle, length, tested[i], search_step, candidate);
        uint64_t offset = uint64_t(candidate - haystack);
        if (accepted) record_ci(codec, candidate, haystack, needle, length, palette, source, found);
        // After a hit the scan goes on behind it; a rejected candidate says nothing about the
        // positions it covers, so the next candidate is the next one of the grid.
        if (!next_resume(haystack, haystack_size, offset + (accepted ? length : search_step), &resume))
            return;
    }
}

}  // namespace

const char* search_codec_choice_name(int choice) {
    if (choice == search_choice_auto) return "auto";
    if (choice == search_choice_all) return "all (slow!)";
    if (choice >= search_choice_first_codec && choice < search_codec_choice_count)
        return codec_catalogue[choice - search_choice_first_codec].name;
    return nullptr;
}

uint8_t* search_nibble_copy(uint8_t* file_bytes, uint32_t file_size) {
    return file_bytes + size_t(file_size) + file_tail_size;
}

uint8_t* search_make_nibble_copy(uint8_t* file_bytes, uint32_t file_size) {
    uint8_t* copy = search_nibble_copy(file_bytes, file_size);
    expand_nibbles(copy, file_bytes, file_size);
    return copy;
}

SearchImageFacts search_image_facts(const uint8_t* pixels, int32_t width, int32_t height) {
    SearchImageFacts facts = {0, 0, true, false};
    size_t count = size_t(width) * size_t(height);
    DistinctCounter colors;
    bool alphas[256] = {};
    for (size_t k = 0; k < count; k++) {
        const uint8_t* p = pixels + 4 * k;
        colors.add(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
        if (p[3] != 0 && (p[0] != p[1] || p[1] != p[2])) facts.grey = false;
        if (p[3] != 0 && p[3] != 255) facts.partial_alpha = true;
        alphas[p[3]] = true;
    }
    facts.distinct_colors = colors.count;
    if (facts.grey) facts.distinct_alphas = int32_t(std::count(alphas, alphas + 256, true));
    return facts;
}

uint16_t search_choose_codecs(const SearchImageFacts& facts, int choice) {
    if (choice == search_choice_all) return uint16_t((1u << codec_count) - 1);
    if (choice >= search_choice_first_codec && choice < search_codec_choice_count)
        return uint16_t(1u << (choice - search_choice_first_codec));
    if (choice != search_choice_auto) return 0;
    bool grey = facts.grey;
    bool solid_alpha = !facts.partial_alpha;
    const bool chosen[codec_count] = {
        !grey && solid_alpha,                                  // rgba16
        !grey,                                                 // rgba32
        !grey && solid_alpha && facts.distinct_colors <= 16,   // ci4
        !grey && solid_alpha && facts.distinct_colors <= 256,  // ci8
        grey && solid_alpha,                                   // ia4
        grey && facts.distinct_alphas <= 16,                   // ia8
        grey, grey, grey,                                      // ia16, i4, i8
    };
    uint16_t mask = 0;
    for (int k = 0; k < codec_count; k++)
        if (chosen[k]) mask = uint16_t(mask | 1u << k);
    return mask;
}

SearchOutcome search_run(const RgbaImage& image, const SearchSource& source, int codec_choice,
                         SearchMode mode, std::atomic<float>* progress) {
    assert((source.file || source.file_size == 0) && "file bytes missing");
    assert(uint64_t(source.file_size) * 2 <= UINT32_MAX && "file too large for the nibble copy");
    SearchOutcome outcome;
    if (progress) progress->store(0.0f);
    // No image (or one too large to encode) encodes in no codec: nothing can be searched.
    if (!image || image.width <= 0 || image.height <= 0 || image.byte_size() > size_t(INT32_MAX)) {
        for (CodecInfo& info : codec_catalogue) info.search_flag = 0;
        outcome.status = SearchStatus::solid;
        return outcome;
    }

    SearchImageFacts facts = search_image_facts(image.data(), image.width, image.height);
    outcome.chosen = search_choose_codecs(facts, codec_choice);
    for (int k = 0; k < codec_count; k++) codec_catalogue[k].search_flag = (outcome.chosen >> k) & 1;

    // Encoding works in place, so each codec starts from a fresh copy of the image.
    size_t byte_size = image.byte_size();
    HeapBytes work(static_cast<uint8_t*>(alloc_or_die(byte_size)));
    uint8_t palette[256 * 4];
    std::vector<SearchResult> found;  // oldest first while searching
    for (int k = 0; k < codec_count; k++) {
        if (progress) progress->store(float(k) / float(codec_count));
        if (first_hit_taken(found, mode)) break;
        if (!((outcome.chosen >> k) & 1)) continue;
        std::memcpy(work.get(), image.data(), byte_size);
        Needle needle;
        if (!prepare_needle(work.get(), image.width, image.height, k, palette, &needle)) continue;
        // One repeated byte value (which includes a needle of no bytes, from a one-pixel
        // image in a 4-bit codec) would match every run of filler: the codec is not searched.
        if (is_solid(work.get(), needle.length)) continue;
        outcome.searched = uint16_t(outcome.searched | 1u << k);
        if (is_ci(k))
            scan_ci(k, work.get(), needle.length, palette, needle.palette_count, source, mode, found);
        else
            scan_plain(k, needle, work.get(), source, mode, found);
    }

    std::reverse(found.begin(), found.end());
    outcome.results = std::move(found);
    if (!outcome.results.empty())
        outcome.status = SearchStatus::found;
    else
        outcome.status = outcome.searched ? SearchStatus::no_matches : SearchStatus::solid;
    return outcome;
}

const char* search_status_message(SearchStatus status) {
    switch (status) {
    case SearchStatus::found: return nullptr;
    case SearchStatus::solid: return "texture converts as solid color data, can't search that";
    case SearchStatus::no_matches: return "no matches found; try a different search codec";
    }
    return nullptr;
}

std::string search_results_table(std::span<const SearchResult> results) {
    bool any_ci = false, any_external = false;
    for (const SearchResult& result : results) {
        if (!is_ci(result.codec)) continue;
        any_ci = true;
        if (result.external) any_external = true;
    }
    std::string table;
    char line[96];
    if (any_ci)
        std::snprintf(line, sizeof line, "%-6s  %-8s  %-8s\r\n", "format", "offset",
                      any_external ? "palette (external)" : "palette");
    else
        std::snprintf(line, sizeof line, "%-6s  %-8s\r\n", "format", "offset");
    table += line;
    for (const SearchResult& result : results) {
        const char* name = codec_catalogue[result.codec].name;
        if (is_ci(result.codec) && result.partial) {
            std::string marked = std::string(name) + "-P";
            std::snprintf(line, sizeof line, "%-6s  %08X  ????????\r\n", marked.c_str(), result.texture_offset);
        } else if (is_ci(result.codec)) {
            std::snprintf(line, sizeof line, "%-6s  %08X  %08X\r\n", name, result.texture_offset,
                          result.palette_offset);
        } else {
            std::snprintf(line, sizeof line, "%-6s  %08X\r\n", name, result.texture_offset);
        }
        table += line;
    }
    return table;
}

std::string search_result_item(int position, const SearchResult& result) {
    char item[64];
    std::snprintf(item, sizeof item, "%d  %08X (%s%s)", position, result.texture_offset,
                  codec_catalogue[result.codec].name, result.partial ? "-P" : "");
    return item;
}

std::string search_result_line(const SearchResult& result) {
    char line[64];
    const char* name = codec_catalogue[result.codec].name;
    if (is_ci(result.codec))
        std::snprintf(line, sizeof line, "%-6s  %08X  %08X\n", name, result.texture_offset, result.palette_offset);
    else
        std::snprintf(line, sizeof line, "%-6s  %08X\n", name, result.texture_offset);
    return line;
}

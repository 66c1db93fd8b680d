#include "search/search.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <numeric>
#include <vector>

#include "palette/alpha_colors.h"
#include "palette/quantizer.h"
#include "search/kernels.h"
#include "search/split.h"
#include "sys/file.h"
#include "sys/memory.h"

namespace {

constexpr int32_t distinct_more = 257;  // a count of 257 stands for "more than 256"

// The rule of each codec when the image has transparent pixels (i4 and i8 keep no
// transparency and always compare exactly; the ci codecs test one palette index at a time).
constexpr SearchRule masked_rules[codec_count] = {
    SearchRule::rgba16_masked, SearchRule::rgba32_masked, SearchRule::ci_pattern, SearchRule::ci_pattern,
    SearchRule::ia4_masked, SearchRule::ia8_masked, SearchRule::ia16_masked, SearchRule::exact, SearchRule::exact,
};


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

// The quantizer's memory, kept for the next search's palettes: its node blocks, fresh from
// the system, cost more in page faults (and in their return to the system) than the whole
// quantization of a small image. Blocks are handed out again zero-filled, to any thread; up
// to 4 MiB of them are kept.
namespace quantizer_memory {

struct Block {
    void* at;
    size_t size;
    bool in_use;
};
constexpr size_t kept_bytes = 4u << 20;
std::mutex lock;
std::vector<Block>& blocks() {
    static auto* all = new std::vector<Block>;  // never destroyed: helper threads may outlive main
    return *all;
}

void* zero_alloc(size_t count, size_t size) {
    size_t bytes = 0;
    if (__builtin_mul_overflow(count, size, &bytes) || bytes > kept_bytes) return calloc_or_die(count, size);
    {
        std::lock_guard<std::mutex> hold(lock);
        for (Block& block : blocks()) {
            if (block.in_use || block.size < bytes) continue;
            block.in_use = true;
            std::memset(block.at, 0, bytes);
            return block.at;
        }
    }
    void* at = calloc_or_die(count, size);
    std::lock_guard<std::mutex> hold(lock);
    blocks().push_back({at, bytes, true});
    return at;
}

void* reallocate(void* at, size_t size) {
    std::lock_guard<std::mutex> hold(lock);
    for (Block& block : blocks()) {
        if (block.at != at || !at) continue;
        if (block.size >= size) return at;
        block.at = realloc_or_die(at, size);
        block.size = size;
        return block.at;
    }
    void* moved = realloc_or_die(at, size);
    blocks().push_back({moved, size, true});
    return moved;
}

void release(void* at) {
    if (!at) return;
    std::lock_guard<std::mutex> hold(lock);
    std::vector<Block>& all = blocks();
    size_t kept = 0;
    for (const Block& block : all) kept += block.in_use ? 0 : block.size;
    for (size_t i = 0; i < all.size(); i++) {
        if (all[i].at != at) continue;
        if (kept + all[i].size <= kept_bytes) {
            all[i].in_use = false;
        } else {
            std::free(at);
            all.erase(all.begin() + ptrdiff_t(i));
        }
        return;
    }
    std::free(at);
}

}  // namespace quantizer_memory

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
        OctreeQuantizer* quantizer =
            quantizer_create(palette_entries(info.bits), palette, 256, quantizer_memory::zero_alloc,
                             quantizer_memory::reallocate, quantizer_memory::release);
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

// The palette index a ci scan is driven by (0 when it tests none, and then scans nothing).
uint8_t driving_index(const CodecScan& scan) { return scan.ci && scan.tested_count > 0 ? scan.tested[0] : 0; }

// Makes the needle of `codec` from a fresh copy of the image in `work` (image.byte_size()
// bytes) and sets up its scan. False when the codec is not searched: the image does not
// encode, or it encodes to one repeated byte value (which includes a needle of no bytes,
// from a one-pixel image in a 4-bit codec) that would match every run of filler.
bool prepare_scan(int codec, const RgbaImage& image, uint8_t* work, CodecScan* scan, HeapBytes* storage) {
    std::memcpy(work, image.data(), image.byte_size());
    uint8_t palette[256 * 4];
    Needle needle;
    if (!prepare_needle(work, image.width, image.height, codec, palette, &needle)) return false;
    if (is_solid(work, needle.length)) return false;

    scan->codec = codec;
    scan->ci = codec_is_ci(codec);
    scan->length = needle.length;
    if (!scan->ci) {
        scan->rule = needle.alpha_colors ? masked_rules[codec] : SearchRule::exact;
    } else {
        scan->rule = SearchRule::ci_pattern;
        if (codec == codec_ci4) {
            scan->haystack_scale = 2;
            expand_nibbles(work, work, scan->length);  // the image buffer has room for it
            scan->length *= 2;
        }
        std::memcpy(scan->palette, palette, sizeof scan->palette);
        uint32_t counts[256] = {};
        for (uint32_t j = 0; j < scan->length; j++) counts[work[j]]++;
        // The indices by texel count, most used first; equal counts keep the lower index
        // first (a stable sort). The order only decides which index drives the scan, that
        // is, how fast candidates are rejected: a candidate is accepted when it passes the
        // test of every index, whatever the order.
        uint8_t order[256];
        std::iota(order, order + 256, uint8_t(0));
        std::stable_sort(order, order + needle.palette_count,
                         [&](uint8_t a, uint8_t b) { return counts[a] > counts[b]; });
        // The indices tested: opaque and used. Transparent ones are passed over (their colour
        // says nothing about the data); the first drives the scan, the others check its
        // candidates. Without any, nothing can be tested and the scan ends at once.
        for (int i = 0; i < needle.palette_count; i++) {
            uint8_t index = order[i];
            if (!(palette[2 * index + 1] & 1)) continue;
            if (counts[index] == 0) break;
            scan->tested[scan->tested_count++] = index;
        }
    }
    scan->advance = (scan->length + search_step - 1) / search_step * search_step;
    storage->reset(static_cast<uint8_t*>(alloc_or_die(scan->length)));
    std::memcpy(storage->get(), work, scan->length);
    scan->needle = storage->get();
    scan->guessed_plan = search_plan(scan->rule, nullptr, 0, scan->needle, scan->length, driving_index(*scan));
    return true;
}

}  // namespace

Haystack scan_haystack(const CodecScan& scan, const SearchSource& source) {
    if (scan.haystack_scale == 2) {
        assert(source.nibble_copy && "ci4 is searched: make the nibble copy first");
        return {source.nibble_copy, 0, 2 * uint64_t(source.file_size)};
    }
    return {source.file, 0, source.file_size};
}

bool scan_plan(const CodecScan& scan, const SearchSource& source, SearchPlan* plan) {
    // Without a nibble copy (a block searched whole expands its nibbles as it goes) there is
    // no haystack to sample.
    if (scan.haystack_scale == 2 && !source.nibble_copy) return false;
    const Haystack whole = scan_haystack(scan, source);
    if (whole.size < uint64_t(search_plan_sampled_from) * search_step) return false;
    *plan = search_plan(scan.rule, whole.bytes, uint32_t(whole.size), scan.needle, scan.length, driving_index(scan));
    return true;
}

bool scan_next(const CodecScan& scan, const SearchPlan& plan, const Haystack& haystack, uint64_t from, uint64_t to,
               ScanEvent* event) {
    if (from >= to || (scan.ci && scan.tested_count == 0)) return false;
    // The kernels see the haystack from its start, so the step grid is the same wherever a
    // scan begins, and up to to - 1 + length, so a needle that starts before `to` is tested
    // whole.
    assert(from >= haystack.origin && haystack.origin % search_step == 0 && "the part starts too late or off the grid");
    const uint8_t* needle = scan.needle;
    const uint32_t limit =
        uint32_t(std::min<uint64_t>(haystack.origin + haystack.size, to - 1 + scan.length) - haystack.origin);
    while (from < to) {
        const uint8_t* resume = haystack.bytes + (from - haystack.origin);
        const uint8_t* hit = search_planned(plan, haystack.bytes, limit, needle, scan.length, resume);
        if (!hit) return false;
        // A run of one repeated byte value is filler, not a texture (the needle is not one).
        // A colour-indexed candidate must pass the test of every index, not just the driving
        // one; transparent texels take part in none, so filler can pass them all.
        bool accepted = !is_solid(hit, scan.length);
        for (int i = 1; scan.ci && accepted && i < scan.tested_count; i++)
            accepted = find_ci_pattern(hit, scan.length, needle, scan.length, scan.tested[i], search_step, hit);
        const uint64_t at = haystack.origin + uint64_t(hit - haystack.bytes);
        // After a hit (or filler) the scan goes on behind it. A rejected colour-indexed
        // candidate says nothing about the positions it covers: the next one is tested.
        if (accepted || !scan.ci) {
            *event = {at, accepted};
            return true;
        }
        from = at + search_step;
    }
    return false;
}

SearchResult scan_hit(const CodecScan& scan, const Haystack& haystack, uint64_t at, const SearchSource& source) {
    const uint32_t offset = uint32_t(at / scan.haystack_scale);
    if (!scan.ci) return {offset, 0, scan.codec, 0, 0, 0};
    // A colour-indexed hit: look for a palette that gives the candidate's indices the
    // needle's colours. Entry v of the wanted palette is the colour of the needle's texels
    // that the candidate stores as v (a later texel overwrites an earlier one); entries no
    // texel uses stay 0, which find_palette ignores.
    const uint8_t* candidate = haystack.bytes + (at - haystack.origin);
    uint8_t wanted[512] = {};
    const uint8_t* needle = scan.needle;
    for (uint32_t j = 0; j < scan.length; j++) {
        const uint8_t* entry = scan.palette + 2 * needle[j];
        wanted[2 * candidate[j]] = entry[0];
        wanted[2 * candidate[j] + 1] = entry[1];
    }
    int last_used = -1;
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
    // A block's palette may lie outside it, in the file that holds it.
    const bool around = !hit && !external && source.around_file;
    if (around) {
        palette_source = source.around_file;
        hit = find_palette(palette_source, source.around_file_size, wanted, window, search_step, nullptr);
    }
    return {offset, hit ? uint32_t(hit - palette_source) : 0, scan.codec, hit ? 0 : 1, external ? 1 : 0,
            around && hit ? 1 : 0};
}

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

SearchNeedles search_prepare(const RgbaImage& image, int codec_choice, const SearchSplit& split) {
    auto prepared = std::make_shared<SearchPrepared>();
    // No image (or one too large to encode) encodes in no codec: nothing can be searched.
    if (!image || image.width <= 0 || image.height <= 0 || image.byte_size() > size_t(INT32_MAX)) {
        return prepared;
    }
    SearchImageFacts facts = search_image_facts(image.data(), image.width, image.height);
    prepared->chosen = search_choose_codecs(facts, codec_choice);
    // The codecs side by side, the colour-indexed ones (which build a palette and look up
    // every texel in it) first, as they take longest. Encoding works in place, so each codec
    // starts from a fresh copy of the image.
    static constexpr int order[codec_count] = {codec_ci8, codec_ci4, codec_rgba16, codec_rgba32, codec_ia4,
                                               codec_ia8, codec_ia16, codec_i4, codec_i8};
    bool searched[codec_count] = {};
    std::atomic<int> left{0};
    TaskQueue queue;
    for (int k : order) {
        if (!((prepared->chosen >> k) & 1)) continue;
        left++;
        queue.push_back([&, k](int) {
            HeapBytes work(static_cast<uint8_t*>(alloc_or_die(image.byte_size())));
            searched[k] = prepare_scan(k, image, work.get(), &prepared->scans[k], &prepared->needles[k]);
            left.fetch_sub(1, std::memory_order_release);
        });
    }
    queue.run(std::min(search_split_threads(split), left.load()), [&] { return left.load(std::memory_order_acquire) == 0; });
    for (int k = 0; k < codec_count; k++)
        if (searched[k]) prepared->searched = uint16_t(prepared->searched | 1u << k);
    return prepared;
}

SearchOutcome search_run(const RgbaImage& image, const SearchSource& source, int codec_choice,
                         SearchMode mode, std::atomic<float>* progress, const SearchSplit& split) {
    if (progress) progress->store(0.0f);
    return search_run(search_prepare(image, codec_choice, split), source, mode, progress, split);
}

const char* search_status_message(SearchStatus status) {
    switch (status) {
    case SearchStatus::found: return nullptr;
    case SearchStatus::solid: return "texture converts as solid color data, can't search that";
    case SearchStatus::no_matches: return "no matches found; try a different search codec";
    }
    return nullptr;
}

std::string search_results_header(std::span<const SearchResult> results) {
    bool any_ci = false, any_external = false;
    for (const SearchResult& result : results) {
        if (!codec_is_ci(result.codec)) continue;
        any_ci = true;
        if (result.external) any_external = true;
    }
    char line[96];
    if (any_ci)
        std::snprintf(line, sizeof line, "%-6s  %-8s  %-8s\r\n", "format", "offset",
                      any_external ? "palette (external)" : "palette");
    else
        std::snprintf(line, sizeof line, "%-6s  %-8s\r\n", "format", "offset");
    return line;
}

std::string search_results_row(const SearchResult& result, const uint32_t* block) {
    // An offset inside a block reads "BLOCK+OFFSET"; an external palette is never in one, nor
    // one found in the file around the block.
    auto offset = [&](uint32_t value, bool in_block) {
        char text[24];
        if (in_block)
            std::snprintf(text, sizeof text, "%08X+%08X", *block, value);
        else
            std::snprintf(text, sizeof text, "%08X", value);
        return std::string(text);
    };
    const char* name = codec_catalogue[result.codec].name;
    const std::string texture = offset(result.texture_offset, block != nullptr);
    char line[96];
    if (codec_is_ci(result.codec) && result.partial) {
        const std::string marked = std::string(name) + "-P";
        std::snprintf(line, sizeof line, "%-6s  %s  ????????\r\n", marked.c_str(), texture.c_str());
    } else if (codec_is_ci(result.codec)) {
        const std::string palette =
            offset(result.palette_offset, block != nullptr && !result.external && !result.palette_in_file);
        std::snprintf(line, sizeof line, "%-6s  %s  %s\r\n", name, texture.c_str(), palette.c_str());
    } else {
        std::snprintf(line, sizeof line, "%-6s  %s\r\n", name, texture.c_str());
    }
    return line;
}

std::string search_results_table(std::span<const SearchResult> results) {
    std::string table = search_results_header(results);
    for (const SearchResult& result : results) table += search_results_row(result, nullptr);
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
    if (codec_is_ci(result.codec))
        std::snprintf(line, sizeof line, "%-6s  %08X  %08X\n", name, result.texture_offset, result.palette_offset);
    else
        std::snprintf(line, sizeof line, "%-6s  %08X\n", name, result.texture_offset);
    return line;
}

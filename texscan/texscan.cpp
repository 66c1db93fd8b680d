#include "texscan/texscan.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "codec/codec.h"

namespace {

// ---------------------------------------------------------------------------------------
// Layouts: a bit depth and a width, so a row length in bytes (the stride).

constexpr int depth_count = 4;
constexpr int depth_bits[depth_count] = {4, 8, 16, 32};
constexpr uint32_t scan_widths[] = {8, 16, 24, 32, 40, 48, 64, 80, 96, 128, 160, 256, 320};

struct Layout {
    int depth;        // index into depth_bits
    uint32_t width;   // texels
    uint32_t stride;  // bytes per row
};

std::vector<Layout> make_layouts() {
    std::vector<Layout> layouts;
    for (int depth = 0; depth < depth_count; depth++)
        for (uint32_t width : scan_widths) {
            const uint32_t stride = width * uint32_t(depth_bits[depth]) / 8;
            if (stride >= 8) layouts.push_back({depth, width, stride});
        }
    return layouts;
}

const std::vector<Layout>& layouts() {
    static const std::vector<Layout> table = make_layouts();
    return table;
}

// ---------------------------------------------------------------------------------------
// Texel comparisons. Each texel x is compared with the texel a row above (u) and the texel
// half a row back (h). A texel equal to both tells nothing (flat area, padding) and is
// counted apart; otherwise each comparison scores 2 for equal, 1 for close, 0 for neither.

struct Tally {
    int64_t up = 0;       // scores against the row above
    int64_t half = 0;     // scores against half a row back
    int64_t informative = 0;
    int64_t trivial = 0;
    void add(const Tally& other) {
        up += other.up;
        half += other.half;
        informative += other.informative;
        trivial += other.trivial;
    }
};

inline bool near(int a, int b, int tolerance) { return unsigned(a - b + tolerance) <= unsigned(2 * tolerance); }

// Closeness of two texel values for each codec (4-bit values 0..15, 8-bit 0..255, 16-bit
// as big-endian words, 32-bit as big-endian words).
inline bool close_i4(int a, int b) { return near(a, b, 1); }
inline bool close_ia4(int a, int b) { return (a & 1) == (b & 1) && near(a >> 1, b >> 1, 1); }
inline bool close_i8(int a, int b) { return near(a, b, 16); }
inline bool close_ia8(int a, int b) { return near(a >> 4, b >> 4, 1) && near(a & 15, b & 15, 1); }
inline bool close_rgba16(int a, int b) {
    return (a & 1) == (b & 1) && near(a >> 11, b >> 11, 2) && near((a >> 6) & 31, (b >> 6) & 31, 2) &&
           near((a >> 1) & 31, (b >> 1) & 31, 2);
}
inline bool close_ia16(int a, int b) { return near(a >> 8, b >> 8, 16) && near(a & 255, b & 255, 16); }
inline bool close_rgba32(uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 32; shift += 8)
        if (!near(int((a >> shift) & 255), int((b >> shift) & 255), 16)) return false;
    return true;
}
// The bit depth's own closeness, used to find regions before their codec is known.
inline bool close_depth4(int a, int b) { return close_i4(a, b); }
inline bool close_depth8(int a, int b) { return close_i8(a, b); }
inline bool close_depth16(int a, int b) { return close_rgba16(a, b) || close_ia16(a, b); }

template <class T, class Close>
inline void tally_texel(Tally& tally, T x, T u, T h, Close close) {
    if (x == u && x == h) {
        tally.trivial++;
        return;
    }
    tally.informative++;
    tally.up += (x == u) + close(x, u);
    tally.half += (x == h) + close(x, h);
}

inline uint32_t load16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
inline uint32_t load32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

inline bool never_close(int, int) { return false; }

// Tallies the texels of bytes [x, x + n) against x - stride and x - stride/2 under `close`.
// n is a multiple of the texel size.
template <int Depth, class Close>
Tally tally_bytes(const uint8_t* x, uint32_t n, uint32_t stride, Close close) {
    Tally tally;
    const uint8_t* u = x - stride;
    const uint8_t* h = x - stride / 2;
    if constexpr (Depth == 0) {
        for (uint32_t i = 0; i < n; i++) {
            tally_texel(tally, x[i] >> 4, u[i] >> 4, h[i] >> 4, close);
            tally_texel(tally, x[i] & 15, u[i] & 15, h[i] & 15, close);
        }
    } else if constexpr (Depth == 1) {
        for (uint32_t i = 0; i < n; i++) tally_texel(tally, int(x[i]), int(u[i]), int(h[i]), close);
    } else if constexpr (Depth == 2) {
        for (uint32_t i = 0; i < n; i += 2)
            tally_texel(tally, int(load16(x + i)), int(load16(u + i)), int(load16(h + i)), close);
    } else {
        for (uint32_t i = 0; i < n; i += 4) tally_texel(tally, load32(x + i), load32(u + i), load32(h + i), close);
    }
    return tally;
}

// The same under the depth's own closeness (codec -1) or that of catalogue codec `codec`.
Tally tally_range(int depth, const uint8_t* x, uint32_t n, uint32_t stride, int codec = -1) {
    switch (codec) {
    case codec_i4: return tally_bytes<0>(x, n, stride, close_i4);
    case codec_ia4: return tally_bytes<0>(x, n, stride, close_ia4);
    case codec_ci4: return tally_bytes<0>(x, n, stride, never_close);
    case codec_i8: return tally_bytes<1>(x, n, stride, close_i8);
    case codec_ia8: return tally_bytes<1>(x, n, stride, close_ia8);
    case codec_ci8: return tally_bytes<1>(x, n, stride, never_close);
    case codec_rgba16: return tally_bytes<2>(x, n, stride, close_rgba16);
    case codec_ia16: return tally_bytes<2>(x, n, stride, close_ia16);
    case codec_rgba32: return tally_bytes<3>(x, n, stride, close_rgba32);
    default: break;
    }
    switch (depth) {
    case 0: return tally_bytes<0>(x, n, stride, close_depth4);
    case 1: return tally_bytes<1>(x, n, stride, close_depth8);
    case 2: return tally_bytes<2>(x, n, stride, close_depth16);
    default: return tally_bytes<3>(x, n, stride, close_rgba32);
    }
}

// The row test of one span: its texels mostly close to the row above (an average score of at
// least 1 of 2), and clearly more often than to half a row back (by a fifth of the scale).
bool rows_match(const Tally& tally) {
    return tally.up >= tally.informative && 5 * (tally.up - tally.half) >= 2 * tally.informative;
}

// ---------------------------------------------------------------------------------------
// Pass 1: every 32-byte chunk of every layout is negative, neutral (mostly texels that tell
// nothing) or positive. Runs of one class are kept as segments (negative ones dropped).

constexpr uint32_t chunk = 32;

struct Segment {
    uint32_t begin = 0, end = 0;  // chunk indices
    bool positive = false;
};

enum class ChunkClass : uint8_t { negative, neutral, positive };

ChunkClass classify(int depth, const uint8_t* bytes, uint64_t offset, uint32_t stride) {
    if (offset < stride) return ChunkClass::negative;
    const Tally tally = tally_range(depth, bytes + offset, chunk, stride);
    if (tally.informative * 4 < tally.informative + tally.trivial) return ChunkClass::neutral;
    return rows_match(tally) ? ChunkClass::positive : ChunkClass::negative;
}

void classify_slice(std::span<const uint8_t> bytes, const Layout& layout, uint32_t first, uint32_t last,
                    std::vector<Segment>& out) {
    for (uint32_t c = first; c < last; c++) {
        const ChunkClass cls = classify(layout.depth, bytes.data(), uint64_t(c) * chunk, layout.stride);
        if (cls == ChunkClass::negative) continue;
        const bool positive = cls == ChunkClass::positive;
        if (!out.empty() && out.back().end == c && out.back().positive == positive)
            out.back().end = c + 1;
        else
            out.push_back({c, c + 1, positive});
    }
}

// ---------------------------------------------------------------------------------------
// Pass 2: runs of touching segments become candidate regions.

struct Candidate {
    uint32_t layout = 0;
    uint32_t begin = 0, end = 0;  // chunk indices of the run
};

struct Region {
    uint32_t layout = 0;
    uint32_t offset = 0, height = 0;
    float score = 0;
    uint64_t size(const Layout& l) const { return uint64_t(l.stride) * height; }
};

void runs_of(const std::vector<Segment>& segments, uint32_t layout_index, std::vector<Candidate>& out) {
    const Layout& layout = layouts()[layout_index];
    // A flat stretch longer than two rows (and than 4 chunks) is padding between textures.
    const uint32_t gap_limit = std::max<uint32_t>(4, 2 * layout.stride / chunk);
    size_t i = 0;
    while (i < segments.size()) {
        if (!segments[i].positive) {
            i++;
            continue;
        }
        size_t j = i;
        uint32_t positives = segments[i].end - segments[i].begin;
        size_t last_positive = i;
        while (j + 1 < segments.size() && segments[j + 1].begin == segments[j].end) {
            const Segment& next = segments[j + 1];
            if (!next.positive && next.end - next.begin > gap_limit) break;
            j++;
            if (next.positive) {
                positives += next.end - next.begin;
                last_positive = j;
            }
        }
        if (positives >= 2) out.push_back({layout_index, segments[i].begin, segments[last_positive].end});
        i = j + 1;
    }
}

// ---------------------------------------------------------------------------------------
// Pass 3: a candidate's ends are placed on the 8-byte steps where its row matches begin and
// end, and the region it then covers is scored.

// Net row evidence of 8 bytes at x: +1 per texel close to the row above, -1 per texel not
// close, 0 for a texel that tells nothing.
int64_t evidence(int depth, const uint8_t* bytes, uint64_t x, uint32_t stride) {
    const Tally t = tally_range(depth, bytes + x, 8, stride);
    return t.up - t.informative;
}

bool refine(std::span<const uint8_t> bytes, const Candidate& candidate, Region* region) {
    const Layout& layout = layouts()[candidate.layout];
    const uint32_t stride = layout.stride;
    const int64_t n = int64_t(bytes.size());
    const int64_t u = int64_t(candidate.begin) * chunk, v = int64_t(candidate.end) * chunk;

    // The second row starts at b, b - stride 8-byte aligned: the b with the largest evidence
    // from b on to u + 64.
    const int64_t phase = stride % 8;
    int64_t best_b = -1, best_sum = INT64_MIN;
    {
        const int64_t lo = std::max<int64_t>(stride, u - 32), hi = std::min<int64_t>(u + 32, n - 8);
        int64_t first = lo - ((lo - phase) % 8 + 8) % 8;
        if (first < lo) first += 8;
        const int64_t window_end = std::min<int64_t>(u + 64, n - 8);
        int64_t sum = 0;
        for (int64_t x = window_end - ((window_end - first) % 8 + 8) % 8; x >= first; x -= 8) {
            sum += evidence(layout.depth, bytes.data(), uint64_t(x), stride);
            if (x <= hi && sum > best_sum) {
                best_sum = sum;
                best_b = x;
            } else if (x <= hi && sum == best_sum && x > best_b) {
                best_b = x;
            }
        }
    }
    if (best_b < 0) return false;
    const int64_t start = best_b - stride;

    // The end e: the largest evidence from v - 64 up to e.
    int64_t best_e = -1;
    {
        best_sum = INT64_MIN;
        int64_t sum = 0;
        const int64_t from = std::max<int64_t>(best_b, v - 64);
        int64_t x = from + ((best_b - from) % 8 + 8) % 8;  // on the grid of best_b
        for (; x + 8 <= std::min<int64_t>(v + 32, n); x += 8) {
            sum += evidence(layout.depth, bytes.data(), uint64_t(x), stride);
            if (x + 8 >= v - 32 && sum > best_sum) {
                best_sum = sum;
                best_e = x + 8;
            }
        }
    }
    if (best_e <= best_b) return false;
    int64_t height = (best_e - start + stride / 2) / stride;
    while (height > 0 && start + height * int64_t(stride) > n) height--;
    if (height < 4 || int64_t(layout.width) * height < 256) return false;

    // The rows as a whole: mostly informative texels that match the row above.
    const Tally tally = tally_range(layout.depth, bytes.data() + start + stride, uint32_t((height - 1) * stride), stride);
    if (tally.informative * 10 < tally.informative + tally.trivial || !rows_match(tally)) return false;
    region->layout = candidate.layout;
    region->offset = uint32_t(start);
    region->height = uint32_t(height);
    region->score = std::clamp(float(tally.up - tally.half) / float(2 * tally.informative), 0.0f, 1.0f);
    return true;
}

// ---------------------------------------------------------------------------------------
// Pass 4: of overlapping regions the best scored is kept.

std::vector<Region> keep_best(std::vector<Region> regions) {
    std::sort(regions.begin(), regions.end(), [](const Region& a, const Region& b) {
        if (a.score != b.score) return a.score > b.score;
        if (a.offset != b.offset) return a.offset < b.offset;
        return a.layout < b.layout;
    });
    std::vector<Region> kept;  // sorted by offset
    for (const Region& region : regions) {
        const uint64_t begin = region.offset, end = begin + region.size(layouts()[region.layout]);
        auto it = std::lower_bound(kept.begin(), kept.end(), begin,
                                   [](const Region& r, uint64_t at) { return r.offset < at; });
        const bool overlaps_next = it != kept.end() && it->offset < end;
        const bool overlaps_previous =
            it != kept.begin() && std::prev(it)->offset + std::prev(it)->size(layouts()[std::prev(it)->layout]) > begin;
        if (!overlaps_next && !overlaps_previous) kept.insert(it, region);
    }
    return kept;
}

// ---------------------------------------------------------------------------------------
// Pass 5: the codec within the bit depth, and the palette of a colour-indexed texture.

bool is_padding_word(const uint8_t* p) {
    for (int i = 1; i < 8; i++)
        if (p[i] != p[0]) return false;
    return p[0] == 0x00 || p[0] == 0xFF;
}

// Whether 2 * entries bytes at p read as a palette: most alpha bits set, not one colour.
bool palette_at(std::span<const uint8_t> bytes, int64_t p, int entries) {
    if (p < 0 || p + 2 * int64_t(entries) > int64_t(bytes.size())) return false;
    const uint8_t* e = bytes.data() + p;
    int alpha = 0;
    bool varied = entries == 1;
    for (int i = 0; i < entries; i++) {
        alpha += e[2 * i + 1] & 1;
        if (load16(e + 2 * i) != load16(e)) varied = true;
    }
    return varied && alpha * 4 >= entries * 3;
}

// The palette of a texture of `depth` (0: 4-bit, 1: 8-bit) in [begin, end) whose largest
// index is max_index: right after it or right before it, past up to 64 bytes of padding.
int64_t find_palette(std::span<const uint8_t> bytes, int depth, uint64_t begin, uint64_t end, int max_index) {
    const int64_t size = depth == 0 ? 32 : 512;
    const int entries = max_index + 1;
    int64_t after = int64_t((end + 7) & ~uint64_t(7));
    for (int skip = 0; skip < 8 && after + 8 <= int64_t(bytes.size()) && is_padding_word(bytes.data() + after); skip++)
        after += 8;
    int64_t before = int64_t(begin) - size;
    for (int skip = 0; skip < 8 && before >= 8 && is_padding_word(bytes.data() + before + size - 8); skip++)
        before -= 8;
    const bool has_after = palette_at(bytes, after, entries);
    const bool has_before = palette_at(bytes, before, entries);
    if (has_before && (!has_after || int64_t(begin) - (before + size) <= after - int64_t(end))) return before;
    if (has_after) return after;
    return -1;
}

struct CodecChoice {
    int32_t codec = 0;
    int64_t palette = -1;
    std::vector<int32_t> also;
};

CodecChoice choose_codec(std::span<const uint8_t> bytes, const Region& region) {
    const Layout& layout = layouts()[region.layout];
    const uint8_t* first_row = bytes.data() + region.offset;
    const uint32_t size = uint32_t(region.size(layout));
    CodecChoice choice;
    static constexpr int32_t depth_codecs[depth_count][2] = {
        {codec_i4, codec_ia4}, {codec_i8, codec_ia8}, {codec_rgba16, codec_ia16}, {codec_rgba32, -1}};
    struct Rated {
        int32_t codec;
        float contrast;
    };
    std::vector<Rated> rated;
    for (int32_t codec : depth_codecs[layout.depth]) {
        if (codec < 0) continue;
        const Tally t = tally_range(layout.depth, first_row + layout.stride, size - layout.stride, layout.stride, codec);
        rated.push_back({codec, t.informative ? float(t.up - t.half) / float(2 * t.informative) : 0.0f});
    }
    std::stable_sort(rated.begin(), rated.end(), [](const Rated& a, const Rated& b) { return a.contrast > b.contrast; });
    std::vector<int32_t> order;
    for (const Rated& r : rated)
        if (order.empty() || r.contrast >= rated[0].contrast - 0.08f) order.push_back(r.codec);

    if (layout.depth <= 1) {
        // Colour-indexed: a palette beside it, and indices that reach few of its entries.
        int max_index = 0;
        std::vector<uint8_t> used(256);
        for (uint32_t i = 0; i < size; i++) {
            if (layout.depth == 0) {
                used[first_row[i] >> 4] = 1;
                used[first_row[i] & 15] = 1;
            } else {
                used[first_row[i]] = 1;
            }
        }
        int distinct = 0;
        for (int i = 0; i < 256; i++)
            if (used[i]) {
                distinct++;
                max_index = i;
            }
        const int64_t palette = find_palette(bytes, layout.depth, region.offset, uint64_t(region.offset) + size, max_index);
        if (palette >= 0) {
            const int32_t ci = layout.depth == 0 ? codec_ci4 : codec_ci8;
            const int entries = palette_entries(layout.depth == 0 ? TexBits::b4 : TexBits::b8);
            choice.palette = palette;
            if (distinct * 2 <= entries)
                order.insert(order.begin(), ci);
            else
                order.push_back(ci);
        }
    }
    choice.codec = order[0];
    choice.also.assign(order.begin() + 1, order.end());
    return choice;
}

// ---------------------------------------------------------------------------------------
// Threads and progress.

struct ProgressStep {
    const TextureScanProgress& progress;
    size_t total;
    size_t next = 0;
    void report(size_t done) {
        if (!progress || done < next || total == 0) return;
        next = done + total / 256 + 1;
        progress(float(double(done) / double(total) * 0.999));
    }
};

// Runs task(i) for i in [0, count) on `threads` threads, the calling thread among them and
// alone reporting progress as `weight` units per task after `base` units of `step`.
template <class Task>
void run_tasks(size_t count, int threads, ProgressStep& step, size_t base, Task task) {
    std::atomic<size_t> next{0}, done{0};
    auto work = [&](bool reporting) {
        for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
            task(i);
            const size_t finished = done.fetch_add(1, std::memory_order_relaxed) + 1;
            if (reporting) step.report(base + finished);
        }
    };
    std::vector<std::thread> workers;
    const size_t helpers = std::min(size_t(threads - 1), count);
    for (size_t t = 0; t < helpers; t++) workers.emplace_back(work, false);
    work(true);
    for (std::thread& worker : workers) worker.join();
}

}  // namespace

std::vector<FoundTexture> texture_scan(std::span<const uint8_t> bytes, int threads, const TextureScanProgress& progress) {
    if (threads <= 0) threads = int(std::max(1u, std::thread::hardware_concurrency()));
    // Offsets are 32-bit: a larger buffer is scanned in its first 4 GiB.
    if (bytes.size() > UINT32_MAX) bytes = bytes.first(UINT32_MAX);
    const std::vector<Layout>& table = layouts();
    const uint32_t chunks = uint32_t(bytes.size() / chunk);

    // Pass 1 in slices of 256 KiB (small enough to stay in the cache across layouts).
    constexpr uint32_t slice_chunks = (256u << 10) / chunk;
    const size_t slices = (chunks + slice_chunks - 1) / slice_chunks;
    ProgressStep step{progress, slices + 1};
    step.report(0);
    std::vector<std::vector<std::vector<Segment>>> sliced(slices, std::vector<std::vector<Segment>>(table.size()));
    run_tasks(slices, threads, step, 0, [&](size_t k) {
        const uint32_t first = uint32_t(k) * slice_chunks, last = std::min(chunks, first + slice_chunks);
        for (size_t l = 0; l < table.size(); l++) classify_slice(bytes, table[l], first, last, sliced[k][l]);
    });

    // Pass 2: the slices' segments joined in order, per layout.
    std::vector<Candidate> candidates;
    for (size_t l = 0; l < table.size(); l++) {
        std::vector<Segment> segments;
        for (size_t k = 0; k < slices; k++)
            for (const Segment& s : sliced[k][l]) {
                if (!segments.empty() && segments.back().end == s.begin && segments.back().positive == s.positive)
                    segments.back().end = s.end;
                else
                    segments.push_back(s);
            }
        runs_of(segments, uint32_t(l), candidates);
    }
    sliced.clear();

    // Pass 3, one task per candidate.
    std::vector<Region> refined(candidates.size());
    std::vector<uint8_t> ok(candidates.size());
    ProgressStep quiet{{}, 0};
    run_tasks(candidates.size(), threads, quiet, 0,
              [&](size_t i) { ok[i] = refine(bytes, candidates[i], &refined[i]); });
    std::vector<Region> regions;
    for (size_t i = 0; i < refined.size(); i++)
        if (ok[i]) regions.push_back(refined[i]);

    // Passes 4 and 5.
    const std::vector<Region> kept = keep_best(std::move(regions));
    std::vector<FoundTexture> found(kept.size());
    run_tasks(kept.size(), threads, quiet, 0, [&](size_t i) {
        const Region& region = kept[i];
        const Layout& layout = table[region.layout];
        CodecChoice choice = choose_codec(bytes, region);
        FoundTexture& t = found[i];
        t.offset = region.offset;
        t.codec = choice.codec;
        t.width = layout.width;
        t.height = region.height;
        t.palette_offset = codec_is_ci(choice.codec) ? choice.palette : -1;
        t.score = region.score;
        t.also = std::move(choice.also);
    });
    step.report(slices);
    return found;
}

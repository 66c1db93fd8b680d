// The block scanner: every magic in the file, each checked by decoding it.
//
// The steps, and what caps the work of each whatever the file holds:
// 1. The magics: one pass for '0' (find_magics), in slices side by side on more threads.
// 2. A first decode of each candidate for at most as many items as there are bytes before the
//    next magic (first_budget): those budgets add up to the file's size. A Yaz0 candidate
//    whose reserved bytes are not zero, or whose stated size is more than the rest of the
//    file can give (91 bytes of output a byte), is refused at once; one with fewer than 8
//    items of budget goes straight to step 3, and so does an MIO0 or Yay0 one to step 4.
// 3. Of the Yaz0 candidates whose budget ran out, those that state more than their stream
//    surely gives (8 bytes of output a 25-byte group) are refused, where that is so, from what
//    their streams give up to the file's end and the copies in them (yaz0_reach): one walk of
//    the streams, shared where they meet, in slices side by side, and a look-up a candidate,
//    run only where such candidates are dense enough for it to spare the walkers more than
//    it costs (yaz0_reach_pays). The others are decoded together (settle_yaz0): where two
//    streams reach the same group boundary they read the same items from there on and go on
//    as one bundle, so each group of the file is read by one bundle at most, and each walker
//    costs a few heap steps. On more threads the file is cut into slices that settle their
//    own candidates and then hand the streams on by one walk of each slice
//    (settle_yaz0_sliced): a constant times the file's size, with the one-thread result.
// 4. An MIO0 or Yay0 candidate whose budget ran out and that lies in no block kept before it
//    (keep_blocks; on more threads all are tested side by side beforehand) is settled by
//    counts, without a decode (settle_split): the numbers of literal and copy bits in its bit
//    stream (may_be_laid_out), then its stated size and laid-out streams from running counts
//    of its bits and of the lengths of its back-references (count_split: a few dozen
//    look-ups), then its copies within the first 4 KiB of output, a word of bits at a time,
//    passing the words before the first copy that may reach before its start by counts
//    (early_copies_fit: at most 128 words). So each costs a bounded amount of work, but a
//    Yay0 candidate whose copies take their length from the byte stream: the output of its
//    items then depends on how its literals and those lengths interleave in the byte stream,
//    which no running count gives, and it is checked in full, in order of the candidates.
// 5. Those full checks (check_counted): where each item's reads start still follows from the
//    counts, so runs of items are walked apart, side by side on more threads, and then put
//    together in order. A block's costs its output. A refused candidate's reads a bit of its
//    bit stream an item, and its bits end where its header puts its byte stream; those that
//    start past the bit streams of the refused ones before them read streams that do not
//    overlap: 8 items a byte of the file at most. Those that start inside one (Yay0 headers
//    made to pass the tests with wrong sizes and such copies, each read by the bit streams of
//    those before it: crafted::split_wrong_sizes with WrongSizes::yay0_long in the tests,
//    whose work would grow with the square of their number) are charged the items their
//    headers allow them to overlap_budget, a quarter of an item a byte of the file; once it
//    is spent, they are refused unread. That is the one place where the scan may give less
//    than block_check of every candidate would: no file an encoder writes spends any of that
//    budget, and the checks are taken in order, so the result is the same on any number of
//    threads.
#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <queue>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "rom/block_check_scan.h"
#include "rom/rom.h"
#include "sys/memory.h"
#include "sys/progress.h"

namespace {

// Offsets in [begin, end) where a magic starts. All three magics end in '0', so one pass for
// that byte finds them (64 bytes at a time where the processor compares 16 at once, so
// that a file with a '0' every few bytes costs no more than one without; memchr elsewhere);
// the three bytes before each hit tell whether it is one.
void find_magics(std::span<const uint8_t> file, size_t begin, size_t end, std::vector<uint32_t>& found) {
    const uint8_t* p = file.data();
    const size_t limit = std::min(end + 3, file.size());
    size_t from = begin + 3;
    auto check = [&](size_t k) {
        const uint8_t* m = p + k - 3;
        if ((m[0] == 'Y' && m[1] == 'a' && (m[2] == 'z' || m[2] == 'y')) || (m[0] == 'M' && m[1] == 'I' && m[2] == 'O'))
            found.push_back(uint32_t(k - 3));
    };
#ifdef __SSE2__
    const __m128i zero_char = _mm_set1_epi8('0');
    for (; from + 64 <= limit; from += 64) {
        auto hits = [&](size_t at) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
            return uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero_char))));
        };
        for (uint64_t mask = hits(from) | hits(from + 16) << 16 | hits(from + 32) << 32 | hits(from + 48) << 48; mask;
             mask &= mask - 1)
            check(from + size_t(__builtin_ctzll(mask)));
    }
#endif
    for (size_t at = from; at < limit;) {
        const void* hit = std::memchr(p + at, '0', limit - at);
        if (!hit) break;
        const size_t k = size_t(static_cast<const uint8_t*>(hit) - p);
        check(k);
        at = k + 1;
    }
}

// Whether the streams a block used lie as encoders write them: from the header on, one
// after another without overlapping, each less than 16 bytes after the end of the one before.
bool laid_out(const BlockStreams& streams) {
    uint32_t order[3] = {0, 1, 2};
    std::sort(order, order + 3, [&](uint32_t a, uint32_t b) { return streams.begin[a] < streams.begin[b]; });
    uint32_t end = 0;
    for (uint32_t k : order) {
        if (streams.begin[k] == streams.end[k]) continue;
        if (streams.begin[k] < end || streams.begin[k] - end >= 16) return false;
        end = streams.end[k];
    }
    return true;
}

// The budget of items a candidate is first decoded with: a real block holds no more items
// than bytes after its header (each takes one at least), and lies before the next magic
// unless one turns up by chance in its bytes. A
// candidate that spends it is settled later, with the others that did (settle_yaz0 and
// keep_blocks), so that the scan's work stays within a few times the file's size whatever
// the candidates' streams share.
size_t first_budget(std::span<const uint32_t> candidates, size_t i, size_t file_size) {
    const size_t next = i + 1 < candidates.size() ? candidates[i + 1] : file_size;
    const size_t room = next - candidates[i];
    return room > block_header_size ? room - block_header_size : 1;
}

// What the scan found out about one candidate.
// `counted`: an MIO0 or Yay0 candidate whose bit counts allow laid-out streams, to be decoded
// in full unless it lies inside a block kept before it.
enum class Fate : uint8_t { refused = 0, block = 1, unsettled = 2, counted = 3 };
struct Checked {
    Block block;
    BlockStreams streams;
    Fate fate = Fate::refused;
};

bool is_yaz0(std::span<const uint8_t> file, uint32_t offset) { return file[offset + 2] == 'z'; }
constexpr uint64_t yaz0_most_per_byte = 91;

// A candidate of the scan: block_check, for Yaz0 the 8 bytes after the size zero (without
// that a Yaz0 magic by chance that is followed by zeros would be decoded through the rest of
// the file: past the first 4 KiB of output every copy is valid), for MIO0 and Yay0 streams
// that are laid out as encoders write them. Decodes at most `budget` items.
Fate scan_check(std::span<const uint8_t> file, uint32_t offset, size_t budget, Checked* checked) {
    const uint8_t* p = file.data() + offset;
    if (file.size() - offset >= block_header_size) {
        const bool yaz0 = is_yaz0(file, offset);
        if (yaz0) {
            uint64_t reserved;
            std::memcpy(&reserved, p + 8, 8);
            if (reserved != 0) return Fate::refused;
        }
        // Too few items to settle it here: the pass over the Yaz0 candidates, or keep_blocks, will.
        const uint32_t size = uint32_t(p[4]) << 24 | uint32_t(p[5]) << 16 | uint32_t(p[6]) << 8 | p[7];
        // A Yaz0 item gives at most 91 bytes of output a byte of its stream (a 3-byte copy of
        // 273): a stated size past what the rest of the file can give is never reached.
        if (yaz0 && size > yaz0_most_per_byte * (file.size() - offset - block_header_size)) return Fate::refused;
        if (budget < 8 && size != 0) {
            checked->block = {offset, 0, size, yaz0 ? BlockFormat::yaz0 : p[2] == 'y' ? BlockFormat::yay0 : BlockFormat::mio0};
            return Fate::unsettled;
        }
    }
    const char* reason = block_check_scan(file, offset, budget, &checked->block, &checked->streams);
    if (reason == block_over_budget) return Fate::unsettled;
    return !reason && laid_out(checked->streams) ? Fate::block : Fate::refused;
}

// Settles the Yaz0 candidates whose budget ran out by decoding them all in one pass over
// the file. Where the group boundaries of two candidates' streams meet, they read the same
// items from there on: they go on as one "bundle", and each candidate keeps only how its
// output count differs from the bundle's (it is refused by a copy from before its own start
// and is a block once its stated size is reached). Every group of the file is then read by
// one bundle at most, so the pass reads each byte a few times at most.
//
// With `stop_at` a bundle stops at the first group boundary at or past it at which none of
// its walkers is within 4 KiB of its start (so no copy can refuse one any more); its walkers
// still under way are then put in *survivors, with the output each still needs.
// The Yaz0 group at *pos, which has at least yaz0_group_most bytes after it, in one go without
// a branch on its items: moves *pos past it, adds its output to *out, and raises *worst to
// the largest of its copies' distance less the output before the copy.
constexpr uint64_t yaz0_group_most = 25;        // a code byte and eight 3-byte copies
constexpr int64_t yaz0_group_output = 8 * 273;  // eight copies of the longest length
inline void yaz0_group_whole(const uint8_t* in, uint64_t* pos, int64_t* out, int64_t* worst) {
    uint64_t at = *pos;
    uint32_t code = in[at++];
    int64_t o = *out, w = *worst;
    for (int item = 0; item < 8; item++, code <<= 1) {
        const uint32_t b0 = in[at], b1 = in[at + 1], b2 = in[at + 2];
        const uint32_t nibble = b0 >> 4;
        const bool literal = code & 0x80;
        const int64_t reach = int64_t((b0 & 0x0F) << 8 | b1) + 1 - o;
        const int64_t length = nibble ? int64_t(nibble) + 2 : int64_t(b2) + 0x12;
        w = std::max(w, literal ? INT64_MIN : reach);
        at += literal ? 1 : nibble ? 2 : 3;
        o += literal ? 1 : length;
    }
    *pos = at;
    *out = o;
    *worst = w;
}

// Keys (a value and a walker) of which the lowest is taken first: those that come in falling
// order on a stack (the lowest at its back), as when walkers join a bundle one after another
// with ever smaller offs, or with needs that fall as the stated sizes of the candidates
// further on do (a heap would sift each of those up to its top); the others in a min-heap
// (where keys that rise, or come in no order, take a step or two each).
struct Lowest {
    using Key = std::pair<int64_t, uint32_t>;
    std::vector<Key> falling, heap;
    bool empty() const { return falling.empty() && heap.empty(); }
    size_t size() const { return falling.size() + heap.size(); }
    bool top_falling() const { return heap.empty() || (!falling.empty() && falling.back() < heap.front()); }
    const Key& top() const { return top_falling() ? falling.back() : heap.front(); }
    void push(Key key) {
        if (falling.empty() || key <= falling.back()) {
            falling.push_back(key);
        } else {
            heap.push_back(key);
            std::push_heap(heap.begin(), heap.end(), std::greater<Key>());
        }
    }
    void pop() {
        if (top_falling()) {
            falling.pop_back();
        } else {
            std::pop_heap(heap.begin(), heap.end(), std::greater<Key>());
            heap.pop_back();
        }
    }
    void clear() {
        falling.clear();
        heap.clear();
    }
    template <class Each>
    void each(const Each& each) const {
        for (const Key& key : falling) each(key);
        for (const Key& key : heap) each(key);
    }
    // Drops the keys `gone` tells.
    template <class Gone>
    void prune(const Gone& gone) {
        std::erase_if(falling, gone);
        std::erase_if(heap, gone);
        std::make_heap(heap.begin(), heap.end(), std::greater<Key>());
    }
};

struct Survivor {
    uint64_t pos;       // the group boundary it stopped at
    uint32_t index;     // into checked
    int64_t remaining;  // output it still needs (at least 1)
};
void settle_yaz0(std::span<const uint8_t> file, std::span<Checked> checked, std::span<const uint32_t> unsettled,
                 uint64_t stop_at = UINT64_MAX, std::vector<Survivor>* survivors = nullptr) {
    struct Walker {
        int64_t off;     // its output count minus its bundle's
        int64_t need;    // the bundle's output count at which it is done (its size minus off)
        uint32_t index;  // into checked
        bool done;
    };
    constexpr int64_t none = int64_t(1) << 62;  // larger than any count
    using Key = Lowest::Key;
    struct Bundle {
        int64_t out = 0;  // output of the bundle's items so far
        size_t alive = 0;
        // One walker is held alone; more in two queues of the lowest: of need, and of off
        // (those still within 4 KiB of their start, which a copy may refuse). The tops are
        // kept apart (none when empty), so that an item costs a comparison or two; the walker
        // a top stands for may be done already.
        uint32_t solo = UINT32_MAX;
        Lowest by_need, by_off;
        int64_t need_top = none, off_top = none;
        size_t off_room = 64;  // by_off is pruned once it holds as many
    };
    std::vector<Walker> walkers;
    std::vector<Bundle> bundles;
    walkers.reserve(unsettled.size());
    // Every candidate is refused unless its walker reaches its size: a walker that a copy or
    // the file's end refuses needs no more word. Their offsets are read in order, apart from
    // the candidates.
    std::vector<uint32_t> offsets(unsettled.size());
    for (size_t k = 0; k < unsettled.size(); k++) {
        Checked& c = checked[unsettled[k]];
        c.fate = Fate::refused;
        offsets[k] = c.block.offset;
    }
    std::vector<uint32_t> free_bundles;  // bundles done with, to be used again
    auto refresh = [&](Bundle& bundle) {
        if (bundle.solo != UINT32_MAX) {
            const Walker& walker = walkers[bundle.solo];
            bundle.need_top = walker.done ? none : walker.need;
            bundle.off_top = walker.done || bundle.out + walker.off >= int64_t(block_window) ? none : walker.off;
            return;
        }
        bundle.need_top = bundle.by_need.empty() ? none : bundle.by_need.top().first;
        bundle.off_top = bundle.by_off.empty() ? none : bundle.by_off.top().first;
    };
    auto finish = [&](Bundle& bundle, uint32_t w, uint64_t end) {
        Walker& walker = walkers[w];
        walker.done = true;
        bundle.alive--;
        if (end == 0) return;
        Checked& c = checked[walker.index];
        c.fate = Fate::block;
        c.block.packed_size = uint32_t(end - c.block.offset);
        c.streams = {{0, 0, 0}, {c.block.packed_size, 0, 0}};
    };
    // Adds walker w, with its off and need for `bundle`, to its heaps.
    // A heap that has grown to twice the walkers it still needs to hold (those not done,
    // and for by_off those that a copy may still refuse) is made again from them, so that
    // the heaps stay as small as the walkers under way.
    auto prune = [&](Bundle& bundle, Lowest& heap, bool offs) {
        heap.prune([&](const Key& key) {
            return walkers[key.second].done || (offs && bundle.out + key.first >= int64_t(block_window));
        });
    };
    auto add = [&](Bundle& bundle, uint32_t w) {
        const Walker& walker = walkers[w];
        if (bundle.by_need.size() >= 64 && bundle.by_need.size() >= 2 * bundle.alive) prune(bundle, bundle.by_need, false);
        bundle.by_need.push({walker.need, w});
        if (bundle.out + walker.off < int64_t(block_window)) {
            if (bundle.by_off.size() >= bundle.off_room) {
                prune(bundle, bundle.by_off, true);
                bundle.off_room = std::max<size_t>(64, 2 * bundle.by_off.size());
            }
            bundle.by_off.push({walker.off, w});
        }
    };
    // Moves the walkers of the smaller bundle into the larger; returns the larger.
    auto merge = [&](uint32_t a, uint32_t b) {
        if (bundles[a].alive < bundles[b].alive) std::swap(a, b);
        Bundle& into = bundles[a];
        Bundle& from = bundles[b];
        if (into.solo != UINT32_MAX) {
            add(into, into.solo);
            into.solo = UINT32_MAX;
        }
        auto move = [&](uint32_t w) {
            Walker& walker = walkers[w];
            if (walker.done) return;
            walker.off += from.out - into.out;
            walker.need += into.out - from.out;
            add(into, w);
            into.alive++;
        };
        if (from.solo != UINT32_MAX) move(from.solo);
        from.by_need.each([&](const Key& key) { move(key.second); });
        from = Bundle();
        free_bundles.push_back(b);
        refresh(into);
        return a;
    };
    // Each candidate starts a bundle of its own where its stream starts (the queue holds the
    // bundles under way; the candidates, in order of their offsets, join when it is reached).
    size_t joined = 0;
    auto join = [&] {
        const uint32_t index = unsettled[joined++];
        const Block& block = checked[index].block;
        const uint32_t w = uint32_t(walkers.size());
        walkers.push_back({0, int64_t(block.unpacked_size), index, false});
        uint32_t b = uint32_t(bundles.size());
        if (free_bundles.empty()) {
            bundles.emplace_back();
        } else {
            b = free_bundles.back();
            free_bundles.pop_back();
        }
        Bundle& bundle = bundles[b];
        bundle.alive = 1;
        bundle.solo = w;
        refresh(bundle);
        return std::pair<uint64_t, uint32_t>{uint64_t(block.offset) + block_header_size, b};
    };
    // The next candidate, whose stream starts where `bundle` is, joins it.
    auto join_into = [&](Bundle& bundle) {
        const uint32_t index = unsettled[joined++];
        const uint32_t w = uint32_t(walkers.size());
        walkers.push_back({-bundle.out, int64_t(checked[index].block.unpacked_size) + bundle.out, index, false});
        if (bundle.solo != UINT32_MAX) {
            add(bundle, bundle.solo);
            bundle.solo = UINT32_MAX;
        }
        add(bundle, w);
        bundle.alive++;
        refresh(bundle);
    };
    auto start_of = [&](size_t k) { return uint64_t(offsets[k]) + block_header_size; };

    // The walkers a copy from `distance` back refuses, and those done at the bundle's output.
    auto refuse_copies = [&](Bundle& bundle, int64_t distance) {
        if (bundle.solo != UINT32_MAX) {
            finish(bundle, bundle.solo, 0);
        } else {
            while (!bundle.by_off.empty()) {
                const Key key = bundle.by_off.top();
                if (!walkers[key.second].done && bundle.out + key.first >= distance) break;
                bundle.by_off.pop();
                if (!walkers[key.second].done) finish(bundle, key.second, 0);
            }
        }
        refresh(bundle);
    };
    auto end_reached = [&](Bundle& bundle, uint64_t at) {
        if (bundle.solo != UINT32_MAX) {
            finish(bundle, bundle.solo, at);
        } else {
            while (!bundle.by_need.empty()) {
                const Key key = bundle.by_need.top();
                if (!walkers[key.second].done && key.first > bundle.out) break;
                bundle.by_need.pop();
                if (!walkers[key.second].done) finish(bundle, key.second, at);
            }
        }
        refresh(bundle);
    };
    // One group of `bundle` at *pos; false once none of its walkers goes on.
    const uint8_t* in = file.data();
    const uint64_t n = file.size();
    auto advance = [&](Bundle& bundle, uint64_t* pos) {
        auto refuse_all = [&] {
            bundle = Bundle();
            return false;
        };
        uint64_t at = *pos;
        if (at >= n) return refuse_all();
        // A group that ends no walker, far from the file's end: in one go, unless one of its
        // copies may refuse a walker (it is then read again item by item).
        if (in[at] != 0xFF && n - at >= yaz0_group_most && bundle.need_top > bundle.out + yaz0_group_output) {
            uint64_t p = at;
            int64_t out = bundle.out, worst = INT64_MIN;
            yaz0_group_whole(in, &p, &out, &worst);
            if (bundle.off_top == none || worst <= bundle.off_top) {
                bundle.out = out;
                *pos = p;
                if (bundle.off_top != none && bundle.out + bundle.off_top >= int64_t(block_window)) {
                    bundle.by_off.clear();
                    bundle.off_top = none;
                }
                return true;
            }
        }
        uint32_t code = in[at++];
        // Eight literals that end no walker and leave the file's end behind them: at once.
        if (code == 0xFF && n - at >= 8 && bundle.need_top > bundle.out + 8) {
            bundle.out += 8;
            *pos = at + 8;
            if (bundle.off_top != none && bundle.out + bundle.off_top >= int64_t(block_window)) {
                bundle.by_off.clear();
                bundle.off_top = none;
            }
            return true;
        }
        for (int item = 0; item < 8; item++, code <<= 1) {
            if (code & 0x80) {
                if (at >= n) return refuse_all();
                at++;
                bundle.out++;
            } else {
                if (n - at < 2) return refuse_all();
                const uint32_t b0 = in[at], b1 = in[at + 1];
                const int64_t distance = int64_t((b0 & 0x0F) << 8 | b1) + 1;
                int64_t length = b0 >> 4;
                if (length != 0) {
                    length += 2;
                    at += 2;
                } else {
                    if (n - at < 3) return refuse_all();
                    length = int64_t(in[at + 2]) + 0x12;
                    at += 3;
                }
                if (bundle.out + bundle.off_top < distance) refuse_copies(bundle, distance);
                bundle.out += length;
            }
            if (bundle.need_top <= bundle.out) end_reached(bundle, at);
            if (bundle.alive == 0) {
                bundle = Bundle();
                return false;
            }
            // Past 4 KiB of its output no copy can refuse a walker.
            if (bundle.off_top != none && bundle.out + bundle.off_top >= int64_t(block_window)) {
                bundle.by_off.clear();
                bundle.off_top = none;
            }
        }
        *pos = at;
        return true;
    };

    using Stop = std::pair<uint64_t, uint32_t>;  // the position of a bundle's next group, and the bundle
    std::priority_queue<Stop, std::vector<Stop>, std::greater<Stop>> queue;
    while (!queue.empty() || joined < unsettled.size()) {
        uint64_t pos;
        uint32_t b;
        if (queue.empty() || (joined < unsettled.size() && start_of(joined) < queue.top().first)) {
            std::tie(pos, b) = join();
        } else {
            std::tie(pos, b) = queue.top();
            queue.pop();
        }
        for (;;) {
            if (!queue.empty() && queue.top().first == pos) {
                b = merge(b, queue.top().second);
                queue.pop();
            } else if (joined < unsettled.size() && start_of(joined) == pos) {
                join_into(bundles[b]);
            } else {
                break;
            }
        }
        // On alone until another bundle is due, or a candidate that does not start where it
        // is (one that does joins it).
        auto stops = [&] { return pos >= stop_at && bundles[b].off_top == none; };
        bool going;
        while ((going = advance(bundles[b], &pos)) && (queue.empty() || queue.top().first > pos)) {
            if (stops()) break;
            while (joined < unsettled.size() && start_of(joined) == pos) join_into(bundles[b]);
            if (joined < unsettled.size() && start_of(joined) < pos) break;
        }
        if (going && stops()) {
            Bundle& bundle = bundles[b];
            auto put = [&](uint32_t w) {
                Walker& walker = walkers[w];
                if (walker.done) return;
                walker.done = true;
                survivors->push_back({pos, walker.index, walker.need - bundle.out});
            };
            if (bundle.solo != UINT32_MAX) put(bundle.solo);
            bundle.by_need.each([&](const Key& key) { put(key.second); });
            bundle = Bundle();
            free_bundles.push_back(b);
        } else if (going) {
            queue.push({pos, b});
        } else {
            free_bundles.push_back(b);
        }
    }
}

// The threads of one scan, the calling one among them: started once (as many as the step
// with the most tasks so far can use), they take the tasks of each step the scan hands out,
// so that its many short steps cost one start of threads (and a small file, none).
class Crew {
public:
    explicit Crew(size_t threads) : size_(std::max<size_t>(1, threads)) {}
    ~Crew() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& helper : helpers_) helper.join();
    }
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;
    size_t size() const { return size_; }
    // Runs task(0) to task(count - 1) on the crew and returns when all are done.
    template <class Task>
    void run(size_t count, const Task& task) {
        if (size_ == 1 || count <= 1) {
            for (size_t k = 0; k < count; k++) task(k);
            return;
        }
        const std::function<void(size_t)> job = [&](size_t k) { task(k); };
        while (helpers_.size() + 1 < std::min(size_, count)) helpers_.emplace_back([this] { help(); });
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job_ = &job;
            count_ = count;
            next_.store(0, std::memory_order_relaxed);
            open_ = true;
            round_++;
        }
        wake_.notify_all();
        work(job, count);
        // Every task is taken: a helper that wakes only now has nothing to do, and those at
        // work are waited for.
        std::unique_lock<std::mutex> lock(mutex_);
        open_ = false;
        done_.wait(lock, [&] { return busy_ == 0; });
        job_ = nullptr;
    }

private:
    void work(const std::function<void(size_t)>& job, size_t count) {
        for (size_t k; (k = next_.fetch_add(1, std::memory_order_relaxed)) < count;) job(k);
    }
    void help() {
        uint64_t seen = 0;
        for (;;) {
            const std::function<void(size_t)>* job;
            size_t count;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return stop_ || round_ != seen; });
                if (stop_) return;
                seen = round_;
                if (!open_) continue;
                busy_++;
                job = job_;
                count = count_;
            }
            work(*job, count);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                busy_--;
            }
            done_.notify_one();
        }
    }
    const size_t size_;
    std::vector<std::thread> helpers_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(size_t)>* job_ = nullptr;
    size_t count_ = 0;
    std::atomic<size_t> next_{0};
    size_t busy_ = 0;   // helpers at work on the round
    bool open_ = false;  // the round's tasks are not all taken yet
    uint64_t round_ = 0;
    bool stop_ = false;
};

// The Yaz0 candidates whose budget ran out that no walk needs to settle, from what their
// streams give up to the file's end (`yaz0_reach`). Along a stream, let R be the output still
// to come up to the file's end (the items before one cut short by it), and for each copy K =
// R at its start plus its distance: a walker is refused by that copy exactly when K is above
// R at the walker's start (its output before the copy is less than the distance). So a
// candidate whose stream gives less than its stated size is refused, and so is one that states
// 4 KiB or more (each copy that can refuse it then comes before its end) and whose stream
// holds a copy with K above its R. Both come from R and the largest K from each group boundary
// on, which the streams of all candidates share where they meet: the file is cut into slices
// (of 1 to 32 KiB), each walks its stream from its candidates and from those of the 25 bytes at
// its start that the walks of the slice before reach (every stream that enters it has a group
// boundary there; all 25 for the first slice of a thread) to the first boundary past its end,
// noting at each boundary R and K up to there, so that a walk that reaches a noted boundary
// stops; then the slices are chained from the last one back. Each slice's bytes are walked
// about once (25 times at most), and each candidate costs a look-up.
struct Reach {
    uint32_t rel = 0;         // output from the boundary up to its slice's exit
    int32_t most = no_copy;   // the largest K up to there, counted from the exit (no_copy: none)
    uint16_t exit = at_end;   // the boundary of the next slice it reaches (at_end: the file's end)
    static constexpr int32_t no_copy = INT32_MIN;
    static constexpr uint16_t at_end = 0xFFFF;
};
constexpr uint64_t reach_slice_most = 32768, reach_entries = 25;  // at most 25 bytes a group

// One group of the stream at `at` (< n): its output, its largest copy distance less the output
// before the copy within it (Reach::no_copy without copies) and where it ends; false when an
// item is cut short by the file's end (the items before it are counted, and it is the last).
inline bool reach_group(const uint8_t* in, uint64_t n, uint64_t* at, uint32_t* output, int32_t* most) {
    if (in[*at] == 0xFF && n - *at >= 9) {
        *at += 9;
        *output = 8;
        *most = Reach::no_copy;
        return true;
    }
    if (n - *at >= yaz0_group_most) {
        int64_t out = 0, worst = INT64_MIN;
        yaz0_group_whole(in, at, &out, &worst);
        *output = uint32_t(out);
        *most = worst == INT64_MIN ? Reach::no_copy : int32_t(worst);
        return true;
    }
    uint64_t p = *at;
    uint32_t code = in[p++], out = 0;
    int32_t worst = Reach::no_copy;
    bool whole = true;
    for (int item = 0; item < 8 && whole; item++, code <<= 1) {
        if (code & 0x80) {
            whole = p < n;
            p += whole;
            out += whole;
            continue;
        }
        const uint32_t b0 = n - p >= 2 ? in[p] : 0;
        const uint32_t taken = b0 >> 4 ? 2 : 3;
        whole = n - p >= 2 && n - p >= taken;
        if (!whole) break;
        worst = std::max(worst, int32_t((b0 & 0x0F) << 8 | in[p + 1]) + 1 - int32_t(out));
        out += b0 >> 4 ? (b0 >> 4) + 2 : uint32_t(in[p + 2]) + 0x12;
        p += taken;
    }
    *at = p;
    *output = out;
    *most = worst;
    return whole;
}

// Whether candidate `c` may state more than its stream gives (each whole group takes 25 bytes
// at most and gives 8 bytes at least): only those are walked by yaz0_reach.
inline bool yaz0_may_fall_short(const Checked& c, uint64_t n) {
    const uint64_t start = uint64_t(c.block.offset) + block_header_size;
    return c.block.unpacked_size > 8 * ((n - start) / yaz0_group_most);
}

// Whether yaz0_reach pays on `threads` threads: its walk costs about a byte's worth a byte of
// the file from the first candidate it walks, and each candidate it refuses spares the
// walkers about what 96 bytes of that walk cost on one thread (heap steps along the rest of
// the file) and 48 on more (where the walkers of a slice share most of their work). Judged
// from 1024 candidates spread over them at most, so it costs little when the walkers settle
// them all.
bool yaz0_reach_pays(std::span<const uint8_t> file, std::span<const Checked> checked,
                     std::span<const uint32_t> unsettled, size_t threads) {
    const size_t every = std::max<size_t>(1, unsettled.size() / 1024);
    const uint64_t n = file.size(), spared = threads == 1 ? 96 : 48;
    uint64_t first = n, sampled = 0;
    for (size_t k = 0; k < unsettled.size(); k += every) {
        if (k + 8 * every < unsettled.size()) __builtin_prefetch(&checked[unsettled[k + 8 * every]]);
        const Checked& c = checked[unsettled[k]];
        if (!yaz0_may_fall_short(c, n)) continue;
        first = std::min(first, uint64_t(c.block.offset));
        sampled++;
    }
    return sampled * every * spared >= n - std::min(n, first);
}

// Refuses the candidates of `unsettled` that the walk would refuse by R and K alone (see
// above) and returns the others, in order.
std::vector<uint32_t> yaz0_reach(std::span<const uint8_t> file, std::span<Checked> checked,
                                 std::span<const uint32_t> unsettled, Crew& crew) {
    const uint8_t* in = file.data();
    const uint64_t n = file.size();
    // Only the candidates whose streams may give less than their sizes are walked here (each
    // whole group takes 25 bytes at most and gives 8 bytes at least); the walkers settle the
    // others at the same cost as if they were. `far` holds their places in `unsettled`, with
    // where their streams start.
    struct Far {
        uint32_t k, size, offset;
        uint64_t start() const { return uint64_t(offset) + block_header_size; }
    };
    // The candidates in runs side by side, each run's written at its own place of `far` and
    // then moved up behind the run before it (one round of the crew).
    constexpr size_t run = size_t(1) << 12;
    const size_t runs = (unsettled.size() + run - 1) / run;
    std::unique_ptr<Far[]> far_room(new Far[unsettled.size()]);
    std::vector<size_t> taken(runs, 0);
    crew.run(runs, [&](size_t r) {
        Far* to = far_room.get() + r * run;
        for (size_t k = r * run; k < std::min(unsettled.size(), (r + 1) * run); k++) {
            if (k + 16 < unsettled.size()) __builtin_prefetch(&checked[unsettled[k + 16]]);
            const Checked& c = checked[unsettled[k]];
            *to = {uint32_t(k), c.block.unpacked_size, c.block.offset};
            to += yaz0_may_fall_short(c, n);
        }
        taken[r] = size_t(to - (far_room.get() + r * run));
    });
    size_t far_count = 0;
    for (size_t r = 0; r < runs; r++) {
        std::memmove(far_room.get() + far_count, far_room.get() + r * run, taken[r] * sizeof(Far));
        far_count += taken[r];
    }
    const std::span<const Far> far(far_room.get(), far_count);
    if (far.empty()) return {unsettled.begin(), unsettled.end()};
    const uint64_t first = far[0].start();
    // A small file is cut into 64 slices of 1 KiB at least, so that they meet on any file.
    const uint64_t reach_slice = std::clamp<uint64_t>((n - first) / 64, 1024, crew.size() == 1 ? reach_slice_most : reach_slice_most / 4);
    const size_t slices = size_t(std::max<uint64_t>(1, (n - first) / reach_slice));
    auto lo_of = [&](size_t j) { return first + j * reach_slice; };
    auto hi_of = [&](size_t j) { return j + 1 == slices ? n : first + (j + 1) * reach_slice; };
    std::vector<size_t> from(slices + 1, far.size());  // each slice's first candidate in `far`
    for (size_t j = 0, k = 0; j < slices; j++) {
        while (k < far.size() && far[k].start() < lo_of(j)) k++;
        from[j] = k;
    }
    std::vector<Reach> reach(far.size());
    std::vector<Reach> entries(slices * reach_entries);  // from each of the first 25 bytes of each slice

    // The slices side by side, a run of them a task, each task with its own notes.
    const size_t tasks = std::min(slices, crew.size() == 1 ? size_t(1) : crew.size() * 4);
    crew.run(tasks, [&](size_t task) {
        struct Note {
            uint32_t rel = 0;
            int32_t most = 0;
            uint16_t exit = 0;
            uint16_t stamp = 0;  // which slice of the task noted it (0: none)
            Reach reach() const { return {rel, most, exit}; }
        };
        const size_t last = slices * (task + 1) / tasks - 1;  // the task's longest slice is its last
        std::vector<Note> notes(hi_of(last) - lo_of(last) + reach_entries);
        struct Step {
            uint32_t at;  // from the slice's start
            uint32_t output;
            int32_t most;
        };
        // A walk in one slice reads at most 2 slices and 25 bytes, 9 bytes a group or more
        // (all but one cut short by the file's end).
        std::vector<Step> steps((2 * reach_slice + reach_entries) / 9 + 2);
        uint16_t stamp = 0;
        // The entries of the slice that the walks of the one before it reach (all of them for
        // the task's first slice: the walks before it are another task's).
        bool needed[reach_entries], needed_next[reach_entries];
        std::fill(needed, needed + reach_entries, true);
        for (size_t j = slices * task / tasks; j < slices * (task + 1) / tasks; j++) {
            if (++stamp == 0) {
                std::fill(notes.begin(), notes.end(), Note());
                stamp = 1;
            }
            const uint64_t lo = lo_of(j), hi = hi_of(j);
            std::fill(needed_next, needed_next + reach_entries, false);
            auto walk = [&](uint64_t at) {
                Step* path = steps.data();
                size_t length = 0;
                Reach r;
                for (;;) {
                    if (at >= n) break;
                    if (at >= hi) {
                        r.exit = uint16_t(at - hi);
                        break;
                    }
                    const Note& note = notes[at - lo];
                    if (note.stamp == stamp) {
                        r = note.reach();
                        break;
                    }
                    Step& step = path[length++];
                    step.at = uint32_t(at - lo);
                    if (!reach_group(in, n, &at, &step.output, &step.most)) break;
                }
                while (length-- > 0) {
                    const Step& step = path[length];
                    r.rel += step.output;
                    if (step.most != Reach::no_copy) r.most = std::max(r.most, int32_t(r.rel) + step.most);
                    notes[step.at] = {r.rel, r.most, r.exit, stamp};
                }
                if (r.exit != Reach::at_end) needed_next[r.exit] = true;
                return r;
            };
            for (size_t k = from[j]; k < from[j + 1]; k++) {
                // Most candidates start on a boundary that the walk of one before them passed.
                const Note& note = notes[far[k].start() - lo];
                reach[k] = note.stamp == stamp ? note.reach() : walk(far[k].start());
                if (reach[k].exit != Reach::at_end) needed_next[reach[k].exit] = true;
            }
            if (j > 0)
                for (uint64_t e = 0; e < reach_entries; e++)
                    if (needed[e]) entries[j * reach_entries + e] = walk(lo + e);
            std::copy(needed_next, needed_next + reach_entries, needed);
        }
    });

    // The slices chained from the last one back: R and the largest K (none: INT64_MIN) at each
    // slice's entries, the file's end for the last.
    struct Total {
        int64_t rest = 0, most = INT64_MIN;
    };
    std::vector<Total> totals((slices + 1) * reach_entries);
    auto total = [&](size_t next, const Reach& r) {
        Total t{int64_t(r.rel), INT64_MIN};
        int64_t later = 0;
        if (r.exit != Reach::at_end) {
            const Total& after = totals[next * reach_entries + r.exit];
            later = after.rest;
            t.rest += after.rest;
            t.most = after.most;
        }
        if (r.most != Reach::no_copy) t.most = std::max(t.most, int64_t(r.most) + later);
        return t;
    };
    for (size_t j = slices; j-- > 1;)
        for (size_t e = 0; e < reach_entries; e++) totals[j * reach_entries + e] = total(j + 1, entries[j * reach_entries + e]);

    // Each task refuses the candidates of its slices and keeps the others of `unsettled` from
    // its first one of `far` (the first task from the start) up to the next task's.
    std::vector<std::vector<uint32_t>> kept(tasks);
    crew.run(tasks, [&](size_t task) {
        const size_t j_lo = slices * task / tasks, j_hi = slices * (task + 1) / tasks;
        size_t k = task == 0 ? 0 : (from[j_lo] < far.size() ? far[from[j_lo]].k : unsettled.size());
        const size_t k_end = task + 1 == tasks ? unsettled.size() : (from[j_hi] < far.size() ? far[from[j_hi]].k : unsettled.size());
        std::vector<uint32_t>& mine = kept[task];
        mine.reserve(k_end - std::min(k, k_end));
        for (size_t j = j_lo; j < j_hi; j++)
            for (size_t f = from[j]; f < from[j + 1]; f++) {
                for (; k < far[f].k; k++) mine.push_back(unsettled[k]);
                const Total t = total(j + 1, reach[f]);
                const int64_t size = far[f].size;
                if (t.rest < size || (size >= int64_t(block_window) && t.most > t.rest)) checked[unsettled[k]].fate = Fate::refused;
                else mine.push_back(unsettled[k]);
                k++;
            }
        for (; k < k_end; k++) mine.push_back(unsettled[k]);
    });
    size_t left_count = 0;
    for (const std::vector<uint32_t>& part : kept) left_count += part.size();
    std::vector<uint32_t> left;
    left.reserve(left_count);
    for (const std::vector<uint32_t>& part : kept) left.insert(left.end(), part.begin(), part.end());
    return left;
}

// One group of the Yaz0 stream at *pos: adds the output of its items to *out, calling
// after(*out, end of the item) after each (it stops the group by returning true), and moves
// *pos past them. False when an item is cut short by the file's end (*out then holds the
// output of the items before it).
template <bool Items, class After>
bool yaz0_group(const uint8_t* in, uint64_t n, uint64_t* pos, uint64_t* out, const After& after) {
    uint64_t at = *pos;
    if (at >= n) return false;
    if (!Items && in[at] != 0xFF && n - at >= yaz0_group_most) {
        int64_t output = 0, worst = 0;
        yaz0_group_whole(in, pos, &output, &worst);
        *out += uint64_t(output);
        return true;
    }
    uint32_t code = in[at++];
    if (!Items && code == 0xFF && n - at >= 8) {
        *out += 8;
        *pos = at + 8;
        return true;
    }
    for (int item = 0; item < 8; item++, code <<= 1) {
        if (code & 0x80) {
            if (at >= n) return false;
            at++;
            *out += 1;
        } else {
            if (n - at < 2) return false;
            const uint32_t b0 = in[at];
            if (b0 >> 4) {
                *out += (b0 >> 4) + 2;
                at += 2;
            } else {
                if (n - at < 3) return false;
                *out += uint64_t(in[at + 2]) + 0x12;
                at += 3;
            }
        }
        if constexpr (Items) {
            if (after(*out, at)) break;
        }
    }
    *pos = at;
    return true;
}

// settle_yaz0 on the threads of `crew`. The file is cut into slices; each group of the stream
// is at most 25 bytes long, so a stream that crosses the start of a slice has a group
// boundary in its first 25 bytes. Four steps:
// 1. Each slice settles the candidates whose streams start in it (settle_yaz0, side by side),
//    up to a group boundary past its end where all its walkers that go on are more than
//    4 KiB of output past their start (from there no copy can refuse them: they only end at
//    their size or at the file's end). That boundary lies less than 4.7 KiB into the next
//    slice, as every group gives at least 8 bytes of output for at most 9 of input.
// 2. Each slice walks its stream from each of those 25 boundaries and from each place where
//    a walker of step 1 stopped in it, up to the first group boundary past its end; a walk
//    that reaches a group boundary an earlier one passed takes that one's result from
//    there, so each slice's bytes are walked about once. The result of each: where it
//    leaves the slice (a boundary of the next one), the output on the way, or the file's end.
// 3. On the calling thread, the walkers go from slice to slice by those results alone, in
//    groups of those at the same place (merged smaller into larger, each keeping how much
//    output it still needs in a heap), noting in which slice, and from which place of it,
//    each reaches its size; those at the file's end are refused.
// 4. Each slice walks its stream again from those places, item by item, to find where each
//    walker noted in it ends (side by side).
// Every step reads each byte a bounded number of times (step 2 at most 25 times in the worst
// case, about once in practice), and each walker costs a few heap steps: the work is a
// constant times the file's size, however the candidates' streams meet, and its result is
// settle_yaz0's on one thread.
void settle_yaz0_sliced(std::span<const uint8_t> file, std::span<Checked> checked,
                        std::span<const uint32_t> unsettled, Crew& crew) {
    const size_t threads = crew.size();
    constexpr uint64_t least_slice = 8192, group_most = 25;
    const uint64_t n = file.size();
    const uint8_t* in = file.data();
    const size_t slices = size_t(std::min<uint64_t>(threads * 4, n / least_slice));
    if (threads <= 1 || slices < 2) {
        settle_yaz0(file, checked, unsettled);
        return;
    }
    std::vector<uint64_t> bounds(slices + 1);
    for (size_t k = 0; k <= slices; k++) bounds[k] = n * k / slices;
    auto slice_of = [&](uint64_t pos) { return size_t(std::upper_bound(bounds.begin(), bounds.end(), pos) - bounds.begin()) - 1; };
    auto stream_start = [&](uint32_t index) { return uint64_t(checked[index].block.offset) + block_header_size; };
    auto finish = [&](uint32_t index, uint64_t end) {
        Checked& c = checked[index];
        c.fate = Fate::block;
        c.block.packed_size = uint32_t(end - c.block.offset);
        c.streams = {{0, 0, 0}, {c.block.packed_size, 0, 0}};
    };

    // 1.
    std::vector<size_t> first(slices + 1, unsettled.size());
    for (size_t k = 0, i = 0; k < slices; k++) {
        while (i < unsettled.size() && stream_start(unsettled[i]) < bounds[k]) i++;
        first[k] = i;
    }
    std::vector<std::vector<Survivor>> stopped(slices);
    crew.run(slices, [&](size_t k) {
        settle_yaz0(file, checked, unsettled.subspan(first[k], first[k + 1] - first[k]), bounds[k + 1], &stopped[k]);
    });
    // The walkers that stopped, by the slice they stopped in (those at the file's end are refused).
    std::vector<std::vector<Survivor>> arrived(slices);
    for (const std::vector<Survivor>& part : stopped)
        for (const Survivor& s : part) {
            if (s.pos >= n) checked[s.index].fate = Fate::refused;
            else arrived[slice_of(s.pos)].push_back(s);
        }
    stopped = {};
    size_t first_used = 0;  // no walker goes on before the slice it stopped in first
    while (first_used < slices && arrived[first_used].empty()) first_used++;
    if (first_used == slices) return;

    // 2.
    struct Walk {
        uint64_t from, exit, output;
        bool cut;  // the file ends on the way
    };
    std::vector<std::vector<Walk>> walks(slices);
    crew.run(slices - first_used, [&](size_t task) {
        const size_t j = first_used + task;
        const uint64_t lo = bounds[j], hi = bounds[j + 1];
        std::vector<uint64_t> entries;
        if (j > 0)
            for (uint64_t p = lo; p < std::min(hi, lo + group_most); p++) entries.push_back(p);
        for (const Survivor& s : arrived[j]) entries.push_back(s.pos);
        std::sort(entries.begin(), entries.end());
        entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
        std::vector<uint32_t> mark(hi - lo, 0);               // 1 + the walk that passed a boundary
        std::unique_ptr<uint64_t[]> at_output(new uint64_t[hi - lo]);  // that walk's output there
        std::vector<Walk>& done = walks[j];
        done.resize(entries.size());
        auto none = [](uint64_t, uint64_t) { return false; };
        for (size_t i = 0; i < entries.size(); i++) {
            uint64_t p = entries[i], out = 0;
            for (;;) {
                if (p >= hi) {
                    done[i] = {entries[i], p, out, false};
                    break;
                }
                if (const uint32_t m = mark[p - lo]) {
                    const Walk& earlier = done[m - 1];
                    done[i] = {entries[i], earlier.exit, out + earlier.output - at_output[p - lo], earlier.cut};
                    break;
                }
                mark[p - lo] = uint32_t(i + 1);
                at_output[p - lo] = out;
                if (!yaz0_group<false>(in, n, &p, &out, none)) {
                    done[i] = {entries[i], n, out, true};
                    break;
                }
            }
        }
    });

    // 3.
    using Key = std::pair<int64_t, uint32_t>;  // the output at which a walker ends, and the walker
    struct Group {
        uint64_t pos = 0;
        int64_t out = 0;
        std::vector<Key> heap;  // min-heap
    };
    const auto heap_order = std::greater<Key>();
    struct Ending {
        uint64_t from;
        int64_t remaining;
        uint32_t index;
        bool operator<(const Ending& o) const { return std::tie(from, remaining, index) < std::tie(o.from, o.remaining, o.index); }
    };
    std::vector<std::vector<Ending>> endings(slices);
    std::vector<Group> carried;
    for (size_t j = first_used; j < slices; j++) {
        std::vector<Group> here = std::move(carried);
        carried.clear();
        std::vector<Survivor>& come = arrived[j];
        std::sort(come.begin(), come.end(), [](const Survivor& a, const Survivor& b) { return a.pos < b.pos; });
        for (size_t i = 0; i < come.size();) {
            Group g;
            g.pos = come[i].pos;
            for (; i < come.size() && come[i].pos == g.pos; i++) g.heap.push_back({come[i].remaining, come[i].index});
            std::make_heap(g.heap.begin(), g.heap.end(), heap_order);
            here.push_back(std::move(g));
        }
        come = {};
        std::sort(here.begin(), here.end(), [](const Group& a, const Group& b) { return a.pos < b.pos; });
        const std::vector<Walk>& known = walks[j];
        for (size_t i = 0; i < here.size();) {
            Group g = std::move(here[i++]);
            for (; i < here.size() && here[i].pos == g.pos; i++) {
                Group& other = here[i];
                if (other.heap.size() > g.heap.size()) std::swap(other, g);
                for (const Key& key : other.heap) {
                    g.heap.push_back({key.first - other.out + g.out, key.second});
                    std::push_heap(g.heap.begin(), g.heap.end(), heap_order);
                }
            }
            const Walk& walk = *std::lower_bound(known.begin(), known.end(), g.pos,
                                                 [](const Walk& w, uint64_t pos) { return w.from < pos; });
            while (!g.heap.empty() && g.heap.front().first - g.out <= int64_t(walk.output)) {
                endings[j].push_back({g.pos, g.heap.front().first - g.out, g.heap.front().second});
                std::pop_heap(g.heap.begin(), g.heap.end(), heap_order);
                g.heap.pop_back();
            }
            if (g.heap.empty()) continue;
            if (walk.cut || walk.exit >= n) {
                for (const Key& key : g.heap) checked[key.second].fate = Fate::refused;
                continue;
            }
            g.out += int64_t(walk.output);
            g.pos = walk.exit;
            carried.push_back(std::move(g));
        }
    }

    // 4.
    crew.run(slices, [&](size_t j) {
        std::vector<Ending>& list = endings[j];
        std::sort(list.begin(), list.end());
        for (size_t i = 0; i < list.size();) {
            uint64_t p = list[i].from, out = 0;
            const uint64_t from = p;
            auto after = [&](uint64_t output, uint64_t end) {
                while (i < list.size() && list[i].from == from && list[i].remaining <= int64_t(output)) finish(list[i++].index, end);
                return i == list.size() || list[i].from != from;
            };
            while (i < list.size() && list[i].from == from && yaz0_group<true>(in, n, &p, &out, after)) {
            }
            // Step 3 noted only walkers that end before the file does: none is left here.
            while (i < list.size() && list[i].from == from) checked[list[i++].index].fate = Fate::refused;
        }
    });
}

// The number of 1 bits of `value`, in plain operations (std::popcount becomes a call into the
// compiler's library on processors it may not assume to have the instruction).
inline uint32_t bit_count(uint64_t value) {
    value -= (value >> 1) & 0x5555555555555555ull;
    value = (value & 0x3333333333333333ull) + ((value >> 2) & 0x3333333333333333ull);
    value = (value + (value >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return uint32_t((value * 0x0101010101010101ull) >> 56);
}

// Numbers of 1 bits in ranges of the file's bits (in the order the MIO0 and Yay0 decoders
// read them: each byte from its top bit), from running counts over 32-byte lines. The
// counts start at the first line asked for and are made as far as asked, once: the scan asks
// in order of its candidates, so they cover only the part of the file its MIO0 and Yay0
// candidates need.
class BitCounts {
public:
    explicit BitCounts(std::span<const uint8_t> bytes, uint64_t first_bit)
        : file_(bytes), base_(size_t(first_bit / line_bits)), lines_{0} {}
    std::span<const uint8_t> file() const { return file_; }
    // Makes the counts up to the file's end at once, on the threads of `crew`: before() then
    // only reads them, and may be called from any thread.
    void count_all(Crew& crew) {
        const size_t lines = file_.size() / line_size - base_;  // whole lines from the first
        lines_.assign(lines + 1, 0);
        constexpr size_t run = 4096;
        crew.run((lines + run - 1) / run, [&](size_t k) {
            for (size_t line = k * run; line < std::min(lines, (k + 1) * run); line++) {
                uint64_t ones = 0;
                for (size_t b = 0; b < line_size; b += 8) ones += bit_count(word((base_ + line) * line_size + b));
                lines_[line + 1] = ones;
            }
        });
        for (size_t line = 0; line < lines; line++) lines_[line + 1] += lines_[line];
    }
    // Ones among the bits before `bit`, from the first line asked for (bit <= 8 * the file's
    // size, and not before that line).
    uint64_t before(uint64_t bit) {
        const size_t line = size_t(bit / line_bits);
        while (base_ + lines_.size() <= line) {
            const size_t at = (base_ + lines_.size() - 1) * line_size;
            uint64_t ones = lines_.back();
            for (size_t k = 0; k < line_size; k += 8) ones += bit_count(word(at + k));
            lines_.push_back(ones);
        }
        uint64_t ones = lines_[line - base_];
        uint64_t at = uint64_t(line) * line_bits;
        for (; at + 64 <= bit; at += 64) ones += bit_count(word(size_t(at / 8)));
        if (at < bit) {
            const uint64_t left = bit - at;  // 1 to 63 bits
            if (at / 8 + 8 <= file_.size()) {
                ones += bit_count(word(size_t(at / 8)) >> (64 - left));
            } else {
                for (size_t k = 0; k < left / 8; k++) ones += bit_count(file_[size_t(at / 8) + k]);
                if (left % 8) ones += bit_count(file_[size_t(at / 8 + left / 8)] >> (8 - left % 8));
            }
        }
        return ones;
    }

private:
    static constexpr size_t line_size = 32;
    static constexpr uint64_t line_bits = line_size * 8;
    // The 8 bytes at `at` as one big-endian word.
    uint64_t word(size_t at) const {
        uint64_t value;
        std::memcpy(&value, file_.data() + at, 8);
        return std::endian::native == std::endian::little ? __builtin_bswap64(value) : value;
    }
    std::span<const uint8_t> file_;
    size_t base_;                 // the first line counted
    std::vector<uint64_t> lines_;  // ones from that line's start to each line's start
};

uint32_t read_be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Whether the MIO0 or Yay0 candidate at `offset` can be a block whose streams are laid out,
// judged from its header and the number of literals (1 bits) and copies (0 bits) in its bit
// stream alone, without decoding it: laid out, the bit stream ends fewer than 16 bytes before
// the next stream that is used, and so does each stream before the next, which fixes the
// number of bit words within a few and the number of copies and literals to a narrow range.
// False only for candidates that block_check and the layout test refuse.
bool may_be_laid_out(BitCounts& counts, uint32_t offset) {
    const std::span<const uint8_t> file = counts.file();
    const uint8_t* p = file.data() + offset;
    const uint64_t avail = file.size() - offset;
    if (avail < block_header_size) return true;  // block_check says why not
    const uint64_t size = read_be32(p + 4), copies_at = read_be32(p + 8), bytes_at = read_be32(p + 12);
    if (copies_at > avail || bytes_at > avail || bytes_at < block_header_size + 4) return true;
    const bool yay0 = p[2] == 'y';
    const uint64_t first_bit = (uint64_t(offset) + block_header_size) * 8;
    // Items read with `words` words of bits: from 32 * (words - 1) + 1 to 32 * words.
    const uint64_t ones_before = counts.before(first_bit);
    auto literals = [&](uint64_t items) { return counts.before(first_bit + items) - ones_before; };
    // The items of bit streams that end fewer than 16 bytes before `next`, within the file and
    // not more than the stated size (every item gives at least one byte).
    auto items = [&](uint64_t next, uint64_t* low, uint64_t* high) {
        const uint64_t most_words = (next - block_header_size) / 4;
        const uint64_t least_words = next >= 32 ? (next - 32) / 4 + 1 : 1;
        uint64_t words = std::min(most_words, (avail - block_header_size) / 4);
        if (least_words > words) return false;
        *low = 32 * (least_words - 1) + 1;
        *high = std::min(32 * words, size);
        return *low <= *high;
    };
    uint64_t low, high;
    // No copies: the bit stream runs up to the byte stream, all literals.
    if (items(bytes_at, &low, &high) && literals(low) == low) return true;
    if (copies_at < block_header_size + 4 || copies_at == bytes_at) return false;
    if (copies_at < bytes_at) {
        // Bits, copies, bytes: the copies end fewer than 16 bytes before the byte stream.
        if (!items(copies_at, &low, &high)) return false;
        const uint64_t most = (bytes_at - copies_at) / 2;
        const uint64_t least = bytes_at - copies_at >= 16 ? (bytes_at - copies_at - 16) / 2 + 1 : 1;
        return low - literals(low) <= most && high - literals(high) >= least;
    }
    // Bits, bytes, copies: the literals (and Yay0's long lengths, one per copy at most) end
    // fewer than 16 bytes before the back-references.
    if (!items(bytes_at, &low, &high)) return false;
    const uint64_t most = copies_at - bytes_at, least = copies_at - bytes_at >= 16 ? copies_at - bytes_at - 15 : 1;
    return literals(low) <= most && (yay0 ? high : literals(high)) >= least && literals(high) < high;
}

// Sums over the file's big-endian u16 words that start at byte offsets of one parity (the
// back-references of MIO0 and Yay0 streams): the sum of their top nibbles, and the number
// whose top nibble is 0 (a Yay0 copy that takes its length from the byte stream). From
// running counts over 64-byte lines, made from the first line asked for as far as asked,
// once (or all at once with count_all), as BitCounts.
class CopySums {
public:
    CopySums(std::span<const uint8_t> bytes, uint64_t first)
        : file_(bytes), base_(size_t(std::min<uint64_t>(first, bytes.size()) / line_size)), lines_(1) {}
    void count_all(Crew& crew) {
        const size_t lines = file_.size() / line_size - std::min(base_, file_.size() / line_size);
        lines_.assign(lines + 1, Line{});
        constexpr size_t run = 4096;
        crew.run((lines + run - 1) / run, [&](size_t k) {
            for (size_t line = k * run; line < std::min(lines, (k + 1) * run); line++) lines_[line + 1] = whole((base_ + line) * line_size);
        });
        for (size_t line = 0; line < lines; line++) lines_[line + 1] = add(lines_[line + 1], lines_[line]);
    }
    // Of the words starting at offsets below `at` (at <= the file's size) of the parity of
    // `at`, counted from the first line asked for: the sum of top nibbles and the count of
    // zero ones (only differences of two answers mean anything).
    void before(uint64_t at, uint64_t* nibbles, uint64_t* zeros) {
        const size_t line = size_t(at / line_size);
        if (line < base_) {
            // Made again from further back, at least as far again as they reach: the counts
            // so far are differences, which the lines before leave as they are.
            const size_t from = std::min(line, base_ - std::min(base_, lines_.size()));
            std::vector<Line> made(base_ - from + 1);
            for (size_t k = 0; k + 1 < made.size(); k++) made[k + 1] = add(made[k], whole((from + k) * line_size));
            for (size_t k = 1; k < lines_.size(); k++) made.push_back(add(made[base_ - from], lines_[k]));
            lines_ = std::move(made);
            base_ = from;
        }
        while (base_ + lines_.size() <= line) {
            const size_t from = (base_ + lines_.size() - 1) * line_size;
            lines_.push_back(add(lines_.back(), whole(from)));
        }
        const int parity = int(at & 1);
        const Line& start = lines_[line - base_];
        uint64_t nib[2] = {0, 0}, zero[2] = {0, 0};
        uint64_t k = uint64_t(line) * line_size;
        for (; k + 8 <= at; k += 8) add_word(word(size_t(k)), nib, zero);
        if (k < at && k + 8 <= file_.size()) {
            add_word(word(size_t(k)), nib, zero, uint32_t(at - k));
            k = at;
        }
        *nibbles = start.nibbles[parity] + lanes_sum(nib[parity]);
        *zeros = start.zeros[parity] + lanes_sum(zero[parity]);
        for (; k < at; k++) {
            if ((k & 1) != uint64_t(parity)) continue;
            const uint32_t top = file_[size_t(k)] >> 4;
            *nibbles += top;
            *zeros += top == 0;
        }
    }

private:
    static constexpr size_t line_size = 64;
    struct Line {
        uint64_t nibbles[2] = {0, 0};
        uint64_t zeros[2] = {0, 0};
    };
    static Line add(const Line& a, const Line& b) {
        Line sum;
        for (int p = 0; p < 2; p++) {
            sum.nibbles[p] = a.nibbles[p] + b.nibbles[p];
            sum.zeros[p] = a.zeros[p] + b.zeros[p];
        }
        return sum;
    }
    static constexpr uint64_t every_other = 0x0001000100010001ull;
    // The 8 bytes at `at`, byte i in bits 8i to 8i + 7.
    uint64_t word(size_t at) const {
        uint64_t w;
        std::memcpy(&w, file_.data() + at, 8);
        return std::endian::native == std::endian::big ? __builtin_bswap64(w) : w;
    }
    // Adds the top nibbles and the zero ones of the first `bytes` bytes of a word at an even
    // offset, by parity, each in four 16-bit lanes (the even offsets are bytes 0, 2, 4 and 6).
    static void add_word(uint64_t w, uint64_t nib[2], uint64_t zero[2], uint32_t bytes = 8) {
        constexpr uint64_t lanes = 0x000F000F000F000Full, ones = 0x0101010101010101ull;
        const uint64_t kept = bytes >= 8 ? ~0ull : (uint64_t(1) << (8 * bytes)) - 1;
        w &= kept;
        nib[0] += (w >> 4) & lanes;
        nib[1] += (w >> 12) & lanes;
        const uint64_t top = (w >> 4) & 0x0F0F0F0F0F0F0F0Full;
        const uint64_t zero_top = (((top | top >> 1 | top >> 2 | top >> 3) & ones) ^ ones) & kept;
        zero[0] += zero_top & every_other;
        zero[1] += (zero_top >> 8) & every_other;
    }
    // The sum of four 16-bit lanes (each at most 8 words of 15 here: none overflows).
    static uint64_t lanes_sum(uint64_t lanes) { return (lanes * every_other) >> 48; }
    // The counts of the 64 bytes at `at` (a multiple of 64 within the file).
    Line whole(size_t at) const {
        uint64_t nib[2] = {0, 0}, zero[2] = {0, 0};
        for (size_t k = 0; k < line_size; k += 8) add_word(word(at + k), nib, zero);
        Line line;
        for (int p = 0; p < 2; p++) {
            line.nibbles[p] = lanes_sum(nib[p]);
            line.zeros[p] = lanes_sum(zero[p]);
        }
        return line;
    }
    std::span<const uint8_t> file_;
    size_t base_;
    std::vector<Line> lines_;
};

// The farthest back-reference in each 64-byte line of the file, for the big-endian u16
// words starting at offsets of each parity (a distance of 1 to 4096 from the low 12 bits),
// so that the first word from an offset on that reaches further back than a given output
// is found a line at a time. Each line is made when first asked for, on any thread (two
// that make one at once write the same values).
class CopyReach {
public:
    // The lines' room is asked of the system zeroed, so that only the pages of those made are
    // touched.
    explicit CopyReach(std::span<const uint8_t> bytes)
        : file_(bytes), lines_(static_cast<uint16_t*>(calloc_or_die(2 * (bytes.size() / line_size + 1), sizeof(uint16_t))), &std::free) {}
    // The first of the words at `at`, at + 2, ... before `end` (an even number of bytes on,
    // at most the file's size) whose distance is more than `out`; `end` if none is.
    uint64_t first_past(uint64_t at, uint64_t end, uint64_t out) {
        if (out >= block_window) return end;
        while (at < end) {
            const size_t line = size_t(at / line_size);
            const uint64_t next = (uint64_t(line) + 1) * line_size + (at & 1);
            if (farthest(line, int(at & 1)) > out) {
                for (; at < std::min(next, end); at += 2)
                    if (distance(at) > out) return at;
            }
            at = next;
        }
        return end;
    }

private:
    static constexpr size_t line_size = 64;
    static constexpr uint16_t made = 0x8000;  // above every distance
    uint32_t distance(uint64_t at) const { return ((uint32_t(file_[size_t(at)]) & 0x0F) << 8 | file_[size_t(at) + 1]) + 1; }
    std::atomic_ref<uint16_t> at_line(size_t line, int parity) { return std::atomic_ref<uint16_t>(lines_.get()[2 * line + size_t(parity)]); }
    uint32_t farthest(size_t line, int parity) {
        uint16_t most = at_line(line, parity).load(std::memory_order_relaxed);
        if (!(most & made)) {
            make(line);
            most = at_line(line, parity).load(std::memory_order_relaxed);
        }
        return most & ~made;
    }
    void make(size_t line) {
        uint32_t most[2] = {0, 0};
        const uint64_t from = uint64_t(line) * line_size;
        const uint64_t last = file_.size() < 2 ? 0 : file_.size() - 1;  // words start before it
        for (uint64_t at = from; at < std::min<uint64_t>(from + line_size, last); at++)
            most[at & 1] = std::max(most[at & 1], distance(at));
        for (int parity = 0; parity < 2; parity++) at_line(line, parity).store(uint16_t(most[parity] | made), std::memory_order_relaxed);
    }
    std::span<const uint8_t> file_;
    // Per line, the farthest at even and at odd offsets (with `made`; 0 for a line not made).
    std::unique_ptr<uint16_t, decltype(&std::free)> lines_;
};

// Where the back-references of the MIO0 or Yay0 candidate at `offset` start in the file, as
// its header states (the file's size for a header cut short).
uint64_t copies_start(std::span<const uint8_t> file, uint32_t offset) {
    if (file.size() - offset < block_header_size) return file.size();
    return uint64_t(offset) + read_be32(file.data() + offset + 8);
}

// What the counts tell of an MIO0 or Yay0 candidate whose first decode ran out of budget.
enum class Counted : uint8_t {
    refused = 0,  // no block: block_check or the layout test refuses it
    fits = 1,     // its stated size and streams fit: only a copy from before its start can
                  // refuse it (early_copies_fit tells)
    unknown = 2,  // a Yay0 candidate whose copies take lengths from its byte stream
};

// The stated size and laid-out streams of the MIO0 or Yay0 candidate at `offset`, tested
// without decoding it: the output of its first k items is the number of literals (1 bits)
// among them plus the lengths of the copies, whose back-references lie one after another
// from the stream's start, so that both come from running counts. A laid-out block's bit
// stream ends fewer than 16 bytes before the next stream it uses (the back-references or
// the byte stream), which puts the number of items within one of two runs of at most 128;
// the items at which the output first reaches the stated size are sought there alone. A Yay0
// candidate with copies of a length given in the byte stream (top nibble 0) is left to the
// decoder, unless even the shortest or the longest lengths they can have (18, 273) rule out
// every run. With fits, *streams and *item_count are those of the block it would be.
Counted count_split(BitCounts& counts, CopySums& sums, uint32_t offset, BlockStreams* streams, uint64_t* item_count) {
    const std::span<const uint8_t> file = counts.file();
    const uint8_t* p = file.data() + offset;
    const uint64_t avail = file.size() - offset;
    if (avail < block_header_size) return Counted::refused;
    const uint64_t size = read_be32(p + 4), copies_at = read_be32(p + 8), bytes_at = read_be32(p + 12);
    if (size == 0 || copies_at > avail || bytes_at > avail || bytes_at < block_header_size + 4) return Counted::refused;
    const bool yay0 = p[2] == 'y';
    const uint64_t first_bit = (uint64_t(offset) + block_header_size) * 8;
    const uint64_t ones_before = counts.before(first_bit);
    const uint64_t copies = uint64_t(offset) + copies_at;  // in the file
    uint64_t nibbles_before, zeros_before;
    sums.before(copies, &nibbles_before, &zeros_before);
    auto literals = [&](uint64_t items) { return counts.before(first_bit + items) - ones_before; };
    // Whether the first `items` items lie within the file.
    auto fits = [&](uint64_t items) {
        const uint64_t lit = literals(items);
        return block_header_size + 4 * ((items + 31) / 32) <= avail && copies_at + 2 * (items - lit) <= avail &&
               bytes_at + lit <= avail;
    };
    auto copy_sums = [&](uint64_t count, uint64_t* nibbles, uint64_t* zeros) {
        sums.before(copies + 2 * count, nibbles, zeros);
        *nibbles -= nibbles_before;
        *zeros -= zeros_before;
    };
    // The output of the first `items` items; for Yay0 copies of a length from the byte stream
    // (*longs of them) the least it can be, 18 each (each gives up to 255 more).
    auto output = [&](uint64_t items, uint64_t* longs = nullptr) {
        const uint64_t lit = literals(items), copy = items - lit;
        uint64_t nibbles, zeros;
        copy_sums(copy, &nibbles, &zeros);
        if (longs) *longs = yay0 ? zeros : 0;
        return yay0 ? lit + 2 * copy + nibbles + 16 * zeros : lit + 3 * copy + nibbles;
    };
    const uint64_t most_words = (avail - block_header_size) / 4;
    uint64_t ends[2] = {copies_at, bytes_at};
    const int tries = copies_at == bytes_at ? 1 : 2;
    for (int t = 0; t < tries; t++) {
        const uint64_t next = ends[t];
        if (next < block_header_size + 4) continue;
        const uint64_t least_words = next >= 32 ? (next - 32) / 4 + 1 : 1;
        const uint64_t words = std::min((next - block_header_size) / 4, most_words);
        if (least_words > words) continue;
        const uint64_t low = 32 * (least_words - 1) + 1;
        uint64_t high = std::min(32 * words, size);
        if (low > high) continue;
        if (!fits(high)) {
            if (!fits(low)) continue;
            uint64_t good = low, bad = high;  // the most items that fit
            while (bad - good > 1) {
                const uint64_t mid = good + (bad - good) / 2;
                (fits(mid) ? good : bad) = mid;
            }
            high = good;
        }
        uint64_t longs = 0;
        const uint64_t reached = output(high, &longs);
        if (reached + 255 * longs < size || (low > 1 && output(low - 1) >= size)) continue;
        if (longs != 0) return Counted::unknown;  // its size may be reached in this run
        uint64_t below = low - 1, reach = high;  // output(below) < size <= output(reach)
        while (reach - below > 1) {
            const uint64_t mid = below + (reach - below) / 2;
            (output(mid) >= size ? reach : below) = mid;
        }
        const uint64_t lit = literals(reach);
        *streams = {{0, uint32_t(copies_at), uint32_t(bytes_at)},
                    {uint32_t(block_header_size + 4 * ((reach + 31) / 32)), uint32_t(copies_at + 2 * (reach - lit)),
                     uint32_t(bytes_at + lit)}};
        *item_count = reach;
        return laid_out(*streams) ? Counted::fits : Counted::refused;
    }
    return Counted::refused;
}

// The bits of `v` in reverse order (bit 31 becomes bit 0).
constexpr uint32_t reverse_bits(uint32_t v) {
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
    return __builtin_bswap32(v);
}

#ifdef __SSE2__
// For each byte of a bit word's copy bits (item 0 in the top bit), the items of its copies in
// order, then 0x7FFF, and their number.
struct CopyItems {
    alignas(16) uint16_t at[256][8];
    uint8_t count[256];
};
constexpr CopyItems make_copy_items() {
    CopyItems items{};
    for (uint32_t byte = 0; byte < 256; byte++) {
        uint32_t n = 0;
        for (uint32_t i = 0; i < 8; i++)
            if ((byte >> (7 - i)) & 1) items.at[byte][n++] = uint16_t(i);
        items.count[byte] = uint8_t(n);
        for (; n < 8; n++) items.at[byte][n] = 0x7FFF;
    }
    return items;
}
constexpr CopyItems copy_items = make_copy_items();

// What check_copy_word tells of the copies of a bit word.
struct CopyWord {
    bool reaches;   // one reaches before the start
    bool at_once;   // none reaches further back than the output before the word
    uint32_t run;   // the lengths of its copies, less one each
    uint32_t count; // its copies
};

// The copies of a bit word of an MIO0 or Yay0 block (`copy_bits`: 1 for a copy, item 0 in
// the top bit; the copies' lengths `least` plus the top nibble) whose back-references start
// at `copies` (64 bytes readable), `before` (under 4 KiB) the output before the word, 8 at a
// time: the output before the copy at item k of the word is `before`, plus k, plus the
// lengths of the copies before it less one each.
CopyWord check_copy_word(const uint8_t* copies, uint32_t copy_bits, uint32_t least, uint32_t before) {
    alignas(16) uint16_t item[48];
    uint32_t n = 0;
    for (uint32_t b = 0; b < 4; b++) {
        const uint32_t byte = (copy_bits >> (24 - 8 * b)) & 0xFF;
        const __m128i at = _mm_load_si128(reinterpret_cast<const __m128i*>(copy_items.at[byte]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(item + n), _mm_add_epi16(at, _mm_set1_epi16(int16_t(8 * b))));
        n += copy_items.count[byte];
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(item + n), _mm_set1_epi16(0x7FFF));
    const __m128i lanes = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7), count = _mm_set1_epi16(int16_t(n));
    const __m128i out = _mm_set1_epi16(int16_t(before));
    __m128i carry = _mm_setzero_si128(), reaches = _mm_setzero_si128(), further = _mm_setzero_si128();
    for (uint32_t q = 0; 8 * q < n; q++) {
        const __m128i valid = _mm_cmpgt_epi16(count, _mm_add_epi16(lanes, _mm_set1_epi16(int16_t(8 * q))));
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(copies + 16 * q));
        v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));  // big-endian words
        const __m128i distance = _mm_and_si128(valid, _mm_add_epi16(_mm_and_si128(v, _mm_set1_epi16(0x0FFF)), _mm_set1_epi16(1)));
        const __m128i more = _mm_and_si128(valid, _mm_add_epi16(_mm_srli_epi16(v, 12), _mm_set1_epi16(int16_t(least - 1))));
        __m128i sum = _mm_add_epi16(more, _mm_slli_si128(more, 2));
        sum = _mm_add_epi16(sum, _mm_slli_si128(sum, 4));
        sum = _mm_add_epi16(sum, _mm_slli_si128(sum, 8));
        // Each copy's output before it, with the items before it (0x7FFF past the last copy).
        const __m128i limit = _mm_adds_epi16(_mm_add_epi16(out, _mm_add_epi16(carry, _mm_sub_epi16(sum, more))),
                                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(item + 8 * q)));
        reaches = _mm_or_si128(reaches, _mm_and_si128(valid, _mm_cmpgt_epi16(distance, limit)));
        further = _mm_or_si128(further, _mm_cmpgt_epi16(distance, out));
        const __m128i last = _mm_shufflehi_epi16(sum, 0xFF);
        carry = _mm_add_epi16(carry, _mm_unpackhi_epi64(last, last));
    }
    return {_mm_movemask_epi8(reaches) != 0, _mm_movemask_epi8(further) == 0, uint32_t(_mm_cvtsi128_si32(carry)) & 0xFFFF, n};
}
#endif

// Whether none of the first `items` items of the MIO0 or Yay0 candidate at `offset` (whose
// copies all have their length in the top nibble) is a copy from before the start. Only the
// copies within the first 4 KiB of output can be. They are read a bit word at a time: a
// word whose farthest copy reaches no further back than the output before it fits at once,
// another is taken copy by copy. After two words that fit at once (or more, after a look
// that gained nothing), the scan looks ahead instead: as the output only grows, every copy before the first one that reaches further
// back than the output so far fits, `reach` finds that one a line of back-references at a
// time, and the bit words before the word holding it are passed by their counts of 0 bits
// (their output from the counts of their literals and the sums of their copies' lengths).
// So a candidate refused by one copy far on costs a few look-ups, and no candidate costs
// more than a read of its copies in that first 4 KiB.
bool early_copies_fit(BitCounts& counts, CopySums& sums, CopyReach& reach, uint32_t offset, uint64_t items) {
    const std::span<const uint8_t> file = counts.file();
    const uint8_t* p = file.data() + offset;
    const uint8_t* bits = p + block_header_size;
    const uint32_t least = p[2] == 'y' ? 2 : 3;
    const uint64_t first_bit = (uint64_t(offset) + block_header_size) * 8;
    const uint64_t copies_at = uint64_t(offset) + read_be32(p + 8);  // in the file
    uint64_t copies_end = 0;  // the end of the back-references of the first `items` items
    uint64_t out = 0, item = 0, copy = copies_at;
    // The bit word of item `at` (a multiple of 32), masked to the first `items`.
    auto word_at = [&](uint64_t at, uint32_t* count) {
        *count = uint32_t(std::min<uint64_t>(32, items - at));
        return read_be32(bits + at / 8) & (*count == 32 ? ~0u : ~(~0u >> *count));
    };
    auto copy_at = [&](uint64_t at) { return uint32_t(file[size_t(at)]) << 8 | file[size_t(at) + 1]; };
    // A look-ahead that passes no word waits twice as long for the next.
    bool looked = false;  // the word below is the one a look-ahead stopped at
    for (uint32_t fitted = 0, wait = 2; item < items && out < block_window;) {
        uint32_t count, word = word_at(item, &count);
        if (fitted >= wait) {
            looked = true;
            fitted = 0;
            wait *= 2;
            if (copies_end == 0)
                copies_end = copies_at + 2 * (items - (counts.before(first_bit + items) - counts.before(first_bit)));
            // Past the next (block_window - out) / 2 copies the output is a window at least.
            const uint64_t stop = std::min(copies_end, copy + 2 * ((block_window - out + 1) / 2));
            const uint64_t far = reach.first_past(copy, stop, out);
            if (far >= stop) return true;
            // Pass the whole words whose copies all come before it: a few one by one, then by
            // halving the words within a window of output (each item gives a byte at least).
            uint64_t skipped = (far - copy) / 2, passed = 0, words = 0;
            for (uint32_t copies; words < 4 && (copies = count - bit_count(word)) <= skipped; words++) {
                skipped -= copies;
                passed += copies;
                out += count - copies + least * copies;
                item += count;
                if (item >= items) return true;
                word = word_at(item, &count);
            }
            if (words == 4 && count - bit_count(word) <= skipped) {
                wait = 2;  // worth looking ahead again soon
                const uint64_t ones_at = counts.before(first_bit + item);
                auto zeros_to = [&](uint64_t ahead) {
                    const uint64_t to = std::min(items, item + 32 * ahead);
                    return (to - item) - (counts.before(first_bit + to) - ones_at);
                };
                uint64_t below = 1, above = (block_window + 31) / 32 + 1;  // zeros_to(below) <= skipped
                if (zeros_to(above) <= skipped) return true;  // it lies a window of output on
                while (above - below > 1) {
                    const uint64_t mid = below + (above - below) / 2;
                    (zeros_to(mid) <= skipped ? below : above) = mid;
                }
                const uint64_t more = zeros_to(below);
                passed += more;
                out += 32 * below - more + least * more;
                item += 32 * below;
                word = word_at(item, &count);
            }
            if (passed >= 64) {
                uint64_t nibbles_at, after, zeros;
                sums.before(copy, &nibbles_at, &zeros);
                sums.before(copy + 2 * passed, &after, &zeros);
                out += after - nibbles_at;
                copy += 2 * passed;
            } else {
                for (const uint64_t to = copy + 2 * passed; copy < to; copy += 2) out += file[size_t(copy)] >> 4;
            }
            if (out >= block_window) return true;
        }
        // The word in one pass, copy by copy: the output before the copy at item k of the
        // word is that before the word, plus k, plus the lengths of the copies before it less
        // one each (`run`). The bits are taken from the lowest of the word reversed, so that
        // each step waits for no count of zeros. The word fits at once where its farthest
        // copy reaches no further back than the output before it.
        const uint64_t before = out;
        uint64_t run = 0;
        uint32_t farthest = 0;
        bool reaches = false;
        const uint32_t copy_bits = ~word & (count == 32 ? ~0u : ~(~0u >> count));
#ifdef __SSE2__
        if (copy + 64 <= file.size()) {
            const CopyWord checked = check_copy_word(file.data() + copy, copy_bits, least, uint32_t(before));
            reaches = checked.reaches;
            run = checked.run;
            farthest = checked.at_once ? 0 : UINT32_MAX;
            copy += 2 * uint64_t(checked.count);
        } else
#endif
        for (uint32_t copies = reverse_bits(copy_bits); copies != 0; copies &= copies - 1) {
            const uint32_t k = uint32_t(std::countr_zero(copies));
            const uint32_t v = copy_at(copy), distance = (v & 0x0FFF) + 1;
            farthest = std::max(farthest, distance);
            reaches |= distance > before + k + run;
            run += (v >> 12) + least - 1;
            copy += 2;
        }
        if (reaches) return false;
        out = before + count + run;
        item += count;
        if (!looked && farthest <= before) fitted++;
        looked = false;
    }
    return true;
}

// What the scan makes of an MIO0 or Yay0 candidate whose first decode ran out of budget,
// without decoding it where the counts tell: refused, block (with *checked filled), or
// counted (it is to be decoded in full).
Fate settle_split(BitCounts& counts, CopySums& sums, CopyReach& reach, Checked* checked) {
    const uint32_t offset = checked->block.offset;
    if (!may_be_laid_out(counts, offset)) return Fate::refused;
    BlockStreams streams;
    uint64_t items = 0;
    switch (count_split(counts, sums, offset, &streams, &items)) {
        case Counted::refused: return Fate::refused;
        case Counted::unknown: return Fate::counted;
        case Counted::fits: break;
    }
    if (!early_copies_fit(counts, sums, reach, offset, items)) return Fate::refused;
    checked->streams = streams;
    checked->block.packed_size = std::max({streams.end[0], streams.end[1], streams.end[2]});
    return Fate::block;
}

// The running counts the MIO0 and Yay0 candidates are settled with, made for the first one
// that needs them (from its bits and back-references on: the candidates come in order, and
// CopySums reaches further back when asked).
struct SplitCounts {
    std::unique_ptr<BitCounts> bits;
    std::unique_ptr<CopySums> sums;
    std::unique_ptr<CopyReach> reach;
    void make(std::span<const uint8_t> file, uint32_t offset) {
        if (bits) return;
        bits = std::make_unique<BitCounts>(file, (uint64_t(offset) + block_header_size) * 8);
        sums = std::make_unique<CopySums>(file, copies_start(file, offset));
        reach = std::make_unique<CopyReach>(file);
    }
};

// A run of the items of a full check (check_counted): the items from `begin` to `end` (a
// multiple of 32 from the first, or the last item that may be read), with where their
// back-references and bytes start, and, once walked, their output and how much output must
// come before them so that none of their copies reaches before the start.
struct ItemRun {
    uint64_t begin = 0, end = 0, copy = 0, byte = 0;
    uint64_t out = 0, need = 0;
};

// Walks the items of `run` from the output `at` (all their reads lie within the file). With
// Exact, stops with 1 at the item after which the output reaches `size` (its number in
// *ended) and with 0 at a copy from before the start, else gives 2; without, only counts its
// output and need, from an output of 0.
template <bool Exact, bool Yay0>
int walk_items(const uint8_t* bits, const uint8_t* file, ItemRun& run, uint64_t at, uint64_t size, uint64_t* ended) {
    uint64_t out = at, need = 0, copy = run.copy, byte = run.byte;
    for (uint64_t item = run.begin; item < run.end; item += 32) {
        const uint32_t count = uint32_t(std::min<uint64_t>(32, run.end - item));
        // Copy by copy, the literals before each at once.
        uint32_t copies = ~read_be32(bits + item / 8) & (count == 32 ? ~0u : ~(~0u >> count)), taken = 0;
        for (;;) {
            const uint32_t k = copies != 0 ? uint32_t(std::countl_zero(copies)) : count;
            const uint32_t literals = k - taken;
            if (Exact && out + literals >= size) {  // out < size before them
                *ended = item + taken + (size - out);
                return 1;
            }
            out += literals;
            byte += literals;
            if (copies == 0) break;
            const uint32_t v = uint32_t(file[copy]) << 8 | file[copy + 1];
            copy += 2;
            const uint64_t distance = (v & 0x0FFF) + 1;
            if (distance > out) {
                if constexpr (Exact) return 0;
                need = std::max(need, distance - out);
            }
            if constexpr (Yay0) {
                out += (v >> 12) != 0 ? (v >> 12) + 2 : uint64_t(file[byte++]) + 0x12;
            } else {
                out += (v >> 12) + 3;
            }
            if (Exact && out >= size) {
                *ended = item + k + 1;
                return 1;
            }
            taken = k + 1;
            copies &= ~(0x80000000u >> k);
        }
    }
    run.out = out - at;
    run.need = need;
    return 2;
}

// The full check of the counted MIO0 or Yay0 candidate in *checked (whose first decode ran
// out of budget): whether it is a block whose streams are laid out, with *checked filled as
// block_check_scan fills it, and the same answer. Where each item's reads start follows
// from the running counts (its back-reference from the 0 bits before it, its byte from the
// 1 bits and, in Yay0, the copies of a length from the byte stream), so that runs of items
// are walked apart, side by side on the crew, each giving its output and the output it needs
// before it; the runs are then taken in order, and the one where the output reaches the
// stated size, or falls short of what a copy needs, is walked again item by item. Only the
// items its header allows are looked at: its bit stream ends before its byte stream starts,
// and the reads of every item lie within the file (that item and those after it are cut
// short, and it is refused). The runs grow from 16384 items, as many as the crew has
// threads at a time (one where it may read fewer than 2^18), so that one refused early
// costs little.
bool check_counted(SplitCounts& counts, Crew& crew, Checked* checked) {
    const std::span<const uint8_t> file = counts.bits->file();
    const uint32_t offset = checked->block.offset;
    const uint8_t* p = file.data() + offset;
    const uint64_t avail = file.size() - offset;
    if (avail < block_header_size) return false;
    const uint64_t size = read_be32(p + 4), copies_at = read_be32(p + 8), bytes_at = read_be32(p + 12);
    if (size == 0 || copies_at > avail || bytes_at > avail || bytes_at < block_header_size + 4) return false;
    const bool yay0 = p[2] == 'y';
    const uint64_t first_bit = (uint64_t(offset) + block_header_size) * 8;
    const uint64_t ones_before = counts.bits->before(first_bit);
    uint64_t nibbles, zeros_before;
    counts.sums->before(uint64_t(offset) + copies_at, &nibbles, &zeros_before);
    // Where the reads of item `item` start, from the block's offset; false (and nothing
    // filled) if the reads of the items before it do not lie within the file and the streams
    // they use do not lie one after another (once they do not, they never do again).
    const uint64_t bits_limit = std::min(avail, bytes_at);
    auto starts = [&](uint64_t item, uint64_t* copy, uint64_t* byte) {
        const uint64_t bits_end = block_header_size + 4 * ((item + 31) / 32);
        if (bits_end > bits_limit) return false;
        const uint64_t ones = counts.bits->before(first_bit + item) - ones_before, copies = item - ones;
        if (copies_at + 2 * copies > avail) return false;
        uint64_t longs = 0;
        if (yay0) {
            counts.sums->before(uint64_t(offset) + copies_at + 2 * copies, &nibbles, &longs);
            longs -= zeros_before;
        }
        *copy = copies_at + 2 * copies;
        *byte = bytes_at + ones + longs;
        if (*byte > avail) return false;
        // Once copies are read, no other stream may have reached their start, nor they the
        // byte stream's (which is used from the first item on).
        return copies == 0 || (bits_end <= copies_at && (copies_at > bytes_at ? *byte <= copies_at : *copy <= bytes_at));
    };
    uint64_t good = 0, bad = std::min(size, 32 * ((bits_limit - block_header_size) / 4)) + 1, copy, byte;
    while (bad - good > 1) {
        const uint64_t mid = good + (bad - good) / 2;
        (starts(mid, &copy, &byte) ? good : bad) = mid;
    }
    const uint64_t items = good;
    const uint8_t* bits = p + block_header_size;
    auto walk = [&](bool exact, ItemRun& run, uint64_t at, uint64_t* ended) {
        if (exact) {
            return yay0 ? walk_items<true, true>(bits, p, run, at, size, ended)
                        : walk_items<true, false>(bits, p, run, at, size, ended);
        }
        return yay0 ? walk_items<false, true>(bits, p, run, at, size, ended)
                    : walk_items<false, false>(bits, p, run, at, size, ended);
    };
    // Fewer items than that take less time than starting the crew's threads.
    const uint64_t side_by_side = items >= (uint64_t(1) << 18) ? crew.size() : 1;
    uint64_t at = 0, done = 0, ended = 0, length = uint64_t(1) << 14;
    std::vector<ItemRun> runs;
    while (done < items && ended == 0) {
        runs.assign(std::min<uint64_t>(side_by_side, (items - done + length - 1) / length), ItemRun{});
        for (ItemRun& run : runs) {
            run.begin = done;
            run.end = done = std::min(items, done + length);
            starts(run.begin, &run.copy, &run.byte);
        }
        crew.run(runs.size(), [&](size_t k) { walk(false, runs[k], 0, nullptr); });
        for (ItemRun& run : runs) {
            if (at >= run.need && at + run.out < size) {
                at += run.out;
                continue;
            }
            const uint64_t from = at;
            const int fate = walk(true, run, from, &ended);
            if (fate == 0) return false;
            if (fate == 1) break;
            at = from + run.out;
        }
        length = std::min<uint64_t>(length * 2, uint64_t(1) << 20);
    }
    if (ended == 0) return false;  // cut short, or its streams run into each other
    starts(ended, &copy, &byte);
    BlockStreams& streams = checked->streams;
    streams = {{0, uint32_t(copies_at), uint32_t(bytes_at)},
               {uint32_t(block_header_size + 4 * ((ended + 31) / 32)), uint32_t(copy), uint32_t(byte)}};
    checked->block = {offset, std::max({streams.end[0], streams.end[1], streams.end[2]}), uint32_t(size),
                      yay0 ? BlockFormat::yay0 : BlockFormat::mio0};
    return laid_out(streams);
}

// Whether `offset` lies in one of the streams of `block`.
bool inside(const Checked& block, uint32_t offset) {
    for (int k = 0; k < 3; k++)
        if (offset >= uint64_t(block.block.offset) + block.streams.begin[k] &&
            offset < uint64_t(block.block.offset) + block.streams.end[k])
            return true;
    return false;
}

// The items that the full decodes of refused candidates lying in the bit stream of a refused
// candidate before them may be charged in one scan (each the items its header allows it): a
// quarter of the file's bytes, and at least 2^18 (under a millisecond). No file an encoder
// writes spends any (none of the ROMs and real-looking files the tests and benchmarks scan
// does): a refused candidate there is a magic by chance, and one whose bit stream holds
// another that is decoded in full too is rarer still.
uint64_t overlap_budget(size_t file_size) { return std::max<uint64_t>(uint64_t(1) << 18, file_size / 4); }

// The blocks among the checked candidates, in order, without those that start inside the
// streams of a block kept before them. An MIO0 or Yay0 candidate whose budget ran out is
// decoded in full here (check_counted, in order, so on any number of threads alike: a
// decode's runs of items go side by side on the crew), once it is known not to
// lie inside a block, and unless it lies inside the bit stream of a refused candidate before
// it that was decoded in full (up to where its header puts its byte stream) once
// overlap_budget is spent: it is then refused. The bit streams of the refused candidates
// decoded outside those of others do not overlap, and each of their items takes a bit, so
// that all the full decodes of refused candidates take at most 8 items a byte of the file
// plus that budget; those of blocks, their output.
// With `live` (in order), only those candidates are looked at: the others are refused.
std::vector<Block> keep_blocks(std::span<const uint8_t> file, std::span<Checked> checked, Crew& crew, SplitCounts& counts,
                               const std::vector<uint32_t>* live = nullptr) {
    std::vector<Block> blocks;
    std::vector<const Checked*> open;  // kept blocks whose bytes reach the candidate's offset
    uint64_t refused_reach = 0;  // the farthest end of the bit streams of refused full decodes
    uint64_t overlap_left = overlap_budget(file.size());
    const size_t looked_at = live ? live->size() : checked.size();
    for (size_t k = 0; k < looked_at; k++) {
        Checked& candidate = checked[live ? (*live)[k] : k];
        if (candidate.fate == Fate::refused) continue;
        const uint32_t at = candidate.block.offset;
        std::erase_if(open, [&](const Checked* kept) { return uint64_t(kept->block.offset) + kept->block.packed_size <= at; });
        if (std::any_of(open.begin(), open.end(), [&](const Checked* kept) { return inside(*kept, at); })) continue;
        if (candidate.fate == Fate::unsettled) {
            counts.make(file, at);
            candidate.fate = settle_split(*counts.bits, *counts.sums, *counts.reach, &candidate);
            if (candidate.fate == Fate::refused) continue;
        }
        if (candidate.fate == Fate::counted) {
            const bool overlaps = at < refused_reach;
            if (overlaps && overlap_left == 0) continue;
            counts.make(file, at);
            if (!check_counted(counts, crew, &candidate)) {
                // Its bits end before its byte stream starts (the decode refuses it there), and
                // each item takes one: the most it may have read and decoded.
                const uint8_t* p = file.data() + at;
                const uint64_t bits_end = std::min<uint64_t>(read_be32(p + 12), file.size() - at);
                refused_reach = std::max(refused_reach, uint64_t(at) + bits_end);
                const uint64_t bit_bytes = bits_end - std::min<uint64_t>(bits_end, block_header_size);
                const uint64_t items = std::min<uint64_t>(8 * bit_bytes, read_be32(p + 4));
                if (overlaps) overlap_left -= std::min(overlap_left, items);
                continue;
            }
        }
        blocks.push_back(candidate.block);
        open.push_back(&candidate);
    }
    return blocks;
}

// The end of a scan: the Yaz0 candidates whose budget ran out (`unsettled`, in order, as the
// first checks note them) are settled, then the blocks are kept.
std::vector<Block> settle_and_keep(std::span<const uint8_t> file, std::span<Checked> checked, Crew& crew,
                                   const std::vector<uint32_t>& unsettled) {
    const size_t threads = crew.size();
    // The indices of the candidates that `keep` takes, in order (in runs side by side).
    auto collect = [&](const auto& keep) {
        constexpr size_t run = size_t(1) << 16;
        std::vector<std::vector<uint32_t>> parts((checked.size() + run - 1) / run);
        crew.run(parts.size(), [&](size_t k) {
            for (size_t i = k * run; i < std::min(checked.size(), (k + 1) * run); i++)
                if (keep(checked[i])) parts[k].push_back(uint32_t(i));
        });
        std::vector<uint32_t> all;
        for (const std::vector<uint32_t>& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    if (!unsettled.empty()) {
        if (yaz0_reach_pays(file, checked, unsettled, crew.size())) {
            const std::vector<uint32_t> left = yaz0_reach(file, checked, unsettled, crew);
            if (!left.empty()) settle_yaz0_sliced(file, checked, left, crew);
        } else {
            settle_yaz0_sliced(file, checked, unsettled, crew);
        }
    }
    // On more threads, the bit counts of the MIO0 and Yay0 candidates whose budget ran out
    // are all tested side by side beforehand (keep_blocks tests them one after another). The
    // decodes in full stay in keep_blocks, which skips the candidates inside a block kept
    // before them, so that no more of them are decoded than on one thread.
    SplitCounts counts;
    if (threads == 1) return keep_blocks(file, checked, crew, counts);
    const std::vector<uint32_t> split = collect([](const Checked& c) { return c.fate == Fate::unsettled; });
    if (split.size() >= 2) {
        counts.bits = std::make_unique<BitCounts>(file, (uint64_t(checked[split[0]].block.offset) + block_header_size) * 8);
        counts.bits->count_all(crew);
        uint64_t first_copies = file.size();
        for (uint32_t i : split) first_copies = std::min(first_copies, copies_start(file, checked[i].block.offset));
        counts.sums = std::make_unique<CopySums>(file, first_copies);
        counts.sums->count_all(crew);
        counts.reach = std::make_unique<CopyReach>(file);
        constexpr size_t run = 1024;
        crew.run((split.size() + run - 1) / run, [&](size_t k) {
            for (size_t i = k * run; i < std::min(split.size(), (k + 1) * run); i++) {
                Checked& candidate = checked[split[i]];
                candidate.fate = settle_split(*counts.bits, *counts.sums, *counts.reach, &candidate);
            }
        });
    }
    const std::vector<uint32_t> live = collect([](const Checked& c) { return c.fate != Fate::refused; });
    return keep_blocks(file, checked, crew, counts, &live);
}

}  // namespace

std::vector<Block> block_scan(std::span<const uint8_t> file, const BlockProgress& progress) {
    ProgressStep step{progress, file.size()};
    step.report(0);
    std::vector<uint32_t> candidates;
    find_magics(file, 0, file.size(), candidates);
    std::vector<Checked> checked;
    checked.reserve(candidates.size());
    std::vector<uint32_t> yaz0_left;
    for (size_t i = 0; i < candidates.size(); i++) {
        Checked& c = checked.emplace_back();
        c.block.offset = candidates[i];
        c.fate = scan_check(file, candidates[i], first_budget(candidates, i, file.size()), &c);
        if (c.fate == Fate::unsettled && is_yaz0(file, c.block.offset)) yaz0_left.push_back(uint32_t(i));
        step.report(candidates[i]);
    }
    Crew alone(1);
    return settle_and_keep(file, checked, alone, yaz0_left);
}

std::vector<Block> block_scan_parallel(std::span<const uint8_t> file, int threads, const BlockProgress& progress) {
    if (threads <= 0) threads = int(std::max(1u, std::thread::hardware_concurrency()));
    if (threads == 1) return block_scan(file, progress);
    ProgressStep step{progress, 0};
    if (progress) progress(0.0f);

    // The magics, in slices of 256 KiB that the threads take in turn (a thread that the system
    // holds back takes fewer).
    const size_t count = size_t(threads);
    constexpr size_t slice = size_t(1) << 18;
    const size_t slices = (file.size() + slice - 1) / slice;
    std::vector<std::vector<uint32_t>> sliced(slices);
    Crew crew(count);
    crew.run(slices, [&](size_t k) { find_magics(file, k * slice, std::min(file.size(), (k + 1) * slice), sliced[k]); });
    std::vector<uint32_t> candidates;
    for (const std::vector<uint32_t>& part : sliced) candidates.insert(candidates.end(), part.begin(), part.end());

    // Each run of 1024 candidates is one task (a task per candidate would have the threads
    // wait on the counters where magics lie close together); the calling thread works too
    // and reports the progress.
    constexpr size_t run = 1024;
    // The records are made by the tasks (on the scan's threads, so that filling memory for
    // a magic every few bytes is shared out too).
    static_assert(std::is_trivially_destructible_v<Checked>);
    const std::unique_ptr<void, decltype(&std::free)> room(alloc_or_die(candidates.size() * sizeof(Checked)), &std::free);
    const std::span<Checked> checked(static_cast<Checked*>(room.get()), candidates.size());
    std::atomic<size_t> done{0};
    const std::thread::id caller = std::this_thread::get_id();
    step.total = candidates.size();
    const size_t runs = (candidates.size() + run - 1) / run;
    std::vector<std::vector<uint32_t>> left(runs);  // the Yaz0 candidates left to the settling pass
    crew.run(runs, [&](size_t k) {
        const size_t from = k * run, to = std::min(candidates.size(), from + run);
        for (size_t i = from; i < to; i++) {
            Checked* c = new (&checked[i]) Checked();
            c->block.offset = candidates[i];
            c->fate = scan_check(file, candidates[i], first_budget(candidates, i, file.size()), c);
            if (c->fate == Fate::unsettled && is_yaz0(file, candidates[i])) left[k].push_back(uint32_t(i));
        }
        const size_t finished = done.fetch_add(to - from, std::memory_order_relaxed) + (to - from);
        if (std::this_thread::get_id() == caller) step.report(finished);
    });
    std::vector<uint32_t> yaz0_left;
    for (const std::vector<uint32_t>& part : left) yaz0_left.insert(yaz0_left.end(), part.begin(), part.end());
    return settle_and_keep(file, checked, crew, yaz0_left);
}

const Block* block_find(std::span<const Block> blocks, uint32_t offset) {
    auto it = std::lower_bound(blocks.begin(), blocks.end(), offset,
                               [](const Block& block, uint32_t at) { return block.offset < at; });
    return it != blocks.end() && it->offset == offset ? &*it : nullptr;
}

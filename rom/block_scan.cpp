// The block scanner: every magic in the file, each checked by decoding it.
#include <algorithm>
#include <atomic>
#include <climits>
#include <bit>
#include <cstring>
#include <functional>
#include <memory>
#include <queue>
#include <thread>
#include <tuple>
#include <utility>

#include "rom/block_check_scan.h"
#include "rom/rom.h"

namespace {

// Offsets in [begin, end) where a magic starts. All three magics end in '0', so one memchr
// pass for that byte finds them; the three bytes before each hit tell whether it is one.
void find_magics(std::span<const uint8_t> file, size_t begin, size_t end, std::vector<uint32_t>& found) {
    const uint8_t* p = file.data();
    const size_t limit = std::min(end + 3, file.size());
    for (size_t at = begin + 3; at < limit;) {
        const void* hit = std::memchr(p + at, '0', limit - at);
        if (!hit) break;
        const size_t k = size_t(static_cast<const uint8_t*>(hit) - p);
        const uint8_t* m = p + k - 3;
        if ((m[0] == 'Y' && m[1] == 'a' && (m[2] == 'z' || m[2] == 'y')) || (m[0] == 'M' && m[1] == 'I' && m[2] == 'O'))
            found.push_back(uint32_t(k - 3));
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
enum class Fate : uint8_t { refused = 0, block = 1, unsettled = 2 };
struct Checked {
    Block block;
    BlockStreams streams;
    Fate fate = Fate::refused;
};

bool is_yaz0(std::span<const uint8_t> file, uint32_t offset) { return file[offset + 2] == 'z'; }

// A candidate of the scan: block_check, for Yaz0 the 8 bytes after the size zero (without
// that a Yaz0 magic by chance that is followed by zeros would be decoded through the rest of
// the file: past the first 4 KiB of output every copy is valid), for MIO0 and Yay0 streams
// that are laid out as encoders write them. Decodes at most `budget` items.
Fate scan_check(std::span<const uint8_t> file, uint32_t offset, size_t budget, Checked* checked) {
    const uint8_t* p = file.data() + offset;
    if (is_yaz0(file, offset) && file.size() - offset >= block_header_size) {
        uint64_t reserved;
        std::memcpy(&reserved, p + 8, 8);
        if (reserved != 0) return Fate::refused;
        // Too few items to settle it here: the pass over the Yaz0 candidates will.
        const uint32_t size = uint32_t(p[4]) << 24 | uint32_t(p[5]) << 16 | uint32_t(p[6]) << 8 | p[7];
        if (budget < 8 && size != 0) {
            checked->block = {offset, 0, size, BlockFormat::yaz0};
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
void settle_yaz0(std::span<const uint8_t> file, std::vector<Checked>& checked, std::span<const uint32_t> unsettled) {
    struct Walker {
        int64_t off;     // its output count minus its bundle's
        int64_t need;    // the bundle's output count at which it is done (its size minus off)
        uint32_t index;  // into checked
        bool done;
    };
    constexpr int64_t none = int64_t(1) << 62;  // larger than any count
    using Key = std::pair<int64_t, uint32_t>;  // a value and a walker
    struct Bundle {
        int64_t out = 0;  // output of the bundle's items so far
        size_t alive = 0;
        // One walker is held alone; more in two min-heaps: of need, and of off (those still
        // within 4 KiB of their start, which a copy may refuse). The tops are kept apart (none
        // when empty), so that an item costs a comparison or two; the walker a top stands
        // for may be done already.
        uint32_t solo = UINT32_MAX;
        std::vector<Key> by_need, by_off;
        int64_t need_top = none, off_top = none;
        size_t off_room = 64;  // by_off is pruned once it holds as many
    };
    const auto heap_order = std::greater<Key>();
    auto push = [&](std::vector<Key>& heap, Key key) {
        heap.push_back(key);
        std::push_heap(heap.begin(), heap.end(), heap_order);
    };
    auto pop = [&](std::vector<Key>& heap) {
        std::pop_heap(heap.begin(), heap.end(), heap_order);
        heap.pop_back();
    };
    std::vector<Walker> walkers;
    std::vector<Bundle> bundles;
    walkers.reserve(unsettled.size());
    bundles.reserve(unsettled.size());
    auto refresh = [&](Bundle& bundle) {
        if (bundle.solo != UINT32_MAX) {
            const Walker& walker = walkers[bundle.solo];
            bundle.need_top = walker.done ? none : walker.need;
            bundle.off_top = walker.done || bundle.out + walker.off >= int64_t(block_window) ? none : walker.off;
            return;
        }
        bundle.need_top = bundle.by_need.empty() ? none : bundle.by_need.front().first;
        bundle.off_top = bundle.by_off.empty() ? none : bundle.by_off.front().first;
    };
    auto finish = [&](Bundle& bundle, uint32_t w, uint64_t end) {
        Walker& walker = walkers[w];
        walker.done = true;
        bundle.alive--;
        Checked& c = checked[walker.index];
        if (end == 0) {
            c.fate = Fate::refused;
            return;
        }
        c.fate = Fate::block;
        c.block.packed_size = uint32_t(end - c.block.offset);
        c.streams = {{0, 0, 0}, {c.block.packed_size, 0, 0}};
    };
    // Adds walker w, with its off and need for `bundle`, to its heaps.
    // A heap that has grown to twice the walkers it still needs to hold (those not done,
    // and for by_off those that a copy may still refuse) is made again from them, so that
    // the heaps stay as small as the walkers under way.
    auto prune = [&](Bundle& bundle, std::vector<Key>& heap, bool offs) {
        std::erase_if(heap, [&](const Key& key) {
            return walkers[key.second].done || (offs && bundle.out + key.first >= int64_t(block_window));
        });
        std::make_heap(heap.begin(), heap.end(), heap_order);
    };
    auto add = [&](Bundle& bundle, uint32_t w) {
        const Walker& walker = walkers[w];
        if (bundle.by_need.size() >= 64 && bundle.by_need.size() >= 2 * bundle.alive) prune(bundle, bundle.by_need, false);
        push(bundle.by_need, {walker.need, w});
        if (bundle.out + walker.off < int64_t(block_window)) {
            if (bundle.by_off.size() >= bundle.off_room) {
                prune(bundle, bundle.by_off, true);
                bundle.off_room = std::max<size_t>(64, 2 * bundle.by_off.size());
            }
            push(bundle.by_off, {walker.off, w});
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
        for (const Key& key : from.by_need) move(key.second);
        from = Bundle();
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
        const uint32_t b = uint32_t(bundles.size());
        Bundle& bundle = bundles.emplace_back();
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
    std::vector<uint64_t> starts(unsettled.size());
    for (size_t k = 0; k < unsettled.size(); k++) starts[k] = uint64_t(checked[unsettled[k]].block.offset) + block_header_size;
    auto start_of = [&](size_t k) { return starts[k]; };

    // The walkers a copy from `distance` back refuses, and those done at the bundle's output.
    auto refuse_copies = [&](Bundle& bundle, int64_t distance) {
        if (bundle.solo != UINT32_MAX) {
            finish(bundle, bundle.solo, 0);
        } else {
            while (!bundle.by_off.empty()) {
                const Key key = bundle.by_off.front();
                if (!walkers[key.second].done && bundle.out + key.first >= distance) break;
                pop(bundle.by_off);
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
                const Key key = bundle.by_need.front();
                if (!walkers[key.second].done && key.first > bundle.out) break;
                pop(bundle.by_need);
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
            if (bundle.solo != UINT32_MAX && !walkers[bundle.solo].done) finish(bundle, bundle.solo, 0);
            for (const Key& key : bundle.by_need)
                if (!walkers[key.second].done) finish(bundle, key.second, 0);
            bundle = Bundle();
            return false;
        };
        uint64_t at = *pos;
        if (at >= n) return refuse_all();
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
        bool going;
        while ((going = advance(bundles[b], &pos)) && (queue.empty() || queue.top().first > pos)) {
            while (joined < unsettled.size() && start_of(joined) == pos) join_into(bundles[b]);
            if (joined < unsettled.size() && start_of(joined) < pos) break;
        }
        if (going) queue.push({pos, b});
    }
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
    // Ones among the bits before `bit`, from the first line asked for (bit <= 8 * the file's
    // size, and not before that line).
    uint64_t before(uint64_t bit) {
        const size_t line = size_t(bit / line_bits);
        while (base_ + lines_.size() <= line) {
            const size_t at = (base_ + lines_.size() - 1) * line_size;
            uint64_t ones = lines_.back();
            for (size_t k = 0; k < line_size; k += 8) ones += uint64_t(std::popcount(word(at + k)));
            lines_.push_back(ones);
        }
        uint64_t ones = lines_[line - base_];
        uint64_t at = uint64_t(line) * line_bits;
        for (; at + 64 <= bit; at += 64) ones += uint64_t(std::popcount(word(size_t(at / 8))));
        if (at < bit) {
            const uint64_t left = bit - at;  // 1 to 63 bits
            if (at / 8 + 8 <= file_.size()) {
                ones += uint64_t(std::popcount(word(size_t(at / 8)) >> (64 - left)));
            } else {
                for (size_t k = 0; k < left / 8; k++) ones += uint64_t(std::popcount(uint32_t(file_[size_t(at / 8) + k])));
                if (left % 8) ones += uint64_t(std::popcount(uint32_t(file_[size_t(at / 8 + left / 8)] >> (8 - left % 8))));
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

// Whether `offset` lies in one of the streams of `block`.
bool inside(const Checked& block, uint32_t offset) {
    for (int k = 0; k < 3; k++)
        if (offset >= uint64_t(block.block.offset) + block.streams.begin[k] &&
            offset < uint64_t(block.block.offset) + block.streams.end[k])
            return true;
    return false;
}

// The blocks among the checked candidates, in order, without those that start inside the
// streams of a block kept before them. An MIO0 or Yay0 candidate whose budget ran out is
// decoded in full here, once it is known not to lie inside a block.
std::vector<Block> keep_blocks(std::span<const uint8_t> file, std::vector<Checked>& checked) {
    std::vector<Block> blocks;
    std::vector<const Checked*> open;  // kept blocks whose bytes reach the candidate's offset
    std::unique_ptr<BitCounts> counts;  // made for the first MIO0 or Yay0 candidate left
    for (Checked& candidate : checked) {
        if (candidate.fate == Fate::refused) continue;
        const uint32_t at = candidate.block.offset;
        std::erase_if(open, [&](const Checked* kept) { return uint64_t(kept->block.offset) + kept->block.packed_size <= at; });
        if (std::any_of(open.begin(), open.end(), [&](const Checked* kept) { return inside(*kept, at); })) continue;
        if (candidate.fate == Fate::unsettled) {
            if (!counts) counts = std::make_unique<BitCounts>(file, (uint64_t(at) + block_header_size) * 8);
            if (!may_be_laid_out(*counts, at) || scan_check(file, at, SIZE_MAX, &candidate) != Fate::block) continue;
        }
        blocks.push_back(candidate.block);
        open.push_back(&candidate);
    }
    return blocks;
}

// The end of a scan: the Yaz0 candidates whose budget ran out are settled, then the blocks
// are kept.
std::vector<Block> settle_and_keep(std::span<const uint8_t> file, std::vector<Checked>& checked) {
    std::vector<uint32_t> unsettled;
    for (size_t i = 0; i < checked.size(); i++)
        if (checked[i].fate == Fate::unsettled && is_yaz0(file, checked[i].block.offset)) unsettled.push_back(uint32_t(i));
    if (!unsettled.empty()) settle_yaz0(file, checked, unsettled);
    return keep_blocks(file, checked);
}

// Calls `progress` for `done` of `total` (below 1), at most every 1/256.
struct ProgressStep {
    const BlockProgress& progress;
    size_t total;
    size_t next = 0;
    void report(size_t done) {
        if (!progress || done < next || total == 0) return;
        next = done + total / 256 + 1;
        progress(float(double(done) / double(total) * 0.999));
    }
};

}  // namespace

std::vector<Block> block_scan(std::span<const uint8_t> file, const BlockProgress& progress) {
    ProgressStep step{progress, file.size()};
    step.report(0);
    std::vector<uint32_t> candidates;
    find_magics(file, 0, file.size(), candidates);
    std::vector<Checked> checked(candidates.size());
    for (size_t i = 0; i < candidates.size(); i++) {
        checked[i].block.offset = candidates[i];
        checked[i].fate = scan_check(file, candidates[i], first_budget(candidates, i, file.size()), &checked[i]);
        step.report(candidates[i]);
    }
    return settle_and_keep(file, checked);
}

std::vector<Block> block_scan_parallel(std::span<const uint8_t> file, int threads, const BlockProgress& progress) {
    if (threads <= 0) threads = int(std::max(1u, std::thread::hardware_concurrency()));
    if (threads == 1) return block_scan(file, progress);
    ProgressStep step{progress, 0};
    if (progress) progress(0.0f);

    // The magics, in slices of 1 MiB that the threads take in turn (a thread that the system
    // holds back takes fewer).
    const size_t count = size_t(threads);
    constexpr size_t slice = size_t(1) << 20;
    const size_t slices = (file.size() + slice - 1) / slice;
    std::vector<std::vector<uint32_t>> sliced(slices);
    {
        std::atomic<size_t> next_slice{0};
        auto find = [&] {
            for (size_t k; (k = next_slice.fetch_add(1, std::memory_order_relaxed)) < slices;)
                find_magics(file, k * slice, std::min(file.size(), (k + 1) * slice), sliced[k]);
        };
        std::vector<std::thread> workers;
        for (size_t t = 1; t < std::min(count, slices); t++) workers.emplace_back(find);
        find();
        for (std::thread& worker : workers) worker.join();
    }
    std::vector<uint32_t> candidates;
    for (const std::vector<uint32_t>& part : sliced) candidates.insert(candidates.end(), part.begin(), part.end());

    // Each candidate is one task; the calling thread works too and reports the progress.
    std::vector<Checked> checked(candidates.size());
    std::atomic<size_t> next{0}, done{0};
    auto work = [&](bool reporting) {
        for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < candidates.size();) {
            checked[i].block.offset = candidates[i];
            checked[i].fate = scan_check(file, candidates[i], first_budget(candidates, i, file.size()), &checked[i]);
            const size_t finished = done.fetch_add(1, std::memory_order_relaxed) + 1;
            if (reporting) step.report(finished);
        }
    };
    step.total = candidates.size();
    const size_t helpers = std::min(count - 1, candidates.size());
    std::vector<std::thread> workers;
    for (size_t t = 0; t < helpers; t++) workers.emplace_back(work, false);
    work(true);
    for (std::thread& worker : workers) worker.join();
    return settle_and_keep(file, checked);
}

const Block* block_find(std::span<const Block> blocks, uint32_t offset) {
    auto it = std::lower_bound(blocks.begin(), blocks.end(), offset,
                               [](const Block& block, uint32_t at) { return block.offset < at; });
    return it != blocks.end() && it->offset == offset ? &*it : nullptr;
}

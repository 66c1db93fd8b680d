// The block scanner: every magic in the file, each checked by decoding it.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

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

// A candidate of the scan: block_check, for Yaz0 the 8 bytes after the size zero (without
// that a Yaz0 magic by chance that is followed by zeros would be decoded through the rest of
// the file: past the first 4 KiB of output every copy is valid), for MIO0 and Yay0 streams
// that are laid out as encoders write them.
bool scan_check(std::span<const uint8_t> file, uint32_t offset, Block* block, BlockStreams* streams) {
    const uint8_t* p = file.data() + offset;
    if (p[0] == 'Y' && p[2] == 'z' && file.size() - offset >= block_header_size)
        for (uint32_t k = 8; k < block_header_size; k++)
            if (p[k] != 0) return false;
    return block_check(file, offset, block, streams) == nullptr && laid_out(*streams);
}

// What the scan found out about one candidate.
struct Checked {
    Block block;
    BlockStreams streams;
    bool ok = false;
};

// Whether `offset` lies in one of the streams of `block`.
bool inside(const Checked& block, uint32_t offset) {
    for (int k = 0; k < 3; k++)
        if (offset >= uint64_t(block.block.offset) + block.streams.begin[k] &&
            offset < uint64_t(block.block.offset) + block.streams.end[k])
            return true;
    return false;
}

// The blocks among the checked candidates, in order, without those that start inside the
// streams of a block kept before them.
std::vector<Block> keep_blocks(const std::vector<Checked>& checked) {
    std::vector<Block> blocks;
    std::vector<const Checked*> open;  // kept blocks whose bytes reach the candidate's offset
    for (const Checked& candidate : checked) {
        if (!candidate.ok) continue;
        const uint32_t at = candidate.block.offset;
        std::erase_if(open, [&](const Checked* kept) { return uint64_t(kept->block.offset) + kept->block.packed_size <= at; });
        if (std::any_of(open.begin(), open.end(), [&](const Checked* kept) { return inside(*kept, at); })) continue;
        blocks.push_back(candidate.block);
        open.push_back(&candidate);
    }
    return blocks;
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
        checked[i].ok = scan_check(file, candidates[i], &checked[i].block, &checked[i].streams);
        step.report(candidates[i]);
    }
    return keep_blocks(checked);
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
            checked[i].ok = scan_check(file, candidates[i], &checked[i].block, &checked[i].streams);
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
    return keep_blocks(checked);
}

const Block* block_find(std::span<const Block> blocks, uint32_t offset) {
    auto it = std::lower_bound(blocks.begin(), blocks.end(), offset,
                               [](const Block& block, uint32_t at) { return block.offset < at; });
    return it != blocks.end() && it->offset == offset ? &*it : nullptr;
}

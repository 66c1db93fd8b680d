// The deep search: the texture search over the file, then inside every block.
#include "search/search.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "search/kernels.h"
#include "search/split.h"
#include "sys/file.h"
#include "sys/memory.h"

namespace {

// A block larger than a slice, decoded into a buffer of its own and searched in slices.
struct LargeBlock {
    size_t source = 0;  // 1 + its index
    HeapBytes buffer;
    std::unique_ptr<SliceSearch> search;
    bool gathered = false;
};

// The bytes a block's buffer needs: its `size` bytes and, with `nibbles`, its nibble copy
// right behind them (the search reads nothing past a source's end, so no tail is needed).
size_t block_buffer_size(size_t size, bool nibbles) { return std::max<size_t>(nibbles ? size * 3 : size, 1); }

// Lays out the `size` bytes to search of a block in `buffer`: the bytes (decoded, or the
// edited ones) and, with `nibbles`, the nibble copy. False when the block no longer decodes.
bool lay_out_block(std::span<const uint8_t> file, const Block& block, std::span<const uint8_t> edited, size_t size,
                   bool nibbles, uint8_t* buffer, SearchSource* inside) {
    if (!edited.empty())
        std::memcpy(buffer, edited.data(), size);
    else if (block_decode(file, block, buffer))
        return false;
    // A ci hit's palette is looked for in the block, then in the file that holds it.
    inside->around_file = file.data();
    inside->around_file_size = uint32_t(file.size());
    inside->file = buffer;
    inside->file_size = uint32_t(size);
    inside->nibble_copy = nullptr;
    if (nibbles) {
        expand_nibbles(buffer + size, buffer, uint32_t(size));
        inside->nibble_copy = buffer + size;
    }
    return true;
}

}  // namespace

DeepSearchOutcome search_deep(const RgbaImage& image, const SearchSource& source, std::span<const Block> blocks,
                              int codec_choice, SearchMode mode, std::atomic<float>* progress,
                              const SearchSplit& split, std::span<const std::span<const uint8_t>> edited) {
    // Source 0 is the file itself, source 1 + k block k; each keeps its own outcome, so the
    // hits come out in the same order whatever the threads.
    const size_t sources = 1 + blocks.size();
    std::vector<SearchOutcome> outcomes(sources);
    const std::span<const uint8_t> file(source.file, source.file_size);
    // The needles are made once for all the sources; the blocks need their nibble copies
    // when ci4 is searched.
    const SearchNeedles needles = search_prepare(image, codec_choice, split);
    const bool nibbles = ((needles->searched >> codec_ci4) & 1) != 0;
    const int threads = search_split_threads(split);
    const uint32_t slice_bytes = search_slice_bytes(split, source.file_size, threads);
    if (progress) progress->store(0.0f);

    // Progress by bytes searched: the file, then the blocks' decoded bytes.
    double total = double(source.file_size);
    for (const Block& block : blocks) total += double(block.unpacked_size);
    std::atomic<uint64_t> small_bytes{0};  // of the blocks searched whole, and those skipped
    std::atomic<size_t> small_done{0};     // blocks searched whole, or skipped

    SliceSearch whole_file(needles, source, mode, slice_bytes, nullptr);
    bool file_gathered = false;
    std::mutex opened_lock;
    std::vector<std::unique_ptr<LargeBlock>> opened;  // in the order the tasks opened them
    size_t large_gathered = 0;
    double large_freed_bytes = 0;  // of the large blocks gathered and let go
    // Each thread decodes the blocks it searches whole into one buffer of its own, grown as
    // needed and kept for all of them: a fresh buffer per block would cost more than many a
    // block's search (the pages of a large allocation are mapped and faulted in anew each time).
    struct Scratch {
        HeapBytes buffer;
        size_t capacity = 0;
    };
    std::vector<Scratch> scratch(size_t(std::max(threads, 1)));

    TaskQueue queue;
    for (size_t t = 0; t < whole_file.task_count(); t++)
        queue.push_back([&whole_file, t](int) { whole_file.run_task(t); });
    for (size_t k = 0; k < blocks.size(); k++) {
        queue.push_back([&, k](int thread) {
            const Block& block = blocks[k];
            const std::span<const uint8_t> replaced = k < edited.size() ? edited[k] : std::span<const uint8_t>{};
            const size_t size = replaced.empty() ? block.unpacked_size : replaced.size();
            auto count_done = [&] {
                small_bytes.fetch_add(block.unpacked_size);
                small_done.fetch_add(1, std::memory_order_acq_rel);
            };
            if (uint64_t(size) > max_loadable_size(nibbles)) return count_done();
            SearchSource inside = source;
            if (size <= slice_bytes) {
                // Searched whole on this thread, as one slice. "find all" then reads no
                // nibble copy: it expands each window's nibbles as it scans it.
                const bool copy = nibbles && mode == SearchMode::first_match;
                const size_t needed = block_buffer_size(size, copy);
                Scratch& mine = scratch[size_t(thread)];
                if (needed > mine.capacity) {
                    mine.buffer.reset(static_cast<uint8_t*>(alloc_or_die(needed)));
                    mine.capacity = needed;
                }
                if (lay_out_block(file, block, replaced, size, copy, mine.buffer.get(), &inside)) {
                    SliceSearch search(needles, inside, mode, std::max<uint32_t>(uint32_t(size), 1), nullptr);
                    for (size_t t = 0; t < search.task_count() && !search.gather(); t++) search.run_task(t);
                    search.gather();
                    outcomes[1 + k] = search.take_outcome();
                }
                return count_done();
            }
            // Decoded into a buffer of its own, then searched in slices by every thread.
            auto large = std::make_unique<LargeBlock>();
            large->source = 1 + k;
            large->buffer.reset(static_cast<uint8_t*>(alloc_or_die(block_buffer_size(size, nibbles))));
            if (!lay_out_block(file, block, replaced, size, nibbles, large->buffer.get(), &inside)) return count_done();
            large->search = std::make_unique<SliceSearch>(needles, inside, mode, slice_bytes, nullptr);
            std::vector<TaskQueue::Task> slices;
            SliceSearch* search = large->search.get();
            for (size_t t = 0; t < search->task_count(); t++)
                slices.push_back([search, t](int) { search->run_task(t); });
            {
                std::lock_guard<std::mutex> hold(opened_lock);
                opened.push_back(std::move(large));
            }
            queue.push_front(std::move(slices));
        });
    }

    // The calling thread gathers the file's slices and each large block's, stores the
    // progress, and lets a large block's buffer go once it has been gathered.
    auto gather = [&] {
        if (!file_gathered && whole_file.gather()) {
            outcomes[0] = whole_file.take_outcome();
            file_gathered = true;
        }
        double done = double(small_bytes.load()) + large_freed_bytes;
        done += file_gathered ? double(source.file_size)
                              : double(source.file_size) * double(whole_file.bytes_run()) /
                                    double(std::max<uint64_t>(whole_file.bytes_total(), 1));
        std::lock_guard<std::mutex> hold(opened_lock);
        for (std::unique_ptr<LargeBlock>& large : opened) {
            if (!large) continue;
            const double size = double(blocks[large->source - 1].unpacked_size);
            if (!large->gathered && large->search->gather()) {
                outcomes[large->source] = large->search->take_outcome();
                large->gathered = true;
                large_gathered++;
            }
            if (large->gathered && large->search->all_ran()) {
                large.reset();
                large_freed_bytes += size;
                done += size;
                continue;
            }
            done += large->gathered ? size
                                    : size * double(large->search->bytes_run()) /
                                          double(std::max<uint64_t>(large->search->bytes_total(), 1));
        }
        if (progress && total > 0) progress->store(float(done / total * 0.999));
        return file_gathered && small_done.load(std::memory_order_acquire) + large_gathered == blocks.size();
    };
    // With no task left to take, the calling thread runs again the slice of the file or of a
    // large block that the gathering waits for.
    auto idle = [&] {
        if (!file_gathered && whole_file.run_again()) return true;
        std::vector<SliceSearch*> waiting;
        {
            std::lock_guard<std::mutex> hold(opened_lock);
            for (const std::unique_ptr<LargeBlock>& large : opened)
                if (large && !large->gathered) waiting.push_back(large->search.get());
        }
        // Only this thread lets a large block go, so these stay while it runs them.
        for (SliceSearch* search : waiting)
            if (search->run_again()) return true;
        return false;
    };
    queue.run(threads, gather, idle);

    DeepSearchOutcome deep;
    for (size_t s = 0; s < sources; s++)
        for (const SearchResult& result : outcomes[s].results) deep.hits.push_back({result, int32_t(s) - 1});
    deep.status = !deep.hits.empty() ? SearchStatus::found : outcomes[0].status;
    return deep;
}

std::string search_deep_table(const DeepSearchOutcome& outcome, std::span<const Block> blocks) {
    std::vector<SearchResult> all;
    for (const DeepSearchHit& hit : outcome.hits) all.push_back(hit.result);
    std::string table = search_results_header(all);
    for (const DeepSearchHit& hit : outcome.hits) {
        const bool in_block = hit.block >= 0 && size_t(hit.block) < blocks.size();
        table += search_results_row(hit.result, in_block ? &blocks[size_t(hit.block)].offset : nullptr);
    }
    return table;
}

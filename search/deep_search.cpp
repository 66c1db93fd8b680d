// The deep search: the texture search over the file, then inside every block.
#include "search/search.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

#include "sys/file.h"
#include "sys/memory.h"

DeepSearchOutcome search_deep(const RgbaImage& image, const SearchSource& source, std::span<const Block> blocks,
                              int codec_choice, SearchMode mode, std::atomic<float>* progress, int threads,
                              std::span<const std::span<const uint8_t>> edited) {
    // Task 0 is the file itself, task 1 + k block k; each runs search_run on its own bytes
    // and keeps its outcome, so the hits come out in the same order whatever the threads.
    const size_t tasks = 1 + blocks.size();
    std::vector<SearchOutcome> outcomes(tasks);
    const std::span<const uint8_t> file(source.file, source.file_size);
    // The needles are made once for all the tasks; the blocks need their nibble copies when
    // ci4 is searched.
    const SearchNeedles needles = search_prepare(image, codec_choice);
    const bool nibbles = image && image.width > 0 && image.height > 0 &&
                         (search_choose_codecs(search_image_facts(image.data(), image.width, image.height), codec_choice) &
                          (1u << codec_ci4)) != 0;

    // Progress by bytes searched: the file, then the blocks' decoded bytes.
    double total = double(source.file_size);
    for (const Block& block : blocks) total += double(block.unpacked_size);
    std::mutex progress_lock;
    double done = 0;
    auto report = [&](double bytes) {
        if (!progress || total <= 0) return;
        std::lock_guard<std::mutex> hold(progress_lock);
        done += bytes;
        progress->store(float(done / total * 0.999));
    };
    if (progress) progress->store(0.0f);

    std::atomic<size_t> next{0};
    auto work = [&] {
        // Each thread decodes into one buffer of its own, grown as needed and kept for all its
        // blocks: a fresh buffer per block would cost more than many a block's search (the
        // pages of a large allocation are mapped and faulted in anew each time).
        HeapBytes buffer;
        size_t capacity = 0;
        for (size_t task = next.fetch_add(1); task < tasks; task = next.fetch_add(1)) {
            if (task == 0) {
                outcomes[0] = search_run(needles, source, mode, nullptr);
                report(double(source.file_size));
                continue;
            }
            const Block& block = blocks[task - 1];
            const std::span<const uint8_t> replaced = task - 1 < edited.size() ? edited[task - 1] : std::span<const uint8_t>{};
            const size_t size = replaced.empty() ? block.unpacked_size : replaced.size();
            const size_t needed = (nibbles ? size * 3 : size) + file_tail_size;
            if (uint64_t(size) <= max_loadable_size(nibbles)) {
                if (needed > capacity) {
                    buffer.reset(static_cast<uint8_t*>(alloc_or_die(needed)));
                    capacity = needed;
                }
                if (!replaced.empty()) std::memcpy(buffer.get(), replaced.data(), size);
                if (!replaced.empty() || !block_decode(file, block, buffer.get())) {
                    // As block_decode_buffer lays it out: the bytes, the tail of zeros, the room.
                    std::memset(buffer.get() + size, 0x00, file_tail_size);
                    SearchSource inside = source;
                    inside.file = buffer.get();
                    inside.file_size = uint32_t(size);
                    inside.around_file = source.file;
                    inside.around_file_size = source.file_size;
                    inside.nibble_copy = nibbles ? search_make_nibble_copy(buffer.get(), uint32_t(size)) : nullptr;
                    outcomes[task] = search_run(needles, inside, mode, nullptr);
                }
            }
            report(double(block.unpacked_size));
        }
    };
    if (threads <= 0) threads = int(std::max(1u, std::thread::hardware_concurrency()));
    if (size_t(threads) > tasks) threads = int(tasks);
    std::vector<std::thread> workers;
    for (int t = 1; t < threads; t++) workers.emplace_back(work);
    work();
    for (std::thread& worker : workers) worker.join();

    DeepSearchOutcome deep;
    for (size_t task = 0; task < tasks; task++)
        for (const SearchResult& result : outcomes[task].results) deep.hits.push_back({result, int32_t(task) - 1});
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

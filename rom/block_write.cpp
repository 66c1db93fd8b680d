// Writing changed blocks back into the file image.
#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <thread>

#include "rom/rom.h"

// Room is the packed size plus the zero bytes that follow, counted up to the next 16-byte boundary
// or the end of the file. With offset 0x100 and packed size 0x35, the end 0x135 rounds up to
// 0x140, so the room is 0x40 if those 11 bytes are all zero; a nonzero byte stops the count
// earlier.
uint32_t block_room(std::span<const uint8_t> file, const Block& block) {
    const uint64_t end = uint64_t(block.offset) + block.packed_size;
    if (end > file.size()) return block.packed_size;
    const uint64_t boundary = std::min<uint64_t>((end + 15) & ~uint64_t(15), file.size());
    uint64_t k = end;
    while (k < boundary && file[size_t(k)] == 0) k++;
    return uint32_t(k - block.offset);
}

namespace {

// Why `change` cannot be written into `file` before it is packed: "" when it can.
std::string refusal(std::span<const uint8_t> file, const BlockChange& change) {
    const Block& block = change.block;
    const char* name = block_format_names[int(block.format)];
    char text[160];
    if (uint64_t(block.offset) + block.packed_size > file.size()) {
        std::snprintf(text, sizeof text, "%s block at 0x%08" PRIX32 " lies past the end of the file", name, block.offset);
        return text;
    }
    if (change.decoded.empty()) {
        std::snprintf(text, sizeof text, "%s block at 0x%08" PRIX32 " would hold no bytes", name, block.offset);
        return text;
    }
    return "";
}

// Packs changes[k] into packed[k] for every k, the largest first, on `threads` threads (the
// calling thread one of them, and the only one to call `progress`, with the share of the
// decoded bytes packed).
void pack_all(std::span<const BlockChange> changes, std::vector<std::vector<uint8_t>>& packed, int threads,
              const BlockProgress& progress) {
    packed.assign(changes.size(), {});
    std::vector<size_t> order(changes.size());
    uint64_t total = 0;
    for (size_t k = 0; k < changes.size(); k++) {
        order[k] = k;
        total += changes[k].decoded.size();
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return changes[a].decoded.size() > changes[b].decoded.size(); });
    if (threads <= 0) threads = int(std::max(1u, std::thread::hardware_concurrency()));
    // Each change packed on its share of the threads: never more than `threads` run at once.
    const int each = std::max(1, threads / int(std::max<size_t>(1, std::min(changes.size(), size_t(threads)))));
    std::atomic<size_t> next{0};
    std::atomic<uint64_t> done{0};
    auto work = [&](bool reporting) {
        for (size_t t; (t = next.fetch_add(1, std::memory_order_relaxed)) < order.size();) {
            const BlockChange& change = changes[order[t]];
            packed[order[t]] = block_encode(change.block.format, change.decoded, BlockParse::optimal, each);
            const uint64_t finished = done.fetch_add(change.decoded.size(), std::memory_order_relaxed) + change.decoded.size();
            if (reporting && progress && finished < total) progress(float(double(finished) / double(total)));
        }
    };
    const size_t helpers = std::min(size_t(threads) - 1, changes.empty() ? 0 : changes.size() - 1);
    std::vector<std::thread> workers;
    for (size_t t = 0; t < helpers; t++) workers.emplace_back(work, false);
    work(true);
    for (std::thread& worker : workers) worker.join();
}

}  // namespace

std::string block_write_back(std::span<uint8_t> file, std::span<const BlockChange> changes, std::vector<Block>* updated) {
    return block_write_back_parallel(file, changes, updated, 1);
}

std::string block_write_back_parallel(std::span<uint8_t> file, std::span<const BlockChange> changes,
                                      std::vector<Block>* updated, int threads, const BlockProgress& progress) {
    // The first change that cannot be written at all; those before it are packed, and the
    // first of them that does not fit is the answer, as when they are packed one by one.
    size_t refused = 0;
    std::string message;
    while (refused < changes.size() && (message = refusal(file, changes[refused])).empty()) refused++;
    std::vector<std::vector<uint8_t>> packed;
    pack_all(changes.first(refused), packed, threads, progress);
    std::vector<uint32_t> rooms;
    for (size_t k = 0; k < refused; k++) {
        const Block& block = changes[k].block;
        const uint64_t room_left = file.size() - block.offset;
        rooms.push_back(changes[k].room ? uint32_t(std::min<uint64_t>(changes[k].room, room_left)) : block_room(file, block));
        if (packed[k].size() > rooms.back()) {
            char text[160];
            std::snprintf(text, sizeof text, "%s block at 0x%08" PRIX32 " does not fit: packs to %" PRIu64 " bytes, room for %" PRIu32,
                          block_format_names[int(block.format)], block.offset, uint64_t(packed[k].size()), rooms.back());
            return text;
        }
    }
    if (!message.empty()) return message;
    if (updated) updated->clear();
    for (size_t k = 0; k < changes.size(); k++) {
        uint8_t* at = file.data() + changes[k].block.offset;
        std::memcpy(at, packed[k].data(), packed[k].size());
        std::memset(at + packed[k].size(), 0, rooms[k] - packed[k].size());
        if (updated) {
            Block block = changes[k].block;
            block.packed_size = uint32_t(packed[k].size());
            block.unpacked_size = uint32_t(changes[k].decoded.size());
            updated->push_back(block);
        }
    }
    return "";
}

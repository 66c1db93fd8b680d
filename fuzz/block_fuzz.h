// What the three block decoder targets share: the input, after the format's magic, is a
// block alone in a buffer of its own size. A block that the check accepts must decode to its
// stated size into a buffer of exactly that size, and, packed again (on two threads),
// decode to the same bytes. The scan of the same bytes, on one thread and on two, lists only
// blocks that the check gives the same record for, in order and the same on both.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "rom/rom.h"

inline int fuzz_block(BlockFormat format, const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(size + 4);
    std::memcpy(bytes.data(), block_format_names[int(format)], 4);
    if (size) std::memcpy(bytes.data() + 4, data, size);
    const std::vector<Block> scanned = block_scan(bytes);
    for (size_t k = 0; k < scanned.size(); k++) {
        Block again;
        if (block_check(bytes, scanned[k].offset, &again) != nullptr || !(again == scanned[k])) std::abort();
        if (k > 0 && scanned[k].offset <= scanned[k - 1].offset) std::abort();
    }
    if (block_scan_parallel(bytes, 2) != scanned) std::abort();
    Block block;
    if (block_check(bytes, 0, &block) != nullptr) return 0;
    if (block.format != format || block.packed_size > bytes.size() || block.unpacked_size == 0) std::abort();
    if (block.unpacked_size > (1u << 20)) return 0;  // large outputs only slow the run down
    std::vector<uint8_t> out(block.unpacked_size);
    if (block_decode(bytes, block, out.data()) != nullptr) std::abort();  // the check and the decode agree
    // Packing again is the slow part: done for small outputs, and for those from 64 KiB to
    // 256 KiB, which are searched in slices side by side.
    if (out.size() > (1u << 14) && (out.size() < (1u << 16) || out.size() > (1u << 18))) return 0;
    const std::vector<uint8_t> again = block_encode(format, out, BlockParse::optimal, 2);
    Block packed;
    if (block_check(again, 0, &packed) != nullptr || packed.packed_size != again.size()) std::abort();
    std::vector<uint8_t> back(packed.unpacked_size);
    if (block_decode(again, packed, back.data()) != nullptr || back != out) std::abort();
    return 0;
}

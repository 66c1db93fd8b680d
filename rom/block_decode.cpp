// The decoders of the three block formats. One routine per format serves both the check
// (no output kept: the scanner) and the decode, so that what the scanner calls a block is
// exactly what decodes. Every read of the input and every back-reference is checked before
// it is used.
#include <algorithm>
#include <cstring>

#include "rom/block_check_scan.h"
#include "rom/rom.h"
#include "sys/memory.h"

const char* const block_over_budget = "more items than the budget";
const char* const block_not_laid_out = "streams not laid out one after another";

namespace {

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

constexpr const char* bad_magic = "no block magic";
constexpr const char* short_header = "header cut short";
constexpr const char* empty_block = "size 0";
constexpr const char* bad_offsets = "stream offsets past the end";
constexpr const char* truncated = "data ends before the stated size";
constexpr const char* before_start = "copy from before the start";
constexpr const char* not_that_block = "the block has changed since it was found";

// Copies `length` bytes from `distance` behind out + at (distance <= at, length <= the room
// left): byte by byte in effect, so an overlapping copy repeats what it has written.
inline void copy_back(uint8_t* out, size_t at, size_t distance, size_t length) {
    uint8_t* to = out + at;
    const uint8_t* from = to - distance;
    if (distance == 1) {
        std::memset(to, *from, length);
    } else if (distance >= length) {
        std::memcpy(to, from, length);
    } else if (distance >= 8) {
        // Each 8-byte step reads only bytes already final (they lie at least 8 behind).
        size_t i = 0;
        for (; i + 8 <= length; i += 8) std::memcpy(to + i, from + i, 8);
        for (; i < length; i++) to[i] = from[i];
    } else {
        for (size_t i = 0; i < length; i++) to[i] = from[i];
    }
}

// The output side: Write keeps the bytes in `out`, otherwise they are only counted. A check
// may be given a number of items to decode at most (`budget`); Write decodes them all.
template <bool Write>
struct Output {
    uint8_t* out;
    size_t at = 0;
    size_t size;
    size_t budget = SIZE_MAX;
    void literal(uint8_t b) {
        if constexpr (Write) out[at] = b;
        at++;
    }
    // False for a copy from before the start. A copy past the stated size is cut there.
    bool copy(size_t distance, size_t length) {
        if (distance > at) return false;
        if (length > size - at) length = size - at;
        if constexpr (Write) copy_back(out, at, distance, length);
        at += length;
        return true;
    }
    bool full() const { return at >= size; }
    // Counts one more item; false once the budget is spent.
    bool spend() {
        if constexpr (Write) return true;
        return budget-- != 0;
    }
};

template <bool Write>
const char* yaz0(const uint8_t* in, size_t avail, Output<Write>& o, BlockStreams* used) {
    size_t pos = block_header_size;
    while (!o.full()) {
        if (pos >= avail) return truncated;
        uint32_t code = in[pos++];
        for (int item = 0; item < 8 && !o.full(); item++, code <<= 1) {
            if (!o.spend()) return block_over_budget;
            if (code & 0x80) {
                if (pos >= avail) return truncated;
                o.literal(in[pos++]);
                continue;
            }
            if (avail - pos < 2) return truncated;
            const uint32_t b0 = in[pos], b1 = in[pos + 1];
            const size_t distance = ((b0 & 0x0F) << 8 | b1) + 1;
            size_t length = b0 >> 4;
            if (length != 0) {
                length += 2;
                pos += 2;
            } else {
                if (avail - pos < 3) return truncated;
                length = size_t(in[pos + 2]) + 0x12;
                pos += 3;
            }
            if (!o.copy(distance, length)) return before_start;
        }
    }
    *used = {{0, 0, 0}, {uint32_t(pos), 0, 0}};
    return nullptr;
}

// MIO0 and Yay0 share the layout: a bit stream of 32-bit words at 0x10, a stream of u16
// back-references and a byte stream. Yay0 takes its long lengths from the byte stream.
// With `laid_out` a block whose streams would overlap (so that the scan refuses it) is
// refused as soon as one stream's reads run into another's: the byte stream is never empty
// (the first item is a literal), the back-references may be, and must then stay so once the
// reads of another stream have passed their start.
template <bool Write, bool Yay0>
const char* split_streams(const uint8_t* in, size_t avail, Output<Write>& o, BlockStreams* used, bool laid_out) {
    size_t copies = be32(in + 8), bytes = be32(in + 12);
    if (copies > avail || bytes > avail) return bad_offsets;
    const size_t copies_start = copies, bytes_start = bytes;
    size_t bits_limit = SIZE_MAX, copies_limit = SIZE_MAX;
    bool copies_barred = false;
    if (laid_out) {
        if (bytes_start < block_header_size + 4) return block_not_laid_out;
        bits_limit = bytes_start;
        if (copies_start < bytes_start) copies_limit = bytes_start;
        if (copies_start < block_header_size + 4 || copies_start == bytes_start) copies_barred = true;
    }
    // Reaching the start of the back-references from another stream bars them.
    auto reach_copies = [&] {
        if (copies != copies_start) return false;
        copies_barred = true;
        return true;
    };
    auto next_byte = [&](size_t* value) {
        if (bytes >= avail) return truncated;
        if (laid_out && bytes == copies_start && !copies_barred && !reach_copies()) return block_not_laid_out;
        *value = in[bytes++];
        return static_cast<const char*>(nullptr);
    };
    size_t bits_at = block_header_size;
    uint32_t word = 0;
    int left = 0;
    while (!o.full()) {
        if (left == 0) {
            if (avail - bits_at < 4) return truncated;  // bits_at never passes avail
            if (bits_at + 4 > bits_limit) return block_not_laid_out;
            if (laid_out && !copies_barred && bits_at + 4 > copies_start && !reach_copies()) return block_not_laid_out;
            word = be32(in + bits_at);
            bits_at += 4;
            left = 32;
        }
        if (!o.spend()) return block_over_budget;
        const bool literal = word & 0x80000000u;
        word <<= 1;
        left--;
        if (literal) {
            size_t value;
            if (const char* error = next_byte(&value)) return error;
            o.literal(uint8_t(value));
            continue;
        }
        if (avail - copies < 2) return truncated;  // nor does copies
        if (copies_barred || copies + 2 > copies_limit) return block_not_laid_out;
        const uint32_t v = uint32_t(in[copies]) << 8 | in[copies + 1];
        copies += 2;
        const size_t distance = (v & 0x0FFF) + 1;
        size_t length;
        if constexpr (Yay0) {
            length = v >> 12;
            if (length != 0) {
                length += 2;
            } else {
                if (const char* error = next_byte(&length)) return error;
                length += 0x12;
            }
        } else {
            length = (v >> 12) + 3;
        }
        if (!o.copy(distance, length)) return before_start;
    }
    *used = {{0, uint32_t(copies_start), uint32_t(bytes_start)}, {uint32_t(bits_at), uint32_t(copies), uint32_t(bytes)}};
    return nullptr;
}

bool magic_at(const uint8_t* p, BlockFormat* format) {
    for (int f = 0; f < block_format_count; f++)
        if (std::memcmp(p, block_format_names[f], 4) == 0) {
            *format = BlockFormat(f);
            return true;
        }
    return false;
}

// Runs the format's routine over the block at `offset`. With Write the output goes to `out`,
// which has room for `room` bytes: a block stating another size is refused.
// A check (not Write) decodes at most `budget` items, and with `laid_out` refuses MIO0 and
// Yay0 blocks whose streams overlap as soon as they do.
template <bool Write>
const char* run(std::span<const uint8_t> file, uint32_t offset, Block* block, uint8_t* out, uint32_t room,
                BlockStreams* streams, size_t budget = SIZE_MAX, bool laid_out = false) {
    if (offset > file.size() || file.size() - offset < 4) return bad_magic;
    const uint8_t* in = file.data() + offset;
    const size_t avail = file.size() - offset;
    if (!magic_at(in, &block->format)) return bad_magic;
    if (avail < block_header_size) return short_header;
    block->offset = offset;
    block->unpacked_size = be32(in + 4);
    if (block->unpacked_size == 0) return empty_block;
    if (Write && block->unpacked_size != room) return not_that_block;
    Output<Write> o{out, 0, block->unpacked_size, budget};
    BlockStreams used;
    const char* error = nullptr;
    switch (block->format) {
        case BlockFormat::yaz0: error = yaz0<Write>(in, avail, o, &used); break;
        case BlockFormat::mio0: error = split_streams<Write, false>(in, avail, o, &used, laid_out); break;
        case BlockFormat::yay0: error = split_streams<Write, true>(in, avail, o, &used, laid_out); break;
    }
    if (error) return error;
    block->packed_size = std::max({used.end[0], used.end[1], used.end[2]});
    if (streams) *streams = used;
    return nullptr;
}

}  // namespace

uint32_t block_max_length(BlockFormat format) { return format == BlockFormat::mio0 ? 18 : 273; }

const char* block_check(std::span<const uint8_t> file, uint32_t offset, Block* block, BlockStreams* streams) {
    Block found;
    const char* error = run<false>(file, offset, &found, nullptr, 0, streams);
    if (!error) *block = found;
    return error;
}

const char* block_check_scan(std::span<const uint8_t> file, uint32_t offset, size_t budget, Block* block,
                             BlockStreams* streams) {
    Block found;
    const char* error = run<false>(file, offset, &found, nullptr, 0, streams, budget, true);
    if (!error || error == block_over_budget) *block = found;
    return error;
}

const char* block_decode(std::span<const uint8_t> file, const Block& block, uint8_t* out) {
    Block found;
    const char* error = run<true>(file, block.offset, &found, out, block.unpacked_size, nullptr);
    if (!error && found.format != block.format) return not_that_block;
    return error;
}

FileBuffer block_decode_buffer(std::span<const uint8_t> file, const Block& block, bool with_room, uint8_t tail_fill,
                               const char** error) {
    FileBuffer buffer;
    if (uint64_t(block.unpacked_size) > max_loadable_size(with_room)) {
        *error = "block too large to load";
        return buffer;
    }
    const size_t size = block.unpacked_size;
    const size_t total = with_room ? size * 3 + file_tail_size : size + file_tail_size;
    HeapBytes bytes(static_cast<uint8_t*>(alloc_or_die(total)));
    if (const char* reason = block_decode(file, block, bytes.get())) {
        *error = reason;
        return buffer;
    }
    std::memset(bytes.get() + size, tail_fill, file_tail_size);
    buffer.bytes = std::move(bytes);
    buffer.size = block.unpacked_size;
    return buffer;
}

// ROM images: byte orders, the header checksum, and the compressed blocks (MIO0, Yay0, Yaz0)
// inside them. The window and grainpeek-cli call the same functions; the deep search, which
// runs the texture search inside every block, is search_deep in search/search.h.
//
//   1. Byte order       RomOrder, rom_detect_order, rom_reorder, rom_order_text
//   2. The checksum     RomCic, rom_checksum, rom_checksum_find, rom_checksum_store
//   3. Load and save    RomInfo, rom_open, RomChecksumSave, rom_prepare_save, rom_checksum_text
//   4. Block formats    BlockFormat, block_format_names, block_header_size, block_max_length
//   5. Decoding         Block, block_check, block_decode, block_decode_buffer
//   6. Scanning         block_scan, block_scan_parallel, block_find
//   7. Encoding         BlockParse, block_encode
//   8. Write-back       block_room, BlockChange, block_write_back, block_write_back_parallel
//
// How a caller uses them: load the file (sys/file.h), then rom_open puts a ROM image into the
// console's order (.z64) in place and remembers its order and checksum variant; everything
// else (viewer, import, search, the block functions) works on those bytes, so offsets are the
// ones every other N64 tool uses. To save, rom_prepare_save recomputes the checksum (when it
// was correct on load) and puts the bytes back into the order the file came in; the caller
// writes them and calls rom_reorder again to get the console's order back (it is its own
// inverse). Blocks are found with block_scan, decoded with block_decode_buffer into a buffer
// the viewer and the search take like a loaded file, and written back with block_write_back.
//
// Every function here reads only the bytes it is given: a hostile file can make a candidate
// fail, never a read or write outside a buffer. Nothing keeps state; everything may run on
// any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "sys/file.h"

// ---------------------------------------------------------------------------------------
// 1. Byte order. The first word of a ROM image tells the order it was dumped in.

enum class RomOrder : uint8_t {
    not_rom = 0,  // not a ROM image: never reordered
    z64 = 1,      // 80 37 12 40: the console's big-endian order
    v64 = 2,      // 37 80 40 12: bytes swapped in each 16-bit half-word
    n64 = 3,      // 40 12 37 80: bytes reversed in each 32-bit word
};

// The order of the bytes (the file as loaded); not_rom for fewer than 4 bytes or another
// first word. The extension plays no part.
RomOrder rom_detect_order(std::span<const uint8_t> bytes);

// Converts between `order` and the console's order, in place (each conversion is its own
// inverse, so the same call also restores the file's order). A last partial group (an odd
// byte for v64, one to three bytes for n64) stays as it is. not_rom and z64 change nothing.
void rom_reorder(std::span<uint8_t> bytes, RomOrder order);

// ".z64", ".v64", ".n64" (null for not_rom).
const char* rom_order_name(RomOrder order);

// What a user is told about a file in another order than .z64: "byte-swapped ROM (.v64),
// shown in .z64 order" or "byte-reversed ROM (.n64), shown in .z64 order"; null for z64 and
// not_rom, which need no word.
const char* rom_order_text(RomOrder order);

// ---------------------------------------------------------------------------------------
// 2. The header checksum: CRC1 and CRC2 at 0x10 and 0x14, over bytes 0x1000 to 0x101000
// (zeros past the end of a shorter image), in one of four variants by boot chip family.

enum class RomCic : int8_t { none = -1, cic6101 = 0, cic6103 = 1, cic6105 = 2, cic6106 = 3 };
inline constexpr int rom_cic_count = 4;
// "6101/6102" (also 7101/7102), "6103", "6105", "6106"; "none" for RomCic::none.
const char* rom_cic_name(RomCic cic);

inline constexpr uint32_t rom_checksum_start = 0x1000;
inline constexpr uint32_t rom_checksum_end = 0x101000;
inline constexpr uint32_t rom_header_size = 0x40;

struct RomChecksum {
    uint32_t crc1 = 0, crc2 = 0;
    bool operator==(const RomChecksum&) const = default;
};

// The checksum of `bytes` (console order) in `cic`'s variant (not none).
RomChecksum rom_checksum(std::span<const uint8_t> bytes, RomCic cic);

// The checksum the header holds; zeros when the image is shorter than 0x18 bytes.
RomChecksum rom_checksum_stored(std::span<const uint8_t> bytes);

// The variant whose checksum the header already holds (all four are computed), or none when
// none matches or the image ends before the checksum words (0x18 bytes).
RomCic rom_checksum_find(std::span<const uint8_t> bytes);

// Writes `sum` into the header (nothing for an image shorter than 0x18 bytes).
void rom_checksum_store(std::span<uint8_t> bytes, RomChecksum sum);

// ---------------------------------------------------------------------------------------
// 3. Load and save.

// What rom_open found out about a loaded file; kept with it until it is saved.
struct RomInfo {
    RomOrder order = RomOrder::not_rom;  // the order the file came in
    RomCic cic = RomCic::none;           // the variant of the correct checksum it held on load
};

// Puts a ROM image into the console's order in place and finds its checksum variant. Any
// other file is left exactly as it is (order not_rom, cic none).
RomInfo rom_open(std::span<uint8_t> bytes);

// What a save did to the header checksum.
enum class RomChecksumSave : uint8_t {
    not_rom = 0,      // not a ROM image: nothing to do
    recomputed = 1,   // the checksummed bytes changed: the header holds the new checksum
    unchanged = 2,    // the header's checksum is still right (the checksummed bytes did not change)
    left_wrong = 3,   // it was already wrong when loaded: left as it was
    kept = 4,         // the caller asked to keep the header's bytes
};

// Makes `bytes` (console order, the file's `size` bytes) ready to be written: updates the
// checksum with info.cic unless `keep_checksum` (only when the file held a correct one on
// load), then reorders them into info.order. The caller writes the bytes and calls
// rom_reorder(bytes, info.order) to have the console's order back in memory. The checksum
// change, when there is one, stays in memory too.
RomChecksumSave rom_prepare_save(std::span<uint8_t> bytes, const RomInfo& info, bool keep_checksum);

// The line a user is told after a save, for `what` of a ROM with `cic` (RomInfo::cic):
// "header checksum recomputed (6101/6102)", "header checksum still correct (6101/6102)",
// "header checksum left as it was: it was already wrong when loaded", "header checksum left
// as it was, as asked"; "" for not_rom.
std::string rom_checksum_text(RomChecksumSave what, RomCic cic);

// ---------------------------------------------------------------------------------------
// 4. Block formats. All three are LZ77 with a 4096-byte window behind a 16-byte header of a
// magic and the decompressed size (big-endian).

enum class BlockFormat : uint8_t { mio0 = 0, yay0 = 1, yaz0 = 2 };
inline constexpr int block_format_count = 3;
// The magics, which are also the names shown: "MIO0", "Yay0", "Yaz0".
inline constexpr const char* block_format_names[block_format_count] = {"MIO0", "Yay0", "Yaz0"};
inline constexpr uint32_t block_header_size = 16;
inline constexpr uint32_t block_window = 4096;
inline constexpr uint32_t block_min_length = 3;
// Longest copy: 18 for MIO0, 273 for Yay0 and Yaz0.
uint32_t block_max_length(BlockFormat format);

// ---------------------------------------------------------------------------------------
// 5. Decoding. A block is a candidate (its magic at `offset`) that decodes exactly to its
// stated size, at least one byte, within the file; its packed size is the number of bytes
// the decoder used from `offset` on (for MIO0 and Yay0 the end of the furthest of its three
// streams). The last copy may run past the stated size; it is cut there, as the games'
// decoders stop once the size is reached. The bytes it really read are its streams: for MIO0
// and Yay0 the gaps between them are not its own.

struct Block {
    uint32_t offset = 0;         // where its magic lies in the file
    uint32_t packed_size = 0;    // bytes of the file it uses, header included
    uint32_t unpacked_size = 0;  // its decoded size, as its header states
    BlockFormat format = BlockFormat::yaz0;
    bool operator==(const Block&) const = default;
};

// The bytes a block's decoder used, as ranges [begin, end) from the block's offset: the
// header with the bit stream (Yaz0: the whole block), the back-references, the byte stream.
// A stream it took nothing from is empty (begin == end; always so for Yaz0's last two).
struct BlockStreams {
    uint32_t begin[3] = {};
    uint32_t end[3] = {};
};

// Decodes the block at `offset` of `file` without keeping the output: fills *block (and
// *streams when not null) and returns null when it is one, else the reason ("no block
// magic", "header cut short", "size 0", "stream offsets past the end", "data ends before
// the stated size", "copy from before the start"). Reads nothing outside `file`.
const char* block_check(std::span<const uint8_t> file, uint32_t offset, Block* block, BlockStreams* streams = nullptr);

// Decodes `block` (as block_check found it in `file`) into out, which has room for
// block.unpacked_size bytes. Returns null, or the reason as block_check when the bytes do not
// hold that block after all ("the block has changed since it was found" when they hold
// another size or format). Never reads or writes outside `file` and `out`.
const char* block_decode(std::span<const uint8_t> file, const Block& block, uint8_t* out);

// The decoded bytes of `block` as a loaded file (sys/file.h): its unpacked_size bytes, the
// 256 KiB tail of `tail_fill`, and the search's room when `with_room`; so that the viewer, the
// import and the search take it as they take a file. On failure returns no buffer and sets
// *error ("block too large to load", or block_decode's reason).
FileBuffer block_decode_buffer(std::span<const uint8_t> file, const Block& block, bool with_room,
                               uint8_t tail_fill, const char** error);

// ---------------------------------------------------------------------------------------
// 6. Scanning. Every magic in the file is a candidate; each is decoded by block_check and
// only the blocks are kept, sorted by offset. A candidate whose magic lies inside the streams
// of a block listed before it is that block's data, not a block of its own, and is dropped;
// one that lies in a gap between a refused candidate's streams, or in the bytes of a
// candidate that is no block, is tried all the same. Two tests keep out magics that turn up by
// chance (block_check at an offset the user names asks neither):
// - A Yaz0 candidate is taken only when the 8 bytes after its size are zero, as N64 games
//   leave them: a magic by chance is then refused at once, where a decode of one followed by
//   zeros could run through the rest of the file.
// - An MIO0 or Yay0 candidate is taken only when its streams lie as encoders write them: the
//   ones it used follow the header one after another, without overlapping, each less than 16
//   bytes (of alignment) after the one before. A header whose stream offsets point anywhere
//   else is refused however little it decodes.
// The work is bounded by a small multiple of the file's size plus the output of the blocks
// found, whatever the file holds: each candidate is first decoded
// for as many items as there are bytes before the next magic (a real block needs no more);
// the Yaz0 candidates that need more are then decoded together in one pass, those whose
// streams meet going on as one; an MIO0 or Yay0 candidate that needs more and lies in no
// block listed before it is judged by running counts of its bits and back-references (its
// stated size and laid-out streams) and by its copies within its first 4 KiB of output,
// without a decode, save a Yay0 one whose copies take lengths from its byte stream, which is
// decoded in full (its output counted, not kept) when the counts of literal and copy bits in
// its bit stream allow its streams to be laid out. One that starts inside the bit stream of a refused one before it
// that was so decoded is decoded in full only while the items the headers of those
// overlapping decodes allow add up to less than a quarter of the file's size (at least
// 2^18): past that it is refused unread. No file an encoder writes comes near (the refused candidates there are magics by
// chance); on a file made to stall the scan, a block placed among such headers is not listed.

// `progress` (may be empty) is called on the calling thread with values from 0 up to below
// 1, never 1 itself (that value is the caller's, for "done"). There is no cancellation: a
// scan of 64 MiB takes a fraction of a second, also of the files made to stall it that the
// tests hold (rom/block_scan.cpp).
using BlockProgress = std::function<void(float done)>;

std::vector<Block> block_scan(std::span<const uint8_t> file, const BlockProgress& progress = {});

// The same scan on `threads` threads (0: one per processor): the file's magics are found in
// slices side by side, then the candidates' first decodes are tasks of runs of them; the Yaz0
// candidates that need more are settled in slices of the file side by side, their streams
// handed on from slice to slice by what a walk of each slice gives, and the MIO0 and Yay0
// ones side by side, a full decode of one in runs of its items side by side. Same results in the same order as block_scan, whatever the number of
// threads. The calling thread takes part and alone calls `progress`.
std::vector<Block> block_scan_parallel(std::span<const uint8_t> file, int threads = 0,
                                       const BlockProgress& progress = {});

// The block of `blocks` (sorted by offset) that starts at `offset`, or null.
const Block* block_find(std::span<const Block> blocks, uint32_t offset);

// ---------------------------------------------------------------------------------------
// 7. Encoding. Every decoder of the format reads the output; MIO0 and Yay0 start their
// back-reference stream on a 4-byte boundary, and a Yaz0 header leaves its last 8 bytes zero.

enum class BlockParse : uint8_t {
    greedy = 0,   // the longest match over the whole window at each step: the baseline
    optimal = 1,  // the cheapest sequence of literals and copies for the format's costs
};

// The whole block (header included) for `data` (any size, also 0). The matches of a block of
// 64 KiB or more are found in slices of it side by side on `threads` threads (0: one per
// processor; the calling thread one of them); the bytes are the same on any number.
std::vector<uint8_t> block_encode(BlockFormat format, std::span<const uint8_t> data,
                                  BlockParse parse = BlockParse::optimal, int threads = 1);

// ---------------------------------------------------------------------------------------
// 8. Write-back. A block's room is its packed size plus the zero bytes after it, up to the
// next 16-byte boundary of the file (they stop at the first byte that is not zero).

uint32_t block_room(std::span<const uint8_t> file, const Block& block);

// A block whose decoded bytes changed: `decoded` (at least one byte) replaces what it held.
// Each block is changed at most once in one call.
struct BlockChange {
    Block block;                       // as the scan found it
    std::span<const uint8_t> decoded;  // the new decoded bytes
    // The bytes from its offset it may fill: 0 for block_room of the file as it is now; a
    // caller that wrote the block back before passes the room it had when the file was
    // loaded, which a smaller packing left zero-filled (never more than the file holds).
    uint32_t room = 0;
};

// Encodes every change in its block's own format and writes it at the block's offset, the
// rest of its room zero-filled; updates each change's block record (new packed and unpacked
// size) when `updated` is not null (one per change, in order). When one does not fit in its
// room nothing at all is written and the message names the block and both sizes: "Yaz0 block
// at 0x00A87000 does not fit: packs to 5000 bytes, room for 4096" (or "... lies past the end
// of the file", "... would hold no bytes"). Returns "" on success.
std::string block_write_back(std::span<uint8_t> file, std::span<const BlockChange> changes,
                             std::vector<Block>* updated = nullptr);

// The same with the changes packed side by side on `threads` threads (0: one per
// processor), the largest first: the same bytes, records and message as block_write_back.
// Each change is packed on its share of the threads (all of them for one change, one each
// for as many changes as threads or more).
// The calling thread takes part and alone calls `progress` (may be empty), with the share of
// the decoded bytes packed so far, from 0 up to below 1.
std::string block_write_back_parallel(std::span<uint8_t> file, std::span<const BlockChange> changes,
                                      std::vector<Block>* updated = nullptr, int threads = 0,
                                      const BlockProgress& progress = {});

// The loaded file as a ROM image: the byte order it came in, its header checksum and the
// compressed blocks inside it, as the window shows them. The scan runs once per loaded file
// (in the frame for a small file, else as a background job with the progress bar); a block
// opened from the Blocks screen or a search result is decoded and kept while it is shown,
// read as the palette, or changed by an import; "Save As..." packs every changed block back
// in place on a copy of the file (within the room the block had when the file was loaded),
// writes the copy in the file's own byte order with its checksum updated, and only then
// makes it the file's bytes.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "rom/rom.h"
#include "sys/file.h"
#include "ui/job.h"

// Files up to this size are scanned inside the frame that first shows them (well under a
// frame's time); larger ones as a background job with the progress bar.
inline constexpr uint32_t block_scan_in_frame_bytes = 4u << 20;

// A block kept decoded.
struct KeptBlock {
    FileBuffer bytes;      // its decoded bytes with the tail (no search room)
    bool changed = false;  // an import (or its undo) wrote into it since the file was loaded or saved
                           // (whether it still differs: rom_file_block_changed)
    bool edited = false;   // an import wrote into it: the undo history may reach it, so it is kept
};

struct RomFileState {
    RomInfo info;                        // order and checksum variant found by rom_open
    std::vector<Block> blocks;           // the scan's blocks, by offset
    std::vector<uint32_t> rooms;         // per block: its room when the file was loaded (block_room)
    bool scan_pending = false;           // the loaded file has not been scanned yet
    bool scanned = false;                // blocks is the scan of the loaded file
    std::map<int32_t, KeptBlock> kept;   // by block index; nodes stay put, so pointers do
    int32_t shown_block = -1;            // the block the previews show, -1 the whole file
    int32_t palette_block = -1;          // the block the palette reads, -1 the whole file
    uint32_t file_offset = 0;            // the whole file's texture offset while a block is shown
    bool blocks_open = false;            // the Blocks screen is shown
    std::string palette_title;           // "CI Palette in 00A87000" while the palette reads a block
    std::string save_note;               // what the last save did to the checksum, for the status bar
    std::string save_note_short;         // the same where the bar has less room ("CRC recomputed")
};

// A new file was adopted (any order, with its tail): puts a ROM image into the console's
// order in place, forgets the previous file's blocks and asks for a scan. While a block was
// shown the texture offset goes back to the whole file's; while the palette read one its
// offset goes to 0.
void rom_file_adopt(FileBuffer& file);

// Runs the scan a newly loaded file still waits for: at once for a small file, else as the
// job requested in `job` (its bar over `bar`), unless a job is already pending. Call once per
// frame of the main screen.
void rom_file_scan_if_pending(BackgroundJob* job, Rect bar);

// The job's entry point (args: the RomFileState; the loaded file is read, nothing else).
void rom_file_scan_worker(std::atomic<float>* progress, void* args);

// Shows block `index` in the previews (decoded now unless kept; a block that no longer
// decodes is reported and nothing changes), or the whole file for -1. The palette follows
// when it was reading what was shown before, or when `palette_too`. Returns false when the
// block cannot be shown.
bool rom_file_show(int32_t index, bool palette_too = false);

// Makes block `index` (-1 the whole file) the palette's data.
void rom_file_set_palette(int32_t index);

// The decoded bytes of block `index`, kept from now on (until the next file) and marked
// changed: an import or the undo of one writes into them. Null when it cannot be decoded.
uint8_t* rom_file_block_bytes(int32_t index);

// Block `index`'s decoded bytes when an import changed them since the file was loaded or
// saved (they are not yet written back), else empty. For the search job, which reads them.
std::span<const uint8_t> rom_file_edited_block(int32_t index);

// Whether block `index` differs from what the file holds: an import wrote into it since the
// file was loaded or saved and undoing has not taken it back there. The Blocks screen's "*";
// "Save As..." packs only such blocks again.
bool rom_file_block_changed(int32_t index);

// Fills the tail of every kept block with `fill` (the EOF toggle).
void rom_file_fill_tails(uint8_t fill);

// The blocks a save packed again, and the records they get once it completes.
struct PackedBlocks {
    std::vector<int32_t> indices;  // the blocks, by index
    std::vector<Block> blocks;     // their records after the save (new packed and unpacked size)
};

// Whether any block differs from what the file holds (rom_file_block_changed).
bool rom_file_any_block_changed();

// The decoded bytes of the changed blocks, all together: what a save has to pack.
uint64_t rom_file_changed_bytes();

// Up to this many changed bytes a save packs them within the frame; more are packed as a
// background job with the progress bar (both on all cores).
inline constexpr uint64_t block_pack_in_frame_bytes = 256u << 10;

// The first step of "Save As...": packs every changed block in its own format into `image`,
// a copy of the loaded file's bytes (console order), at the block's offset and within the
// room the block had when the file was loaded (its packed size and the zero bytes after it,
// kept across saves, so that a block a save packed smaller can grow back). Neither the
// loaded file nor the block records change: only a save that completes makes the copy the
// loaded file's bytes (rom_file_saved). Returns "" or the message naming the block that does
// not fit; then `image` is as it was. The blocks are packed side by side on `threads` threads
// (0: one per processor; block_write_back_parallel), `progress` (may be empty) called on the
// calling thread.
std::string rom_file_pack_changed_blocks(std::span<uint8_t> image, PackedBlocks* packed, int threads = 1,
                                         const BlockProgress& progress = {});

// After a save completed: `image` (the bytes written, put back into the console's order; may
// be the loaded file's own) becomes the loaded file's bytes, the packed blocks take their new
// records, every block is unchanged again, and the status bar notes `what`.
void rom_file_saved(std::span<const uint8_t> image, const PackedBlocks& packed, RomChecksumSave what);

// "Save Block As...": the save dialog, then block `index`'s decoded bytes (as they are now).
void rom_file_save_block_as(int32_t index);

// What the status bar shows for the loaded file after its name: " (v64)" / " (n64)" for a
// ROM in another order, then " > Yaz0 00A87000" while a block is shown.
std::string rom_file_name_suffix();

// "Yaz0 00A87000" for block `index`.
std::string rom_file_block_name(int32_t index);

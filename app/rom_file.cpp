#include "app/rom_file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <span>

#include "app/app_state.h"
#include "sys/message.h"
#include "window/platform.h"

namespace {

std::span<uint8_t> file_bytes(FileBuffer& file) { return std::span<uint8_t>(file.data(), file.size); }

// The pointer leads into a map entry and is valid until that entry is erased, which is why
// point_file_at_kept runs after each drop_unneeded.
FileBuffer* kept_bytes(int32_t index) {
    if (index < 0) return nullptr;
    auto at = app.rom.kept.find(index);
    return at == app.rom.kept.end() ? nullptr : &at->second.bytes;
}

// The file's view of the kept blocks: what the previews show and the palette reads.
void point_file_at_kept() {
    app.file.shown_bytes = kept_bytes(app.rom.shown_block);
    app.file.palette_bytes = kept_bytes(app.rom.palette_block);
    app.file.shown_block = app.file.shown_bytes ? app.rom.shown_block : -1;
    app.file.palette_block = app.file.palette_bytes ? app.rom.palette_block : -1;
    // app.file.palette_title points into this string, so it has to be taken again whenever the
    // string changes.
    app.rom.palette_title.clear();
    if (app.file.palette_bytes) {
        const Block& block = app.rom.blocks[size_t(app.rom.palette_block)];
        char text[32];
        std::snprintf(text, sizeof text, "CI Palette in %08X", block.offset);
        app.rom.palette_title = text;
    }
    app.file.palette_title = app.file.palette_bytes ? app.rom.palette_title.c_str() : nullptr;
    app.view.view_dirty = true;
    app.palette.palette_dirty = true;
}

// Keeps only the blocks still needed: shown, read as the palette, or changed.
void drop_unneeded() {
    RomFileState& rom = app.rom;
    for (auto at = rom.kept.begin(); at != rom.kept.end();) {
        const bool needed = at->first == rom.shown_block || at->first == rom.palette_block || at->second.changed ||
                            at->second.edited;
        at = needed ? std::next(at) : rom.kept.erase(at);
    }
}

// Decodes block `index` into the kept blocks unless it is there; false (reported) when it
// no longer decodes.
bool keep(int32_t index) {
    // A kept block is used as it is, since decoding it again would lose the imports written into
    // it. The map entry is made only after decoding has succeeded, so a failure leaves no empty
    // entry behind.
    RomFileState& rom = app.rom;
    if (index < 0) return true;
    if (size_t(index) >= rom.blocks.size()) return false;
    if (rom.kept.count(index)) return true;
    const char* error = nullptr;
    FileBuffer bytes = block_decode_buffer(file_bytes(app.file.main_file), rom.blocks[size_t(index)], false,
                                           app.file.tail_fill(), &error);
    if (!bytes) {
        show_error((rom_file_block_name(index) + ": " + (error ? error : "cannot be decoded")).c_str());
        return false;
    }
    rom.kept[index].bytes = std::move(bytes);
    return true;
}

void scan_done(std::vector<Block> blocks) {
    app.rom.rooms.clear();
    for (const Block& block : blocks) app.rom.rooms.push_back(block_room(file_bytes(app.file.main_file), block));
    app.rom.blocks = std::move(blocks);
    app.rom.scanned = true;
    app.rom.scan_pending = false;
}

}  // namespace

void rom_file_adopt(FileBuffer& file) {
    RomFileState& rom = app.rom;
    // Offsets inside a block mean nothing in the new file: the texture offset is the whole
    // file's again, the palette's (which has no whole-file offset kept) starts at 0.
    if (rom.shown_block >= 0) app.view.texture_offset = rom.file_offset;
    if (rom.palette_block >= 0) app.palette.palette_offset = 0;
    rom.info = rom_open(file_bytes(file));
    rom.blocks.clear();
    rom.rooms.clear();
    rom.kept.clear();
    rom.shown_block = rom.palette_block = -1;
    rom.file_offset = 0;
    rom.scanned = false;
    rom.scan_pending = true;
    rom.save_note.clear();
    rom.save_note_short.clear();
    app.file.shown_bytes = app.file.palette_bytes = nullptr;
    app.file.shown_block = app.file.palette_block = -1;
    app.file.palette_title = nullptr;
}

void rom_file_scan_if_pending(BackgroundJob* job, Rect bar) {
    RomFileState& rom = app.rom;
    // scan_pending stays true until scan_done, so a later frame can come here after the job was
    // requested; a job->entry still set then stops a second request.
    if (!rom.scan_pending || job->entry || !app.file.main_file) return;
    if (app.file.main_file.size <= block_scan_in_frame_bytes) {
        scan_done(block_scan(file_bytes(app.file.main_file)));
        return;
    }
    job->entry = rom_file_scan_worker;
    job->progress_rect = bar;
    job->args = &rom;
}

void rom_file_scan_worker(std::atomic<float>* progress, void* args) {
    progress->store(0.0f);
    (void)args;  // the loaded file's scan state, app.rom
    std::vector<Block> blocks =
        block_scan_parallel(file_bytes(app.file.main_file), 0, [progress](float done) { progress->store(done); });
    scan_done(std::move(blocks));
    progress->store(1.0f);
}

bool rom_file_show(int32_t index, bool palette_too) {
    RomFileState& rom = app.rom;
    if (!keep(index)) return false;
    if (index == rom.shown_block) {
        if (palette_too) rom_file_set_palette(index);
        return true;
    }
    // The palette stays with the data it was read from unless that was what was shown.
    if (palette_too || rom.palette_block == rom.shown_block) rom.palette_block = index;
    // Saved only on leaving the whole file, so going from block to block keeps the offset for the
    // return to -1.
    if (rom.shown_block < 0) rom.file_offset = app.view.texture_offset;
    rom.shown_block = index;
    drop_unneeded();
    point_file_at_kept();
    app.view.texture_offset = index < 0 ? rom.file_offset : 0;
    if (app.view.texture_offset > app.file.shown().size) app.view.texture_offset = 0;
    if (app.palette.palette_offset > app.file.palette_data().size) app.palette.palette_offset = 0;
    return true;
}

void rom_file_set_palette(int32_t index) {
    RomFileState& rom = app.rom;
    if (index == rom.palette_block || !keep(index)) return;
    rom.palette_block = index;
    drop_unneeded();
    point_file_at_kept();
    if (app.palette.palette_offset > app.file.palette_data().size) app.palette.palette_offset = 0;
}

uint8_t* rom_file_block_bytes(int32_t index) {
    if (!keep(index)) return nullptr;
    KeptBlock& kept = app.rom.kept[index];
    // Both marks are set before anything is written, because the caller writes through the
    // returned pointer.
    kept.changed = kept.edited = true;
    app.rom.save_note.clear();
    app.rom.save_note_short.clear();
    return kept.bytes.data();
}

std::span<const uint8_t> rom_file_edited_block(int32_t index) {
    auto at = app.rom.kept.find(index);
    if (at == app.rom.kept.end() || !at->second.changed) return {};
    return std::span<const uint8_t>(at->second.bytes.data(), at->second.bytes.size);
}

bool rom_file_block_changed(int32_t index) {
    auto at = app.rom.kept.find(index);
    return at != app.rom.kept.end() && at->second.changed && history_block_changed(app.file.history, index);
}

// The tail is the file_tail_size bytes right after a buffer's size bytes, so each kept buffer must
// have that room.
void rom_file_fill_tails(uint8_t fill) {
    for (auto& [index, kept] : app.rom.kept) std::memset(kept.bytes.data() + kept.bytes.size, fill, file_tail_size);
}

bool rom_file_any_block_changed() {
    for (const auto& [index, kept] : app.rom.kept)
        if (rom_file_block_changed(index)) return true;
    return false;
}

uint64_t rom_file_changed_bytes() {
    uint64_t total = 0;
    for (const auto& [index, kept] : app.rom.kept)
        if (rom_file_block_changed(index)) total += kept.bytes.size;
    return total;
}

std::string rom_file_pack_changed_blocks(std::span<uint8_t> image, PackedBlocks* packed, int threads,
                                         const BlockProgress& progress) {
    RomFileState& rom = app.rom;
    std::vector<BlockChange> changes;
    packed->indices.clear();
    packed->blocks.clear();
    for (auto& [index, kept] : rom.kept) {
        if (!rom_file_block_changed(index)) continue;
        const size_t k = size_t(index);
        changes.push_back({rom.blocks[k], std::span<const uint8_t>(kept.bytes.data(), kept.bytes.size),
                           k < rom.rooms.size() ? rom.rooms[k] : 0});
        packed->indices.push_back(index);
    }
    if (changes.empty()) return "";
    std::string message = block_write_back_parallel(image, changes, &packed->blocks, threads, progress);
    if (!message.empty()) packed->indices.clear();
    return message;
}

void rom_file_saved(std::span<const uint8_t> image, const PackedBlocks& packed, RomChecksumSave what) {
    FileBuffer& file = app.file.main_file;
    if (image.data() != file.data() && image.size() == file.size &&
        !std::equal(image.begin(), image.end(), file.data())) {
        std::memcpy(file.data(), image.data(), image.size());
        // The file's bytes changed where the blocks lie or in the header: the search's
        // expanded copy is out of date.
        app.file.nibble_copy_made = false;
    }
    for (size_t i = 0; i < packed.indices.size() && i < packed.blocks.size(); i++)
        app.rom.blocks[size_t(packed.indices[i])] = packed.blocks[i];
    for (auto& [index, kept] : app.rom.kept) kept.changed = false;
    drop_unneeded();
    point_file_at_kept();
    app.rom.save_note = rom_checksum_text(what, app.rom.info.cic);
    const char* const short_notes[] = {"", "CRC recomputed", "CRC still correct", "CRC left wrong", "CRC kept"};
    app.rom.save_note_short = size_t(what) < std::size(short_notes) ? short_notes[size_t(what)] : "";
}

void rom_file_save_block_as(int32_t index) {
    if (!keep(index)) return;
    const FileBuffer& bytes = app.rom.kept[index].bytes;
    char* path = nullptr;
    if (file_dialog(nullptr, dialog_save, &path) == 1 && path) {
        if (const char* message = write_file_atomic(path, bytes.data(), bytes.size)) show_file_error(path, message);
    }
    std::free(path);
    drop_unneeded();
    point_file_at_kept();
}

std::string rom_file_block_name(int32_t index) {
    if (index < 0 || size_t(index) >= app.rom.blocks.size()) return "";
    const Block& block = app.rom.blocks[size_t(index)];
    char text[32];
    std::snprintf(text, sizeof text, "%s %08X", block_format_names[int(block.format)], block.offset);
    return text;
}

std::string rom_file_name_suffix() {
    std::string suffix;
    const RomOrder order = app.rom.info.order;
    if (order == RomOrder::v64 || order == RomOrder::n64) suffix += std::string(" (") + (rom_order_name(order) + 1) + ")";
    if (app.rom.shown_block >= 0) suffix += " > " + rom_file_block_name(app.rom.shown_block);
    return suffix;
}

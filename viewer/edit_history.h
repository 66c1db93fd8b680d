// The undo history of imports: each step holds the bytes an import wrote over and the bytes
// it wrote, so that it can be taken back and done again. GUI-free.
//
// A step may change two buffers: the loaded file and the external palette (a ci import with a
// generated palette writes its texture into the one and its palette into the other). The
// history keeps at most `budget` bytes (the before and after copies of every step together):
// recording beyond it drops the oldest steps first. Each buffer has a saved point, the
// position at which it was last loaded or saved, so the history can tell whether undoing
// and redoing has brought it back to what its file holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "codec/codec.h"  // HeapBytes

enum class EditBuffer : uint8_t { main_file = 0, external_palette = 1 };
inline constexpr int edit_buffer_count = 2;

// The first byte of each buffer (null for one that is not there), indexed by EditBuffer. The
// history writes a step's bytes at their offsets; the caller keeps them inside the buffers.
struct EditBuffers {
    uint8_t* data[edit_buffer_count] = {};
    // The decoded bytes of compressed block `block` of the loaded file, for the regions that
    // lie in one (null when it cannot be had; the function itself may be null).
    uint8_t* (*block_data)(int32_t block) = nullptr;
};

struct EditRegion {
    EditBuffer buffer = EditBuffer::main_file;
    int32_t block = -1;     // >= 0: in that compressed block's decoded bytes (a part of the
                            // loaded file, buffer main_file), not in the buffer's own
    uint32_t offset = 0;    // from the buffer's (or the block's) first byte
    uint32_t length = 0;
    HeapBytes before, after;  // length bytes each (alloc_or_die)
};

// One import: its regions in the order they were written.
struct EditStep {
    std::vector<EditRegion> regions;
};

inline constexpr size_t edit_history_default_budget = size_t(64) << 20;  // 64 MiB

struct EditHistory {
    std::deque<EditStep> steps;  // oldest first
    size_t done = 0;             // steps[0 .. done) are applied, the rest can be redone
    size_t bytes = 0;            // before and after bytes held by all steps
    size_t budget = edit_history_default_budget;
    uint64_t dropped = 0;        // steps dropped from the front since the history began
    // Per buffer: the position (dropped + done) at which it matched its file, or -1 when no
    // position does any more.
    int64_t saved[edit_buffer_count] = {0, 0};
};

// Adds a region of `length` bytes at `offset` in `buffer` to a step being built, copying its
// current bytes as `before`. Call before the edit writes anything; length 0 adds nothing.
// `block` >= 0: the region lies in that compressed block's decoded bytes (buffer main_file).
void edit_step_add(EditStep& step, EditBuffer buffer, uint32_t offset, uint32_t length, const EditBuffers& buffers,
                   int32_t block = -1);

// Copies the bytes now at each region as `after`. Call once the edit has written them.
// Returns whether any region's bytes changed.
bool edit_step_finish(EditStep& step, const EditBuffers& buffers);

// Records a finished step as the newest: steps that could be redone are discarded, then the
// oldest steps are dropped until the history holds at most `budget` bytes (a step larger
// than the budget is not kept at all).
void history_record(EditHistory& history, EditStep step);

// Takes back the newest applied step (writes its `before` bytes) / does the next undone one
// again (writes its `after` bytes). Returns false, changing nothing, when there is none.
// A step that touches a buffer that is now null is not applied (false).
bool history_undo(EditHistory& history, const EditBuffers& buffers);
bool history_redo(EditHistory& history, const EditBuffers& buffers);

bool history_can_undo(const EditHistory& history);
bool history_can_redo(const EditHistory& history);

// Forgets every step (another file was loaded or made); `budget` stays. A buffer that
// differed from its file still does: mark the buffer that was replaced as saved.
void history_clear(EditHistory& history);

// The buffer is replaced by another file or goes away (the external palette is loaded or
// closed): when any step wrote into it the whole history is forgotten, since those steps
// can no longer be taken back; then the buffer counts as matching its file.
void history_replace_buffer(EditHistory& history, EditBuffer buffer);

// The buffer's content is now what its file holds (it was saved, or loaded anew).
void history_mark_saved(EditHistory& history, EditBuffer buffer);

// Whether the buffer differs from its file: some step between its saved point and the
// current position wrote into it (or such a step was dropped or discarded).
bool history_changed(const EditHistory& history, EditBuffer buffer);
// The same for compressed block `block` (>= 0) of the loaded file, measured from the loaded
// file's saved point: whether a step since then wrote into the block's decoded bytes.
bool history_block_changed(const EditHistory& history, int32_t block);

#include "viewer/edit_history.h"

#include <cstring>
#include <utility>

#include "sys/memory.h"

namespace {

HeapBytes copy_bytes(const uint8_t* from, uint32_t length) {
    HeapBytes bytes(static_cast<uint8_t*>(alloc_or_die(length)));
    std::memcpy(bytes.get(), from, length);
    return bytes;
}

size_t step_bytes(const EditStep& step) {
    size_t n = 0;
    for (const EditRegion& r : step.regions) n += 2 * size_t(r.length);
    return n;
}

// Whether a step writes into the buffer, or, for `block` >= 0, into that compressed block
// of the loaded file.
bool touches(const EditStep& step, int buffer, int32_t block = -1) {
    for (const EditRegion& r : step.regions)
        if (int(r.buffer) == buffer && (block < 0 || r.block == block)) return true;
    return false;
}

// Where a region's bytes lie: in its buffer, or in a compressed block's decoded bytes.
uint8_t* region_data(const EditBuffers& buffers, EditBuffer buffer, int32_t block) {
    if (block < 0) return buffers.data[int(buffer)];
    return buffers.block_data ? buffers.block_data(block) : nullptr;
}

bool buffers_present(const EditStep& step, const EditBuffers& buffers) {
    for (const EditRegion& r : step.regions)
        if (!region_data(buffers, r.buffer, r.block)) return false;
    return true;
}

int64_t position(const EditHistory& h) { return int64_t(h.dropped + h.done); }

// Whether a step at absolute positions [from, to) touches the buffer (or the block).
bool range_touches(const EditHistory& h, int64_t from, int64_t to, int buffer, int32_t block = -1) {
    for (int64_t p = from; p < to; p++)
        if (touches(h.steps[size_t(p - int64_t(h.dropped))], buffer, block)) return true;
    return false;
}

// Whether a step between the buffer's saved point and the current position touches it (or
// the block); always when no position matches its file any more.
bool changed_since_saved(const EditHistory& h, int buffer, int32_t block) {
    const int64_t saved = h.saved[buffer], now = position(h);
    if (saved < 0) return true;
    // Steps before the oldest one kept did not touch the buffer (dropping them would have
    // made its saved point -1).
    const int64_t first = int64_t(h.dropped);
    const int64_t from = saved < now ? saved : now, to = saved < now ? now : saved;
    return range_touches(h, from < first ? first : from, to, buffer, block);
}

}  // namespace

void edit_step_add(EditStep& step, EditBuffer buffer, uint32_t offset, uint32_t length, const EditBuffers& buffers,
                   int32_t block) {
    const uint8_t* data = region_data(buffers, buffer, block);
    if (length == 0 || !data) return;
    EditRegion region;
    region.buffer = buffer;
    region.block = block;
    region.offset = offset;
    region.length = length;
    region.before = copy_bytes(data + offset, length);
    step.regions.push_back(std::move(region));
}

bool edit_step_finish(EditStep& step, const EditBuffers& buffers) {
    bool changed = false;
    for (EditRegion& r : step.regions) {
        r.after = copy_bytes(region_data(buffers, r.buffer, r.block) + r.offset, r.length);
        changed = changed || std::memcmp(r.before.get(), r.after.get(), r.length) != 0;
    }
    return changed;
}

void history_record(EditHistory& h, EditStep step) {
    // The steps after the current position are gone: a saved point among them either still
    // matches (no discarded step before it touched its buffer) or no longer exists.
    const int64_t now = position(h);
    for (int b = 0; b < edit_buffer_count; b++) {
        if (h.saved[b] <= now) continue;
        h.saved[b] = range_touches(h, now, h.saved[b], b) ? -1 : now;
    }
    while (h.steps.size() > h.done) {
        h.bytes -= step_bytes(h.steps.back());
        h.steps.pop_back();
    }
    h.bytes += step_bytes(step);
    h.steps.push_back(std::move(step));
    h.done = h.steps.size();
    while (!h.steps.empty() && h.bytes > h.budget) {
        // The oldest step leaves; a buffer saved before it that it wrote into can never be
        // brought back to its saved point.
        const EditStep& oldest = h.steps.front();
        for (int b = 0; b < edit_buffer_count; b++)
            if (h.saved[b] >= 0 && h.saved[b] <= int64_t(h.dropped) && touches(oldest, b)) h.saved[b] = -1;
        h.bytes -= step_bytes(oldest);
        h.steps.pop_front();
        h.dropped++;
        h.done--;
    }
}

bool history_undo(EditHistory& h, const EditBuffers& buffers) {
    if (!history_can_undo(h)) return false;
    const EditStep& step = h.steps[h.done - 1];
    if (!buffers_present(step, buffers)) return false;
    for (size_t i = step.regions.size(); i-- > 0;) {
        const EditRegion& r = step.regions[i];
        std::memcpy(region_data(buffers, r.buffer, r.block) + r.offset, r.before.get(), r.length);
    }
    h.done--;
    return true;
}

bool history_redo(EditHistory& h, const EditBuffers& buffers) {
    if (!history_can_redo(h)) return false;
    const EditStep& step = h.steps[h.done];
    if (!buffers_present(step, buffers)) return false;
    for (const EditRegion& r : step.regions)
        std::memcpy(region_data(buffers, r.buffer, r.block) + r.offset, r.after.get(), r.length);
    h.done++;
    return true;
}

bool history_can_undo(const EditHistory& h) { return h.done > 0; }
bool history_can_redo(const EditHistory& h) { return h.done < h.steps.size(); }

void history_clear(EditHistory& h) {
    EditHistory cleared;
    cleared.budget = h.budget;
    for (int b = 0; b < edit_buffer_count; b++)
        cleared.saved[b] = history_changed(h, EditBuffer(b)) ? -1 : 0;
    h = std::move(cleared);
}

void history_replace_buffer(EditHistory& h, EditBuffer buffer) {
    for (const EditStep& step : h.steps)
        if (touches(step, int(buffer))) {
            history_clear(h);
            break;
        }
    history_mark_saved(h, buffer);
}

void history_mark_saved(EditHistory& h, EditBuffer buffer) { h.saved[int(buffer)] = position(h); }

bool history_changed(const EditHistory& h, EditBuffer buffer) { return changed_since_saved(h, int(buffer), -1); }

bool history_block_changed(const EditHistory& h, int32_t block) {
    return changed_since_saved(h, int(EditBuffer::main_file), block);
}

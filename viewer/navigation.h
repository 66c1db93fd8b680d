// Moving an offset through a file by wheel steps and by right-button drags, as the texture
// previews and the palette preview do. GUI-free; offsets always stay within 0..size.
#pragma once

#include <cstdint>

// One wheel step of `step` bytes: +1 (away from the user) moves back, to 0 rather than below
// it; -1 moves forward, to `size` rather than past it; 0 leaves the offset.
uint32_t offset_after_wheel(uint32_t offset, int wheel_step, uint32_t step, uint32_t size);

// The offset a drag gives: `anchor` (the offset when the drag began) minus `moved` bytes
// (positive when the pointer went down). A result within 0..size is taken; a drag past the
// start (moved positive and above the anchor) stops at 0, any other result beyond the end
// stops at `size`.
uint32_t offset_after_drag(uint32_t anchor, int64_t moved, uint32_t size);

// Rows a drag of dy pixels covers at a drawing scale (rows of `scale` pixels), truncated
// towards zero. A scale below 1 counts as 1.
int32_t drag_rows(int32_t dy, int32_t scale);

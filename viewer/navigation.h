// Moving an offset through a file by wheel steps, right-button drags and keys, as the texture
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

// A view's steps in bytes: one texel (`nudge_step`, or a byte of two texels for the 4-bit
// codecs), one row of `width` texels, one whole width x height texture (texture_size).
struct ViewSteps {
    uint32_t texel = 1, row = 0, texture = 0;
};

// The steps of a width x height view showing catalogue codec `codec`.
ViewSteps view_steps(int codec, int32_t width, int32_t height);

// The keys that move the texture offset while the pointer is over a preview: Left / Right a
// texel, Up / Down a row, Page Up / Page Down a texture, Home / End the file's first and
// last texture.
enum class NavKey : uint8_t { texel_back, texel_forward, row_back, row_forward, texture_back, texture_forward, first, last };

// The offset after one key: moves back stop at 0 and moves forward at `size`, as the wheel's
// do; `first` is 0; `last` is the offset of the last whole texture in the file, size minus a
// texture rounded down to a whole texel from the start (0 when the file is smaller than one
// texture).
uint32_t offset_after_key(uint32_t offset, NavKey key, const ViewSteps& steps, uint32_t size);

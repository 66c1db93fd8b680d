// What the image action dialog and a PNG dropped on a preview act on.
#pragma once

#include <cstdint>

// Set by the preview that opens the image action dialog or receives a drop; it belongs to
// that one opening or drop. Nothing here is owned: the pointers lead into the loaded file
// (or the external palette) and into the viewer's buffers (ViewerBuffers).
struct ImageActionTarget {
    uint8_t* dest = nullptr;    // the target's first byte in memory: the loaded file's data +
                                // texture_offset, or the shown palette's first byte
    uint8_t* pixels = nullptr;  // what the preview shows, in Surface byte order (B, G, R, A):
                                // preview_pixels (rows of `width`) or palette_pixels
    int32_t width = 0, height = 0;  // the preview's texture size, or palette_grid x palette_grid
    bool palette_flag = false;  // set for the palette, clear for a texture
};

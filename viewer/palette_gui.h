// The "CI Palette" pane: where the palette of the ci codecs comes from (an offset into the
// loaded file, or an external palette file), the colour count, the palette preview, and the
// "Palette Override" option of the PNG import.
#pragma once

#include <cstdint>
#include <string>

#include "ui/context.h"
#include "viewer/texture_image.h"  // palette_grid_side
#include "viewer/viewer_state.h"

// Where the palette lies: the external palette with external_offset when one is loaded,
// otherwise the loaded file with palette_offset. `data` is null when there is neither;
// `offset` always points at the offset field in use (in the PaletteState).
struct PaletteSource {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    uint32_t* offset = nullptr;
};

PaletteSource palette_source(const LoadedFile& file, PaletteState& palette);

// The palette's first byte: the source's data + the smaller of its offset and its size
// (the 256 KiB tail after it keeps 512 bytes readable); null when there is no source.
uint8_t* palette_first_byte(const ViewerContext& ctx);

// The pane's heading: with an external palette loaded its name, with a "*" while an import
// has changed it since it was loaded or saved, shortened to fit the pane; otherwise the
// loaded file's palette title (a block's palette) or "CI Palette".
std::string palette_heading(const LoadedFile& file, const PaletteState& palette);

// Draws the pane (begun and ended here) and acts on its input: the offset and "Colors"
// boxes, the preview (click: the image action dialog; a dropped PNG: import over the
// palette; wheel and right-drag: move the offset by entries and grid rows), the external
// palette's buttons and the "Palette Override" checkbox.
void palette_pane(Pane* pane, const ViewerContext& ctx);

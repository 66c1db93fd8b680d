// The texture previews: the sidebar (128 texels per row) and the nine previews of the main
// screen's left pane (64x64, 32x64, 16x32, 16x16, 64x32, 32x32, 8x16, 8x8 and Custom), all
// showing the loaded file at texture_offset in the current codec.
#pragma once

#include <cstdint>

#include "viewer/viewer_state.h"

// Places the views inside the sidebar pane (begun by the caller) and acts on their input:
// the wheel nudges the offset by one texel (a byte for 4-bit codecs), a right-drag moves it
// by whole rows of the view, the offset box takes typed values, a click on a preview opens
// the image action dialog and a PNG dropped on one is imported over its texture; a click on
// the sidebar or a file dropped on it opens a file. Then, while a file is loaded, decodes
// 256 x 256 texels into preview_pixels when view_dirty is set and draws every view from
// them with the blend rules. The top bar is drawn over the pane's top rows afterwards.
void previews(const ViewerContext& ctx);

// A texel of alpha `a` (a stored word, 0xAARRGGBB) over the stored pixel `below`, as the
// previews draw a partly transparent texel with "blend=on ": each colour channel
// (texel x a + below x (255 - a)) / 255, truncated, and opaque.
uint32_t preview_blend(uint32_t texel, uint32_t below, uint32_t a);

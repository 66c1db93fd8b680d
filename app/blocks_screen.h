// The Blocks screen: every compressed block of the loaded file, one row each (offset,
// format, packed and unpacked size), in a scrolling pane of its own with a "Back" pane over
// its top-left corner, as the manual's. A click on a row shows that block in the previews;
// "[palette]" makes it the palette's data and "[Save Block As...]" writes its decoded bytes.
#pragma once

#include "ui/ui.h"

// Rows start this far down the list pane's content, 20 pixels apart.
inline constexpr int32_t blocks_first_row_y = 56;
inline constexpr int32_t blocks_row_height = 20;

// Draws the screen while app.rom.blocks_open is set; "Back", Escape and a click on a row
// clear it.
void blocks_screen(Pane* list, Pane* back);

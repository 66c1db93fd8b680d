// The Blocks screen: every compressed block of the loaded file, one row each (offset,
// format, packed and unpacked size), in a scrolling pane of its own below a header that
// stays (the file's name and block count, "[whole file palette]", the column titles) with a
// "Back" pane at its top-left corner, as the manual's. A click on a row shows that block in
// the previews; "[palette]" makes it the palette's data and "[Save Block As...]" writes its
// decoded bytes. Ctrl+Z and Ctrl+Y undo and redo imports as on the main screen.
#pragma once

#include "ui/ui.h"

// The header's height: the list pane starts this far down the screen, and its rows 20
// pixels apart from the top of its content.
inline constexpr int32_t blocks_first_row_y = 56;
inline constexpr int32_t blocks_row_height = 20;

// Draws the screen while app.rom.blocks_open is set; "Back", Escape and a click on a row
// clear it.
void blocks_screen(Pane* header, Pane* list, Pane* back);

// The built-in 8 x 16 bitmap font and the two text routines every widget is built on.
//
// Text is a zero-terminated byte string, always drawn in white. Byte 10 ends a line, byte
// 0xFF is a blank cell, every other byte is one 8-pixel cell (bytes without a glyph, below 32
// or above 127, leave their cell empty). Lines are 16 pixels apart whatever line_height is.
#pragma once

#include <string>

#include <cstdint>

// The font as a one-bit image of 768 x 16 pixels, 96 bytes per row, row 0 first, most
// significant bit leftmost. The glyph of character c (32..127) is byte c - 32 of each row.
// Every glyph leaves pixel rows 0 and 15 and pixel column 0 empty; capitals and digits stand
// on rows 3 to 11, lower case without ascenders on rows 6 to 11, descenders reach row 14,
// the underscore lies on row 11, brackets and the bar span rows 2 to 14, accents and quotes
// start at row 1. Space and 127 are blank.
inline constexpr int font_cell_w = 8;
inline constexpr int font_cell_h = 16;
inline constexpr int font_first_char = 32;
inline constexpr int font_char_count = 96;
inline constexpr int font_sheet_w = font_cell_w * font_char_count;  // 768
extern const uint8_t (&font_bits)[font_char_count * font_cell_h];  // 1536 bytes

// Expands font_bits into 768 x 16 colours (0xFFFFFFFF for a set bit, 0 for a clear one).
// `out` must hold font_sheet_w x font_cell_h words.
void font_expand(uint32_t* out);

// Builds the font sheet: expands font_bits into a temporary array (die_out_of_memory if it
// cannot be allocated), makes the UiImage, registers it as ui_ctx.font_sheet and then sets
// the text metrics of the context (step 8, 16; column_width 8, line_height 16; pad 8, 16;
// margin 8, 16; bars 4, 4). Returns null, or "image ctor failed" when the image could not
// be made (nothing is changed then). Called by ui_init.
const char* ui_font_init();

struct TextSize {
    int32_t w = 0, h = 0;
};

// Size of the text in pixels: 8 per cell of the longest line, 16 per line. The empty string
// measures 0 x 16; "ab\ncde" 24 x 32. Draws nothing, changes nothing. Null measures as "".
TextSize ui_measure_text(const char* text);

// `name` as it fits in `width` pixels of text: whole when it fits, else its start and "...",
// in as many characters as fit (none when not even "..." fits).
std::string name_to_fit(const std::string& name, int32_t width);

// Draws the text at the current pane's layout cursor without moving the cursor. A glyph is
// drawn only when its whole cell lies inside the pane's rectangle and does not overlap the
// open overlay (unless the pane is the overlay). Every cell, visible or not, grows the pane's
// content size, so the whole text counts for scrolling. text_clip_w (if not 0) drops the
// cells whose pen offset in the line is at or beyond it. The caret (caret_pos, caret_color)
// is drawn as a 4-pixel bar 2 pixels left of the byte it points at. Does nothing without a
// current pane or for a null text.
void ui_draw_text(const char* text);

// Points inside the widgets of the main screen (framebuffer coordinates), for the tests that
// click, wheel or drop on them: one place for each, so a layout change moves them all.
#pragma once

inline constexpr int open_x = 20, open_y = 36;                     // "Open"
inline constexpr int save_x = 90, save_y = 36;                     // "Save As..."
inline constexpr int codec_x = 250, codec_y = 36;                  // the top bar's Codec drop-down
inline constexpr int view_32x32_x = 336, view_32x32_y = 260;       // inside the 32x32 preview
inline constexpr int view_8x8_x = 392, view_8x8_y = 284;           // inside the 8x8 preview
inline constexpr int external_palette_x = 500, external_palette_y = 220;  // "Load / Close External Palette"
inline constexpr int save_extern_x = 500, save_extern_y = 240;            // "Save Extern File As..."
inline constexpr int convert_codec_x = 500, convert_codec_y = 336; // Texture Convert's Codec
inline constexpr int new_file_x = 460, new_file_y = 376;           // "New File from PNGs" (y 396
                                                                   // when AlphaColorMax is shown)
inline constexpr int copy_notes_x = 460, copy_notes_y = 396;       // below "New File from PNGs"
inline constexpr int search_codec_x = 520, search_codec_y = 493;   // Texture Search's Codec
inline constexpr int search_mode_x = 520, search_mode_y = 513;     // and its Mode
inline constexpr int search_button_x = 460, search_button_y = 534; // "Drop or Open PNG here"
inline constexpr int results_copy_x = 460, results_copy_y = 574;   // "Results -> Clipboard"

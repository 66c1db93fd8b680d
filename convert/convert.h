// Texture Convert: a brand-new file of textures built from PNG images.
//
//   1. Settings and results   ConvertSettings, ConvertStatus, ConvertedTexture, ConvertResult
//   2. Conversion             convert_png_files, convert_images, ConvertImage
//   3. After a conversion     convert_view_offset
//
// The conversion is free of GUI state: it takes the PNGs and the three settings of the
// Texture Convert pane and returns the new file's bytes and its notes, or the message that
// abandons the batch. It shows no message box and changes nothing outside its result, so
// the pane and the command line (`grainpeek-cli convert`) share it.
//
// The new file holds nothing but textures:
//   - ci4 / ci8 only: the palette at offset 0, n big-endian rgba16 entries (2n bytes), one
//     palette generated for the whole batch by the octree quantizer;
//   - then every texture, the PNG given LAST first: zero bytes up to the next multiple of 8
//     of the file position, then the encoded texture.
// A texture takes texture_size bytes, plus one byte more for a 4-bit texture with an odd
// texel count, which keeps its last texel in the high nibble of that byte (so every texel
// of the PNG is in the file). There is no header and nothing after the last texture.
//
// For ci8 the palette index signature (palette/index_signature.h) renumbers palette and
// index bytes together after encoding; every texel keeps its colour.
//
// What the Texture Convert pane does around the conversion ("New File from PNGs" clicked,
// or files dropped on it):
//
//   1. Close `convert_notes` if open and open a new temporary file for it; when that fails,
//      show_error("failed to open temporary log file") and go on without notes.
//   2. Gather the paths: the dialog's list in the order it returned them, or the dropped
//      paths one by one (they stay valid until discard_dropped_paths):
//          std::vector<const char*> paths;
//          while (const char* p = next_dropped_path()) paths.push_back(p);
//   3. ConvertResult r = convert_png_files(paths, {convert_codec, alpha_color_mode,
//                                                  alpha_color_max});
//   4. For a drop, discard_dropped_paths() whatever the outcome: on a load failure this is
//      what drops the files after the one that failed, so none of them is converted later.
//   5. By r.status:
//      - nothing_loaded: nothing happens (notes stay open and empty).
//      - load_failed: png_show_load_failure() (it shows r.message, the reason of
//        png_failure_reason, captioned "Failed to load image"); the notes stay open, empty.
//      - failed: close `convert_notes` (its button goes) and show_error(r.message).
//      - done: write r.notes into `convert_notes` (CR LF lines, ready for
//        clipboard_from_file); make r.bytes the loaded file (with its end-of-file tail and
//        room, as read_whole_file builds it, through adopt_main_file); clear
//        `display_name` (the status bar shows "unsaved new file"); close any external
//        palette; then point the viewer at it: `view_codec` = the convert codec,
//        `palette_offset` = 0 for ci4 / ci8, `custom_width` / `custom_height` =
//        r.textures[0]'s size, `texture_offset` = convert_view_offset(r, texture_offset).
//        The pane may copy the palette, r.bytes[0 .. 2 * r.palette_count), into
//        `palette_buffer`, which keeps the generated palette as rgba16 entries.
//   In every outcome but `done` the loaded file, its name and the viewer stay as they were.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "palette/alpha_colors.h"

// ---------------------------------------------------------------------------------------
// 1. Settings and results.

// The Texture Convert pane's three settings.
struct ConvertSettings {
    int codec = codec_rgba16;                       // index into codec_catalogue
    AlphaColorMode alpha_mode = AlphaColorMode::edge;
    // "AlphaColorMax:": the most alpha colours one PNG may bring, for ci4 / ci8 only (the
    // other codecs never limit them). Taken into 1..16, or 1..4 when the codec is 4-bit,
    // the range of the pane's value box; values above 8 act as 8.
    int32_t alpha_color_max = 4;
};

enum class ConvertStatus : uint8_t {
    done,            // bytes, notes, textures and palette_count hold the new file
    nothing_loaded,  // no PNG was given: nothing produced, nothing to report
    load_failed,     // a PNG could not be loaded: the batch is abandoned (see failed_index)
    failed,          // the batch is abandoned with `message`
};

// "ran out of alpha colors (...)": the alpha colours used by the batch reached 8 (ci4) or
// 128 (ci8), half the palette.
inline constexpr const char* convert_out_of_alpha_colors =
    "ran out of alpha colors (change alpha color mode or use fewer textures)";
// The new file would be larger than a loaded file may be (max_loadable_size with room).
inline constexpr const char* convert_too_large = "file too large to load";
// The codec is not one of codec_catalogue, or the alpha mode not one of the five.
inline constexpr const char* convert_invalid_format = "invalid format";
inline constexpr const char* convert_invalid_alpha_mode = "invalid alpha color mode";

// One texture of the new file, in file order.
struct ConvertedTexture {
    uint32_t offset;     // where its bytes start (a multiple of 8)
    int32_t width;       // the PNG's size in pixels
    int32_t height;
    int32_t length;      // texture_size of the codec; the file holds one byte more for a
                         // 4-bit texture with an odd texel count
    std::string name;    // base_name of the PNG's path, as in the notes
};

struct ConvertResult {
    ConvertStatus status = ConvertStatus::nothing_loaded;
    // Why the batch was abandoned: for load_failed a copy of png_failure_reason() (or
    // "invalid dimensions (<= 0)" for an image given without pixels), for failed one of the
    // convert_* texts above. Empty otherwise.
    std::string message;
    // load_failed: the index (in the order given) of the PNG that could not be loaded.
    size_t failed_index = 0;

    // done only; empty otherwise.
    std::vector<uint8_t> bytes;              // the whole new file, never empty
    std::string notes;                       // "%08X : palette\r\n" (ci only), then
                                             // "%08X : %s\r\n" per texture in file order
    std::vector<ConvertedTexture> textures;  // in file order: the last PNG given first
    int32_t palette_count = 0;               // palette entries at offset 0 (0 without one)
};

// ---------------------------------------------------------------------------------------
// 2. Conversion.

// Converts the PNGs at `paths` (UTF-8, in the order the dialog returned them or the files
// were dropped) into one new file in `settings.codec`. The paths are only read; they are
// loaded with png_load one at a time and the batch stops at the first PNG that fails
// (status load_failed; no later path is opened) or at the first PNG that makes the alpha
// colours run out (status failed). A batch whose textures are too large to be loaded as one
// file is refused (status failed, convert_too_large) as soon as that is known: before any PNG
// is decoded when the PNGs' headers tell it, else as the PNG that passes the size is loaded,
// before any work on it. Every image is released before the call returns.
// Each PNG is handled as it is loaded:
//   - ci4 / ci8: its pixels are reduced to rgba16 precision (snap_to_rgba16), its invisible
//     pixels coloured by alpha_colors_apply with the mode and AlphaColorMax; "white" and
//     "black" count one alpha colour for the whole batch, the other modes add up what each
//     PNG brings. Then it joins the shared palette (quantizer of at most 16 / 256 colours,
//     lowered by the alpha colours used, once all PNGs are in).
//   - other codecs: alpha_colors_apply with the mode and no limit ("edge" spreads the
//     unreduced colours, "image" keeps the PNG's own invisible colours).
// Shows nothing; see the top of this header for what the caller does with the result.
ConvertResult convert_png_files(std::span<const char* const> paths, const ConvertSettings& settings);

// One image already in memory, with the path its notes line names.
struct ConvertImage {
    RgbaImage image;    // width x height RGBA pixels, at least 1 x 1
    std::string path;   // only base_name(path) is used, for the notes and ConvertedTexture
};

// The same conversion for images already loaded, in the order given (as if loaded in that
// order). The pixels are the conversion's working buffers: they are rewritten (encoded in
// place) and hold nothing useful afterwards; the images stay the caller's. An image without
// pixels or with a width or height of 0 or less abandons the batch as a PNG that fails to
// load would (status load_failed, failed_index, message "invalid dimensions (<= 0)").
ConvertResult convert_images(std::span<ConvertImage> images, const ConvertSettings& settings);

// ---------------------------------------------------------------------------------------
// 3. After a conversion.

// Where the viewer goes after a successful conversion: `previous_offset` (the viewer's
// texture_offset before it) when it is the offset of one of the new textures, else the
// first texture's offset. `result` must be `done`.
uint32_t convert_view_offset(const ConvertResult& result, uint32_t previous_offset);

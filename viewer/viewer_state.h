// The state the viewer's panes own, and what they are handed to reach the rest of the
// program. The application holds one record of each group (its AppState) and hands the
// panes a ViewerContext every frame; the Texture Convert and Texture Search panes are handed
// the same context, since they point the viewer at what they made or found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "sys/file.h"
#include "ui/draw.h"
#include "viewer/edit_history.h"
#include "viewer/image_target.h"

// The loaded file and the name the status bar shows for it.
struct LoadedFile {
    FileBuffer main_file;            // with the tail and the search's room
    char* display_name = nullptr;    // base name shown in the status bar (alloc_or_die), or null
    const char* fallback_name = "no file loaded";
    int32_t eof_choice = 0;          // 0: tail reads 0x00 ("EOF=00"), 1: 0xFF ("EOF=FF")
    bool nibble_copy_made = false;   // the search's expanded copy in the room is current
    bool never_saved = false;        // made here (a new file from PNGs) and written nowhere yet
    EditHistory history;             // the imports into it and the external palette, for undo
    // What the previews show, and what the palette reads when no external palette is loaded:
    // null for main_file itself, else the decoded bytes of a compressed block inside it,
    // kept by the application with the same tail.
    FileBuffer* shown_bytes = nullptr;
    FileBuffer* palette_bytes = nullptr;
    int32_t shown_block = -1, palette_block = -1;  // their block indices, -1 for main_file
    const char* palette_title = nullptr;  // the palette pane's title while it reads a block

    // The fill byte of the end-of-file tail for the current choice.
    uint8_t tail_fill() const { return eof_choice ? 0xFF : 0x00; }
    FileBuffer& shown() { return shown_bytes ? *shown_bytes : main_file; }
    const FileBuffer& shown() const { return shown_bytes ? *shown_bytes : main_file; }
    const FileBuffer& palette_data() const { return palette_bytes ? *palette_bytes : main_file; }
};

// The texture previews.
// Whether the loaded file holds what no file on disk does: an import since it was loaded or
// saved, or a new file not saved yet. The status bar shows a "*" after the name then, and
// replacing or closing it asks first.
inline bool loaded_file_changed(const LoadedFile& file) {
    return file.main_file && (file.never_saved || history_changed(file.history, EditBuffer::main_file));
}

inline constexpr size_t pointer_info_length = 72;

struct ViewerState {
    uint32_t texture_offset = 0;
    int32_t view_codec = 0;          // catalogue index
    int32_t view_scale = 1;          // 0: scale 1, 1: scale 2
    int32_t blend_choice = 0;        // 0 "blend=on ", 1 "blend=off"
    int32_t custom_width = 128, custom_height = 128;
    int32_t custom_scale = 1;        // the scale the Custom preview was drawn at last
    bool view_dirty = true;
    uint32_t drag_anchors[10] = {};  // per view: the offset when a right-drag began
    // What the status bar shows for the texel or palette entry under the pointer, rebuilt by
    // the previews and the palette pane every frame; empty over anything else. At most
    // pointer_info_length characters: over a preview texel_info_text's text and the view's
    // texture-pack CRC (" pack 0DC2118D").
    char pointer_info[96] = {};
};

// The CI Palette pane.
struct PaletteState {
    uint32_t palette_offset = 0;
    int32_t palette_colors = 256;
    FileBuffer external_palette;     // with the tail, without room
    std::string external_name;       // its file's base name, as make_display_name gives it
    uint32_t external_offset = 0;
    bool palette_override = false;
    bool palette_dirty = true;
    uint32_t palette_anchor = 0;     // the palette offset when a right-drag began
};

// The image action dialog: open while the rectangle's width is not 0.
struct ImageDialogState {
    Rect image_dialog_rect;
    ImageActionTarget image_target;  // what the open dialog exports or imports
    std::string pack_folder;         // where "Export for Texture Pack" writes, once chosen
};

// Working buffers, allocated by the application at start-up and kept until exit.
struct ViewerBuffers {
    uint8_t* preview_pixels = nullptr;  // 256 x 256 x 4
    uint8_t* palette_pixels = nullptr;  // 256 x 4
    uint8_t* palette_buffer = nullptr;  // 256 x 4: generated palettes, search scratch
};

// The file flows the panes trigger, provided by the application (which knows everything a
// new loaded file changes). Every failure is shown with show_error and changes nothing; a
// cancelled dialog changes nothing and shows nothing.
struct FileFlows {
    // Makes `file` the loaded file (nothing happens when it holds no buffer): offsets past
    // its size go back to 0, the previews and the palette decode again, the search's results
    // are cleared and its expanded copy is made again. display_name is not touched.
    // Asks first when the loaded file holds unsaved changes (see may_discard_changes); false
    // when it stays.
    bool (*adopt_main_file)(FileBuffer file);
    // Loads `path` (UTF-8) as the loaded file and shows its name.
    void (*open_main_file)(const char* path);
    // "Open" and a click on the left sidebar.
    void (*open_main_file_with_dialog)();
    // "Load External Palette" (`path` null: the open dialog) and a file dropped on it: loads
    // the file as the external palette, named after it (the loaded file keeps its name). A
    // failure is shown, a cancelled dialog changes nothing.
    void (*open_external_palette)(const char* path);
    // "Save Extern File As...": the save dialog, then the external palette written whole or
    // not at all, in its file's own byte order; on success it takes the saved file's name.
    bool (*save_external_palette_as)();
    // Before the external palette is closed or replaced: when an import changed it since it
    // was loaded or saved, asks "Save changes to NAME?" (Yes, the default / No / Cancel);
    // Yes runs "Save As..." for it. True when the caller may go on (no changes, No, or Yes and
    // saved); false when it is to stay.
    bool (*may_discard_palette_changes)();
    // The decoded bytes of compressed block `index` of the loaded file, kept from now on and
    // marked changed (an import or its undo is about to write into them); null when there is
    // no such block or it no longer decodes.
    uint8_t* (*block_bytes)(int32_t index);
    // Shows compressed block `index` of the loaded file in the previews (-1 the whole file),
    // its palette read from the same data when `palette_too`. False (a block that no longer
    // decodes is reported) when it cannot be shown.
    bool (*show_block)(int32_t index, bool palette_too);
    // Reads the palette from compressed block `index` (-1 the whole file), whatever is shown.
    void (*show_palette_of)(int32_t index);
    // Shows `note` after the file's name in the status bar (`short_note` where the bar has
    // less room) until the next file is loaded or saved.
    void (*set_status_note)(const std::string& note, const std::string& short_note);
};

// What the viewer's panes are handed. Nothing is owned: every pointer leads into the
// application's records.
struct ViewerContext {
    LoadedFile* file = nullptr;
    ViewerState* view = nullptr;
    PaletteState* palette = nullptr;
    ImageDialogState* dialog = nullptr;
    int32_t* alpha_color_mode = nullptr;  // AlphaColorMode of invisible pixels in imports
    ViewerBuffers buffers;
    const FileFlows* flows = nullptr;
};

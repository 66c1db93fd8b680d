// The application's one state record, owned by the main thread.
//
// Each group names what it is for; the parts of the program that own a group are the only
// ones that write it. A background job (the texture search) reaches only the data handed to
// it, never this record.
#pragma once

#include <atomic>
#include <cstdint>

#include "codec/codec.h"
#include "convert/convert_gui.h"
#include "search/search_gui.h"
#include "sys/file.h"
#include "ui/ui.h"
#include "viewer/image_target.h"

struct FbWindow;

inline constexpr int32_t fb_width = 640;
inline constexpr int32_t fb_height = 616;

// Work run on the worker thread while the main thread shows a progress bar. The entry point
// writes its progress (0.0 to 1.0; finished at 1.0 or more) and reaches only `args`.
struct BackgroundJob {
    void (*entry)(std::atomic<float>* progress, void* args) = nullptr;
    Rect progress_rect;   // where the bar is drawn while the job runs
    void* args = nullptr; // the requester's inputs and outputs
};

// How a successful file flow sets display_name.
enum class NameRule : uint8_t {
    replace,     // the loaded file's own flows
    set_if_none, // the external palette's flows
};

struct AppState {
    // loaded file
    FileBuffer main_file;            // with the tail and the search's room
    char* display_name = nullptr;    // base name shown in the status bar (alloc_or_die), or null
    const char* fallback_name = "no file loaded";
    int32_t eof_choice = 0;          // 0: tail reads 0x00 ("EOF=00"), 1: 0xFF ("EOF=FF")

    // viewer
    uint32_t texture_offset = 0;
    int32_t view_codec = 0;          // catalogue index
    int32_t view_scale = 1;          // 0: scale 1, 1: scale 2
    int32_t blend_choice = 0;        // 0 "blend=on ", 1 "blend=off"
    int32_t custom_width = 128, custom_height = 128;
    int32_t custom_scale = 1;        // the scale the Custom preview was drawn at last
    bool view_dirty = true;
    uint32_t drag_anchors[10] = {};  // per view: the offset when a right-drag began

    // palette
    uint32_t palette_offset = 0;
    int32_t palette_colors = 256;
    FileBuffer external_palette;     // with the tail, without room
    uint32_t external_offset = 0;
    bool palette_override = false;
    bool palette_dirty = true;
    uint32_t palette_anchor = 0;     // the palette offset when a right-drag began

    // image action dialog: open while its width is not 0
    Rect image_dialog_rect;
    ImageActionTarget image_target;  // what the open dialog exports or imports

    // Texture Convert
    int32_t alpha_color_mode = 0;    // AlphaColorMode of invisible pixels in imports: "edge"

    // manual
    bool manual_open = false;

    // Texture Convert: the pane's codec, AlphaColorMax and notes
    ConvertPaneState convert;

    // Texture Search
    SearchPaneState search;
    bool nibble_copy_made = false;
    bool clear_results_pending = false;

    // frame control
    std::atomic<int32_t> redraw_frames{1};
    bool app_running = true;
    BackgroundJob pending_job;       // entry null: none

    // working buffers (allocated at start-up, kept until exit)
    FbWindow* window = nullptr;
    uint32_t* framebuffer = nullptr; // fb_width x fb_height stored pixels
    Surface framebuffer_surface;
    uint8_t* preview_pixels = nullptr;  // 256 x 256 x 4
    uint8_t* index_ramp = nullptr;      // 0, 1, ..., 255
    uint8_t* palette_pixels = nullptr;  // 256 x 4
    uint8_t* palette_buffer = nullptr;  // 256 x 4: generated palettes, search scratch
};

extern AppState app;

// The fill byte of the end-of-file tail for the current choice.
inline uint8_t app_tail_fill() { return app.eof_choice ? 0xFF : 0x00; }

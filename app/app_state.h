// The application's one state record, owned by the main thread.
//
// Each group names what it is for; the parts of the program that own a group are the only
// ones that write it, and the panes reach the groups only through what they are handed
// (app_viewer_context and app_search_context). A background job (the texture search)
// reaches only the data handed to it.
#pragma once

#include <atomic>
#include <cstdint>

#include "app/rom_file.h"
#include "app/textures_screen.h"
#include "convert/convert_gui.h"
#include "search/search_gui.h"
#include "ui/job.h"
#include "ui/ui.h"
#include "viewer/viewer_state.h"

struct FbWindow;

inline constexpr int32_t fb_width = 640;
inline constexpr int32_t fb_height = 616;

struct AppState {
    LoadedFile file;
    RomFileState rom;                // its byte order, checksum and compressed blocks
    TexturesState textures;          // the textures found in it and in its blocks
    ViewerState view;
    PaletteState palette;
    RomInfo palette_rom;             // the external palette's byte order and checksum as loaded
    ImageDialogState dialog;

    // Texture Convert
    int32_t alpha_color_mode = 0;    // AlphaColorMode of invisible pixels in imports: "edge"
    ConvertPaneState convert;        // the pane's codec, AlphaColorMax and notes

    // manual
    bool manual_open = false;

    // Texture Search
    SearchPaneState search;

    // frame control
    std::atomic<int32_t> redraw_frames{1};
    bool app_running = true;
    bool close_asked = false;        // the close button was pressed: ask, then close
    bool save_asked = false;         // "Save As..." was pressed: save after the frame
    BackgroundJob pending_job;       // entry null: none

    // working buffers (allocated at start-up, kept until exit)
    FbWindow* window = nullptr;
    uint32_t* framebuffer = nullptr; // fb_width x fb_height stored pixels
    Surface framebuffer_surface;
    ViewerBuffers buffers;           // preview_pixels, palette_pixels, palette_buffer
    uint8_t* index_ramp = nullptr;   // 0, 1, ..., 255
};

extern AppState app;

// What the panes are handed: every group of `app` they reach, and the file flows.
ViewerContext app_viewer_context();
SearchContext app_search_context();

// The texture scan of what the previews show, and the Textures screen that shows its result.
//
// Once a file is loaded, and again whenever a compressed block is shown, the bytes shown are
// scanned for textures (texture_scan): a small buffer inside the frame, a larger one on a
// worker thread of its own while the program goes on as usual (frames, input, other jobs),
// with a progress bar where the status bar's items stand. Each buffer is scanned once per
// loaded file; the status bar then shows "N textures" for the buffer shown, and the item
// opens the Textures screen: a title with a "Back" pane, as the Blocks screen's, over a
// gallery of the buffer's textures in a scrolling pane of its own. A click on a thumbnail
// shows that texture in the previews.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "texscan/texscan.h"
#include "ui/ui.h"

// Buffers up to this size are scanned inside the frame that first shows them, on the main
// thread alone (a few milliseconds); larger ones on the worker, with all cores.
inline constexpr uint32_t texture_scan_in_frame_bytes = 64u << 10;

// The worker's copy of a larger buffer is made this much per frame (a few milliseconds), so
// that no frame waits for the whole of a large file.
inline constexpr size_t texture_copy_step = 4u << 20;

// The gallery's layout, in the list pane's content (the pane lies below the title): cells of cell_w x cell_h, column_pitch
// and row_pitch apart, in gallery_columns columns from (gallery_x, gallery_first_y). A
// thumbnail is drawn inside a thumb_side square centred at the top of its cell, its offset
// and "CODEC WxH" on the two text lines under it.
inline constexpr int32_t gallery_columns = 4;
inline constexpr int32_t gallery_x = 8;
inline constexpr int32_t gallery_first_y = 4;
inline constexpr int32_t column_pitch = 156;
inline constexpr int32_t row_pitch = 176;
inline constexpr int32_t cell_w = 152;
inline constexpr int32_t cell_h = 172;
inline constexpr int32_t thumb_side = 128;
inline constexpr int32_t thumb_top = 4;  // below the cell's top

// The textures of one scanned buffer and where its gallery was left.
struct TextureList {
    std::vector<FoundTexture> found;
    int32_t scroll_y = 0;
};

// A scan on the worker thread. The main thread first copies the buffer into `bytes`, a step
// a frame; then the worker reads the copy (nothing the main thread does to the loaded file
// can reach it) and writes `found`, `progress` and, last, `done`; the main thread reads
// `found` only once `done` is set.
struct TextureScanRun {
    std::thread worker;
    std::vector<uint8_t> bytes;
    std::vector<FoundTexture> found;
    std::atomic<float> progress{0.0f};
    std::atomic<bool> done{false};
    int32_t buffer = -1;      // what it scans: -1 the whole file, else a block index
    uint64_t file = 0;        // TexturesState::file when it began
};

struct TexturesState {
    std::map<int32_t, TextureList> lists;  // by buffer: -1 the whole file, else a block index
    bool open = false;                     // the Textures screen is shown
    uint64_t file = 0;                     // counts the files loaded: a scan of an earlier one is dropped
    std::unique_ptr<TextureScanRun> run;   // the scan on the worker, until its result is taken
    std::vector<uint8_t> texels;           // a thumbnail's decoded texels (reused)
};

// How a texture of width x height texels is drawn in a thumb_side square: at `scale` whole
// pixels per texel (the largest that fits), or for one wider than the square at one texel
// in `shrink` (the smallest that fits its width); a texture too tall for the square at that
// size shows its first `rows` rows.
struct ThumbFit {
    int32_t scale = 1, shrink = 1;
    uint32_t rows = 0;
};
ThumbFit thumb_fit(uint32_t width, uint32_t height);

// For tests that must act while a scan surely runs: when set, the worker calls it (on its
// thread) before it scans. Null in the program.
extern void (*textures_scan_hold)();

// Forgets every scan (a new file was loaded; a scan still running is dropped when it ends)
// and closes the screen.
void textures_forget();

// The list of the buffer the previews show, or null while it has not been scanned.
const TextureList* textures_shown_list();

// Once per drawn frame, before any screen: takes the result of a scan that ended (and asks
// for a frame to show it), then, with no scan running, scans the buffer shown when it has
// not been scanned yet: at once when it is small, else by copying it for the worker (a step
// a frame, each asking for the next frame; a copy of a buffer no longer shown is dropped)
// and then starting it. The worker asks for a frame when it ends.
void textures_update();

// Whether the buffer shown has not been scanned yet (app_idle).
bool textures_scan_pending();

// Whether a scan runs on the worker or its copy is being made (its result not taken yet).
bool textures_scan_running();

// How far the scan of the buffer shown has come (0 up to below 1) while it runs on the
// worker or waits for another scan to end; -1 when it is not pending.
float textures_scan_progress();

// Waits for the worker to end (at exit).
void textures_finish();

// Shows texture `index` of the shown buffer's list in the previews: its offset and codec,
// the Custom view's size (at most the view's 256 x 256), and for a ci texture with a palette
// the palette read from the same buffer at that palette's offset with its colour count
// (an external palette, while one is loaded, stays in use).
void textures_show(int32_t index);

// Draws the screen while `open` is set: the header pane with the title, the gallery in the
// list pane below it, and the "Back" pane over the header's left end. "Back", Escape and a
// click on a thumbnail clear `open`; a file dropped on the screen is ignored. Ctrl+Z and
// Ctrl+Y undo and redo imports as on the main screen. The list pane scrolls by the wheel and the arrow keys
// one row of thumbnails at a time, by right-drags, Page Up, Page Down, Home and End.
void textures_screen(Pane* header, Pane* list, Pane* back);

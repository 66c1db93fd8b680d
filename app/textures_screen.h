// The texture scan of what the previews show, and the Textures screen that shows its result.
//
// Once a file is loaded, and again whenever a compressed block is shown, the bytes shown are
// scanned for textures (texture_scan): a small buffer inside the frame, a larger one as a
// background job with the progress bar. Each buffer is scanned once per loaded file; the
// status bar then shows "N textures" for the buffer shown, and the item opens the Textures
// screen: a title with a "Back" pane, as the Blocks screen's, over a gallery of the buffer's
// textures in a scrolling pane of its own. A click on a thumbnail shows that texture in the
// previews.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "texscan/texscan.h"
#include "ui/job.h"
#include "ui/ui.h"

// Buffers up to this size are scanned inside the frame that first shows them, on the main
// thread alone (some 30 ms at most, once per buffer); larger ones as a background job on
// every core, with the progress bar.
inline constexpr uint32_t texture_scan_in_frame_bytes = 512u << 10;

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

struct TexturesState {
    std::map<int32_t, TextureList> lists;  // by buffer: -1 the whole file, else a block index
    bool open = false;                     // the Textures screen is shown
    // The scan running as a job: the bytes it reads and the buffer they are.
    std::span<const uint8_t> job_bytes;
    int32_t job_buffer = -1;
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

// Forgets every scan (a new file was loaded) and closes the screen.
void textures_forget();

// The list of the buffer the previews show, or null while it has not been scanned.
const TextureList* textures_shown_list();

// Scans the buffer shown when it has not been scanned yet: at once when it is small, else as
// the job requested in `job` (its bar over `bar`), unless a job is already pending. Call once
// per frame of the main screen.
void textures_scan_if_pending(BackgroundJob* job, Rect bar);

// Whether the buffer shown waits for its scan (app_idle).
bool textures_scan_pending();

// The job's entry point (args: the TexturesState; it reads job_bytes and writes the list of
// job_buffer, nothing else).
void textures_scan_worker(std::atomic<float>* progress, void* args);

// Shows texture `index` of the shown buffer's list in the previews: its offset and codec,
// the Custom view's size (at most the view's 256 x 256), and for a ci texture with a palette
// the palette read from the same buffer at that palette's offset with its colour count
// (an external palette, while one is loaded, stays in use).
void textures_show(int32_t index);

// Draws the screen while `open` is set: the header pane with the title, the gallery in the
// list pane below it, and the "Back" pane over the header's left end. "Back", Escape and a
// click on a thumbnail clear `open`. The list pane scrolls by the wheel and the arrow keys
// one row of thumbnails at a time, by right-drags, Page Up, Page Down, Home and End.
void textures_screen(Pane* header, Pane* list, Pane* back);

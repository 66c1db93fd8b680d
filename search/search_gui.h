// The Texture Search pane, its worker, and pointing the viewer at a result.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "search/search.h"
#include "ui/job.h"
#include "ui/ui.h"
#include "viewer/viewer_state.h"

// What the pane is handed: the viewer it points at results, the frame loop's redraw count
// (raised by the worker too) and the slot for the job it requests.
struct SearchContext {
    ViewerContext viewer;
    std::atomic<int32_t>* redraw_frames = nullptr;
    BackgroundJob* pending_job = nullptr;
    // The loaded file's compressed blocks (searched after the file itself), or null.
    const std::vector<Block>* blocks = nullptr;
    // The decoded bytes of block `index` when an import changed them and they are not yet
    // written back (empty otherwise); may be null.
    std::span<const uint8_t> (*edited_block)(int32_t index) = nullptr;
};

// The pane's lasting state. While a search job runs, the worker owns `image`, `results`,
// `message` and the loaded file's nibble_copy_made; the main thread reads them only after
// the join.
struct SearchPaneState {
    int32_t codec_choice = 0;            // search_choice_auto, ...
    int32_t mode = 0;                    // SearchMode
    std::vector<SearchResult> results;   // newest first: the file's, then each block's
    std::vector<int32_t> result_blocks;  // per result: the block it lies in, -1 the file
    std::vector<Block> searched_blocks;  // the blocks searched (the results' offsets lie inside)
    std::vector<std::string> items;      // the results drop-down's texts, one per result
    int32_t result_choice = 0;           // selected result, 0 the newest
    const char* results_label = nullptr; // text of the selected item, or null
    RgbaImage image;                     // the accepted PNG, handed to the job
    const char* message = nullptr;       // what the finished job has to report, or null
    int32_t jump_to = -1;                // the finished job's first hit lies in a block: the
                                         // result to show once the job has been joined
    struct { int32_t w = 0, h = 0; } jump_size;  // the search image's size, for that jump
    bool clear_results_pending = false;  // the results go in the pane's next frame
    SearchContext job_context;           // what the running job reaches, set when it is requested
};

// Draws the pane (empty while no file is loaded), accepts a PNG and requests the search job.
void search_pane(Pane* pane, SearchPaneState& state, const SearchContext& ctx);

// The job's entry point: searches the loaded file for the accepted image with the pane's
// choices, then every compressed block of it (search_deep), stores the results and points
// the viewer at the first hit: the file's first, else the first found in the first block
// with hits (that block is opened by the pane's next frame). Stores 0 into *progress first
// and exactly 1.0 last. `args` is the SearchPaneState, whose
// job_context says what it reaches.
void search_worker(std::atomic<float>* progress, void* args);

// Points the viewer at a result (in block `block` of the searched blocks, -1 the file, which
// the viewer is first made to show): offsets, codec, the palette colour count for ci4 / ci8, the
// Custom preview's size unless width or height is 0; writes the result's line to standard
// error and asks for a redraw.
void search_show_result(const SearchContext& ctx, const SearchResult& result, int32_t width, int32_t height);
void search_show_hit(const SearchContext& ctx, const SearchResult& result, int32_t block, int32_t width, int32_t height);

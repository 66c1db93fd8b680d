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
};

// The pane's lasting state. While a search job runs, the worker owns `image`, `results`,
// `message` and the loaded file's nibble_copy_made; the main thread reads them only after
// the join.
struct SearchPaneState {
    int32_t codec_choice = 0;            // search_choice_auto, ...
    int32_t mode = 0;                    // SearchMode
    std::vector<SearchResult> results;   // newest first
    std::vector<std::string> items;      // the results drop-down's texts, one per result
    int32_t result_choice = 0;           // selected result, 0 the newest
    const char* results_label = nullptr; // text of the selected item, or null
    RgbaImage image;                     // the accepted PNG, handed to the job
    const char* message = nullptr;       // what the finished job has to report, or null
    bool clear_results_pending = false;  // the results go in the pane's next frame
    SearchContext job_context;           // what the running job reaches, set when it is requested
};

// Draws the pane (empty while no file is loaded), accepts a PNG and requests the search job.
void search_pane(Pane* pane, SearchPaneState& state, const SearchContext& ctx);

// The job's entry point: searches the loaded file for the accepted image with the pane's
// choices, stores the results newest first and points the viewer at the first hit. Stores 0
// into *progress first and exactly 1.0 last. `args` is the SearchPaneState, whose
// job_context says what it reaches.
void search_worker(std::atomic<float>* progress, void* args);

// Points the viewer at a result: offsets, codec, the palette colour count for ci4 / ci8, the
// Custom preview's size unless width or height is 0; writes the result's line to standard
// error and asks for a redraw.
void search_show_result(const SearchContext& ctx, const SearchResult& result, int32_t width, int32_t height);

#include "search/search_gui.h"

#include <cstdio>
#include <cstdlib>

#include "sys/file.h"
#include "sys/message.h"
#include "sys/png.h"
#include "viewer/image_dialog_gui.h"
#include "window/clipboard.h"

namespace {

// Both labels are handed by address to ui_dropdown_choice each frame. At file scope they outlive
// the frame, and panes drawn with different states would share them.
const char* codec_label = nullptr;
const char* mode_label = nullptr;

void clear_results(SearchPaneState& pane) {
    pane.results.clear();
    pane.result_blocks.clear();
    pane.searched_blocks.clear();
    pane.jump_to = -1;
    pane.items.clear();
    pane.result_choice = 0;
    // The label points into the strings of items, so it must be dropped together with them.
    pane.results_label = nullptr;
}

// The drop-down texts follow the results (which the worker fills).
void sync_items(SearchPaneState& pane) {
    // Comparing counts is enough because search_pane clears both lists before it requests a job,
    // so new results meet an empty items list.
    if (pane.items.size() == pane.results.size()) return;
    pane.items.clear();
    for (size_t i = 0; i < pane.results.size(); i++) {
        const int32_t block = i < pane.result_blocks.size() ? pane.result_blocks[i] : -1;
        // Block -1, or an index outside the searched blocks, gets the plain text for a hit in the
        // file itself.
        if (block < 0 || size_t(block) >= pane.searched_blocks.size()) {
            pane.items.push_back(search_result_item(int(i), pane.results[i]));
            continue;
        }
        // A hit inside a block: "0  A87000+1230 (rgba16)", the block's offset, then the hit's in it.
        const SearchResult& result = pane.results[i];
        char item[64];
        std::snprintf(item, sizeof item, "%d  %X+%X (%s%s)", int(i), pane.searched_blocks[size_t(block)].offset,
                      result.texture_offset, codec_catalogue[result.codec].name, result.partial ? "-P" : "");
        pane.items.push_back(item);
    }
    // Rebuilding items frees the text the old label pointed at; null makes search_pane fetch the
    // label again.
    pane.results_label = nullptr;
}

// Joins the two parallel lists back into a DeepSearchOutcome, the form search_deep_table takes,
// and passes the table on through a temporary file.
void copy_results_to_clipboard(const SearchPaneState& pane) {
    std::FILE* file = temporary_file();
    if (!file) {
        show_error("could not create temporary file");
        return;
    }
    DeepSearchOutcome outcome;
    for (size_t i = 0; i < pane.results.size(); i++)
        outcome.hits.push_back({pane.results[i], i < pane.result_blocks.size() ? pane.result_blocks[i] : -1});
    std::string table = search_deep_table(outcome, pane.searched_blocks);
    write_all(table.data(), table.size(), file);
    // The table may still sit in the stream's buffer; flush it before the file is handed to the
    // clipboard.
    std::fflush(file);
    if (clipboard_from_file(file) != 0) show_error(clipboard_error_message);
    std::fclose(file);
}

}  // namespace

void search_show_result(const SearchContext& ctx, const SearchResult& result, int32_t width, int32_t height) {
    ViewerState& view = *ctx.viewer.view;
    PaletteState& palette = *ctx.viewer.palette;
    // The counter is atomic because this function also runs on the worker thread.
    ctx.redraw_frames->fetch_add(1);
    view.view_dirty = true;
    palette.palette_dirty = true;
    view.texture_offset = result.texture_offset;
    // A result has one palette offset; storing it in both fields spares a check of result.external
    // here.
    palette.palette_offset = result.palette_offset;
    palette.external_offset = result.palette_offset;
    view.view_codec = result.codec;
    // A drop-down choice passes 0 for both, which keeps the custom size already set.
    if (width != 0 && height != 0) {
        view.custom_width = width;
        view.custom_height = height;
    }
    if (result.codec == codec_ci4) palette.palette_colors = 16;
    if (result.codec == codec_ci8) palette.palette_colors = 256;
    std::string line = search_result_line(result);
    std::fputs(line.c_str(), stderr);
}

void search_show_hit(const SearchContext& ctx, const SearchResult& result, int32_t block, int32_t width, int32_t height) {
    // A colour-indexed hit's palette lies in the same data, unless it is external or lies in
    // the file around the block.
    const FileFlows* flows = ctx.viewer.flows;
    if (flows && flows->show_block && !flows->show_block(block, !result.external && !result.palette_in_file)) return;
    if (flows && flows->show_palette_of && result.palette_in_file) flows->show_palette_of(-1);
    search_show_result(ctx, result, width, height);
}

void search_worker(std::atomic<float>* progress, void* args) {
    auto& pane = *static_cast<SearchPaneState*>(args);
    const SearchContext& ctx = pane.job_context;
    LoadedFile& file = *ctx.viewer.file;
    const PaletteState& palette = *ctx.viewer.palette;
    progress->store(0.0f);
    if (!file.nibble_copy_made) {
        search_make_nibble_copy(file.main_file.data(), file.main_file.size);
        file.nibble_copy_made = true;
    }
    SearchSource source;
    source.file = file.main_file.data();
    source.file_size = file.main_file.size;
    source.nibble_copy = search_nibble_copy(file.main_file.data(), file.main_file.size);
    if (palette.external_palette) {
        source.external_palette = palette.external_palette.data();
        source.external_palette_size = palette.external_palette.size;
    }
    pane.searched_blocks = ctx.blocks ? *ctx.blocks : std::vector<Block>{};
    pane.result_blocks.clear();
    pane.jump_to = -1;
    if (pane.searched_blocks.empty()) {
        SearchOutcome outcome = search_run(pane.image, source, pane.codec_choice, SearchMode(pane.mode), progress);
        pane.results = std::move(outcome.results);
        pane.result_blocks.assign(pane.results.size(), -1);
        pane.message = search_status_message(outcome.status);
    } else {
        // Blocks changed by imports are searched as they are now.
        std::vector<std::span<const uint8_t>> edited(pane.searched_blocks.size());
        if (ctx.edited_block)
            for (size_t k = 0; k < edited.size(); k++) edited[k] = ctx.edited_block(int32_t(k));
        DeepSearchOutcome outcome = search_deep(pane.image, source, pane.searched_blocks, pane.codec_choice,
                                                SearchMode(pane.mode), progress, {}, edited);
        pane.results.clear();
        for (const DeepSearchHit& hit : outcome.hits) {
            pane.results.push_back(hit.result);
            pane.result_blocks.push_back(hit.block);
        }
        pane.message = search_status_message(outcome.status);
    }
    // A message box is shown by the main thread once the job has been joined (the window
    // toolkit belongs to that thread); the viewer is pointed at the first hit here, or by the
    // pane's next frame when it lies in a block (which is decoded on the main thread). The
    // first hit: the oldest of the file's (the last of them), else the oldest of the first
    // block with hits.
    int32_t first = -1;
    for (size_t i = 0; i < pane.results.size(); i++) {
        if (first >= 0 && pane.result_blocks[i] != pane.result_blocks[size_t(first)]) break;
        first = int32_t(i);
    }
    if (first >= 0 && pane.result_blocks[size_t(first)] < 0 && (!ctx.viewer.file->shown_bytes))
        search_show_result(ctx, pane.results[size_t(first)], pane.image.width, pane.image.height);
    else if (first >= 0)
        pane.jump_to = first;
    pane.jump_size = {pane.image.width, pane.image.height};
    pane.image = RgbaImage{};
    progress->store(1.0f);
}

void search_pane(Pane* pane_rect, SearchPaneState& pane, const SearchContext& ctx) {
    if (!ui_pane_begin(pane_rect)) return;
    if (pane.message) {
        const char* message = pane.message;
        // Taken out of the pane before it is shown, so one finished job reports once.
        pane.message = nullptr;
        show_error(message);
    }
    if (!ctx.viewer.file->main_file) {
        ui_pane_end();
        return;
    }
    // Runs before chosen_before is read further down, so the jump's change of result_choice is not
    // taken for a user's choice and shown twice.
    if (pane.jump_to >= 0 && size_t(pane.jump_to) < pane.results.size()) {
        const size_t k = size_t(pane.jump_to);
        pane.jump_to = -1;
        pane.result_choice = int32_t(k);
        pane.results_label = nullptr;
        search_show_hit(ctx, pane.results[k], pane.result_blocks[k], pane.jump_size.w, pane.jump_size.h);
    }
    sync_items(pane);
    ui_ctx.line_height = 20;
    ui_ctx.row_extra = 1;
    ui_ctx.row_index = 0;

    ui_ctx.column_width = 184;
    ui_label("Texture Search");
    ui_newline();

    ui_ctx.column_width = 48;
    ui_label("Codec:");
    ui_ctx.column_width = 184;
    ui_dropdown_choice(&codec_label, &pane.codec_choice, search_codec_choice_count,
                       [](int32_t i) { return search_codec_choice_name(i); }, 128, 192);

    ui_ctx.column_width = 48;
    ui_label("Mode:");
    ui_ctx.column_width = 184;
    ui_dropdown_choice(&mode_label, &pane.mode, search_mode_count, [](int32_t i) { return search_mode_names[i]; }, 192, 64);

    RgbaImage loaded;
    if (ui_button("Drop or Open PNG here")) {
        loaded = choose_png();
        // A dialog that yields no image keeps the old results, while a drop clears them even when
        // its PNG fails to load.
        if (loaded) pane.clear_results_pending = true;
    } else if (ui_file_dropped()) {
        if (const char* path = next_dropped_path()) {
            loaded = png_load(path);
            if (!loaded) png_show_load_failure();
        }
        pane.clear_results_pending = true;
    }
    ui_newline();

    int32_t chosen_before = pane.result_choice;
    bool copy = false;
    if (!pane.results.empty()) {
        if (pane.result_choice < 0 || size_t(pane.result_choice) >= pane.items.size()) pane.result_choice = 0;
        // Points into items, which sync_items has already brought in line with results this frame.
        if (!pane.results_label) pane.results_label = pane.items[size_t(pane.result_choice)].c_str();
        if (ui_dropdown_begin(&pane.results_label, &pane.result_choice, 192, 48)) {
            for (const std::string& item : pane.items) ui_dropdown_item(item.c_str());
            ui_dropdown_end();
        }
        ui_newline();
        copy = ui_button("Results -> Clipboard");
    }
    const SearchResult* chosen = nullptr;
    int32_t chosen_block = -1;
    if (pane.result_choice != chosen_before && pane.result_choice >= 0 && size_t(pane.result_choice) < pane.results.size()) {
        chosen = &pane.results[size_t(pane.result_choice)];
        if (size_t(pane.result_choice) < pane.result_blocks.size()) chosen_block = pane.result_blocks[size_t(pane.result_choice)];
    }
    // Comes before the pending clear, so a copy asked for in the same frame still finds its
    // results.
    if (copy) copy_results_to_clipboard(pane);
    // The pointer leads into pane.results, which the clear below empties. From here on it serves
    // as a flag, and the copy is what gets passed on.
    SearchResult chosen_copy{};
    if (chosen) chosen_copy = *chosen;
    if (pane.clear_results_pending) {
        clear_results(pane);
        chosen = nullptr;
        pane.clear_results_pending = false;
    }
    if (loaded) {
        int32_t width = loaded.width, height = loaded.height;
        pane.image = std::move(loaded);
        // The worker runs after this call has returned, so it reads its own copy of the context.
        pane.job_context = ctx;
        ctx.pending_job->entry = search_worker;
        ctx.pending_job->progress_rect = ui_ctx.last_area;
        // The job keeps a bare pointer, so the pane state must stay in place until the job has
        // been joined.
        ctx.pending_job->args = &pane;
        if (chosen) search_show_hit(ctx, chosen_copy, chosen_block, width, height);
    } else if (chosen) {
        search_show_hit(ctx, chosen_copy, chosen_block, 0, 0);
    }
    ui_pane_end();
}

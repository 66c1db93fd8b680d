#include "search/search_gui.h"

#include <cstdio>
#include <cstdlib>

#include "sys/file.h"
#include "sys/message.h"
#include "sys/png.h"
#include "viewer/image_dialog_gui.h"
#include "window/clipboard.h"

namespace {

const char* codec_label = nullptr;
const char* mode_label = nullptr;

void clear_results(SearchPaneState& pane) {
    pane.results.clear();
    pane.items.clear();
    pane.result_choice = 0;
    pane.results_label = nullptr;
}

// The drop-down texts follow the results (which the worker fills).
void sync_items(SearchPaneState& pane) {
    if (pane.items.size() == pane.results.size()) return;
    pane.items.clear();
    for (size_t i = 0; i < pane.results.size(); i++) pane.items.push_back(search_result_item(int(i), pane.results[i]));
    pane.results_label = nullptr;
}

void copy_results_to_clipboard(const SearchPaneState& pane) {
    std::FILE* file = temporary_file();
    if (!file) {
        show_error("could not create temporary file");
        return;
    }
    std::string table = search_results_table(pane.results);
    write_all(table.data(), table.size(), file);
    std::fflush(file);
    if (clipboard_from_file(file) != 0) fatal_error("fatal clipboard error");
    std::fclose(file);
}

}  // namespace

void search_show_result(const SearchContext& ctx, const SearchResult& result, int32_t width, int32_t height) {
    ViewerState& view = *ctx.viewer.view;
    PaletteState& palette = *ctx.viewer.palette;
    ctx.redraw_frames->fetch_add(1);
    view.view_dirty = true;
    palette.palette_dirty = true;
    view.texture_offset = result.texture_offset;
    palette.palette_offset = result.palette_offset;
    palette.external_offset = result.palette_offset;
    view.view_codec = result.codec;
    if (width != 0 && height != 0) {
        view.custom_width = width;
        view.custom_height = height;
    }
    if (result.codec == codec_ci4) palette.palette_colors = 16;
    if (result.codec == codec_ci8) palette.palette_colors = 256;
    std::string line = search_result_line(result);
    std::fputs(line.c_str(), stderr);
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
    SearchOutcome outcome = search_run(pane.image, source, pane.codec_choice, SearchMode(pane.mode), progress);
    pane.results = std::move(outcome.results);
    // A message box is shown by the main thread once the job has been joined (the window
    // toolkit belongs to that thread); the viewer is pointed at the first hit here.
    pane.message = search_status_message(outcome.status);
    if (!pane.results.empty()) search_show_result(ctx, pane.results.back(), pane.image.width, pane.image.height);
    pane.image = RgbaImage{};
    progress->store(1.0f);
}

void search_pane(Pane* pane_rect, SearchPaneState& pane, const SearchContext& ctx) {
    if (!ui_pane_begin(pane_rect)) return;
    if (pane.message) {
        const char* message = pane.message;
        pane.message = nullptr;
        show_error(message);
    }
    if (!ctx.viewer.file->main_file) {
        ui_pane_end();
        return;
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
        if (!pane.results_label) pane.results_label = pane.items[size_t(pane.result_choice)].c_str();
        if (ui_dropdown_begin(&pane.results_label, &pane.result_choice, 192, 48)) {
            for (const std::string& item : pane.items) ui_dropdown_item(item.c_str());
            ui_dropdown_end();
        }
        ui_newline();
        copy = ui_button("Results -> Clipboard");
    }
    const SearchResult* chosen = nullptr;
    if (pane.result_choice != chosen_before && pane.result_choice >= 0 && size_t(pane.result_choice) < pane.results.size())
        chosen = &pane.results[size_t(pane.result_choice)];
    if (copy) copy_results_to_clipboard(pane);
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
        pane.job_context = ctx;
        ctx.pending_job->entry = search_worker;
        ctx.pending_job->progress_rect = ui_ctx.last_area;
        ctx.pending_job->args = &pane;
        if (chosen) search_show_result(ctx, chosen_copy, width, height);
    } else if (chosen) {
        search_show_result(ctx, chosen_copy, 0, 0);
    }
    ui_pane_end();
}

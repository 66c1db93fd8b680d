#include "convert/convert_gui.h"

#include <cstdlib>
#include <cstring>

#include "convert/convert.h"
#include "palette/alpha_colors.h"
#include "sys/file.h"
#include "sys/message.h"
#include "sys/png.h"
#include "window/clipboard.h"
#include "window/platform.h"

namespace {

// Passed by address to the dropdowns, so these labels have to outlive a single drawing of the
// pane.
const char* codec_label = nullptr;
const char* alpha_label = nullptr;

// The new file as the loaded file: through a temporary file and read_whole_file, so it gets
// its tail and the search's room exactly as an opened file does.
FileBuffer buffer_of(const std::vector<uint8_t>& bytes, uint8_t tail_fill) {
    std::FILE* stream = temporary_file();
    if (!stream) {
        show_error("failed to open temporary output file");
        return FileBuffer{};
    }
    // Stays empty after a short write, which the caller's `!made` test takes as failure.
    FileBuffer file;
    if (write_all(bytes.data(), bytes.size(), stream) == bytes.size())
        file = read_whole_file(stream, true, tail_fill);
    else
        show_error("failed to open temporary output file");
    std::fclose(stream);
    return file;
}

}  // namespace

void convert_close_notes(ConvertPaneState& pane) {
    if (pane.convert_notes) std::fclose(pane.convert_notes);
    // Nulling the handle makes a repeated call harmless; convert_pngs closes once at its start and
    // again on several of its exits.
    pane.convert_notes = nullptr;
}

void convert_pngs(ConvertPaneState& pane, const ViewerContext& ctx, const std::vector<std::string>& paths,
                  bool dropped) {
    convert_close_notes(pane);
    pane.convert_notes = temporary_file();
    if (!pane.convert_notes) show_error("failed to open temporary log file");

    std::vector<const char*> path_texts;
    for (const std::string& path : paths) path_texts.push_back(path.c_str());
    ConvertSettings settings{pane.convert_codec, AlphaColorMode(*ctx.alpha_color_mode), pane.alpha_color_max};
    ConvertResult result = convert_png_files(path_texts, settings);
    if (dropped) discard_dropped_paths();

    switch (result.status) {
    case ConvertStatus::nothing_loaded:
        return;
    case ConvertStatus::load_failed:
        png_show_load_failure();
        return;
    case ConvertStatus::failed:
        convert_close_notes(pane);
        show_error(result.message.c_str());
        return;
    case ConvertStatus::done:
        break;
    }
    LoadedFile& file = *ctx.file;
    ViewerState& view = *ctx.view;
    PaletteState& palette = *ctx.palette;
    // The new file could not be made (no temporary file, a short write): the batch is
    // abandoned and nothing is replaced, not even the notes.
    FileBuffer made = buffer_of(result.bytes, file.tail_fill());
    if (!made) {
        convert_close_notes(pane);
        return;
    }
    if (pane.convert_notes) {
        write_all(result.notes.data(), result.notes.size(), pane.convert_notes);
        std::fflush(pane.convert_notes);
    }
    // Replacing a loaded file or closing an external palette with unsaved changes asks
    // first; kept, the batch is abandoned.
    if (!ctx.flows->may_discard_palette_changes() || !ctx.flows->adopt_main_file(std::move(made))) {
        convert_close_notes(pane);
        return;
    }
    // The offset the previous file showed (its whole file's, when a block of it was shown).
    const uint32_t previous_offset = view.texture_offset;
    file.never_saved = true;
    std::free(file.display_name);
    file.display_name = nullptr;
    file.fallback_name = "unsaved new file";
    history_replace_buffer(file.history, EditBuffer::external_palette);
    palette.external_palette = FileBuffer{};
    palette.palette_dirty = true;

    view.view_codec = pane.convert_codec;
    if (codec_is_ci(pane.convert_codec)) {
        palette.palette_offset = 0;
        std::memcpy(ctx.buffers.palette_buffer, result.bytes.data(), size_t(result.palette_count) * 2);
    }
    view.custom_width = result.textures[0].width;
    view.custom_height = result.textures[0].height;
    view.texture_offset = convert_view_offset(result, previous_offset);
    if (file.main_file && view.texture_offset > file.main_file.size) view.texture_offset = 0;
    view.view_dirty = true;
}

void convert_pane(Pane* pane_rect, ConvertPaneState& pane, const ViewerContext& ctx) {
    if (!ui_pane_begin(pane_rect)) return;
    ui_ctx.line_height = 20;
    ui_ctx.row_extra = 1;
    ui_ctx.row_index = 0;

    ui_ctx.column_width = 184;
    ui_label("Texture Convert");
    ui_newline();

    ui_ctx.column_width = 48;
    ui_label("Codec:");
    ui_ctx.column_width = 88;
    ui_dropdown_choice(&codec_label, &pane.convert_codec, codec_count, codec_name, 128, 192);

    ui_ctx.column_width = 92;
    ui_label("AlphaColor:");
    ui_dropdown_choice(&alpha_label, ctx.alpha_color_mode, alpha_color_mode_count,
                       [](int32_t i) { return alpha_color_mode_names[i]; }, 128, 100);

    if (codec_is_ci(pane.convert_codec) || codec_is_ci(ctx.view->view_codec)) {
        ui_ctx.column_width = 108;
        ui_label("AlphaColorMax:");
        ui_ctx.column_width = 76;
        // The upper bound follows the pane's codec even when the box is shown only because the
        // viewer's codec is indexed.
        ui_dec_box(&pane.alpha_color_max, 1, alpha_color_limit(codec_catalogue[pane.convert_codec].bits));
    }

    ui_ctx.column_width = 184;
    if (ui_button("New File from PNGs")) {
        char* result = nullptr;
        if (file_dialog("png", dialog_open_many, &result) == dialog_chosen && result) {
            // Copies the names out, so the dialog's text can be freed before the conversion
            // starts.
            std::vector<std::string> paths = dialog_result_paths(result);
            std::free(result);
            convert_pngs(pane, ctx, paths, false);
        } else {
            std::free(result);
        }
    } else if (ui_file_dropped()) {
        std::vector<std::string> paths;
        while (const char* path = next_dropped_path()) paths.emplace_back(path);
        convert_pngs(pane, ctx, paths, true);
    }
    ui_newline();

    if (pane.convert_notes) {
        ui_ctx.column_width = 200;
        if (ui_button("Copy Notes to Clipboard") && clipboard_from_file(pane.convert_notes) != 0)
            show_error(clipboard_error_message);
    }
    ui_pane_end();
}

std::vector<std::string> dialog_result_paths(const char* result) {
#ifdef _WIN32
    const char separator = '\\';
#else
    const char separator = '/';
#endif
    std::vector<std::string> paths;
    if (!result || !*result) return paths;
    const char* first = result;
    // The text must end with an extra zero byte: a lone path is recognised by the empty string
    // after it, and a list of names stops at one.
    const char* name = first + std::strlen(first) + 1;
    if (!*name) {
        paths.emplace_back(first);
        return paths;
    }
    std::string folder = first;
    // Avoids a doubled separator: with '/', folder "/" becomes "" and name "a.png" gives "/a.png",
    // while "/pics" gives "/pics/a.png".
    if (!folder.empty() && folder.back() == separator) folder.pop_back();
    for (; *name; name += std::strlen(name) + 1) paths.push_back(folder + separator + name);
    return paths;
}

#include "viewer/image_dialog_gui.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "sys/file.h"
#include "sys/message.h"
#include "sys/png.h"
#include "texpack/texpack.h"
#include "ui/ui.h"
#include "viewer/palette_gui.h"
#include "viewer/texture_image.h"
#include "viewer/texture_import.h"
#include "window/platform.h"

namespace {

// The loaded file, the external palette and the loaded file's compressed blocks as the undo
// history sees them.
EditBuffers edit_buffers(const ViewerContext& ctx) {
    return EditBuffers{{ctx.file->main_file.data(), ctx.palette->external_palette.data()},
                       ctx.flows ? ctx.flows->block_bytes : nullptr};
}

bool points_into(const FileBuffer* file, const uint8_t* p) {
    return file && file->data() && p >= file->data() && p <= file->data() + file->size + file_tail_size;
}

// Which buffer `p` points into (the loaded file with its tail, a block of it shown or read as
// the palette, or the external palette), and where in it.
EditBuffer buffer_of(const ViewerContext& ctx, const uint8_t* p, uint32_t* offset, int32_t* block) {
    const LoadedFile& file = *ctx.file;
    *block = -1;
    if (points_into(file.shown_bytes, p) || points_into(file.palette_bytes, p)) {
        const bool shown = points_into(file.shown_bytes, p);
        *block = shown ? file.shown_block : file.palette_block;
        *offset = uint32_t(p - (shown ? file.shown_bytes : file.palette_bytes)->data());
        return EditBuffer::main_file;
    }
    if (points_into(&file.main_file, p)) {
        *offset = uint32_t(p - file.main_file.data());
        return EditBuffer::main_file;
    }
    *offset = uint32_t(p - ctx.palette->external_palette.data());
    return EditBuffer::external_palette;
}

void add_region(EditStep& step, const ViewerContext& ctx, const uint8_t* at, int32_t length) {
    uint32_t offset = 0;
    int32_t block = -1;
    const EditBuffer buffer = buffer_of(ctx, at, &offset, &block);
    edit_step_add(step, buffer, offset, uint32_t(length), edit_buffers(ctx), block);
}

// Bytes changed by an import or by undoing one: the previews decode again and the search's
// expanded copy of the file is out of date.
void bytes_changed(const ViewerContext& ctx) {
    ctx.file->nibble_copy_made = false;
    ctx.view->view_dirty = true;
    ctx.palette->palette_dirty = true;
}

}  // namespace

void open_image_dialog(ImageDialogState& dialog, const ImageActionTarget& target) {
    dialog.image_target = target;
    // A texture's dialog has room for "Export for Texture Pack" too.
    dialog.image_dialog_rect = target.palette_flag ? Rect{ui_ctx.pointer_x - 16, ui_ctx.pointer_y - 16, 128, 100}
                                                   : Rect{ui_ctx.pointer_x - 16, ui_ctx.pointer_y - 16, 216, 100};
    // The click area took the click with a release at (0, 0), which the dialog would take for
    // a click outside itself.
    ui_mouse_button(ui_ctx.pointer_x, ui_ctx.pointer_y, 0);
}

void image_dialog(Pane* pane, const ViewerContext& ctx) {
    ImageDialogState& dialog = *ctx.dialog;
    pane->x = dialog.image_dialog_rect.x;
    pane->y = dialog.image_dialog_rect.y;
    pane->w = dialog.image_dialog_rect.w;
    pane->h = dialog.image_dialog_rect.h;
    if (!ui_pane_begin(pane)) return;
    // Where the toolkit kept the pane inside the framebuffer is where a click counts as inside.
    dialog.image_dialog_rect = Rect{pane->x, pane->y, pane->w, pane->h};
    ui_ctx.line_height = 20;
    ui_ctx.row_extra = 0;
    ui_ctx.row_index = 0;
    ui_ctx.column_width = pane->w - 16;

    bool closing = false;
    if (ui_button("Export PNG")) {
        closing = true;
        export_png(ctx, dialog.image_target);
    }
    if (ui_button("Import PNG")) {
        closing = true;
        import_png(ctx, choose_png(), dialog.image_target);
    }
    const bool cancel = ui_button("Cancel") != 0;
    // Below the three the palette's dialog has too, so that they stand where they always did.
    if (!dialog.image_target.palette_flag && ui_button("Export for Texture Pack")) {
        closing = true;
        export_for_texture_pack(ctx, dialog.image_target);
    }
    const bool released_outside = ui_ctx.button_released && !ui_point_in(dialog.image_dialog_rect, ui_ctx.drag_origin);
    if (cancel || released_outside || closing) {
        dialog.image_dialog_rect.w = 0;
        dialog.image_target.palette_flag = false;
    }
    ui_pane_end();
}

const char* save_target_png(const ViewerContext& ctx, const ImageActionTarget& target, const char* path) {
    const char* error = nullptr;
    if (target.pixels && target.width > 0 && target.height > 0) {
        const size_t count = size_t(target.width) * size_t(target.height);
        const bool opaque = codec_catalogue[ctx.view->view_codec].format == TexFormat::i;
        uint8_t* p = target.pixels;
        for (size_t k = 0; k < count; k++, p += 4) {
            std::swap(p[0], p[2]);
            if (opaque) p[3] = 255;
        }
        error = png_save(path, target.pixels, target.width, target.height);
    }
    // The pixels were turned into the PNG's order in place: the previews decode again.
    ctx.view->view_dirty = true;
    ctx.palette->palette_dirty = true;
    return error;
}

bool choose_pack_folder(const ViewerContext& ctx, std::string* rom_name) {
    const FileBuffer& main_file = ctx.file->main_file;
    *rom_name = pack_rom_name({main_file.data(), main_file.size});
    if (rom_name->empty()) {
        show_error("the file's header holds no ROM name to name a texture pack's folder");
        return false;
    }
    if (!pack_folder_name_ok(*rom_name)) {
        show_error(("the ROM name '" + *rom_name + "' cannot name a folder").c_str());
        return false;
    }
    ImageDialogState& dialog = *ctx.dialog;
    if (dialog.pack_folder.empty()) {
        char* chosen = nullptr;
        if (file_dialog(nullptr, dialog_folder, &chosen) != dialog_chosen || !chosen) {
            std::free(chosen);
            return false;
        }
        dialog.pack_folder = chosen;
        std::free(chosen);
    }
    const std::string folder = dialog.pack_folder + "/" + *rom_name;
    if (!make_folders(folder.c_str())) {
        show_error((folder + ": unable to make the folder").c_str());
        return false;
    }
    return true;
}

void export_for_texture_pack(const ViewerContext& ctx, const ImageActionTarget& target) {
    std::string rom_name;
    if (!choose_pack_folder(ctx, &rom_name)) return;
    const FileBuffer& shown = ctx.file->shown();
    const int codec = ctx.view->view_codec;
    std::span<const uint8_t> palette;
    if (codec_is_ci(codec))
        palette = {palette_first_byte(ctx), size_t(palette_entries(codec_catalogue[codec].bits)) * 2};
    const PackName name = pack_name_of(rom_name, {shown.data(), size_t(shown.size) + file_tail_size},
                                       uint64_t(target.dest - shown.data()), codec, uint32_t(target.width),
                                       uint32_t(target.height), palette);
    const std::string file_name = pack_file_name(name);
    const std::string path = ctx.dialog->pack_folder + "/" + rom_name + "/" + file_name;
    if (const char* error = save_target_png(ctx, target, path.c_str())) {
        show_error((path + ": " + error).c_str());
        return;
    }
    if (ctx.flows && ctx.flows->set_status_note)
        ctx.flows->set_status_note("written to the pack: " + rom_name + "/" + file_name, "written to the pack");
}

void export_png(const ViewerContext& ctx, const ImageActionTarget& target) {
    char* chosen = nullptr;
    if (file_dialog("png", dialog_save, &chosen) != dialog_chosen || !chosen) {
        std::free(chosen);
        return;
    }
    char* path = export_png_name(chosen);
    // The save dialog asked before replacing the name typed; a ".png" added after it must ask
    // again before it replaces a file of that name.
    const bool appended = std::strcmp(path, chosen) != 0;
    std::free(chosen);
    if (appended && path_exists(path)) {
        std::string question = std::string(base_name(path)) + " already exists.\nDo you want to replace it?";
        if (message_box(msg_icon_warning, msg_buttons_yes_no, msg_choice_no, "Confirm Save As", question.c_str()) != msg_choice_ok) {
            std::free(path);
            return;
        }
    }
    save_target_png(ctx, target, path);  // a failed write is not reported
    std::free(path);
}

void import_png(const ViewerContext& ctx, RgbaImage image, const ImageActionTarget& target) {
    if (!image) return;
    if (image.width != target.width || image.height != target.height) {
        char text[132];
        std::snprintf(text, sizeof text, import_size_mismatch_format, image.width, image.height, target.width,
                      target.height);
        message_box(msg_icon_warning, msg_buttons_ok, msg_choice_ok, "Error", text);
    } else if (target.dest) {
        uint8_t* palette = palette_first_byte(ctx);
        ImportRequest request;
        request.kind = target.palette_flag ? ImportKind::palette : ImportKind::texture;
        request.width = target.width;
        request.height = target.height;
        request.codec = ctx.view->view_codec;
        request.palette = palette;
        request.palette_colors = ctx.palette->palette_colors;
        request.palette_override = ctx.palette->palette_override;
        const int32_t mode = *ctx.alpha_color_mode;
        const bool known_mode = mode >= 0 && mode < alpha_color_mode_count;
        request.alpha_mode = known_mode ? AlphaColorMode(mode) : AlphaColorMode::edge;
        request.palette_buffer = ctx.buffers.palette_buffer;
        const TextureImport result = texture_import_encode(image, request);
        if (result.ok) {
            // The undo step holds the bytes about to be written over, palette first as it is
            // written first.
            EditStep step;
            if (result.palette_size > 0 && palette) add_region(step, ctx, palette, result.palette_size);
            add_region(step, ctx, target.dest, result.size + (result.odd_nibble ? 1 : 0));
            texture_import_apply(result, target.dest, palette);
            if (edit_step_finish(step, edit_buffers(ctx))) history_record(ctx.file->history, std::move(step));
            bytes_changed(ctx);
        }
    }
    ctx.view->view_dirty = true;
    ctx.palette->palette_dirty = true;
}

void import_dropped_png(const ViewerContext& ctx, const ImageActionTarget& target) {
    if (message_box(msg_icon_question, msg_buttons_ok_cancel, msg_choice_cancel, "Are you sure?",
                    "Are you sure you want to overwrite this data with a PNG?") == msg_choice_cancel)
        return;
    const char* path = next_dropped_path();
    if (!path) return;
    RgbaImage image = png_load(path);
    if (!image) {
        png_show_load_failure();
        return;
    }
    import_png(ctx, std::move(image), target);
}

RgbaImage choose_png() {
    char* path = nullptr;
    if (file_dialog("png", dialog_open, &path) != dialog_chosen || !path) {
        std::free(path);
        return RgbaImage{};
    }
    RgbaImage image = png_load(path);
    std::free(path);
    if (!image) png_show_load_failure();
    return image;
}

void undo_keys(const ViewerContext& ctx) {
    if (ui_ctx.edit_open) return;
    int32_t pos = 0;
    EditKey key;
    while (ui_next_edit_key(&pos, &key)) {
        if (key == EditKey::undo && history_undo(ctx.file->history, edit_buffers(ctx))) bytes_changed(ctx);
        if (key == EditKey::redo && history_redo(ctx.file->history, edit_buffers(ctx))) bytes_changed(ctx);
    }
}

#include "viewer/image_dialog_gui.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "sys/message.h"
#include "sys/png.h"
#include "ui/ui.h"
#include "viewer/palette_gui.h"
#include "viewer/texture_image.h"
#include "viewer/texture_import.h"
#include "window/platform.h"

void open_image_dialog(ImageDialogState& dialog, const ImageActionTarget& target) {
    dialog.image_target = target;
    dialog.image_dialog_rect = Rect{ui_ctx.pointer_x - 16, ui_ctx.pointer_y - 16, 128, 100};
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
    const bool released_outside = ui_ctx.button_released && !ui_point_in(dialog.image_dialog_rect, ui_ctx.drag_origin);
    if (cancel || released_outside || closing) {
        dialog.image_dialog_rect.w = 0;
        dialog.image_target.palette_flag = false;
    }
    ui_pane_end();
}

void export_png(const ViewerContext& ctx, const ImageActionTarget& target) {
    char* chosen = nullptr;
    if (file_dialog("png", dialog_save, &chosen) != 1 || !chosen) {
        std::free(chosen);
        return;
    }
    char* path = export_png_name(chosen);
    std::free(chosen);
    if (target.pixels && target.width > 0 && target.height > 0) {
        const size_t count = size_t(target.width) * size_t(target.height);
        const bool opaque = codec_catalogue[ctx.view->view_codec].format == TexFormat::i;
        uint8_t* p = target.pixels;
        for (size_t k = 0; k < count; k++, p += 4) {
            std::swap(p[0], p[2]);
            if (opaque) p[3] = 255;
        }
        png_save(path, target.pixels, target.width, target.height);  // a failed write is not reported
    }
    ctx.view->view_dirty = true;
    ctx.palette->palette_dirty = true;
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
        texture_import_apply(result, target.dest, palette);
        // The bytes changed: the search's expanded copy of the file is out of date.
        if (result.ok) ctx.file->nibble_copy_made = false;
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
    if (file_dialog("png", dialog_open, &path) != 1 || !path) {
        std::free(path);
        return RgbaImage{};
    }
    RgbaImage image = png_load(path);
    std::free(path);
    if (!image) png_show_load_failure();
    return image;
}

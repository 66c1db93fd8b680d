#include "viewer/image_dialog_gui.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "app/app_state.h"
#include "app/file_flows.h"
#include "sys/message.h"
#include "sys/png.h"
#include "viewer/palette_gui.h"
#include "viewer/texture_image.h"
#include "viewer/texture_import.h"
#include "window/platform.h"

void open_image_dialog(const ImageActionTarget& target) {
    app.image_target = target;
    app.image_dialog_rect = Rect{ui_ctx.pointer_x - 16, ui_ctx.pointer_y - 16, 128, 100};
    // The click area took the click with a release at (0, 0), which the dialog would take for
    // a click outside itself.
    ui_mouse_button(ui_ctx.pointer_x, ui_ctx.pointer_y, 0);
}

void image_dialog(Pane* pane) {
    pane->x = app.image_dialog_rect.x;
    pane->y = app.image_dialog_rect.y;
    pane->w = app.image_dialog_rect.w;
    pane->h = app.image_dialog_rect.h;
    if (!ui_pane_begin(pane)) return;
    // Where the toolkit kept the pane inside the framebuffer is where a click counts as inside.
    app.image_dialog_rect = Rect{pane->x, pane->y, pane->w, pane->h};
    ui_ctx.line_height = 20;
    ui_ctx.row_extra = 0;
    ui_ctx.row_index = 0;
    ui_ctx.column_width = pane->w - 16;

    bool closing = false;
    if (ui_button("Export PNG")) {
        closing = true;
        export_png(app.image_target);
    }
    if (ui_button("Import PNG")) {
        closing = true;
        import_png(choose_png(), app.image_target);
    }
    const bool cancel = ui_button("Cancel") != 0;
    const bool released_outside = ui_ctx.button_released && !ui_point_in(app.image_dialog_rect, ui_ctx.drag_origin);
    if (cancel || released_outside || closing) {
        app.image_dialog_rect.w = 0;
        app.image_target.palette_flag = false;
    }
    ui_pane_end();
}

void export_png(const ImageActionTarget& target) {
    char* chosen = nullptr;
    if (file_dialog("png", dialog_save, &chosen) != 1 || !chosen) {
        std::free(chosen);
        return;
    }
    char* path = export_png_name(chosen);
    std::free(chosen);
    if (target.pixels && target.width > 0 && target.height > 0) {
        const size_t count = size_t(target.width) * size_t(target.height);
        const bool opaque = codec_catalogue[app.view_codec].format == TexFormat::i;
        uint8_t* p = target.pixels;
        for (size_t k = 0; k < count; k++, p += 4) {
            std::swap(p[0], p[2]);
            if (opaque) p[3] = 255;
        }
        png_save(path, target.pixels, target.width, target.height);  // a failed write is not reported
    }
    app.view_dirty = true;
    app.palette_dirty = true;
    std::free(path);
}

void import_png(RgbaImage image, const ImageActionTarget& target) {
    if (!image) return;
    if (image.width != target.width || image.height != target.height) {
        char text[132];
        std::snprintf(text, sizeof text, import_size_mismatch_format, image.width, image.height, target.width,
                      target.height);
        message_box(msg_icon_warning, msg_buttons_ok, msg_choice_ok, "Error", text);
    } else if (target.dest) {
        ImportRequest request;
        request.kind = target.palette_flag ? ImportKind::palette : ImportKind::texture;
        request.width = target.width;
        request.height = target.height;
        request.codec = app.view_codec;
        request.palette = palette_first_byte();
        request.palette_colors = app.palette_colors;
        request.palette_override = app.palette_override;
        const bool known_mode = app.alpha_color_mode >= 0 && app.alpha_color_mode < alpha_color_mode_count;
        request.alpha_mode = known_mode ? AlphaColorMode(app.alpha_color_mode) : AlphaColorMode::edge;
        request.palette_buffer = app.palette_buffer;
        const TextureImport result = texture_import_encode(image, request);
        texture_import_apply(result, target.dest, palette_first_byte());
        // The bytes changed: the search's expanded copy of the file is out of date.
        if (result.ok) app.nibble_copy_made = false;
    }
    app.view_dirty = true;
    app.palette_dirty = true;
}

void import_dropped_png(const ImageActionTarget& target) {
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
    import_png(std::move(image), target);
}

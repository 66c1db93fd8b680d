#include "viewer/previews_gui.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "texpack/texpack.h"
#include "ui/ui.h"
#include "viewer/image_dialog_gui.h"
#include "viewer/navigation.h"
#include "viewer/palette_gui.h"
#include "viewer/texel_info.h"

namespace {

// One view: its texture size, its clickable frame (window coordinates; the texture is drawn
// 4 pixels inside it), where its label stands, and how many texels one drag row moves.
// The Custom view takes its size from the ViewerState.
struct PreviewPane {
    const char* label;  // null for the sidebar
    int32_t width, height;
    Rect frame;
    UiPoint label_at;
    int32_t drag_texels;
};

constexpr int sidebar_view = 0;
constexpr int custom_view = 9;
constexpr int view_count = 10;

constexpr PreviewPane preview_panes[view_count] = {
    {nullptr, 128, 508, {12, 68, 136, 516}, {0, 0}, 128},
    {"64x64", 64, 64, {156, 68, 136, 136}, {160, 48}, 64},
    {"32x64", 32, 64, {300, 68, 72, 136}, {304, 48}, 32},
    {"16x32", 16, 32, {380, 68, 40, 72}, {384, 48}, 16},
    {"16x16", 16, 16, {380, 164, 40, 40}, {384, 148}, 16},
    {"64x32", 64, 32, {156, 224, 136, 72}, {160, 208}, 64},
    {"32x32", 32, 32, {300, 224, 72, 72}, {304, 208}, 32},
    {"8x16", 8, 16, {380, 224, 24, 40}, {384, 208}, 8},
    {"8x8", 8, 8, {380, 272, 24, 24}, {384, 260}, 8},
    {"Custom", 0, 0, {156, 320, 0, 0}, {160, 300}, 0},
};

constexpr int32_t preview_side = 256;  // texels decoded per side; every view is a part of them

struct ViewSize {
    int32_t width, height;
};

ViewSize view_size(const ViewerState& v, int view) {
    if (view == custom_view) return {v.custom_width, v.custom_height};
    return {preview_panes[view].width, preview_panes[view].height};
}

bool is_large(ViewSize size) { return size.width > 128 || size.height > 128; }

Rect view_frame(const ViewerState& v, int view) {
    Rect frame = preview_panes[view].frame;
    if (view == custom_view) {
        const ViewSize size = view_size(v, view);
        const int32_t factor = is_large(size) ? 1 : 2;
        frame.w = factor * size.width + 8;
        frame.h = factor * size.height + 8;
    }
    return frame;
}

// The scale a view is drawn at: 1 for the sidebar and for sizes beyond 128, else the
// top bar's choice.
int32_t draw_scale(const ViewerState& v, int view) {
    if (view == sidebar_view || is_large(view_size(v, view))) return 1;
    return v.view_scale + 1;
}

int32_t drag_scale(const ViewerState& v, int view) {
    if (view == sidebar_view) return 1;
    if (view == custom_view && v.custom_scale != 0) return v.custom_scale;
    return v.view_scale + 1;
}

bool file_loaded(const ViewerContext& ctx) { return bool(ctx.file->shown()); }

ImageActionTarget texture_target(const ViewerContext& ctx, int view) {
    const ViewSize size = view_size(*ctx.view, view);
    return ImageActionTarget{.dest = ctx.file->shown().data() + ctx.view->texture_offset, .pixels = ctx.buffers.preview_pixels,
                             .width = size.width, .height = size.height, .palette_flag = false};
}

void place(int32_t x, int32_t y, int32_t width) {
    ui_ctx.current_pane->cursor_x = x;
    ui_ctx.current_pane->cursor_y = y;
    ui_ctx.row_index = 0;
    ui_ctx.column_width = width;
}

// The keys that move the offset over a preview, in the order they came this frame.
void navigate_by_keys(ViewerState& v, int view, uint32_t size) {
    const ViewSize view_texels = view_size(v, view);
    const ViewSteps steps = view_steps(v.view_codec, view_texels.width, view_texels.height);
    int32_t pos = 0;
    EditKey key;
    while (ui_next_edit_key(&pos, &key)) {
        NavKey nav;
        switch (key) {
        case EditKey::left: nav = NavKey::texel_back; break;
        case EditKey::right: nav = NavKey::texel_forward; break;
        case EditKey::up: nav = NavKey::row_back; break;
        case EditKey::down: nav = NavKey::row_forward; break;
        case EditKey::page_up: nav = NavKey::texture_back; break;
        case EditKey::page_down: nav = NavKey::texture_forward; break;
        case EditKey::home: nav = NavKey::first; break;
        case EditKey::end: nav = NavKey::last; break;
        default: continue;
        }
        v.texture_offset = offset_after_key(v.texture_offset, nav, steps, size);
    }
}

// Whether the pointer is over the frame just placed and the keys are the views' own: no
// drop-down list or value-box editor is open to take them.
bool keys_for_views() {
    return ui_ctx.pane_hovered && !ui_ctx.overlay_owner && ui_point_in(ui_ctx.last_area, ui_ctx.pointer_x, ui_ctx.pointer_y);
}

// Wheel, keys and right-drag over the frame just placed move the texture offset.
void navigate(const ViewerContext& ctx, int view) {
    ViewerState& v = *ctx.view;
    const CodecInfo& codec = codec_catalogue[v.view_codec];
    const uint32_t size = ctx.file->shown().size;
    const uint32_t before = v.texture_offset;
    const uint32_t step = codec.nudge_step ? uint32_t(codec.nudge_step) : 1;
    v.texture_offset = offset_after_wheel(v.texture_offset, ui_wheel_step(), step, size);
    if (keys_for_views()) navigate_by_keys(v, view, size);

    uint32_t& anchor = v.drag_anchors[view];
    if (const int32_t dy = ui_drag_delta()) {
        const int32_t texels = view == custom_view ? v.custom_width : preview_panes[view].drag_texels;
        const int64_t row_bytes = codec.nudge_step ? int64_t(texels) * codec.nudge_step : texels / 2;
        v.texture_offset = offset_after_drag(anchor, int64_t(drag_rows(dy, drag_scale(v, view))) * row_bytes, size);
    } else {
        anchor = v.texture_offset;
    }
    if (v.texture_offset != before) v.view_dirty = true;
}

// Places the view's frame and its widgets and acts on their input.
void view_input(const ViewerContext& ctx, int view) {
    ViewerState& v = *ctx.view;
    const bool clicked = ui_click_area(view_frame(v, view)) == click_taken;
    if (view == sidebar_view) {
        if (clicked) {
            ctx.flows->open_main_file_with_dialog();
        } else if (ui_file_dropped()) {
            if (const char* path = next_dropped_path()) ctx.flows->open_main_file(path);
        }
    } else if (clicked) {
        if (file_loaded(ctx)) open_image_dialog(*ctx.dialog, texture_target(ctx, view));
    } else if (ui_file_dropped()) {
        if (file_loaded(ctx)) import_dropped_png(ctx, texture_target(ctx, view));
    }
    navigate(ctx, view);

    if (view == sidebar_view) {
        place(16, 48, 128);
        if (ui_hex_box(&v.texture_offset, ctx.file->shown().size, 0)) v.view_dirty = true;
        return;
    }
    const PreviewPane& pane = preview_panes[view];
    place(pane.label_at.x, pane.label_at.y, 64);
    ui_label(pane.label);
    if (view == custom_view) {
        place(224, 300, 48);
        ui_dec_box(&v.custom_width, 1, preview_side);
        place(288, 300, 24);
        ui_label("x");
        place(320, 300, 48);
        ui_dec_box(&v.custom_height, 1, preview_side);
        if (v.custom_width > preview_side) v.custom_width = preview_side;
        if (v.custom_height > preview_side) v.custom_height = preview_side;
    }
}

// Decodes 256 x 256 texels at the texture offset into preview_pixels, in Surface order.
void decode_previews(const ViewerContext& ctx) {
    ViewerState& v = *ctx.view;
    const CodecInfo& codec = codec_catalogue[v.view_codec];
    const bool ci = codec.format == TexFormat::ci;
    const uint8_t* palette = ci ? palette_first_byte(ctx) : nullptr;
    const TexelDecodeFn decoder = texel_decoders[int(codec.format)][int(codec.bits)];
    v.view_dirty = false;
    if (!decoder || (ci && !palette)) return;
    decode_texels(decoder, ctx.buffers.preview_pixels, ctx.file->shown().data() + v.texture_offset, palette, ci,
                  codec.bits, preview_side, preview_side);
    uint8_t* p = ctx.buffers.preview_pixels;
    for (int32_t k = 0; k < preview_side * preview_side; k++, p += 4) std::swap(p[0], p[2]);
}

// How invisible texels are drawn: 0 every texel as it is ("blend=off"), 2 texels of alpha 0
// left out, 4 blended over what lies below.
int alpha_rule(const ViewerState& v) { return v.blend_choice == 0 ? codec_catalogue[v.view_codec].preview_alpha : 0; }

// Draws texels 0 .. width x height - 1 of `pixels` (preview_pixels), rows of `width`, from
// (x0, y0) in scale x scale blocks, inside `clip`.
void draw_texels(const uint8_t* pixels, int32_t width, int32_t height, int32_t x0, int32_t y0, int32_t scale, int rule, Rect clip) {
    Surface& fb = *ui_ctx.framebuffer;
    const int32_t cx0 = clip.x > 0 ? clip.x : 0, cy0 = clip.y > 0 ? clip.y : 0;
    const int32_t cx1 = clip.x + clip.w < fb.width ? clip.x + clip.w : fb.width;
    const int32_t cy1 = clip.y + clip.h < fb.height ? clip.y + clip.h : fb.height;
    const uint8_t* p = pixels;
    for (int32_t row = 0; row < height; row++) {
        const int32_t y = y0 + row * scale;
        for (int32_t column = 0; column < width; column++, p += 4) {
            const int32_t x = x0 + column * scale;
            if (x < cx0 || y < cy0 || x >= cx1 || y >= cy1) continue;
            const uint32_t a = p[3];
            uint32_t word = a << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
            if (rule != 0 && a == 0) continue;
            uint32_t* line = fb.pixels + size_t(y) * size_t(fb.pitch / 4);
            if (rule == 4) word = preview_blend(word, line[x], a);
            for (int32_t dy = 0; dy < scale && y + dy < cy1; dy++)
                for (int32_t dx = 0; dx < scale && x + dx < cx1; dx++) line[size_t(dy) * size_t(fb.pitch / 4) + size_t(x + dx)] = word;
        }
    }
}

// Where a view's first texel is drawn.
UiPoint texel_origin(const ViewerState& v, int view) {
    const ViewSize size = view_size(v, view);
    const Rect frame = view_frame(v, view);
    UiPoint at{frame.x + 4, frame.y + 4};
    if (draw_scale(v, view) == 1 && view != sidebar_view && !is_large(size)) {
        at.x += size.width / 2;
        at.y += size.height / 2;
    }
    return at;
}

void draw_view(const ViewerContext& ctx, int view) {
    ViewerState& v = *ctx.view;
    const ViewSize size = view_size(v, view);
    const int32_t scale = draw_scale(v, view);
    if (view == custom_view) v.custom_scale = scale;
    const UiPoint at = texel_origin(v, view);
    draw_texels(ctx.buffers.preview_pixels, size.width, size.height, at.x, at.y, scale, alpha_rule(v), ui_ctx.pane_clip);
}

// The status bar's text for the texel under the pointer, when it is over one that a view
// draws (inside the pane's visible part).
void describe_pointed_texel(const ViewerContext& ctx) {
    const ViewerState& v = *ctx.view;
    const int32_t px = ui_ctx.pointer_x, py = ui_ctx.pointer_y;
    if (!ui_ctx.pane_hovered || !ui_point_in(ui_ctx.pane_clip, px, py)) return;
    for (int view = 0; view < view_count; view++) {
        const ViewSize size = view_size(v, view);
        const int32_t scale = draw_scale(v, view);
        const UiPoint at = texel_origin(v, view);
        if (px < at.x || py < at.y) continue;
        const int32_t column = (px - at.x) / scale, row = (py - at.y) / scale;
        if (column >= size.width || row >= size.height) continue;
        const FileBuffer& shown = ctx.file->shown();
        const TexelInfo info = inspect_texel(shown.data(), v.texture_offset, v.view_codec, size.width,
                                             column, row, palette_first_byte(ctx));
        texel_info_text(info, ctx.view->pointer_info, sizeof ctx.view->pointer_info);
        // The view's texture CRC, as texture packs name it, to find a pack's file by eye. The
        // text stays within its 72 characters: where both do not fit, the CRC takes the place
        // of the decoded colour.
        const uint32_t row_bytes = pack_row_bytes(v.view_codec, uint32_t(size.width));
        const uint32_t crc = pack_texture_crc({shown.data(), size_t(shown.size) + file_tail_size}, v.texture_offset,
                                              row_bytes, uint32_t(size.height), row_bytes);
        char* text = ctx.view->pointer_info;
        constexpr size_t pack_length = 14;  // " pack 0DC2118D"
        if (std::strlen(text) + pack_length > pointer_info_length)
            if (char* colour = std::strstr(text, " RGBA ")) *colour = '\0';
        const size_t used = std::strlen(text);
        if (used + pack_length <= pointer_info_length)
            std::snprintf(text + used, sizeof ctx.view->pointer_info - used, " pack %08X", unsigned(crc));
        return;
    }
}

}  // namespace

uint32_t preview_blend(uint32_t texel, uint32_t below, uint32_t a) {
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t t = (texel >> shift) & 0xFF, b = (below >> shift) & 0xFF;
        out |= ((t * a + b * (255 - a)) / 255) << shift;
    }
    return out;
}

void previews(const ViewerContext& ctx) {
    ctx.view->pointer_info[0] = '\0';
    for (int view = 0; view < view_count; view++) view_input(ctx, view);
    if (!file_loaded(ctx)) {
        // Nothing to decode: a flag left set would keep frames coming for as long as no file
        // is loaded. Loading one sets it again.
        ctx.view->view_dirty = false;
        return;
    }
    if (ctx.view->view_dirty) decode_previews(ctx);
    for (int view = 0; view < view_count; view++) draw_view(ctx, view);
    describe_pointed_texel(ctx);
}

#include "app/textures_screen.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <system_error>

#include "app/app_state.h"
#include "app/bars.h"
#include "app/rom_file.h"
#include "sys/message.h"
#include "sys/png.h"
#include "texpack/texpack.h"
#include "ui/text.h"
#include "viewer/image_dialog_gui.h"
#include "viewer/palette_gui.h"
#include "viewer/previews_gui.h"
#include "viewer/texture_image.h"

namespace {

std::span<const uint8_t> shown_bytes() {
    const FileBuffer& shown = app.file.shown();
    return std::span<const uint8_t>(shown.data(), shown.size);
}

TextureList* shown_list() {
    auto at = app.textures.lists.find(app.file.shown_block);
    return at == app.textures.lists.end() ? nullptr : &at->second;
}

void place(int32_t x, int32_t y, int32_t width) {
    ui_ctx.current_pane->cursor_x = x;
    ui_ctx.current_pane->cursor_y = y;
    ui_ctx.row_index = 0;
    ui_ctx.column_width = width;
}

Rect clipped(Rect r, Rect clip) {
    const int32_t x0 = std::max(r.x, clip.x), y0 = std::max(r.y, clip.y);
    const int32_t x1 = std::min(r.x + r.w, clip.x + clip.w), y1 = std::min(r.y + r.h, clip.y + clip.h);
    if (x1 <= x0 || y1 <= y0) return Rect{};
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

// The palette a thumbnail of a ci texture is drawn with, as the previews will read it once
// the texture is shown: the external palette while one is loaded, else the texture's own in
// the same buffer, else the current one.
const uint8_t* thumb_palette(const FoundTexture& t) {
    const ViewerContext ctx = app_viewer_context();
    if (app.palette.external_palette || t.palette_offset < 0 || uint64_t(t.palette_offset) > app.file.shown().size)
        return palette_first_byte(ctx);
    return app.file.shown().data() + t.palette_offset;
}

// Draws texture `t` fitted into the thumbnail square whose top-left corner is (x, y),
// inside `clip`, with the previews' blend rule. A region that does not lie inside the buffer
// shown draws nothing.
void draw_thumbnail(const FoundTexture& t, int32_t x, int32_t y, Rect clip) {
    if (t.codec < 0 || t.codec >= codec_count || t.width == 0 || t.height == 0) return;
    const CodecInfo& codec = codec_catalogue[t.codec];
    const FileBuffer& shown = app.file.shown();
    if (uint64_t(t.offset) + uint64_t(texture_read_size(t.width, t.height, codec.bits)) > shown.size) return;
    const ThumbFit fit = thumb_fit(t.width, t.height);
    const bool ci = codec.format == TexFormat::ci;
    const uint8_t* palette = ci ? thumb_palette(t) : nullptr;
    if (ci && !palette) return;
    std::vector<uint8_t>& texels = app.textures.texels;
    texels.resize(size_t(t.width) * fit.rows * 4);
    decode_texels(codec_decoder(t.codec), texels.data(), shown.data() + t.offset, palette, ci, codec.bits,
                  int32_t(t.width), int32_t(fit.rows));

    // Output pixels of the thumbnail, centred in the square.
    const int32_t out_w = fit.shrink > 1 ? int32_t((t.width + fit.shrink - 1) / fit.shrink) : int32_t(t.width) * fit.scale;
    const int32_t out_h = fit.shrink > 1 ? int32_t((fit.rows + fit.shrink - 1) / fit.shrink) : int32_t(fit.rows) * fit.scale;
    const int32_t x0 = x + (thumb_side - out_w) / 2, y0 = y + (thumb_side - out_h) / 2;
    const Rect area = clipped(clipped(Rect{x0, y0, out_w, out_h}, clip), Rect{0, 0, ui_ctx.framebuffer->width, ui_ctx.framebuffer->height});
    const int rule = app.view.blend_choice == 0 ? codec.preview_alpha : 0;
    Surface& fb = *ui_ctx.framebuffer;
    for (int32_t py = area.y; py < area.y + area.h; py++) {
        const uint32_t row = fit.shrink > 1 ? uint32_t(py - y0) * uint32_t(fit.shrink) : uint32_t((py - y0) / fit.scale);
        uint32_t* line = fb.pixels + size_t(py) * size_t(fb.pitch / 4);
        for (int32_t px = area.x; px < area.x + area.w; px++) {
            const uint32_t column = fit.shrink > 1 ? uint32_t(px - x0) * uint32_t(fit.shrink) : uint32_t((px - x0) / fit.scale);
            const uint8_t* p = texels.data() + (size_t(row) * t.width + column) * 4;  // R, G, B, A
            const uint32_t a = p[3];
            if (rule != 0 && a == 0) continue;
            uint32_t word = a << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            if (rule == 4) word = preview_blend(word, line[px], a);
            line[px] = word;
        }
    }
}

// "Export All for Texture Pack": every texture of `textures`, whole, drawn as its thumbnail
// is (its own palette, or the one in use when none was found), under its pack name in the
// ROM's folder of the pack folder; each name once. The status bar says how many went there.
void export_all_for_texture_pack(const TextureList& textures) {
    const ViewerContext ctx = app_viewer_context();
    std::string rom_name;
    if (!choose_pack_folder(ctx, &rom_name)) return;
    const FileBuffer& shown = app.file.shown();
    const std::string folder = app.dialog.pack_folder + "/" + rom_name;
    std::set<std::string> written;
    for (const FoundTexture& t : textures.found) {
        if (t.codec < 0 || t.codec >= codec_count || t.width == 0 || t.height == 0) continue;
        const CodecInfo& codec = codec_catalogue[t.codec];
        if (uint64_t(t.offset) + uint64_t(texture_read_size(t.width, t.height, codec.bits)) > shown.size) continue;
        const bool ci = codec.format == TexFormat::ci;
        const uint8_t* palette = ci ? thumb_palette(t) : shown.data();
        const size_t palette_bytes = ci ? size_t(palette_entries(codec.bits)) * 2 : 0;
        const std::string name = pack_file_name(pack_name_of(rom_name, {shown.data(), size_t(shown.size) + file_tail_size},
                                                             t.offset, t.codec, t.width, t.height, {palette, palette_bytes}));
        if (!written.insert(name).second) continue;
        const RgbaImage image = decode_texture_image(shown.data() + t.offset, palette, t.codec, int32_t(t.width),
                                                     int32_t(t.height));
        const std::string path = folder + "/" + name;
        if (const char* error = png_save(path.c_str(), image.data(), image.width, image.height)) {
            show_error((path + ": " + error).c_str());
            written.erase(name);
            break;
        }
    }
    app.rom.save_note = std::to_string(written.size()) + (written.size() == 1 ? " texture" : " textures") +
                        " written to the pack: " + rom_name + "/";
    app.rom.save_note_short = "written to the pack";
}

// Whether texture `t` is what the previews show now.
bool is_shown(const FoundTexture& t) {
    return app.view.texture_offset == t.offset && app.view.view_codec == t.codec &&
           uint32_t(app.view.custom_width) == std::min<uint32_t>(t.width, 256) &&
           uint32_t(app.view.custom_height) == std::min<uint32_t>(t.height, 256);
}

}  // namespace

ThumbFit thumb_fit(uint32_t width, uint32_t height) {
    ThumbFit fit;
    if (width == 0 || height == 0) return fit;
    const uint32_t side = thumb_side;
    if (width <= side && height <= side) {
        fit.scale = int32_t(std::min(side / width, side / height));
        fit.rows = height;
        return fit;
    }
    fit.shrink = int32_t((width + side - 1) / side);
    fit.rows = uint32_t(std::min<uint64_t>(height, uint64_t(side) * uint32_t(fit.shrink)));
    return fit;
}

void (*textures_scan_hold)() = nullptr;

void textures_forget() {
    app.textures.lists.clear();
    app.textures.open = false;
    app.textures.file++;
}

const TextureList* textures_shown_list() { return shown_list(); }

bool textures_scan_pending() { return app.file.main_file && !shown_list(); }

bool textures_scan_running() { return app.textures.run != nullptr; }

float textures_scan_progress() {
    if (!textures_scan_pending()) return -1.0f;
    const TextureScanRun* run = app.textures.run.get();
    if (!run || run->buffer != app.file.shown_block || run->file != app.textures.file) return 0.0f;
    return std::min(run->progress.load(), 0.999f);
}

void textures_update() {
    TexturesState& state = app.textures;
    if (state.run && state.run->done.load()) {
        TextureScanRun& run = *state.run;
        run.worker.join();
        if (run.file == state.file) state.lists[run.buffer].found = std::move(run.found);
        state.run.reset();
        app.redraw_frames.fetch_add(1);
    }
    // A copy still being made of a buffer no longer shown (another block, another file) is
    // dropped: the buffer it came from may be gone.
    if (state.run && !state.run->worker.joinable() &&
        (state.run->buffer != app.file.shown_block || state.run->file != state.file))
        state.run.reset();
    if (!state.run) {
        if (!textures_scan_pending()) return;
        const std::span<const uint8_t> bytes = shown_bytes();
        if (bytes.size() <= texture_scan_in_frame_bytes) {
            state.lists[app.file.shown_block].found = texture_scan(bytes, 1);
            return;
        }
        state.run = std::make_unique<TextureScanRun>();
        state.run->buffer = app.file.shown_block;
        state.run->file = state.file;
        state.run->bytes.reserve(bytes.size());
    }
    TextureScanRun* scan = state.run.get();
    if (scan->worker.joinable()) return;
    // The copy, texture_copy_step bytes a frame; the worker starts once it is whole.
    const std::span<const uint8_t> bytes = shown_bytes();
    const size_t copied = scan->bytes.size(), until = std::min(bytes.size(), copied + texture_copy_step);
    scan->bytes.insert(scan->bytes.end(), bytes.begin() + std::ptrdiff_t(copied), bytes.begin() + std::ptrdiff_t(until));
    if (until < bytes.size()) {
        app.redraw_frames.fetch_add(1);
        return;
    }
    try {
        scan->worker = std::thread([scan] {
            if (textures_scan_hold) textures_scan_hold();
            // Every core but one, which the window keeps for its frames.
            const unsigned cores = std::thread::hardware_concurrency();
            scan->found = texture_scan(std::span<const uint8_t>(scan->bytes.data(), scan->bytes.size()),
                                       cores > 1 ? int(cores - 1) : 1, [scan](float done) { scan->progress.store(done); });
            scan->bytes = std::vector<uint8_t>();
            scan->done.store(true);
            app.redraw_frames.fetch_add(1);
        });
    } catch (const std::system_error&) {
        fatal_error("threading error");
    }
}

void textures_finish() {
    if (app.textures.run && app.textures.run->worker.joinable()) app.textures.run->worker.join();
    app.textures.run.reset();
}

void textures_show(int32_t index) {
    const TextureList* list = shown_list();
    if (!list || index < 0 || size_t(index) >= list->found.size()) return;
    const FoundTexture t = list->found[size_t(index)];
    ViewerState& view = app.view;
    view.texture_offset = t.offset;
    view.view_codec = t.codec;
    view.custom_width = int32_t(std::clamp<uint32_t>(t.width, 1, 256));
    view.custom_height = int32_t(std::clamp<uint32_t>(t.height, 1, 256));
    if (codec_is_ci(t.codec) && t.palette_offset >= 0) {
        // The palette lies in the buffer the texture does.
        rom_file_set_palette(app.file.shown_block);
        app.palette.palette_offset = uint32_t(t.palette_offset);
        app.palette.palette_colors = palette_entries(codec_catalogue[t.codec].bits);
    }
    view.view_dirty = true;
    app.palette.palette_dirty = true;
    app.redraw_frames.fetch_add(1);
}

void textures_screen(Pane* header, Pane* list, Pane* back) {
    // Ctrl+Z and Ctrl+Y first, so that the thumbnails show what they did.
    undo_keys(app_viewer_context());
    TextureList* textures = shown_list();
    const int32_t count = textures ? int32_t(textures->found.size()) : 0;
    ui_ctx.line_height = 16;
    ui_ctx.row_extra = 0;
    ui_ctx.row_index = 0;
    if (ui_pane_begin(header)) {
        char text[32];
        std::snprintf(text, sizeof text, ": %d texture%s", count, count == 1 ? "" : "s");
        const std::string suffix = (app.file.main_file ? rom_file_name_suffix() : std::string()) + text;
        const char* export_all = "Export All for Texture Pack";
        const int32_t export_w = ui_measure_text("[Export All for Texture Pack]").w;
        const int32_t title_w = header->w - 8 - 72 - export_w - 8;
        const std::string title =
            name_to_fit(app.file.display_name ? app.file.display_name : app.file.fallback_name,
                        title_w - ui_measure_text(suffix.c_str()).w) + suffix;
        place(72, 8, title_w);
        ui_label(title.c_str());
        place(header->w - 8 - export_w, 8, export_w);
        if (ui_button(export_all) && textures && count > 0) export_all_for_texture_pack(*textures);
        ui_pane_end();
    }

    // The whole gallery counts for scrolling, though only the rows in view are drawn; the
    // wheel and the arrow keys move it by a row of thumbnails.
    const int32_t rows = (count + gallery_columns - 1) / gallery_columns;
    list->content_h = gallery_first_y + std::max(rows, 1) * row_pitch;
    list->content_w = 0;
    if (textures) list->scroll_y = textures->scroll_y;
    const int32_t step_y = ui_ctx.step_y;
    ui_ctx.step_y = row_pitch;
    const int begun = ui_pane_begin(list);
    ui_ctx.step_y = step_y;
    if (begun) {
        if (textures) textures->scroll_y = list->scroll_y;
        if (!textures || count == 0) {
            place(24, gallery_first_y + 8, list->w - 48);
            ui_label(textures ? "No textures were found in this data." : "The data has not been looked through yet.");
        }
        const Rect clip = ui_ctx.pane_clip;
        int32_t first_row = (-list->scroll_y - gallery_first_y) / row_pitch;
        if (first_row < 0) first_row = 0;
        const int32_t last_row = first_row + list->h / row_pitch + 2;
        int32_t shown = -1;
        char text[64];
        for (int32_t k = first_row * gallery_columns; k < count && k < last_row * gallery_columns; k++) {
            const FoundTexture& t = textures->found[size_t(k)];
            const int32_t cx = gallery_x + (k % gallery_columns) * column_pitch;
            const int32_t cy = gallery_first_y + (k / gallery_columns) * row_pitch;
            const Rect cell{clip.x + list->scroll_x + cx, clip.y + list->scroll_y + cy, cell_w, cell_h};
            const Rect area = clipped(cell, clip);
            if (area.w == 0) continue;
            ui_ctx.force_pressed = is_shown(t);
            if (ui_click_area(area) == click_taken) shown = k;
            ui_ctx.force_pressed = false;
            draw_thumbnail(t, cell.x + (cell_w - thumb_side) / 2, cell.y + thumb_top, clip);
            std::snprintf(text, sizeof text, "%08X", t.offset);
            place(cx + 8, cy + thumb_top + thumb_side + 4, cell_w - 16);
            ui_label(text);
            std::snprintf(text, sizeof text, "%s %ux%u", t.codec >= 0 && t.codec < codec_count ? codec_name(t.codec) : "?",
                          t.width, t.height);
            place(cx + 8, cy + thumb_top + thumb_side + 20, cell_w - 16);
            ui_ctx.text_clip_w = cell_w - 16;
            ui_label(text);
            ui_ctx.text_clip_w = 0;
        }
        ui_pane_end();
        if (shown >= 0) {
            textures_show(shown);
            app.textures.open = false;
        }
    }
    if (ui_pane_button(back, "Back")) app.textures.open = false;
    // Escape goes back as "Back" does, unless a list is open to take it.
    if ((ui_ctx.key_flags & keyflag_escape) && !ui_ctx.overlay_owner) app.textures.open = false;
    // Nothing here takes a dropped file: it must not land on the main screen's widgets later.
    discard_dropped_paths();
}

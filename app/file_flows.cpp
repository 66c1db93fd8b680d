#include "app/file_flows.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/bars.h"
#include "app/textures_screen.h"
#include "sys/file.h"
#include "sys/message.h"
#include "ui/context.h"
#include "window/platform.h"

namespace {

void replace_display_name(const char* path) {
    std::free(app.file.display_name);
    app.file.display_name = make_display_name(path);
}

std::string shown_name(const char* path) {
    char* made = make_display_name(path);
    std::string name = made;
    std::free(made);
    return name;
}

// The changed blocks packed into `image` (rom_file_pack_changed_blocks) on all cores: as a
// job with the progress bar when they are many and no frame is being drawn (the top bar's
// "Save As..." saves after its frame), else at once.
struct PackJob {
    std::span<uint8_t> image;
    PackedBlocks* packed;
    std::string message;
};

void pack_job(std::atomic<float>* progress, void* args) {
    PackJob& job = *static_cast<PackJob*>(args);
    progress->store(0.0f);
    job.message = rom_file_pack_changed_blocks(job.image, job.packed, 0, [progress](float done) { progress->store(done); });
    progress->store(1.0f);
}

std::string pack_changed_blocks(std::span<uint8_t> image, PackedBlocks* packed) {
    if (ui_ctx.frame_begun || rom_file_changed_bytes() <= block_pack_in_frame_bytes)
        return rom_file_pack_changed_blocks(image, packed, 0);
    PackJob job{image, packed, ""};
    app_run_job(BackgroundJob{pack_job, status_bar_job_rect(), &job});
    return job.message;
}

// "Save changes to NAME?": Yes runs `save`. True when the caller may go on.
bool ask_to_save(const char* name, bool (*save)()) {
    const std::string question = std::string("Save changes to ") + name + "?";
    switch (message_box(msg_icon_question, msg_buttons_yes_no_cancel, msg_choice_ok, "Unsaved changes", question.c_str())) {
    case msg_choice_ok: return save();
    case msg_choice_no: return true;
    default: return false;
    }
}

// The save dialog's path (std::free), or null when it was cancelled or failed.
char* ask_save_path() {
    char* path = nullptr;
    if (file_dialog(nullptr, dialog_save, &path) != dialog_chosen || !path) {
        std::free(path);
        return nullptr;
    }
    return path;
}

// Writes `image` (console order) to `path` as the file `info` describes came in: its header
// checksum updated when it was correct on load, in its own byte order; then puts `image` back
// into the console's order. Returns write_file_atomic's message, or null; *what tells what
// happened to the checksum.
const char* write_in_file_order(const char* path, std::span<uint8_t> image, const RomInfo& info, RomChecksumSave* what) {
    *what = rom_prepare_save(image, info, false);
    const char* message = write_file_atomic(path, image.data(), image.size());
    rom_reorder(image, info.order);
    return message;
}

}  // namespace

bool may_discard_changes() {
    if (!loaded_file_changed(app.file)) return true;
    return ask_to_save(app.file.display_name ? app.file.display_name : app.file.fallback_name, save_main_file_as);
}

bool may_discard_palette_changes() {
    const FileBuffer& palette = app.palette.external_palette;
    if (!palette || !history_changed(app.file.history, EditBuffer::external_palette)) return true;
    return ask_to_save(app.palette.external_name.c_str(), save_external_palette_as);
}

bool adopt_main_file(FileBuffer file) {
    if (!file || !may_discard_changes()) return false;
    rom_file_adopt(file);
    textures_forget();
    app.file.main_file = std::move(file);
    if (app.file.main_file.size < app.view.texture_offset) app.view.texture_offset = 0;
    if (app.file.main_file.size < app.palette.palette_offset) app.palette.palette_offset = 0;
    app.view.view_dirty = true;
    app.palette.palette_dirty = true;
    app.search.clear_results_pending = true;
    app.file.nibble_copy_made = false;
    history_clear(app.file.history);
    history_mark_saved(app.file.history, EditBuffer::main_file);
    app.file.never_saved = false;
    return true;
}

void open_main_file(const char* path) {
    FileBuffer file = load_file(path, true, app.file.tail_fill());
    if (!file || !adopt_main_file(std::move(file))) return;
    replace_display_name(path);
}

void open_main_file_with_dialog() {
    char* path = nullptr;
    if (file_dialog(nullptr, dialog_open, &path) == dialog_chosen && path) open_main_file(path);
    std::free(path);
}

void open_external_palette(const char* path) {
    char* chosen = nullptr;
    if (!path) {
        if (file_dialog(nullptr, dialog_open, &chosen) != dialog_chosen || !chosen) {
            std::free(chosen);
            return;
        }
        path = chosen;
    }
    FileBuffer file = load_file(path, false, app.file.tail_fill());
    if (file) {
        app.palette_rom = rom_open(std::span<uint8_t>(file.data(), file.size));
        app.palette.external_name = shown_name(path);
        history_replace_buffer(app.file.history, EditBuffer::external_palette);
        app.palette.external_palette = std::move(file);
        app.palette.palette_dirty = true;
        app.view.view_dirty = true;
    }
    std::free(chosen);
}

bool save_external_palette_as() {
    FileBuffer& palette = app.palette.external_palette;
    char* path = ask_save_path();
    if (!path) return false;
    bool saved = false;
    if (palette.size == 0) {
        show_error("file size == 0");
    } else {
        // Written from a copy, so that a failed write leaves the palette as it was.
        std::vector<uint8_t> image(palette.data(), palette.data() + palette.size);
        RomChecksumSave what{};
        if (const char* message = write_in_file_order(path, image, app.palette_rom, &what)) {
            show_file_error(path, message);
        } else {
            // The checksum the file now holds is the palette's too.
            if (!std::equal(image.begin(), image.end(), palette.data())) {
                std::memcpy(palette.data(), image.data(), image.size());
                app.palette.palette_dirty = true;
                app.view.view_dirty = true;
            }
            history_mark_saved(app.file.history, EditBuffer::external_palette);
            app.palette.external_name = shown_name(path);
            saved = true;
        }
    }
    std::free(path);
    return saved;
}

bool save_main_file_as() {
    FileBuffer& file = app.file.main_file;
    // The bytes are written from a copy whenever the save changes some of them (the changed
    // blocks packed in, the checksum, the byte order); a file that is no ROM image and holds
    // no changed block is written as it is.
    const bool on_copy = app.rom.info.order != RomOrder::not_rom || rom_file_any_block_changed();
    std::vector<uint8_t> copy;
    PackedBlocks packed;
    if (on_copy) {
        copy.assign(file.data(), file.data() + file.size);
        // A changed block that no longer fits stops the save before a name is asked for.
        if (std::string message = pack_changed_blocks(copy, &packed); !message.empty()) {
            show_error(message.c_str());
            return false;
        }
    }
    char* path = ask_save_path();
    if (!path) return false;
    bool saved = false;
    if (file.size == 0) {
        show_error("file size == 0");
    } else {
        const std::span<uint8_t> image = on_copy ? std::span<uint8_t>(copy) : std::span<uint8_t>(file.data(), file.size);
        RomChecksumSave what{};
        if (const char* message = write_in_file_order(path, image, app.rom.info, &what)) {
            show_file_error(path, message);
        } else {
            replace_display_name(path);
            history_mark_saved(app.file.history, EditBuffer::main_file);
            app.file.never_saved = false;
            rom_file_saved(image, packed, what);
            saved = true;
        }
    }
    std::free(path);
    return saved;
}

const FileFlows app_file_flows{
    .adopt_main_file = adopt_main_file,
    .open_main_file = open_main_file,
    .open_main_file_with_dialog = open_main_file_with_dialog,
    .open_external_palette = open_external_palette,
    .save_external_palette_as = save_external_palette_as,
    .may_discard_palette_changes = may_discard_palette_changes,
    .block_bytes = rom_file_block_bytes,
    .show_block = [](int32_t index, bool palette_too) { return rom_file_show(index, palette_too); },
    .show_palette_of = rom_file_set_palette,
    .set_status_note =
        [](const std::string& note, const std::string& short_note) {
            app.rom.save_note = note;
            app.rom.save_note_short = short_note;
        },
};

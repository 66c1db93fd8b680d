/*
 * Moves files between disk, dialogs and the application state, keeping display names and the undo
 * history's saved marks in step. Opening goes from a path through load_file to adopt_main_file,
 * which asks about unsaved changes before it replaces anything. Saving goes through a dialog and
 * an atomic write, and names and marks change only once the write has succeeded. Paths returned by
 * the dialog belong to the caller here and are freed on every way out.
 */
#include "app/file_flows.h"

#include <cstdlib>
#include <span>
#include <string>

#include "sys/file.h"
#include "sys/message.h"
#include "window/platform.h"

// The old name is freed before path is read, so path must not point into it. With set_if_none an
// existing name stays, which lets a secondary file be opened or saved without renaming the main
// one.
static void set_display_name(const char* path, NameRule rule) {
    if (rule == NameRule::set_if_none && app.file.display_name) return;
    std::free(app.file.display_name);
    app.file.display_name = make_display_name(path);
}

// "Save changes to NAME?": Yes runs `save`. True when the caller may go on.
static bool ask_to_save(const char* name, bool (*save)()) {
    const std::string question = std::string("Save changes to ") + name + "?";
    switch (message_box(msg_icon_question, msg_buttons_yes_no_cancel, msg_choice_ok, "Unsaved changes", question.c_str())) {
    // The save's own result decides: cancelling its dialog or failing to write returns false, so
    // the caller stops and the changes stay in memory.
    case msg_choice_ok: return save();
    case msg_choice_no: return true;
    default: return false;
    }
}

bool may_discard_changes() {
    if (!loaded_file_changed(app.file)) return true;
    return ask_to_save(app.file.display_name ? app.file.display_name : app.file.fallback_name, save_main_file_as);
}

bool may_discard_palette_changes() {
    const FileBuffer& palette = app.palette.external_palette;
    if (!palette || !history_changed(app.file.history, EditBuffer::external_palette)) return true;
    // The callback is a plain function pointer, so the lambda can capture nothing and fetches the
    // palette from app again.
    return ask_to_save(app.palette.external_name.c_str(), [] {
        const FileBuffer& file = app.palette.external_palette;
        return save_file_as(file.data(), file.size, NameRule::set_if_none);
    });
}

// Takes ownership of the buffer even when it returns false. The question comes first because
// saving from it must still find the old file in app, and rom_file_adopt runs before the move,
// while file still holds the bytes.
bool adopt_main_file(FileBuffer file) {
    if (!file || !may_discard_changes()) return false;
    rom_file_adopt(file);
    app.file.main_file = std::move(file);
    // Offsets survive a change of file unless they lie past its end: with a size of 0x1000, 0x1000
    // is kept and 0x1001 becomes 0.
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
    // A failed load or a refused adoption leaves the current file and its name as they were.
    if (!file || !adopt_main_file(std::move(file))) return;
    set_display_name(path, NameRule::replace);
}

// Only loads: the caller decides what becomes of the buffer, which is empty after a cancelled
// dialog or a failed load. In those cases neither the display name nor *name is touched; name may
// be null.
FileBuffer open_file_with_dialog(bool with_room, NameRule rule, std::string* name) {
    char* path = nullptr;
    if (file_dialog(nullptr, dialog_open, &path) != dialog_chosen || !path) {
        std::free(path);
        return FileBuffer{};
    }
    FileBuffer file = load_file(path, with_room, app.file.tail_fill());
    if (file) {
        set_display_name(path, rule);
        if (name) {
            char* shown = make_display_name(path);
            *name = shown;
            std::free(shown);
        }
    }
    std::free(path);
    return file;
}

void open_main_file_with_dialog() {
    char* path = nullptr;
    if (file_dialog(nullptr, dialog_open, &path) == dialog_chosen && path) open_main_file(path);
    std::free(path);
}

// Writes the bytes exactly as given, without the block write-back, reordering and checksum work of
// save_main_file_as. Returns true only after a successful write.
bool save_file_as(const uint8_t* data, uint32_t size, NameRule rule) {
    char* path = nullptr;
    if (file_dialog(nullptr, dialog_save, &path) != dialog_chosen || !path) {
        std::free(path);
        return false;
    }
    bool saved = false;
    if (size == 0) {
        show_error("file size == 0");
    } else if (const char* message = write_file_atomic(path, data, size)) {
        show_error(message);
    } else {
        set_display_name(path, rule);
        // What the file now holds is the saved state the undo history measures against.
        if (data == app.file.main_file.data()) history_mark_saved(app.file.history, EditBuffer::main_file);
        // The buffer is recognised by its address, so a caller passing a copy of the palette would
        // leave it marked as changed.
        if (data == app.palette.external_palette.data()) {
            history_mark_saved(app.file.history, EditBuffer::external_palette);
            char* shown = make_display_name(path);
            app.palette.external_name = shown;
            std::free(shown);
        }
        saved = true;
    }
    std::free(path);
    return saved;
}

bool save_main_file_as() {
    FileBuffer& file = app.file.main_file;
    // A changed block that no longer fits stops the save before a name is asked for.
    if (std::string message = rom_file_write_back(); !message.empty()) {
        show_error(message.c_str());
        return false;
    }
    char* path = nullptr;
    if (file_dialog(nullptr, dialog_save, &path) != 1 || !path) {
        std::free(path);
        return false;
    }
    bool saved = false;
    if (file.size == 0) {
        show_error("file size == 0");
    } else {
        // Written in the order the file came in, with its checksum updated; the bytes in
        // memory go back to the console's order (the checksum stays updated there too).
        const std::span<uint8_t> bytes(file.data(), file.size);
        // Works on the loaded bytes in place, so from here until rom_reorder they are in the
        // file's order and nothing else may read them as console order.
        const RomChecksumSave what = rom_prepare_save(bytes, app.rom.info, false);
        const char* message = write_file_atomic(path, file.data(), file.size);
        // Runs before the message is looked at, because memory must return to console order after
        // a failed write as well.
        rom_reorder(bytes, app.rom.info.order);
        if (message) {
            show_error(message);
        } else {
            set_display_name(path, NameRule::replace);
            history_mark_saved(app.file.history, EditBuffer::main_file);
            app.file.never_saved = false;
            rom_file_saved(what);
            saved = true;
        }
    }
    std::free(path);
    return saved;
}

// Reaches the panes through ViewerContext, so they can start these flows without naming app.
// show_block is wrapped in a lambda that always passes both arguments.
const FileFlows app_file_flows{
    .adopt_main_file = adopt_main_file,
    .open_main_file = open_main_file,
    .open_main_file_with_dialog = open_main_file_with_dialog,
    .open_file_with_dialog = open_file_with_dialog,
    .save_file_as = save_file_as,
    .may_discard_palette_changes = may_discard_palette_changes,
    .block_bytes = rom_file_block_bytes,
    .show_block = [](int32_t index, bool palette_too) { return rom_file_show(index, palette_too); },
};

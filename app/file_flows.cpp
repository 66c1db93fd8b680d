#include "app/file_flows.h"

#include <cstdlib>
#include <cstring>

#include "sys/file.h"
#include "sys/message.h"
#include "sys/png.h"
#include "window/platform.h"

static void set_display_name(const char* path, NameRule rule) {
    if (rule == NameRule::set_if_none && app.display_name) return;
    std::free(app.display_name);
    app.display_name = make_display_name(path);
}

void adopt_main_file(FileBuffer file) {
    if (!file) return;
    app.main_file = std::move(file);
    if (app.main_file.size < app.texture_offset) app.texture_offset = 0;
    if (app.main_file.size < app.palette_offset) app.palette_offset = 0;
    app.view_dirty = true;
    app.palette_dirty = true;
    app.clear_results_pending = true;
    app.nibble_copy_made = false;
}

void open_main_file(const char* path) {
    FileBuffer file = load_file(path, true, app_tail_fill());
    if (!file) return;
    adopt_main_file(std::move(file));
    set_display_name(path, NameRule::replace);
}

FileBuffer open_file_with_dialog(bool with_room, NameRule rule) {
    char* path = nullptr;
    if (file_dialog(nullptr, dialog_open, &path) != 1 || !path) {
        std::free(path);
        return FileBuffer{};
    }
    FileBuffer file = load_file(path, with_room, app_tail_fill());
    if (file) set_display_name(path, rule);
    std::free(path);
    return file;
}

void open_main_file_with_dialog() { adopt_main_file(open_file_with_dialog(true, NameRule::replace)); }

void save_file_as(const uint8_t* data, uint32_t size, NameRule rule) {
    char* path = nullptr;
    if (file_dialog(nullptr, dialog_save, &path) != 1 || !path) {
        std::free(path);
        return;
    }
    if (size == 0) {
        show_error("file size == 0");
    } else if (const char* message = write_file_atomic(path, data, size)) {
        show_error(message);
    } else {
        set_display_name(path, rule);
    }
    std::free(path);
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

std::vector<std::string> dialog_result_paths(const char* result) {
#ifdef _WIN32
    const char separator = '\\';
#else
    const char separator = '/';
#endif
    std::vector<std::string> paths;
    if (!result || !*result) return paths;
    const char* first = result;
    const char* name = first + std::strlen(first) + 1;
    if (!*name) {
        paths.emplace_back(first);
        return paths;
    }
    std::string folder = first;
    if (!folder.empty() && folder.back() == separator) folder.pop_back();
    for (; *name; name += std::strlen(name) + 1) paths.push_back(folder + separator + name);
    return paths;
}

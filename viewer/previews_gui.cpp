#include "viewer/previews_gui.h"

#include "app/app_state.h"
#include "app/file_flows.h"

namespace {
// The sidebar's frame: clicking it opens a file, a file dropped on it is opened.
constexpr Rect sidebar_frame{12, 68, 136, 516};
}  // namespace

void previews() {
    if (ui_click_area(sidebar_frame)) {
        open_main_file_with_dialog();
    } else if (ui_file_dropped()) {
        if (const char* path = next_dropped_path()) open_main_file(path);
    }
}

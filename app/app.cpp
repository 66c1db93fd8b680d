#include "app/app.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "app/bars.h"
#include "app/blocks_screen.h"
#include "app/file_flows.h"
#include "app/input.h"
#include "app/manual_screen.h"
#include "app/textures_screen.h"
#include "grainpeek_version.h"
#include "sys/file.h"
#include "sys/memory.h"
#include "sys/message.h"
#include "viewer/image_dialog_gui.h"
#include "viewer/palette_gui.h"
#include "viewer/previews_gui.h"
#include "window/platform.h"
#include "window/window.h"

AppState app;
BackgroundJob (*app_job_filter)(const BackgroundJob& job) = nullptr;

namespace {

// The panes of the three screens (their rectangles and colours).
struct Screens {
    Pane sidebar{.x = 0, .y = 0, .w = 432, .h = 616, .bg_color = 0x301818FF, .no_scroll = true, .wheel_widgets = true};
    Pane palette{.x = 432, .y = 0, .w = 208, .h = 300, .bg_color = 0x271313FF, .no_scroll = true, .wheel_widgets = true};
    Pane convert{.x = 432, .y = 300, .w = 208, .h = 158, .bg_color = 0x371E1EFF, .no_scroll = true, .wheel_widgets = true};
    Pane search{.x = 432, .y = 458, .w = 208, .h = 158, .bg_color = 0x271313FF, .no_scroll = true, .wheel_widgets = true};
    Pane manual_text{.x = 0, .y = 0, .w = 640, .h = 616, .bg_color = 0x301818FF, .no_scroll = false, .wheel_widgets = true};
    Pane back{.x = 0, .y = 0, .w = 56, .h = 24, .bg_color = 0x301818FF, .no_scroll = true, .wheel_widgets = true};
    Pane back_to_top{.x = 520, .y = 0, .w = 112, .h = 24, .bg_color = 0x301818FF, .no_scroll = true, .wheel_widgets = true};
    Pane blocks_header{.x = 0, .y = 0, .w = 640, .h = blocks_first_row_y, .bg_color = 0x301818FF, .no_scroll = true,
                       .wheel_widgets = true};
    Pane blocks_list{.x = 0, .y = blocks_first_row_y, .w = 640, .h = 616 - blocks_first_row_y, .bg_color = 0x301818FF,
                     .no_scroll = false, .wheel_widgets = true};
    Pane blocks_back{.x = 0, .y = 0, .w = 56, .h = 24, .bg_color = 0x301818FF, .no_scroll = true, .wheel_widgets = true};
    Pane textures_header{.x = 0, .y = 0, .w = 640, .h = 32, .bg_color = 0x301818FF, .no_scroll = true, .wheel_widgets = true};
    Pane textures_list{.x = 0, .y = 32, .w = 640, .h = 584, .bg_color = 0x301818FF, .no_scroll = false, .wheel_widgets = true};
    Pane textures_back{.x = 0, .y = 0, .w = 56, .h = 24, .bg_color = 0x301818FF, .no_scroll = true, .wheel_widgets = true};
    Pane dialog{.bg_color = 0x000000FF, .no_scroll = true, .wheel_widgets = true};
};
Screens screens;

const char* const usage_text =
    "usage: grainpeek [FILE]\n"
    "       grainpeek --help | --version\n"
    "\n"
    "Opens the grainpeek window, with FILE loaded when it is given (any file: a ROM\n"
    "image, a dump, a texture file). Further arguments are ignored. The window's own\n"
    "manual (\"manual\" in its top bar) explains every pane; see also man grainpeek.\n"
    "grainpeek-cli runs the same engine on the command line (grainpeek-cli --help).\n";

uint32_t last_pace_time = 0;
uint32_t last_woken_time = 0;                    // when input last ended a pace's wait
constexpr uint32_t woken_frame_interval_ms = 16;  // a refresh of a 60 Hz screen
// Whether anything was drawn into the framebuffer since it was last presented. Drawing
// happens only in draw_frame and in the job wait's progress bar; when neither ran, the
// window is told the frame is unchanged and need not show it again.
bool frame_drawn = true;

WindowUpdate present() {
    if (!frame_drawn) window_frame_unchanged(app.window);
    frame_drawn = false;
    return window_update(app.window, app.framebuffer);
}

void main_screen() {
    const ViewerContext viewer = app_viewer_context();
    undo_keys(viewer);
    if (ui_pane_begin(&screens.sidebar)) {
        previews(viewer);
        top_bar();  // ends the sidebar pane
    }
    palette_pane(&screens.palette, viewer);
    convert_pane(&screens.convert, app.convert, viewer);
    search_pane(&screens.search, app.search, app_search_context());
    status_bar();
}

void dialog_screen() { image_dialog(&screens.dialog, app_viewer_context()); }

// The wait for a background job: the window stays alive with a progress bar, input is
// discarded, and files dropped meanwhile are ignored.
void run_background_job(BackgroundJob job) {
    if (app_job_filter) job = app_job_filter(job);
    std::atomic<float> progress{0.0f};
    std::thread worker;
    try {
        worker = std::thread(job.entry, &progress, job.args);
    } catch (const std::system_error&) {
        fatal_error("threading error");
    }
    while (progress.load() < 1.0f) {
        pace_and_present();
        ui_end_frame(clock_ms());
        Rect bar = job.progress_rect;
        ui_fill_rect(bar, 0x000000FF);
        bar.w = int32_t(float(bar.w) * progress.load());
        ui_fill_rect(bar, 0xFFFFFFFF);
        frame_drawn = true;
        present_frame();
    }
    try {
        worker.join();
    } catch (const std::system_error&) {
        fatal_error("threading error");
    }
    discard_dropped_paths();
    // One frame more: the bar was drawn over the pane, and the job's outcome (its results or
    // its message) is shown by the next frame.
    app.redraw_frames.fetch_add(1);
}

}  // namespace

void app_run_job(const BackgroundJob& job) {
    // Shown as the job that runs, as the frame loop's are, to whoever watches frames.
    const BackgroundJob requested = app.pending_job;
    app.pending_job = job;
    run_background_job(job);
    app.pending_job = requested;
}

namespace {

void release_all() {
    manual_release_contents();
    convert_close_notes(app.convert);
    app.search = SearchPaneState{};
    ui_shutdown();
    std::free(app.framebuffer);
    std::free(app.buffers.preview_pixels);
    std::free(app.index_ramp);
    std::free(app.buffers.palette_pixels);
    std::free(app.buffers.palette_buffer);
    std::free(app.file.display_name);
    app.rom = RomFileState{};
    textures_finish();
    app.textures = TexturesState{};
    app.file.shown_bytes = app.file.palette_bytes = nullptr;
    app.file.main_file = FileBuffer{};
    app.palette.external_palette = FileBuffer{};
    app.framebuffer = nullptr;
    app.buffers = ViewerBuffers{};
    app.index_ramp = nullptr;
    app.file.display_name = nullptr;
}

}  // namespace

ViewerContext app_viewer_context() {
    return ViewerContext{.file = &app.file, .view = &app.view, .palette = &app.palette, .dialog = &app.dialog,
                         .alpha_color_mode = &app.alpha_color_mode, .buffers = app.buffers, .flows = &app_file_flows};
}

SearchContext app_search_context() {
    return SearchContext{.viewer = app_viewer_context(), .redraw_frames = &app.redraw_frames,
                         .pending_job = &app.pending_job, .blocks = app.rom.scanned ? &app.rom.blocks : nullptr,
                         .edited_block = rom_file_edited_block};
}

bool app_idle() {
    return app.redraw_frames.load() == 0 && !app.view.view_dirty && !app.palette.palette_dirty && !app.pending_job.entry &&
           !app.save_asked && !app.rom.scan_pending && !textures_scan_pending();
}

Pane* app_manual_pane() { return &screens.manual_text; }
Pane* app_blocks_pane() { return &screens.blocks_list; }
Pane* app_textures_pane() { return &screens.textures_list; }

WindowUpdate pace_and_present() {
    uint32_t now = uint32_t(clock_ms());
    uint32_t elapsed = now - last_pace_time;
    if (elapsed <= 100) {
        const uint32_t budget = 100 - elapsed;
        window_wait(app.window, budget);
        // Woken by input: the frame follows at once, but woken frames come no closer than
        // one screen refresh, so that a burst of input is taken together.
        const uint32_t woke = uint32_t(clock_ms());
        const uint32_t waited = woke - now, since_woken = woke - last_woken_time;
        if (waited < budget) {
            if (since_woken < woken_frame_interval_ms)
                sleep_ms(std::min(woken_frame_interval_ms - since_woken, budget - waited));
            last_woken_time = uint32_t(clock_ms());
        }
    }
    last_pace_time = now;
    return present();
}

WindowUpdate present_frame() {
    const WindowUpdate result = present();
    if (result != window_presented) app.app_running = false;
    return result;
}

void draw_frame() {
    frame_drawn = true;
    ui_ctx.root_clip = {0, 0, fb_width, fb_height};
    ui_ctx.pad_x = 8;
    ui_ctx.pad_y = 8;
    const Pane* overlay_before = ui_ctx.overlay_owner;
    textures_update();
    if (app.dialog.image_dialog_rect.w != 0)
        dialog_screen();
    else if (app.manual_open)
        manual_screen(&screens.manual_text, &screens.back, &screens.back_to_top);
    else if (app.rom.blocks_open)
        blocks_screen(&screens.blocks_header, &screens.blocks_list, &screens.blocks_back);
    else if (app.textures.open)
        textures_screen(&screens.textures_header, &screens.textures_list, &screens.textures_back);
    else
        main_screen();
    // A list or editor that closed during the frame (Enter, Escape) was left out of the panes
    // painted before it closed: one more frame paints them whole.
    if (ui_ctx.overlay_owner != overlay_before) app.redraw_frames.fetch_add(1);
}

int app_start(int argc, char** argv) {
    // Every run starts from the built-in defaults.
    app.~AppState();
    new (&app) AppState();
    screens = Screens{};
    last_pace_time = 0;
    last_woken_time = 0;
    frame_drawn = true;
    install_out_of_memory_handler();

    if (!platform_init(&argc, &argv)) {
        std::fputs("grainpeek: cannot open a window: no display (is DISPLAY set?)\n", stderr);
        return 1;
    }
    if (argc > 1) open_main_file(argv[1]);

    app.window = window_open(fb_width, fb_height);
    if (!app.window) {
        std::fputs("something went wrong\n", stderr);
        release_all();
        return 1;
    }
    app.framebuffer = static_cast<uint32_t*>(calloc_or_die(size_t(fb_width) * fb_height, 4));
    app.framebuffer_surface = surface_wrap(app.framebuffer, fb_width, fb_height);
    if (const char* why = ui_init(&app.framebuffer_surface)) {
        std::fprintf(stderr, "init failure: %s\n", why);
        release_all();
        return 1;
    }
    input_install_handlers(app.window, &ui_ctx, &app.redraw_frames);
    // The close button only asks for closing: the frame loop asks about unsaved changes.
    window_events(app.window)->on_close = [](FbWindow*) {
        app.close_asked = true;
        app.redraw_frames.store(1);
    };
    ui_ctx.clipboard = UiClipboard{.get_text = clipboard_get_text, .set_text = clipboard_set_text};

    app.buffers.preview_pixels = static_cast<uint8_t*>(calloc_or_die(256 * 256, 4));
    app.index_ramp = static_cast<uint8_t*>(alloc_or_die(256));
    for (int i = 0; i < 256; i++) app.index_ramp[i] = uint8_t(i);
    app.buffers.palette_pixels = static_cast<uint8_t*>(calloc_or_die(256, 4));
    app.buffers.palette_buffer = static_cast<uint8_t*>(calloc_or_die(256, 4));
    return 0;
}

void app_finish() { release_all(); }

// Ends an answer on standard output: status 0, or 2 after "grainpeek: standard output:
// write error" when it did not arrive (a full disk, a closed pipe), as grainpeek-cli says.
static int finish_answer() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
    std::clearerr(stdout);
    std::fputs("grainpeek: standard output: write error\n", stderr);
    return 2;
}

int app_main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(usage_text, stdout);
        return finish_answer();
    }
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("grainpeek %s\n", GRAINPEEK_VERSION);
        return finish_answer();
    }
    // "--" ends the options: the argument after it is a file name whatever it starts with.
    std::vector<char*> arguments(argv, argv + argc);
    if (argc > 1 && std::strcmp(argv[1], "--") == 0) {
        arguments.erase(arguments.begin() + 1);
    } else if (argc > 1 && argv[1][0] == '-' && argv[1][1] != '\0' && !path_exists(argv[1])) {
        std::fprintf(stderr, "grainpeek: unknown option %s (see grainpeek --help)\n", argv[1]);
        return 2;
    }
    arguments.push_back(nullptr);
    if (int status = app_start(int(arguments.size()) - 1, arguments.data())) return status;
    while (app.app_running) {
        pace_and_present();
        int32_t owed = app.redraw_frames.load();
        if (owed > 0) app.redraw_frames.fetch_sub(1);
        if (owed != 0) draw_frame();
        const bool ui_owes_frame = ui_end_frame(clock_ms());
        if (app.view.view_dirty || app.palette.palette_dirty || ui_owes_frame) app.redraw_frames.fetch_add(1);
        present_frame();
        if (app.pending_job.entry) {
            run_background_job(app.pending_job);
            app.pending_job = BackgroundJob{};
        }
        if (app.save_asked && app.app_running) {
            app.save_asked = false;
            save_main_file_as();
        }
        if (app.close_asked && app.app_running) {
            app.close_asked = false;
            if (may_discard_changes() && may_discard_palette_changes()) window_close(app.window);
        }
    }
    app_finish();
    return 0;
}

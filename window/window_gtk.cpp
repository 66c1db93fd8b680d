// The GTK 3 backend of window/window.h and the clock, sleep, clipboard and start-up of
// window/platform.h. The top-level window holds one drawing area of exactly the framebuffer's
// size, which receives all pointer input; GTK draws the title bar around it where the
// display server leaves that to the program (Wayland compositors without server-side
// decorations). A changed frame is copied and queued for drawing: the area's draw handler
// paints the copy through a cairo image surface that wraps it, in the frame clock's paint
// phase, which is also when a Wayland surface commits. window_update then dispatches the
// pending events. An expose painted inside a file dialog or message box opened in the middle
// of a frame so shows the last whole frame, not the half-drawn buffer.
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "sys/message.h"
#include "window/gtk_internal.h"
#include "ui/icon.h"
#include "window/keymap.h"
#include "window/platform.h"
#include "window/window.h"

struct FbWindow {
    GtkWidget* widget = nullptr;              // the toplevel; null once destroyed
    GtkWidget* area = nullptr;                // the framebuffer's drawing area inside it
    WindowEvents events{};
    PresentationRect presentation;
    int client_width = 0, client_height = 0;
    int fb_width = 0, fb_height = 0;
    const uint32_t* pixels = nullptr;         // last presented, not owned
    cairo_surface_t* surface = nullptr;       // wraps shown
    std::vector<uint32_t> shown;              // the frame last presented, painted and compared
    bool shown_valid = false;                 // a frame has been presented
    bool next_unchanged = false;              // window_frame_unchanged promised the next frame
    bool close_requested = false;
    bool destroyed = false;
    bool pointer_inside = false;
    bool left_held = false;
    bool drag_leave_pending = false;          // files dragged out again (not dropped)
    int drop_x = 0, drop_y = 0;
};

static bool backend_ready = false;
static std::thread::id main_thread;
static FbWindow* window_record = nullptr;     // the one window; a destroyed one is freed by the next open

bool gtk_backend_ready() { return backend_ready; }
bool gtk_on_main_thread() { return std::this_thread::get_id() == main_thread; }

// ---- start-up

static bool is_wayland_display(GdkDisplay* display) {
#ifdef GDK_WINDOWING_WAYLAND
    return GDK_IS_WAYLAND_DISPLAY(display);
#else
    (void)display;
    return false;
#endif
}

bool platform_init(int* argc, char*** argv) {
    if (backend_ready) return true;
    main_thread = std::this_thread::get_id();
    // GTK would set every locale category; only the character type follows the environment,
    // so that printf and strtod keep the "C" number format.
    gtk_disable_setlocale();
    std::setlocale(LC_CTYPE, "");
    g_set_prgname("grainpeek");
    // The modifiers of GTK's own key bindings, the usual set, are given before start-up: GTK
    // would otherwise ask the seat's keyboard for them while it starts, and a Wayland
    // compositor may have no seat yet (no keyboard or pointer).
    gtk_accelerator_set_default_mod_mask(static_cast<GdkModifierType>(GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK |
                                                                      GDK_SUPER_MASK | GDK_HYPER_MASK | GDK_META_MASK));
    if (!gtk_init_check(argc, argv)) return false;
    gdk_set_program_class("grainpeek");   // after start-up, which sets it from the program name
    backend_ready = true;
    set_message_box_backend(gtk_message_box);
    return true;
}

// ---- clock

int32_t clock_ms() {
    static timespec origin = [] {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return now;
    }();
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    int64_t ms = (static_cast<int64_t>(now.tv_sec) - origin.tv_sec) * 1000 + (now.tv_nsec - origin.tv_nsec) / 1000000;
    return static_cast<int32_t>(static_cast<uint32_t>(ms));
}

void sleep_ms(uint32_t ms) {
    if (ms == 0) return;
    timespec wait{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0) {
    }
}

// ---- modifiers and keys

static int modifiers_from_state(guint state) {
    int bits = 0;
    if (state & GDK_SHIFT_MASK) bits |= mod_shift;
    if (state & GDK_CONTROL_MASK) bits |= mod_control;
    if (state & GDK_MOD1_MASK) bits |= mod_alt;
    if (state & (GDK_SUPER_MASK | GDK_MOD4_MASK)) bits |= mod_super;
    GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
    if (gdk_keymap_get_caps_lock_state(keymap)) bits |= mod_caps_lock;
    if (gdk_keymap_get_num_lock_state(keymap)) bits |= mod_num_lock;
    return bits;
}

int key_modifiers() {
    if (!backend_ready) return 0;
    GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
    return modifiers_from_state(gdk_keymap_get_modifier_state(keymap));
}

// The event's state is the one before the key: a modifier key counts itself.
static int modifier_of_key(int key_code) {
    switch (key_code) {
    case key_left_shift: case key_right_shift: return mod_shift;
    case key_left_control: case key_right_control: return mod_control;
    case key_left_alt: case key_right_alt: return mod_alt;
    case key_left_super: case key_right_super: return mod_super;
    default: return 0;
    }
}

static gboolean on_key_event(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* window = static_cast<FbWindow*>(data);
    int pressed = event->type == GDK_KEY_PRESS ? 1 : 0;
    int key_code = key_from_evdev(static_cast<int>(event->hardware_keycode) - 8);
    int modifiers = modifiers_from_state(event->state);
    if (int own = modifier_of_key(key_code)) modifiers = pressed ? (modifiers | own) : (modifiers & ~own);
    if (window->events.on_key) window->events.on_key(window, key_code, modifiers, pressed);
    if (pressed && window->events.on_char) {
        if (uint32_t code = gdk_keyval_to_unicode(event->keyval)) window->events.on_char(window, code);
    }
    return TRUE;   // every key is consumed: no shortcut of the toolkit acts on the window
}

// Escape closes the window until the application installs its own handler.
static void close_on_escape(FbWindow* window, int key_code, int, int pressed) {
    if (key_code == key_escape && pressed) window->close_requested = true;
}

// ---- pointer

static int button_from_gdk(guint button) {
    switch (button) {
    case 1: return 1;
    case 2: return 3;
    case 3: return 2;
    case 8: return 5;
    case 9: return 6;
    default: return 0;
    }
}

static bool inside_client(const FbWindow* window, double x, double y) {
    return x >= 0 && y >= 0 && x < window->client_width && y < window->client_height;
}

static gboolean on_button_event(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* window = static_cast<FbWindow*>(data);
    if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE) return TRUE;   // double clicks
    int pressed = event->type == GDK_BUTTON_PRESS ? 1 : 0;
    int button = button_from_gdk(event->button);
    if (button == 1) window->left_held = pressed;
    if (button && window->events.on_mouse_button)
        window->events.on_mouse_button(window, button, modifiers_from_state(event->state), pressed);
    return TRUE;
}

// Motion outside the client area comes while a button holds the pointer (an implicit grab):
// it counts as the pointer having left, and with the left button down it is reported.
static gboolean on_motion_event(GtkWidget*, GdkEventMotion* event, gpointer data) {
    auto* window = static_cast<FbWindow*>(data);
    int x = static_cast<int>(std::floor(event->x));
    int y = static_cast<int>(std::floor(event->y));
    if (inside_client(window, event->x, event->y)) {
        window->pointer_inside = true;
        if (window->events.on_mouse_move) window->events.on_mouse_move(window, x, y);
        return TRUE;
    }
    if (window->pointer_inside) {
        window->pointer_inside = false;
        if (window->events.on_pointer_outside) window->events.on_pointer_outside(window, -1, -1);
    }
    if (window->left_held && window->events.on_pointer_outside) window->events.on_pointer_outside(window, x, y);
    return TRUE;
}

static gboolean on_crossing_event(GtkWidget*, GdkEventCrossing* event, gpointer data) {
    auto* window = static_cast<FbWindow*>(data);
    if (event->detail == GDK_NOTIFY_INFERIOR) return FALSE;
    if (event->type == GDK_ENTER_NOTIFY) {
        // A Wayland compositor tells where the pointer entered only here: no motion follows
        // until it moves again, and a click may come first.
        window->pointer_inside = true;
        if (inside_client(window, event->x, event->y) && window->events.on_mouse_move)
            window->events.on_mouse_move(window, static_cast<int>(std::floor(event->x)), static_cast<int>(std::floor(event->y)));
    } else if (window->pointer_inside) {
        window->pointer_inside = false;
        if (window->events.on_pointer_outside) window->events.on_pointer_outside(window, -1, -1);
    }
    return FALSE;
}

static gboolean on_scroll_event(GtkWidget*, GdkEventScroll* event, gpointer data) {
    auto* window = static_cast<FbWindow*>(data);
    float dy = 0;
    switch (event->direction) {
    case GDK_SCROLL_UP: dy = 1; break;
    case GDK_SCROLL_DOWN: dy = -1; break;
    case GDK_SCROLL_SMOOTH: dy = static_cast<float>(-event->delta_y); break;   // GDK counts down as positive
    default: break;
    }
    if (dy != 0 && window->events.on_wheel) window->events.on_wheel(window, modifiers_from_state(event->state), 0.0f, dy);
    return TRUE;
}

static gboolean on_focus_event(GtkWidget*, GdkEventFocus* event, gpointer data) {
    auto* window = static_cast<FbWindow*>(data);
    if (window->events.on_active) window->events.on_active(window, event->in ? 1 : 0);
    return FALSE;
}

static void on_size_allocate(GtkWidget*, GdkRectangle* allocation, gpointer data) {
    auto* window = static_cast<FbWindow*>(data);
    if (allocation->width == window->client_width && allocation->height == window->client_height) return;
    window->client_width = allocation->width;
    window->client_height = allocation->height;
    window->presentation = {0, 0, allocation->width, allocation->height};
    if (window->events.on_resize) window->events.on_resize(window, allocation->width, allocation->height);
}

// ---- files dragged onto the window

enum : guint { drop_target_uri_list = 1 };

static gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    auto* window = static_cast<FbWindow*>(data);
    window->drag_leave_pending = false;
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    if (window->events.on_pointer_outside) window->events.on_pointer_outside(window, x, y);
    return TRUE;
}

// GTK sends drag-leave also right before drag-drop; the leave is only acted on if no drop
// followed it by the end of the dispatch (see window_update).
static void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
    static_cast<FbWindow*>(data)->drag_leave_pending = true;
}

static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    auto* window = static_cast<FbWindow*>(data);
    window->drag_leave_pending = false;
    window->drop_x = x;
    window->drop_y = y;
    GdkAtom target = gtk_drag_dest_find_target(widget, context, nullptr);
    if (target == GDK_NONE) {
        gtk_drag_finish(context, FALSE, FALSE, time);
        if (window->events.on_pointer_outside) window->events.on_pointer_outside(window, -1, -1);
        return TRUE;
    }
    gtk_drag_get_data(widget, context, target, time);
    return TRUE;
}

static void on_drag_data_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* selection,
                                  guint, guint time, gpointer data) {
    auto* window = static_cast<FbWindow*>(data);
    // Local files only; paths are passed as the bytes the file system uses (UTF-8 here).
    GString* text = g_string_new(nullptr);
    gchar** uris = gtk_selection_data_get_uris(selection);
    for (gchar** uri = uris; uri && *uri; uri++) {
        gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
        if (!path) continue;
        if (*path) {
            g_string_append(text, path);  // a name may hold a line break: kept whole
            g_string_append_c(text, '\0');
        }
        g_free(path);
    }
    g_strfreev(uris);
    gtk_drag_finish(context, text->len > 0, FALSE, time);
    if (text->len > 0 && window->events.on_drop) window->events.on_drop(window, text->str, window->drop_x, window->drop_y);
    g_string_free(text, TRUE);
    if (window->events.on_pointer_outside) window->events.on_pointer_outside(window, -1, -1);
}

// ---- painting

static void paint(FbWindow* window, cairo_t* cr) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    const PresentationRect& rect = window->presentation;
    if (!window->shown_valid || rect.width <= 0 || rect.height <= 0) return;
    if (!window->surface) {
        auto* data = reinterpret_cast<unsigned char*>(window->shown.data());
        window->surface = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_RGB24, window->fb_width,
                                                              window->fb_height, window->fb_width * 4);
    }
    cairo_save(cr);
    cairo_rectangle(cr, rect.x, rect.y, rect.width, rect.height);
    cairo_clip(cr);
    cairo_translate(cr, rect.x, rect.y);
    if (rect.width != window->fb_width || rect.height != window->fb_height)
        cairo_scale(cr, static_cast<double>(rect.width) / window->fb_width, static_cast<double>(rect.height) / window->fb_height);
    cairo_set_source_surface(cr, window->surface, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_restore(cr);
}

// The frame clock's paint, of a frame queued by window_update or of an expose (also one
// inside a modal dialog's loop): either way the frame presented last.
static gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer data) {
    paint(static_cast<FbWindow*>(data), cr);
    return TRUE;
}

// ---- the window

// The close button closes. A window manager turns Alt+F4 into the same request, which is
// told apart by Alt being held: the window ignores that shortcut as it ignores Escape.
static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* window = static_cast<FbWindow*>(data);
    if (key_modifiers() & mod_alt) return TRUE;
    if (window->events.on_close)
        window->events.on_close(window);   // the application decides
    else
        window->close_requested = true;
    return TRUE;   // destroyed by the next window_update
}

void window_close(FbWindow* window) {
    if (window) window->close_requested = true;
}

static void on_destroy(GtkWidget*, gpointer data) {
    auto* window = static_cast<FbWindow*>(data);
    window->close_requested = true;
    window->widget = nullptr;
    window->area = nullptr;
}

// The program's icon at one size.
static GdkPixbuf* make_icon(int size) {
    GdkPixbuf* icon = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size);
    guchar* pixels = gdk_pixbuf_get_pixels(icon);
    int stride = gdk_pixbuf_get_rowstride(icon);
    for (int y = 0; y < size; y++) {
        for (int x = 0; x < size; x++) {
            uint32_t rgb = icon_rgb(size, x, y);
            guchar* p = pixels + y * stride + x * 4;
            p[0] = static_cast<guchar>(rgb >> 16);
            p[1] = static_cast<guchar>(rgb >> 8);
            p[2] = static_cast<guchar>(rgb);
            p[3] = 255;
        }
    }
    return icon;
}

static void set_icons(GtkWindow* gtk_window) {
    GList* icons = nullptr;
    for (int size : {16, 32, 48}) icons = g_list_append(icons, make_icon(size));
    gtk_window_set_icon_list(gtk_window, icons);
    g_list_free_full(icons, g_object_unref);
}

FbWindow* window_open(int fb_width, int fb_height) {
    if (fb_width <= 0 || fb_height <= 0) return nullptr;
    if (!backend_ready && !platform_init(nullptr, nullptr)) return nullptr;
    if (window_record && !window_record->destroyed) return nullptr;   // one window at a time
    delete window_record;
    window_record = nullptr;

    auto* window = new FbWindow;
    window->fb_width = fb_width;
    window->fb_height = fb_height;
    window->shown.assign(static_cast<size_t>(fb_width) * static_cast<size_t>(fb_height), 0);
    window->presentation = {0, 0, fb_width, fb_height};
    window->client_width = fb_width;   // what the window is made; a different allocation calls on_resize
    window->client_height = fb_height;
    window->events.on_key = close_on_escape;

    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    window->widget = widget;
    GtkWindow* gtk_window = GTK_WINDOW(widget);
    gtk_window_set_title(gtk_window, "grainpeek");
    gtk_window_set_resizable(gtk_window, FALSE);
    // A Wayland compositor places windows itself; centring would only ask for a pointer that
    // may not be there yet.
    if (!is_wayland_display(gtk_widget_get_display(widget))) gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
    gtk_widget_set_can_focus(widget, TRUE);
    set_icons(gtk_window);
    gtk_widget_add_events(widget, GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK);

    GtkWidget* area = gtk_drawing_area_new();
    window->area = area;
    gtk_widget_set_size_request(area, fb_width, fb_height);
    gtk_widget_add_events(area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                    GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK | GDK_SCROLL_MASK |
                                    GDK_SMOOTH_SCROLL_MASK);
    gtk_container_add(GTK_CONTAINER(widget), area);

    static const GtkTargetEntry uri_list{const_cast<gchar*>("text/uri-list"), GTK_TARGET_OTHER_APP, drop_target_uri_list};
    gtk_drag_dest_set(area, static_cast<GtkDestDefaults>(0), &uri_list, 1, GDK_ACTION_COPY);

    g_signal_connect(area, "draw", G_CALLBACK(on_draw), window);
    g_signal_connect(widget, "key-press-event", G_CALLBACK(on_key_event), window);
    g_signal_connect(widget, "key-release-event", G_CALLBACK(on_key_event), window);
    g_signal_connect(area, "button-press-event", G_CALLBACK(on_button_event), window);
    g_signal_connect(area, "button-release-event", G_CALLBACK(on_button_event), window);
    g_signal_connect(area, "motion-notify-event", G_CALLBACK(on_motion_event), window);
    g_signal_connect(area, "enter-notify-event", G_CALLBACK(on_crossing_event), window);
    g_signal_connect(area, "leave-notify-event", G_CALLBACK(on_crossing_event), window);
    g_signal_connect(area, "scroll-event", G_CALLBACK(on_scroll_event), window);
    g_signal_connect(widget, "focus-in-event", G_CALLBACK(on_focus_event), window);
    g_signal_connect(widget, "focus-out-event", G_CALLBACK(on_focus_event), window);
    g_signal_connect(area, "size-allocate", G_CALLBACK(on_size_allocate), window);
    g_signal_connect(area, "drag-motion", G_CALLBACK(on_drag_motion), window);
    g_signal_connect(area, "drag-leave", G_CALLBACK(on_drag_leave), window);
    g_signal_connect(area, "drag-drop", G_CALLBACK(on_drag_drop), window);
    g_signal_connect(area, "drag-data-received", G_CALLBACK(on_drag_data_received), window);
    g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete), window);
    g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), window);

    gtk_widget_show_all(widget);
    if (!gtk_widget_get_realized(widget)) {
        gtk_widget_destroy(widget);
        delete window;
        return nullptr;
    }
    window_record = window;
    return window;
}

WindowEvents* window_events(FbWindow* window) { return window ? &window->events : nullptr; }

PresentationRect* window_presentation_rect(FbWindow* window) { return window ? &window->presentation : nullptr; }

void window_client_size(FbWindow* window, int* width, int* height) {
    if (width) *width = window ? window->client_width : 0;
    if (height) *height = window ? window->client_height : 0;
}

// Dispatches what is pending; bounded, so that a source that is always ready cannot keep
// window_update from returning.
static void dispatch_pending(const FbWindow* window) {
    for (int i = 0; i < 10000 && gtk_events_pending(); i++) {
        gtk_main_iteration_do(FALSE);
        if (window && window->close_requested) break;
    }
}

static void destroy_window(FbWindow* window) {
    window->destroyed = true;
    window->pixels = nullptr;
    if (window->widget) {
        GtkWidget* widget = window->widget;
        g_signal_handlers_disconnect_by_data(window->area, window);
        g_signal_handlers_disconnect_by_data(widget, window);
        window->widget = nullptr;
        window->area = nullptr;
        gtk_widget_destroy(widget);
    }
    if (window->surface) cairo_surface_destroy(window->surface);
    window->surface = nullptr;
    window->shown_valid = false;
    window->shown.clear();
    window->shown.shrink_to_fit();
    dispatch_pending(nullptr);
    gdk_display_flush(gdk_display_get_default());
}

// While the left button is held outside the window, the pointer is reported at the frame pace.
static void report_pointer_outside(FbWindow* window) {
    if (window->pointer_inside || !window->left_held || !window->events.on_pointer_outside || !window->area) return;
    GdkWindow* gdk_window = gtk_widget_get_window(window->area);
    if (!gdk_window) return;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk_window));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return;
    int x = 0, y = 0;
    GdkModifierType mask{};
    gdk_window_get_device_position(gdk_window, pointer, &x, &y, &mask);
    if (!(mask & GDK_BUTTON1_MASK)) {
        window->left_held = false;
        return;
    }
    window->events.on_pointer_outside(window, x, y);
}

void window_frame_unchanged(FbWindow* window) {
    if (window) window->next_unchanged = true;
}

WindowUpdate window_update(FbWindow* window, const uint32_t* pixels) {
    if (!window) return window_missing;
    if (window->destroyed) {
        dispatch_pending(nullptr);   // message boxes raised by a worker still get shown
        return window_closed;
    }
    if (window->close_requested) {
        destroy_window(window);
        return window_closed;
    }
    if (!pixels) return window_no_pixels;

    const bool promised = window->next_unchanged && pixels == window->pixels;
    window->next_unchanged = false;
    window->pixels = pixels;
    size_t count = static_cast<size_t>(window->fb_width) * static_cast<size_t>(window->fb_height);
    bool unchanged = window->shown_valid && (promised || std::memcmp(window->shown.data(), pixels, count * 4) == 0);
    if (!unchanged) {
        std::memcpy(window->shown.data(), pixels, count * 4);   // sized once: the surface wraps it
        if (window->surface) cairo_surface_mark_dirty(window->surface);
        window->shown_valid = true;
        if (window->area) gtk_widget_queue_draw(window->area);
    }
    dispatch_pending(window);
    if (window->drag_leave_pending) {
        window->drag_leave_pending = false;
        if (window->events.on_pointer_outside) window->events.on_pointer_outside(window, -1, -1);
    }
    if (!window->close_requested) report_pointer_outside(window);
    return window_presented;
}

void window_wait(FbWindow*, uint32_t ms) {
    if (ms == 0) return;
    GMainContext* context = g_main_context_default();
    if (!backend_ready || !g_main_context_acquire(context)) {
        sleep_ms(ms);
        return;
    }
    // One pass of the main context without its dispatch: prepare, poll with the remaining
    // time as the timeout, check. A source found ready ends the wait; window_update's
    // dispatch then runs it (a later prepare drops what this check found).
    const gint64 deadline = g_get_monotonic_time() + gint64(ms) * 1000;
    std::vector<GPollFD> fds(8);
    for (;;) {
        gint priority = 0;
        if (g_main_context_prepare(context, &priority)) break;
        gint timeout = 0, count = 0;
        while ((count = g_main_context_query(context, priority, &timeout, fds.data(), gint(fds.size()))) > gint(fds.size()))
            fds.resize(size_t(count));
        const gint64 left = (deadline - g_get_monotonic_time() + 999) / 1000;
        if (left > 0 && (timeout < 0 || timeout > left)) timeout = gint(left);
        if (left > 0) g_poll(fds.data(), guint(count), timeout);
        if (g_main_context_check(context, priority, fds.data(), count) || left <= 0) break;
    }
    g_main_context_release(context);
}

// ---- clipboard

// The text offered on the clipboard, as given; GTK asks for it whenever another program
// pastes, and once more when a clipboard manager stores it.
static std::string clipboard_text;

static void clipboard_get(GtkClipboard*, GtkSelectionData* selection, guint, gpointer) {
    gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                           reinterpret_cast<const guchar*>(clipboard_text.data()), static_cast<gint>(clipboard_text.size()));
}

static void clipboard_clear(GtkClipboard*, gpointer) {}

int clipboard_set_text(const char* text, size_t length) {
    if (!backend_ready || !gtk_on_main_thread() || (!text && length > 0) || length > static_cast<size_t>(G_MAXINT)) return 1;
    GtkClipboard* clipboard = gtk_clipboard_get_for_display(gdk_display_get_default(), GDK_SELECTION_CLIPBOARD);
    if (!clipboard) return 1;
    // Offered as it is under every text target: gtk_clipboard_set_text would rewrite line ends.
    static const GtkTargetEntry targets[] = {
        {const_cast<gchar*>("UTF8_STRING"), 0, 0}, {const_cast<gchar*>("text/plain;charset=utf-8"), 0, 0},
        {const_cast<gchar*>("STRING"), 0, 0}, {const_cast<gchar*>("TEXT"), 0, 0}, {const_cast<gchar*>("text/plain"), 0, 0},
    };
    if (!gtk_clipboard_set_with_data(clipboard, targets, G_N_ELEMENTS(targets), clipboard_get, clipboard_clear, nullptr)) return 1;
    clipboard_text.assign(text ? text : "", length);
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
    gtk_clipboard_store(clipboard);   // hands the text to a clipboard manager, where one runs
    return 0;
}

char* clipboard_get_text() {
    if (!backend_ready || !gtk_on_main_thread()) return nullptr;
    GtkClipboard* clipboard = gtk_clipboard_get_for_display(gdk_display_get_default(), GDK_SELECTION_CLIPBOARD);
    if (!clipboard) return nullptr;
    // The UTF-8 bytes as offered (gtk_clipboard_wait_for_text would rewrite line ends).
    GtkSelectionData* data = gtk_clipboard_wait_for_contents(clipboard, gdk_atom_intern_static_string("UTF8_STRING"));
    if (!data) {
        // An owner without that target: whatever text GTK can convert.
        gchar* converted = gtk_clipboard_wait_for_text(clipboard);
        if (!converted) return nullptr;
        char* text = strdup(converted);
        g_free(converted);
        return text;
    }
    gint length = 0;
    const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
    char* text = nullptr;
    if (bytes && length >= 0) {
        const size_t n = strnlen(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
        text = static_cast<char*>(std::malloc(n + 1));
        if (text) {
            std::memcpy(text, bytes, n);
            text[n] = 0;
        }
    }
    gtk_selection_data_free(data);
    return text;
}

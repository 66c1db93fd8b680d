// gp_xtest_helper: what xdotool cannot do for the window tests under Xvfb.
//
//   gp_xtest_helper drag-source PATH...   opens a 120x120 window titled "gp-drag-source" at
//                                         (0, 0) (where the display server lets it choose;
//                                         filled with magenta, 0xFF00FF, to be found on a
//                                         screenshot) that offers PATH... as a text/uri-list drag
//                                         with the left button; prints "ready" once it is
//                                         shown, "pressed" when the left button went down
//                                         on it, "dragging" once a drag began (the pointer
//                                         is then its own) and, on X, "answered" for each
//                                         XdndStatus a drop target sent (one per position), and
//                                         exits 0 after one drag ended (1 when no drag ended
//                                         within 60 s)
//   gp_xtest_helper close WINDOW_ID       sends WM_DELETE_WINDOW to the window, as a window
//                                         manager's close button does (exit 1: bad id)
//   gp_xtest_helper clipboard             prints the CLIPBOARD text, its UTF8_STRING bytes as
//                                         they come (exit 1: none in 10 s)
//   gp_xtest_helper window TITLE [SECONDS] waits (default 20 s) for a shown top-level window
//                                         titled exactly TITLE and larger than 10x10 (GTK's
//                                         hidden 1x1 helper windows carry the program's name
//                                         too) and prints its id in decimal, the newest
//                                         first when there are several (exit 1: none)
//   gp_xtest_helper latency WINDOW_ID X Y W H ROUNDS
//                                         the input-to-screen time of the wheel: puts the
//                                         pointer at (X + W / 2, Y + H / 2) of the window, then
//                                         ROUNDS times, after a random pause of 0 to 250 ms
//                                         (any phase of a frame pace), sends one notch with
//                                         XTest (down and up in turn) and reads the rectangle
//                                         back until it changes; prints "rounds N mean M ms
//                                         worst W ms" (exit 1: a round unchanged after 3 s)
//
// Drive a drop with xdotool: mousemove 60 60 and mousedown 1; once "pressed" came, a few
// mousemoves past the drag threshold; once "dragging" came, mousemove --window TARGET X Y,
// and once the target has seen that point ("answered", on X), mouseup 1.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <random>
#include <thread>
#include <vector>

#include <X11/Xlibint.h>   // XESetWireToEvent; last, for its min and max macros
#undef min
#undef max

static std::vector<std::string> uris;

static void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
    std::vector<gchar*> list;
    for (std::string& uri : uris) list.push_back(uri.data());
    list.push_back(nullptr);
    gtk_selection_data_set_uris(data, list.data());
}

static void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

static gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer) {
    if (event->button == 1) say("pressed");
    return FALSE;
}

static void on_drag_begin(GtkWidget*, GdkDragContext*, gpointer) { say("dragging"); }

// Xlib's conversion of each ClientMessage read from the server, wrapped: a target's
// XdndStatus is told as it comes (GDK then takes it in itself, out of the program's sight).
static Bool (*convert_client_message)(Display*, XEvent*, xEvent*) = nullptr;
static Atom xdnd_status = None;

static Bool tell_statuses(Display* display, XEvent* event, xEvent* wire) {
    Bool kept = convert_client_message(display, event, wire);
    if (event->type == ClientMessage && event->xclient.message_type == xdnd_status) say("answered");
    return kept;
}

static void on_drag_end(GtkWidget*, GdkDragContext*, gpointer) {
    g_timeout_add(300, [](gpointer) -> gboolean { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
}

static gboolean on_timeout(gpointer) {
    std::fprintf(stderr, "gp_xtest_helper: no drag ended within 60 s\n");
    std::exit(1);
}

static gboolean announce_ready(gpointer) {
    say("ready");
    return G_SOURCE_REMOVE;
}

// "ready" follows the first drawing, once it is on screen.
static gboolean fill_magenta(GtkWidget*, cairo_t* cr, gpointer) {
    cairo_set_source_rgb(cr, 1, 0, 1);
    cairo_paint(cr);
    static bool told = false;
    if (!told) g_idle_add(announce_ready, nullptr);
    told = true;
    return FALSE;
}

static int drag_source(int count, char** paths) {
    for (int i = 0; i < count; i++) {
        gchar* uri = g_filename_to_uri(paths[i], nullptr, nullptr);
        if (!uri) {
            std::fprintf(stderr, "gp_xtest_helper: not an absolute path: %s\n", paths[i]);
            return 2;
        }
        uris.emplace_back(uri);
        g_free(uri);
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "gp-drag-source");
    gtk_window_set_default_size(GTK_WINDOW(window), 120, 120);
    gtk_window_move(GTK_WINDOW(window), 0, 0);
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(window), box);
    static const GtkTargetEntry uri_list{const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, &uri_list, 1, GDK_ACTION_COPY);
    g_signal_connect(box, "drag-data-get", G_CALLBACK(on_drag_data_get), nullptr);
    g_signal_connect(box, "button-press-event", G_CALLBACK(on_press), nullptr);
    g_signal_connect(box, "drag-begin", G_CALLBACK(on_drag_begin), nullptr);
    g_signal_connect(box, "drag-end", G_CALLBACK(on_drag_end), nullptr);
    if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) {
        Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
        xdnd_status = XInternAtom(display, "XdndStatus", False);
        convert_client_message = XESetWireToEvent(display, ClientMessage, tell_statuses);
    }
    gtk_widget_set_app_paintable(box, TRUE);
    g_signal_connect(box, "draw", G_CALLBACK(fill_magenta), nullptr);
    gtk_widget_show_all(window);
    g_timeout_add(60000, on_timeout, nullptr);
    gtk_main();
    return 0;
}

static int close_window(const char* id_text) {
    char* end = nullptr;
    unsigned long id = std::strtoul(id_text, &end, 0);
    if (!end || *end || id == 0) return 1;
    Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = id;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    if (!XSendEvent(display, id, False, NoEventMask, &event)) return 1;
    XSync(display, False);
    return 0;
}

static int print_clipboard() {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    for (int attempt = 0; attempt < 100; attempt++) {
        if (GtkSelectionData* data = gtk_clipboard_wait_for_contents(clipboard, gdk_atom_intern_static_string("UTF8_STRING"))) {
            gint length = 0;
            const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
            bool got = bytes && length >= 0;
            if (got) std::fwrite(bytes, 1, static_cast<size_t>(length), stdout);
            gtk_selection_data_free(data);
            if (got) return 0;
        }
        g_usleep(100000);
    }
    return 1;
}

static std::string window_title(Display* display, Window window) {
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, net_name, 0, 1024, False, utf8, &type, &format, &items, &after, &data) == Success && data) {
        title.assign(reinterpret_cast<char*>(data), items);
        XFree(data);
        return title;
    }
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        title = name;
        XFree(name);
    }
    return title;
}

static int find_window(const char* title, int seconds) {
    Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    for (int attempt = 0; attempt < seconds * 10; attempt++) {
        Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
        unsigned int count = 0;
        Window found = 0;
        if (XQueryTree(display, root, &root, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count; i++) {   // bottom to top: the last match is the newest
                XWindowAttributes attributes{};
                if (!XGetWindowAttributes(display, children[i], &attributes)) continue;
                if (attributes.map_state != IsViewable || attributes.width <= 10 || attributes.height <= 10) continue;
                if (window_title(display, children[i]) == title) found = children[i];
            }
            if (children) XFree(children);
        }
        if (found) {
            std::printf("%lu\n", found);
            return 0;
        }
        g_usleep(100000);
    }
    return 1;
}

// The rectangle's pixels as they are on screen now.
static std::vector<unsigned long> read_back(Display* display, Window window, int x, int y, int w, int h) {
    std::vector<unsigned long> pixels;
    if (XImage* image = XGetImage(display, window, x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap)) {
        for (int row = 0; row < h; row++)
            for (int column = 0; column < w; column++) pixels.push_back(XGetPixel(image, column, row));
        XDestroyImage(image);
    }
    return pixels;
}

static int wheel_latency(char** args) {
    const Window window = std::strtoul(args[0], nullptr, 0);
    const int x = std::atoi(args[1]), y = std::atoi(args[2]), w = std::atoi(args[3]), h = std::atoi(args[4]);
    const int rounds = std::atoi(args[5]);
    Display* display = XOpenDisplay(nullptr);
    if (!display || window == 0 || w <= 0 || h <= 0 || rounds <= 0) return 2;
    int root_x = 0, root_y = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), x + w / 2, y + h / 2, &root_x, &root_y, &child);
    XTestFakeMotionEvent(display, -1, root_x, root_y, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::mt19937 random(12345);
    double total = 0, worst = 0;
    for (int round = 0; round < rounds; round++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 251));
        const std::vector<unsigned long> before = read_back(display, window, x, y, w, h);
        const unsigned button = round % 2 ? 4 : 5;
        const auto start = std::chrono::steady_clock::now();
        XTestFakeButtonEvent(display, button, True, CurrentTime);
        XTestFakeButtonEvent(display, button, False, CurrentTime);
        XFlush(display);
        double ms = 0;
        for (;;) {
            ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            if (read_back(display, window, x, y, w, h) != before) break;
            if (ms > 3000) {
                std::fprintf(stderr, "gp_xtest_helper: round %d: no change within 3 s\n", round + 1);
                return 1;
            }
        }
        total += ms;
        if (ms > worst) worst = ms;
    }
    std::printf("rounds %d mean %.1f ms worst %.1f ms\n", rounds, total / rounds, worst);
    XCloseDisplay(display);
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 8 && std::strcmp(argv[1], "latency") == 0) return wheel_latency(argv + 2);   // no GTK needed
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "gp_xtest_helper: no display\n");
        return 2;
    }
    if (argc >= 3 && std::strcmp(argv[1], "drag-source") == 0) return drag_source(argc - 2, argv + 2);
    if (argc == 3 && std::strcmp(argv[1], "close") == 0) return close_window(argv[2]);
    if (argc == 2 && std::strcmp(argv[1], "clipboard") == 0) return print_clipboard();
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "window") == 0) return find_window(argv[2], argc == 4 ? std::atoi(argv[3]) : 20);
    std::fprintf(stderr, "usage: gp_xtest_helper drag-source PATH... | close WINDOW_ID | clipboard | window TITLE [SECONDS] | "
                         "latency WINDOW_ID X Y W H ROUNDS\n");
    return 2;
}

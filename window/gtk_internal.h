// Shared by the GTK backend's files (window_gtk.cpp, dialogs_gtk.cpp); not for use above the
// platform seam.
#pragma once

// True once platform_init connected to a display.
bool gtk_backend_ready();

// True on the thread that called platform_init.
bool gtk_on_main_thread();

// The message_box backend installed by platform_init (dialogs_gtk.cpp). Safe on any thread:
// from a worker the box is shown by the main thread while it dispatches events (inside
// window_update), and the worker waits for the answer.
int gtk_message_box(int icon, int buttons, int default_choice, const char* caption, const char* text);

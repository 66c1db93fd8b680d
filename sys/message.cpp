#include "sys/message.h"

#include <cstdio>
#include <cstdlib>

static int stderr_message_box(int, int, int default_choice, const char* caption, const char* text) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
    return default_choice;
}

static MessageBoxBackend current_backend = stderr_message_box;

MessageBoxBackend set_message_box_backend(MessageBoxBackend backend) {
    MessageBoxBackend previous = current_backend;
    current_backend = backend ? backend : stderr_message_box;
    return previous;
}

int message_box(int icon, int buttons, int default_choice, const char* caption, const char* text) {
    return current_backend(icon, buttons, default_choice, caption ? caption : "", text ? text : "");
}

void show_error(const char* text) { message_box(msg_icon_error, msg_buttons_ok, msg_choice_ok, "Error", text); }

void fatal_error(const char* text) {
    show_error(text);
    std::exit(1);
}

/*
 * Sends message boxes through one replaceable function pointer and ends the process on fatal
 * errors. By default fatal_error reaches the current backend through show_fatal, show_error and
 * message_box, and exits with status 1.
 */
#include "sys/message.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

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

static int show_fatal(const char* text) {
    show_error(text);
    return 1;
}

static std::atomic<FatalReport> current_report{show_fatal};

FatalReport set_fatal_report(FatalReport report) { return current_report.exchange(report ? report : show_fatal); }

void fatal_error(const char* text) {
    static std::atomic<bool> ending{false};
    thread_local bool reporting = false;
    // Tested before `ending`: a thread that fails again inside its own report would otherwise
    // sleep below forever, waiting for itself.
    if (reporting) std::_Exit(1);  // out of memory inside the report itself
    // exchange lets exactly one thread see false and go on to report.
    if (ending.exchange(true)) {
        // Another thread is reporting its fatal error and will end the process.
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    reporting = true;
    const int status = current_report.load()(text);
    // _Exit need not flush open streams, so buffered output could be lost without these calls.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

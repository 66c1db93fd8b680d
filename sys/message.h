// Message boxes and error reporting.
//
// message_box goes through a replaceable backend: the window layer installs real modal
// boxes, tests install a scripted one, and without either the box is written to standard
// error as "caption: text" and answered with its default choice. Texts are UTF-8.
#pragma once

// Icon (first argument of message_box).
enum MsgIcon : int { msg_icon_error = 0, msg_icon_warning = 1, msg_icon_information = 2, msg_icon_question = 3 };
// Buttons: 3 Yes/No, 5 OK/Cancel, 7 Yes/No/Cancel, any other value OK.
enum MsgButtons : int { msg_buttons_ok = 1, msg_buttons_yes_no = 3, msg_buttons_ok_cancel = 5, msg_buttons_yes_no_cancel = 7 };
// Choice (result, and the default button named by the choice it gives).
enum MsgChoice : int { msg_choice_none = 0, msg_choice_ok = 1, msg_choice_no = 2, msg_choice_cancel = 4 };

// A backend shows one modal box and returns the user's choice (msg_choice_none when the box
// could not be shown). `caption` and `text` are never null.
using MessageBoxBackend = int (*)(int icon, int buttons, int default_choice, const char* caption, const char* text);

// Installs `backend` (null restores the standard-error fallback); returns the previous one.
MessageBoxBackend set_message_box_backend(MessageBoxBackend backend);

// Shows a modal box and returns the MsgChoice. Null caption or text count as "".
int message_box(int icon, int buttons, int default_choice, const char* caption, const char* text);

// Error box: icon error, OK, caption "Error".
void show_error(const char* text);

// Reports a fatal error and returns the exit status to end with.
using FatalReport = int (*)(const char* text);

// Installs `report` for fatal_error (null restores the default: show_error, status 1);
// returns the previous one. The command-line tool prints its own one-line error instead.
FatalReport set_fatal_report(FatalReport report);

// Reports `text` through the fatal report, flushes standard output and error, and ends the
// process at once with the report's status (1 by default): no static destructor or atexit
// handler runs, so it is safe from any thread while the others go on. A second fatal error
// while one is being reported (out of memory inside the report) ends the process on the
// spot; one from another thread waits for the first. Does not return.
[[noreturn]] void fatal_error(const char* text);

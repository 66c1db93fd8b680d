// Platform services beside the window: clock, sleep, file dialogs, clipboard.
// Implemented by the same backend as window/window.h.
#pragma once

#include <cstddef>
#include <cstdint>

// Milliseconds since the first call, from a monotonic clock.
int32_t clock_ms();

// Sleeps for `ms` milliseconds (0: returns at once).
void sleep_ms(uint32_t ms);

// File dialog modes. dialog_folder chooses a folder (which may be made in the dialog) and
// takes no filter.
enum DialogMode : int { dialog_open = 0, dialog_save = 1, dialog_open_many = 2, dialog_folder = 3 };

// What file_dialog reports.
enum DialogResult : int { dialog_out_of_memory = 0, dialog_chosen = 1, dialog_cancelled = 2 };

// Runs a modal file dialog. `filter` is null (all files) or a filter text: filters
// separated by ";", each a list of extensions separated by "," ("png" lists *.png, also
// upper-case names). Save asks before overwriting an existing file.
// Returns dialog_chosen and sets *result to a new text (free with std::free): a sequence of
// zero-terminated strings ending with an empty one: for one file (or folder) its full path; for several
// files in dialog_open_many the folder's full path followed by each chosen name. Returns
// dialog_cancelled when the user cancelled or the dialog failed, dialog_out_of_memory when
// memory ran out.
DialogResult file_dialog(const char* filter, int mode, char** result);

// Puts `length` bytes of UTF-8 text on the clipboard with no conversion of line ends (on
// Windows as CF_UNICODETEXT, from which the system makes CF_TEXT; the text then ends at an
// inner zero byte). Returns 0 on success, 1 on failure.
int clipboard_set_text(const char* text, size_t length);

// The text on the clipboard as a new zero-terminated text (free with std::free), cut at its
// first zero byte; null when the clipboard holds no text or cannot be read. UTF-8 on both
// backends (Win32 reads CF_UNICODETEXT). May dispatch window events while it waits for
// another program.
char* clipboard_get_text();

// Prepares the backend before anything else of it is used (GTK: connects to the display with
// number formatting left in the "C" locale) and installs its modal message boxes as the
// message_box backend (sys/message.h). Returns false when no display can be used; the
// program then says so on standard error and exits with status 1.
bool platform_init(int* argc, char*** argv);

// The Win32 backend's own pieces that its tests reach directly (Windows builds only).
#pragma once

#include <windows.h>

#include <string>

// Marks a key message that translate_key_message says to drop.
inline constexpr int key_ignored = -1;

// KeyCode of a WM_KEYDOWN/WM_KEYUP/WM_SYSKEYDOWN/WM_SYSKEYUP with `wparam` and `lparam`, or
// key_ignored. `next` is the message waiting next in the thread's queue (null when there is
// none) and `time` the current message's time: a left Control immediately followed by the
// extended (right) Alt key message of the same time is the one the system sends ahead of
// AltGr, and is dropped. Input-method keys (VK_PROCESSKEY) are dropped too. Other keys map by
// scan code with the extended bit (key_from_scan_code); unlisted ones give 0.
int translate_key_message(WPARAM wparam, LPARAM lparam, const MSG* next, LONG time);

// The window procedure of the framebuffer window.
LRESULT CALLBACK framebuffer_window_proc(HWND handle, UINT message, WPARAM wparam, LPARAM lparam);

// The window handle of the open framebuffer window, null when none is open.
HWND win32_window_handle();

// MessageBoxW flags for message_box's icon, buttons and default choice (sys/message.h), and
// the MsgChoice of MessageBoxW's result.
UINT message_box_flags(int icon, int buttons, int default_choice);
int message_box_choice(int result);

// The message_box backend that platform_init installs: MessageBoxW without an owner window.
int win32_message_box(int icon, int buttons, int default_choice, const char* caption, const char* text);

// The common dialogs' filter list for a filter text (window/platform.h): for each filter its
// "*.png;*.bmp" text twice (description and pattern), each zero-terminated, and one more zero
// at the end. Empty for a null or empty text (every file is listed).
std::string dialog_filter_list(const char* filter);

// OPENFILENAMEW flags of a DialogMode.
DWORD file_dialog_flags(int mode);

// The reasons that the file layer's messages end with (inside sys/ only): each failing call
// notes why it failed on this thread, right where it failed, and the message is put together
// from that note ("unable to open file for reading: No such file or directory").
// file_failure_reason (sys/file.h) reads the note back.
#pragma once

// Notes `text` as the reason ("" for none).
void note_failure_reason(const char* text);

// Notes the system's text for the errno value `error` (strerror); 0 notes no reason.
void note_failure_errno(int error);

#ifdef _WIN32
// Notes the system's message for the Win32 error `code` (GetLastError), in the user's
// language, without its final period and line end; 0 notes no reason.
void note_failure_win32(unsigned long code);
#endif

// "TEXT: REASON" with the reason noted last, or TEXT alone when none is, in a buffer of this
// thread that the next call replaces.
const char* with_failure_reason(const char* text);

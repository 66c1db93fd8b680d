// Putting the content of a text file on the clipboard (the convert notes, the search table).
#pragma once

#include <cstdio>

// Reads the whole of `file` from its start and puts the bytes on the clipboard as they are,
// through clipboard_set_text (no conversion of line ends or character set); an empty file
// gives an empty text. The file stays open and owned by the caller; its position is left at
// the end. Returns 0 on success, 1 for a null file, a file that cannot be sized or read in
// full, no memory, or a clipboard failure. Callers show clipboard_error_message for 1 and
// carry on: the program and its unsaved changes stay.
int clipboard_from_file(std::FILE* file);

inline constexpr const char* clipboard_error_message = "clipboard error: the text could not be copied";

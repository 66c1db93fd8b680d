// The built-in manual: printable ASCII and line feeds, ending with a line feed. Its layout
// carries meaning for the manual screen: a line that starts with a letter or a digit is a
// section heading (and becomes an entry of the table of contents); every other non-empty line
// starts with spaces; lines 3 to 21 are left empty for the table of contents.
#pragma once

#include <cstddef>

extern const char manual_text[];
// Bytes of manual_text without its terminating zero.
extern const size_t manual_text_size;

// UTF-8 and UTF-16 at the calls into Windows (Windows builds only).
//
// Inside the program every path and text is UTF-8; the wide-character Windows calls take
// UTF-16 (wchar_t). The conversions go through MultiByteToWideChar and WideCharToMultiByte
// with the UTF-8 code page; malformed input becomes U+FFFD rather than failing. Every result
// is a new block from the C heap (release it with std::free) that the caller owns; null means
// the memory ran out (or, where stated, that there was nothing to convert).
#pragma once

#include <cstddef>

// `text` (zero-terminated) as UTF-16 with its terminating zero; null for a null text.
wchar_t* utf8_to_utf16(const char* text);

// The `length` bytes of `text` and the zero after them (length + 1 bytes in all) as UTF-16;
// null for a length of 0 or a null text. Inner zeros are kept.
wchar_t* utf8_to_utf16_length(const char* text, size_t length);

// `text` (zero-terminated) as UTF-8 with its terminating zero; null for a null text.
char* utf16_to_utf8(const wchar_t* text);

// Exactly `units` UTF-16 units of `text` (inner zeros kept) as UTF-8, followed by one more
// zero byte; a length of 0 gives "". Null for a null text.
char* utf16_to_utf8_length(const wchar_t* text, size_t units);

// `path` (UTF-8) as a UTF-16 path for the wide file calls. A path of 248 units or more is
// made absolute and given the extended-length prefix "\\?\" ("\\?\UNC\" for a share), which
// lifts the 260-unit limit of the plain form. Null for a null path.
wchar_t* utf8_to_file_path(const char* path);

// The UTF-16 arguments of wmain as a new argv of `argc` UTF-8 texts and a final null, kept
// for the rest of the run. Out of memory: "memory error" on standard error, exit status 1.
char** utf8_arguments(int argc, wchar_t** wide_argv);

// Opening files by UTF-8 path on Windows: the path and mode go to _wfopen as UTF-16, so names
// in any script open.
#include <windows.h>

#include <cstdlib>
#include <cwchar>

#include "sys/file.h"
#include "sys/utf16.h"

FILE* fopen_utf8(const char* path, const char* mode) {
    if (!path || !mode) return nullptr;
    wchar_t* wide_path = utf8_to_utf16(path);
    wchar_t* wide_mode = utf8_to_utf16(mode);
    FILE* stream = nullptr;
    if (wide_path && wide_mode) {
        DWORD attributes = GetFileAttributesW(wide_path);
        bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
        if (!folder) stream = _wfopen(wide_path, wide_mode);
    }
    std::free(wide_path);
    std::free(wide_mode);
    return stream;
}

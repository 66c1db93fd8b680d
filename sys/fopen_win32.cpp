// Opening files by UTF-8 path on Windows: the path and mode go to _wfopen as UTF-16, so names
// in any script open, and long paths in their extended-length form.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include <io.h>

#include "sys/file.h"
#include "sys/utf16.h"

FILE* fopen_utf8(const char* path, const char* mode) {
    if (!path || !mode) return nullptr;
    wchar_t* wide_path = utf8_to_file_path(path);
    wchar_t* wide_mode = utf8_to_utf16(mode);
    FILE* stream = nullptr;
    if (wide_path && wide_mode) {
        DWORD attributes = GetFileAttributesW(wide_path);
        bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
        if (!folder) stream = _wfopen(wide_path, wide_mode);
    }
    // Reading takes files on disk only: a console (CON), a pipe or another device would wait
    // for input or has no size.
    if (stream && mode[0] == 'r' && !std::strchr(mode, '+') &&
        GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)))) != FILE_TYPE_DISK) {
        std::fclose(stream);
        stream = nullptr;
    }
    std::free(wide_path);
    std::free(wide_mode);
    return stream;
}

bool path_exists(const char* path) {
    wchar_t* wide_path = path ? utf8_to_file_path(path) : nullptr;
    const bool exists = wide_path && GetFileAttributesW(wide_path) != INVALID_FILE_ATTRIBUTES;
    std::free(wide_path);
    return exists;
}

FILE* temporary_file() {
    // The runtime's tmpfile() creates its file in the root folder of the drive, which users
    // may not write to: make it in the user's temporary folder, deleted when it is closed.
    wchar_t folder[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH || GetTempFileNameW(folder, L"gp", 0, name) == 0) return nullptr;
    FILE* stream = _wfopen(name, L"w+bTD");
    if (!stream) DeleteFileW(name);
    return stream;
}

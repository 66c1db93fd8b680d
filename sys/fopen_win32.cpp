// Opening files by UTF-8 path on Windows: the path and mode go to _wfopen as UTF-16, so names
// in any script open, and long paths in their extended-length form.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <cstring>
#include <cwchar>

#include <io.h>

#include "sys/file.h"
#include "sys/file_reason.h"
#include "sys/utf16.h"

void note_failure_win32(unsigned long code) {
    if (code == 0) {
        note_failure_reason("");
        return;
    }
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, DWORD(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    char* utf8 = length && text ? utf16_to_utf8(text) : nullptr;
    if (text) LocalFree(text);
    if (!utf8) {
        char number[40];
        std::snprintf(number, sizeof number, "system error %lu", code);
        note_failure_reason(number);
        return;
    }
    // One sentence without its line end and final period, as the other reasons read.
    size_t end = std::strlen(utf8);
    while (end > 0 && (utf8[end - 1] == '\r' || utf8[end - 1] == '\n' || utf8[end - 1] == ' ')) end--;
    if (end > 0 && utf8[end - 1] == '.') end--;
    utf8[end] = 0;
    note_failure_reason(utf8);
    std::free(utf8);
}

FILE* fopen_utf8(const char* path, const char* mode) {
    note_failure_reason("");
    if (!path || !mode) return nullptr;
    wchar_t* wide_path = utf8_to_file_path(path);
    wchar_t* wide_mode = utf8_to_utf16(mode);
    FILE* stream = nullptr;
    if (wide_path && wide_mode) {
        DWORD attributes = GetFileAttributesW(wide_path);
        bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
        if (folder) {
            note_failure_reason(std::strerror(EISDIR));
        } else {
            SetLastError(0);
            stream = _wfopen(wide_path, wide_mode);
            if (!stream) {
                // The system's reason, or the runtime's when the system gave none.
                const DWORD code = GetLastError();
                if (code)
                    note_failure_win32(code);
                else
                    note_failure_reason(std::strerror(errno));
            }
        }
    }
    // Reading takes files on disk only: a console (CON), a pipe or another device would wait
    // for input or has no size.
    if (stream && mode[0] == 'r' && !std::strchr(mode, '+')) {
        const DWORD type = GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))));
        if (type != FILE_TYPE_DISK) {
            note_failure_reason(type == FILE_TYPE_PIPE ? "Is a FIFO or pipe" : "Is a device");
            std::fclose(stream);
            stream = nullptr;
        }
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

bool make_folders(const char* path) {
    if (!path || !*path) return false;
    auto is_folder = [](const char* utf8) {
        wchar_t* wide = utf8_to_file_path(utf8);
        const DWORD attributes = wide ? GetFileAttributesW(wide) : INVALID_FILE_ATTRIBUTES;
        std::free(wide);
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    };
    std::string part(path);
    // Each folder from the top, skipping a drive (C:) and a share's name (\\server\share).
    for (size_t i = 1; i <= part.size(); ++i) {
        if (i < part.size() && part[i] != '/' && part[i] != '\\') continue;
        const std::string prefix = part.substr(0, i);
        if (prefix.size() == 2 && prefix[1] == ':') continue;
        if (prefix.rfind("\\\\", 0) == 0 && std::count(prefix.begin(), prefix.end(), '\\') < 4) continue;
        if (is_folder(prefix.c_str())) continue;
        wchar_t* wide = utf8_to_file_path(prefix.c_str());
        const bool made = wide && CreateDirectoryW(wide, nullptr);
        std::free(wide);
        if (!made && !is_folder(prefix.c_str())) return false;
    }
    return is_folder(path);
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

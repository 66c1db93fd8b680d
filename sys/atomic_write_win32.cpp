// write_file_atomic on Windows: a new temporary file in the target's folder, written and
// flushed to disk, then moved over the target with MoveFileExW (replace existing, write
// through). A device or pipe, a file with several names, or a file whose folder takes no
// temporary file is written in place; a read-only file is refused. Long paths go in their
// extended-length form (utf8_to_file_path).
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sys/file.h"
#include "sys/file_reason.h"
#include "sys/utf16.h"

namespace {

constexpr DWORD chunk_size = 1048576;
const char* const cannot_open = "unable to open file for writing";
const char* const write_error = "write error: try writing elsewhere";

// The message with the reason of the Win32 error just seen.
const char* failed(const char* text, DWORD code) {
    note_failure_win32(code);
    return with_failure_reason(text);
}

// Creates a temporary file ".grainpeek-XXXXXX" that did not exist before in the folder of
// `path` (a short name of its own: the target's name plus a suffix could pass the longest
// name allowed). Returns its handle (INVALID_HANDLE_VALUE when none can be made) and its
// path in `temp`.
HANDLE create_temporary(const std::wstring& path, std::wstring* temp) {
    size_t separator = path.find_last_of(L"\\/");
    std::wstring folder = separator == std::wstring::npos ? std::wstring() : path.substr(0, separator + 1);
    if (folder.empty() && path.size() >= 2 && path[1] == L':') folder = path.substr(0, 2);   // "C:name"
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; attempt++) {
        unsigned tag = (GetCurrentProcessId() * 7919u + GetTickCount() + ++counter * 104729u) & 0xFFFFFFu;
        wchar_t suffix[24];
        std::swprintf(suffix, 24, L".grainpeek-%06x", tag);
        *temp = folder + suffix;
        HANDLE handle = CreateFileW(temp->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) return handle;
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
        SetLastError(ERROR_FILE_EXISTS);
    }
    return INVALID_HANDLE_VALUE;
}

bool write_everything(HANDLE handle, const void* data, size_t size) {
    auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t done = 0; done < size;) {
        DWORD want = size - done < chunk_size ? DWORD(size - done) : chunk_size;
        DWORD written = 0;
        if (!WriteFile(handle, bytes + done, want, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return true;
}

// Writes the data into the open target itself, from its start, and cuts it there.
bool write_in_place(HANDLE handle, const void* data, size_t size) {
    const bool disk = GetFileType(handle) == FILE_TYPE_DISK;
    if (disk && SetFilePointer(handle, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR)
        return false;
    bool ok = write_everything(handle, data, size);
    if (disk) ok = ok && SetEndOfFile(handle) && FlushFileBuffers(handle);
    return ok;
}

}  // namespace

const char* write_file_atomic(const char* path, const void* data, size_t size) {
    note_failure_reason("");
    if (!path || !*path || (!data && size > 0)) return failed(cannot_open, path && !*path ? ERROR_PATH_NOT_FOUND : 0);
    wchar_t* converted = utf8_to_file_path(path);
    if (!converted) return failed(cannot_open, ERROR_NOT_ENOUGH_MEMORY);
    std::wstring target = converted;
    std::free(converted);

    DWORD attributes = GetFileAttributesW(target.c_str());
    // A folder, or a read-only file, is refused as opening it for writing would be
    // (MoveFileExW alone does not say the same on every system).
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        note_failure_reason(std::strerror(EISDIR));
        return with_failure_reason(cannot_open);
    }
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        return failed(cannot_open, ERROR_ACCESS_DENIED);

    // An existing target is opened for writing first, as writing into it would be. A device
    // or pipe, or a file with other names (a rename would split them), is written in place.
    HANDLE existing = CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (existing == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_PATH_NOT_FOUND)
        return failed(cannot_open, GetLastError());
    bool in_place = false;
    if (existing != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION info{};
        in_place = GetFileType(existing) != FILE_TYPE_DISK ||
                   (GetFileInformationByHandle(existing, &info) && info.nNumberOfLinks > 1);
    }

    std::wstring temp;
    HANDLE handle = in_place ? INVALID_HANDLE_VALUE : create_temporary(target, &temp);
    if (handle == INVALID_HANDLE_VALUE) {
        // No temporary file beside it (a folder the user cannot write to): in place, or nothing.
        const DWORD create_error = GetLastError();
        if (existing == INVALID_HANDLE_VALUE) return failed(cannot_open, create_error);
        const bool ok = write_in_place(existing, data, size);
        const DWORD write_code = GetLastError();
        CloseHandle(existing);
        return ok ? nullptr : failed(write_error, write_code);
    }
    if (existing != INVALID_HANDLE_VALUE) CloseHandle(existing);
    bool ok = write_everything(handle, data, size);
    DWORD code = ok ? 0 : GetLastError();
    if (!FlushFileBuffers(handle) && ok) {
        code = GetLastError();
        ok = false;
    }
    if (!CloseHandle(handle) && ok) {
        code = GetLastError();
        ok = false;
    }
    if (ok && !MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        code = GetLastError();
        ok = false;
    }
    if (!ok) {
        DeleteFileW(temp.c_str());
        return failed(write_error, code);
    }
    return nullptr;
}

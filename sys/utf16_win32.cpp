/*
 * Converts text between UTF-8 and UTF-16 in malloc blocks, and builds long file paths and the
 * argument list on top of that. The zero-terminated variants measure their text and pass it to the
 * length variants, which do the actual conversion. A null result is left to the caller, except in
 * utf8_arguments, which ends the program.
 */
#include "sys/utf16.h"

#include <windows.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "sys/memory.h"

wchar_t* utf8_to_utf16_length(const char* text, size_t length) {
    // length + 1 is passed as an int below, so it must not exceed INT_MAX.
    if (!text || length == 0 || length >= size_t(INT_MAX)) return nullptr;
    // At most one UTF-16 unit per input byte, the zero included.
    auto* out = static_cast<wchar_t*>(std::malloc((length + 1) * sizeof(wchar_t)));
    if (!out) return nullptr;
    int units = MultiByteToWideChar(CP_UTF8, 0, text, int(length + 1), out, int(length + 1));
    if (units <= 0) {
        std::free(out);
        return nullptr;
    }
    return out;
}

wchar_t* utf8_to_utf16(const char* text) {
    if (!text) return nullptr;
    size_t length = std::strlen(text);
    // The length variant answers null for 0, so the empty text gets its own one-unit block here.
    if (length == 0) {
        auto* out = static_cast<wchar_t*>(std::malloc(sizeof(wchar_t)));
        if (out) out[0] = 0;
        return out;
    }
    return utf8_to_utf16_length(text, length);
}

char* utf16_to_utf8_length(const wchar_t* text, size_t units) {
    // This bound keeps units * 3 + 1 within an int.
    if (!text || units >= size_t(INT_MAX) / 3) return nullptr;
    // Up to three bytes per UTF-16 unit (a surrogate pair, two units, gives four), then the zero.
    size_t room = units * 3 + 1;
    auto* out = static_cast<char*>(std::malloc(room));
    if (!out) return nullptr;
    int bytes = 0;
    // WideCharToMultiByte treats a zero length as an error, so empty input skips it and only the
    // final zero is written.
    if (units > 0) {
        bytes = WideCharToMultiByte(CP_UTF8, 0, text, int(units), out, int(room - 1), nullptr, nullptr);
        if (bytes <= 0) {
            std::free(out);
            return nullptr;
        }
    }
    out[bytes] = 0;
    return out;
}

char* utf16_to_utf8(const wchar_t* text) {
    if (!text) return nullptr;
    return utf16_to_utf8_length(text, std::wcslen(text));
}

wchar_t* utf8_to_file_path(const char* path) {
    wchar_t* wide = utf8_to_utf16(path);
    if (!wide || std::wcslen(wide) < 248 || std::wcsncmp(wide, L"\\\\?\\", 4) == 0) return wide;
    // With no buffer the call returns the size needed including the zero; on success the second
    // call returns the length without it. `written` is therefore below full.size(), and the resize
    // drops the spare unit.
    std::wstring full(GetFullPathNameW(wide, 0, nullptr, nullptr), L'\0');
    DWORD written = full.empty() ? 0 : GetFullPathNameW(wide, DWORD(full.size()), full.data(), nullptr);
    if (written == 0 || written >= full.size()) return wide;   // left as it is: the call will say no
    std::free(wide);
    full.resize(written);
    // "\\server\share\x" becomes "\\?\UNC\server\share\x", "C:\x" becomes "\\?\C:\x".
    bool share = full.size() > 2 && full[0] == L'\\' && full[1] == L'\\';
    // substr(1) drops one of the share's two leading backslashes, leaving the one that follows
    // "UNC".
    std::wstring extended = share ? L"\\\\?\\UNC" + full.substr(1) : L"\\\\?\\" + full;
    auto* out = static_cast<wchar_t*>(std::malloc((extended.size() + 1) * sizeof(wchar_t)));
    if (out) std::memcpy(out, extended.c_str(), (extended.size() + 1) * sizeof(wchar_t));
    return out;
}

char** utf8_arguments(int argc, wchar_t** wide_argv) {
    if (argc < 0) argc = 0;
    // The extra zeroed slot is the final null of the list.
    auto** argv = static_cast<char**>(std::calloc(size_t(argc) + 1, sizeof(char*)));
    if (!argv) die_out_of_memory();
    for (int i = 0; i < argc; i++) {
        argv[i] = utf16_to_utf8(wide_argv[i] ? wide_argv[i] : L"");
        if (!argv[i]) die_out_of_memory();
    }
    return argv;
}

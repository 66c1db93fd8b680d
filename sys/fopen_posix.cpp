// Opening files by UTF-8 path on POSIX systems, where paths are bytes already.
#include <sys/stat.h>

#include "sys/file.h"

FILE* fopen_utf8(const char* path, const char* mode) {
    if (!path || !mode) return nullptr;
    struct stat info {};
    if (::stat(path, &info) == 0 && S_ISDIR(info.st_mode)) return nullptr;
    return std::fopen(path, mode);
}

FILE* temporary_file() { return std::tmpfile(); }

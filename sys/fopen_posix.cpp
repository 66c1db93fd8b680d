// Opening files by UTF-8 path on POSIX systems, where paths are bytes already.
#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sys/file.h"

FILE* fopen_utf8(const char* path, const char* mode) {
    if (!path || !mode) return nullptr;
    if (mode[0] != 'r' || std::strchr(mode, '+')) {
        struct stat info {};
        if (::stat(path, &info) == 0 && S_ISDIR(info.st_mode)) return nullptr;
        return std::fopen(path, mode);
    }
    // Reading: opened without blocking (a FIFO would wait for a writer, a terminal for
    // input), then kept only when it is a file that can be read whole: a regular file, or a
    // block device (a card or cartridge reader, say).
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !(S_ISREG(info.st_mode) || S_ISBLK(info.st_mode))) {
        ::close(fd);
        errno = EINVAL;
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* stream = ::fdopen(fd, mode);
    if (!stream) ::close(fd);
    return stream;
}

bool path_exists(const char* path) {
    struct stat info {};
    return path && ::lstat(path, &info) == 0;
}

bool make_folders(const char* path) {
    if (!path || !*path) return false;
    std::string part(path);
    for (size_t slash = part.find('/', 1); ; slash = part.find('/', slash + 1)) {
        const std::string prefix = part.substr(0, slash);
        struct stat info {};
        if (::stat(prefix.c_str(), &info) != 0) {
            if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return false;
        } else if (!S_ISDIR(info.st_mode)) {
            return false;
        }
        if (slash == std::string::npos) break;
    }
    struct stat info {};
    return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

FILE* temporary_file() { return std::tmpfile(); }

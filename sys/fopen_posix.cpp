// Opening files by UTF-8 path on POSIX systems, where paths are bytes already.
#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sys/file.h"
#include "sys/file_reason.h"

// Why a file of this kind is not read whole.
static const char* refused_kind(mode_t mode) {
    if (S_ISDIR(mode)) return std::strerror(EISDIR);
    if (S_ISFIFO(mode) || S_ISSOCK(mode)) return "Is a FIFO or pipe";
    return "Is a device";
}

FILE* fopen_utf8(const char* path, const char* mode) {
    note_failure_reason("");
    if (!path || !mode) return nullptr;
    if (mode[0] != 'r' || std::strchr(mode, '+')) {
        struct stat info {};
        if (::stat(path, &info) == 0 && S_ISDIR(info.st_mode)) {
            note_failure_errno(EISDIR);
            return nullptr;
        }
        FILE* stream = std::fopen(path, mode);
        if (!stream) note_failure_errno(errno);
        return stream;
    }
    // Reading: opened without blocking (a FIFO would wait for a writer, a terminal for
    // input), then kept only when it is a file that can be read whole: a regular file, or a
    // block device (a card or cartridge reader, say).
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        note_failure_errno(errno);
        return nullptr;
    }
    struct stat info {};
    const bool stated = ::fstat(fd, &info) == 0;
    if (!stated || !(S_ISREG(info.st_mode) || S_ISBLK(info.st_mode))) {
        if (stated)
            note_failure_reason(refused_kind(info.st_mode));
        else
            note_failure_errno(errno);
        ::close(fd);
        errno = EINVAL;
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* stream = ::fdopen(fd, mode);
    if (!stream) {
        note_failure_errno(errno);
        ::close(fd);
    }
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

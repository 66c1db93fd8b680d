// write_file_atomic on POSIX systems: mkstemp in the target's folder, fsync, rename.
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "sys/file.h"

const char* write_file_atomic(const char* path, const void* data, size_t size) {
    if (!path || !*path) return "unable to open file for writing";
    // Write through a symbolic link to the file it names, so the link stays a link.
    std::string resolved;
    if (char* real = ::realpath(path, nullptr)) {
        resolved = real;
        std::free(real);
        path = resolved.c_str();
    }
    struct stat target {};
    bool exists = ::stat(path, &target) == 0;
    if (exists && S_ISDIR(target.st_mode)) return "unable to open file for writing";

    // A short name of its own in the target's folder: the target's name plus a suffix could
    // pass the longest name the file system allows.
    const std::string target_path = path;
    const size_t slash = target_path.rfind('/');
    std::string temp = slash == std::string::npos ? std::string(".") : target_path.substr(0, slash);
    temp += "/.grainpeek-XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return "unable to open file for writing";
    FILE* stream = ::fdopen(fd, "wb");
    if (!stream) {
        ::close(fd);
        ::unlink(temp.c_str());
        return "unable to open file for writing";
    }
    bool ok = size == 0 || write_all(data, size, stream) == size;
    ok = std::fflush(stream) == 0 && ok;
    ok = ::fsync(fd) == 0 && ok;
    ok = std::fclose(stream) == 0 && ok;
    if (ok) {
        // mkstemp creates the file 0600; give it the target's bits, or the usual 0666 & ~umask.
        mode_t mode;
        if (exists) {
            mode = target.st_mode & 07777;
        } else {
            mode_t mask = ::umask(0);
            ::umask(mask);
            mode = 0666 & ~mask;
        }
        ::chmod(temp.c_str(), mode);
        ok = ::rename(temp.c_str(), path) == 0;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return "write error: try writing elsewhere";
    }
    return nullptr;
}

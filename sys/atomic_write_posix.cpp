// write_file_atomic on POSIX systems. A regular file that a rename keeps intact is replaced
// through a temporary file in its folder (mkstemp, fsync, rename); anything else that can be
// opened for writing is written in place; what cannot be is refused.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sys/file.h"
#include "sys/file_reason.h"

namespace {

const char* const cannot_open = "unable to open file for writing";
const char* const write_error = "write error: try writing elsewhere";

std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Writes every byte to `fd` from where it stands; a failure notes its reason. A reader that
// has gone away (a closed pipe) is a write error, not the end of the program: SIGPIPE is held
// back meanwhile and a SIGPIPE raised here is taken off again.
bool write_fd(int fd, const void* data, size_t size) {
    sigset_t pipe_signal, previous, pending;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigpending(&pending);
    const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
    auto* bytes = static_cast<const char*>(data);
    bool ok = true;
    for (size_t done = 0; done < size;) {
        size_t want = size - done < size_t(1) << 30 ? size - done : size_t(1) << 30;
        ssize_t written = ::write(fd, bytes + done, want);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            ok = false;
            note_failure_errno(written < 0 ? errno : ENOSPC);
            if (errno == EPIPE && !was_pending) {
                const timespec no_wait{0, 0};
                sigtimedwait(&pipe_signal, nullptr, &no_wait);
            }
            break;
        }
        done += size_t(written);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return ok;
}

// Writes the data into the open file itself: a device, a FIFO or pipe, or a regular file
// that cannot be replaced. A regular file gets its room first (a full disk then fails before
// a byte of it changes) and is cut to the new size afterwards.
const char* write_in_place(int fd, const struct stat& info, const void* data, size_t size) {
    const bool regular = S_ISREG(info.st_mode);
    if (regular && off_t(size) > info.st_size) {
        int error = ::posix_fallocate(fd, info.st_size, off_t(size) - info.st_size);
        if (error == ENOSPC || error == EFBIG || error == EDQUOT) {
            note_failure_errno(error);
            return with_failure_reason(write_error);
        }
    }
    bool ok = write_fd(fd, data, size);
    if (regular && ok && (::ftruncate(fd, off_t(size)) != 0 || ::fsync(fd) != 0)) {
        note_failure_errno(errno);
        ok = false;
    }
    return ok ? nullptr : with_failure_reason(write_error);
}

// The target is replaced by a new file only when nothing of it is lost that way: a regular
// file with no other name (a rename splits hard links) that the temporary file can take the
// owner and group of.
enum class Replace { done, cannot_create, failed, in_place };

Replace replace_by_rename(const std::string& target, const struct stat* existing, const void* data, size_t size) {
    // A short name of its own in the target's folder: the target's name plus a suffix could
    // pass the longest name the file system allows.
    std::string temp = folder_of(target) + "/.grainpeek-XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        note_failure_errno(errno);
        return existing ? Replace::in_place : Replace::cannot_create;  // a folder the user cannot write to
    }
    struct stat made {};
    bool ok = ::fstat(fd, &made) == 0;
    if (ok && existing && (made.st_uid != existing->st_uid || made.st_gid != existing->st_gid) &&
        ::fchown(fd, existing->st_uid, existing->st_gid) != 0) {
        ::close(fd);
        ::unlink(temp.c_str());
        return Replace::in_place;  // a file of another owner keeps its owner
    }
    // mkstemp creates the file 0600; give it the target's bits, or the usual 0666 & ~umask.
    mode_t mode;
    if (existing) {
        mode = existing->st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ok = ok && (size == 0 || write_fd(fd, data, size));
    if (ok && (::fsync(fd) != 0 || ::fchmod(fd, mode) != 0)) {
        note_failure_errno(errno);
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        note_failure_errno(errno);
        ok = false;
    }
    if (ok && ::rename(temp.c_str(), target.c_str()) == 0) return Replace::done;
    if (ok) note_failure_errno(errno);
    ::unlink(temp.c_str());
    // A rename refused over an existing file (a folder that keeps others' files, say) leaves
    // it untouched: it is written in place then.
    return ok && existing ? Replace::in_place : Replace::failed;
}

// Where a chain of symbolic links from `path` ends when its last target does not exist yet:
// the new file goes there, and the links stay links. Empty when the chain loops or breaks
// (with its reason noted).
std::string missing_link_target(const char* path) {
    std::string current = path;
    for (int hop = 0; hop < 40; hop++) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0) {
            if (errno == ENOENT) return current;
            note_failure_errno(errno);
            return std::string();
        }
        char target[PATH_MAX];
        ssize_t length = S_ISLNK(info.st_mode) ? ::readlink(current.c_str(), target, sizeof target - 1) : -1;
        if (length <= 0) {
            note_failure_errno(S_ISLNK(info.st_mode) && length < 0 ? errno : ENOTDIR);
            return std::string();
        }
        target[length] = 0;
        current = target[0] == '/' ? std::string(target) : folder_of(current) + "/" + target;
    }
    note_failure_errno(ELOOP);
    return std::string();
}

// Whether the way from `path` to its file leads through /proc (/dev/stdout, /dev/fd/N): the
// file is then another program's open file (a shell's redirection, say), which keeps writing
// to it after us; it is written in place as every tool writes to /dev/stdout.
bool through_proc(const char* path) {
    std::string current = path;
    for (int hop = 0; hop < 40; hop++) {
        if (char* folder = ::realpath(folder_of(current).c_str(), nullptr)) {
            const bool proc = std::string(folder).rfind("/proc/", 0) == 0;
            std::free(folder);
            if (proc) return true;
        }
        char target[PATH_MAX];
        ssize_t length = ::readlink(current.c_str(), target, sizeof target - 1);
        if (length <= 0) return false;
        target[length] = 0;
        current = target[0] == '/' ? std::string(target) : folder_of(current) + "/" + target;
    }
    return false;
}

}  // namespace

const char* write_file_atomic(const char* path, const void* data, size_t size) {
    note_failure_reason("");
    if (!path || !*path || (!data && size > 0)) {
        if (path && !*path) note_failure_errno(ENOENT);
        return with_failure_reason(cannot_open);
    }
    struct stat info {};
    if (::stat(path, &info) != 0) {
        // A name the system cannot take (too long, through a file, a loop of links) is
        // refused as opening it would be.
        const int error = errno;
        struct stat link {};
        const bool dangling = error == ENOENT && ::lstat(path, &link) == 0 && S_ISLNK(link.st_mode);
        if (error != ENOENT) {
            note_failure_errno(error);
            return with_failure_reason(cannot_open);
        }
        // No file yet: a new one, made whole under a temporary name, also at the end of a
        // symbolic link whose target is missing.
        std::string target = path;
        if (dangling) {
            target = missing_link_target(path);
            if (target.empty()) return with_failure_reason(cannot_open);
        }
        switch (replace_by_rename(target, nullptr, data, size)) {
        case Replace::done: return nullptr;
        case Replace::cannot_create: return with_failure_reason(cannot_open);
        default: return with_failure_reason(write_error);
        }
    }
    if (S_ISDIR(info.st_mode)) {
        note_failure_errno(EISDIR);
        return with_failure_reason(cannot_open);
    }

    // Open it for writing first, as writing into it would: a read-only file is refused here.
    // Without blocking: a FIFO without a reader is then opened again to wait for one.
    int fd = ::open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == ENXIO) fd = ::open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        note_failure_errno(errno);
        return with_failure_reason(cannot_open);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const char* result = nullptr;
    if (::fstat(fd, &info) != 0) {
        note_failure_errno(errno);
        result = with_failure_reason(cannot_open);
    } else {
        Replace replaced = Replace::in_place;
        if (S_ISREG(info.st_mode) && info.st_nlink == 1 && !through_proc(path)) {
            // Through symbolic links to the file they name, so that the links stay links.
            if (char* real = ::realpath(path, nullptr)) {
                replaced = replace_by_rename(real, &info, data, size);
                std::free(real);
            }
        }
        if (replaced == Replace::in_place) {
            note_failure_reason("");
            result = write_in_place(fd, info, data, size);
        } else if (replaced != Replace::done) {
            result = with_failure_reason(write_error);
        }
    }
    ::close(fd);
    return result;
}

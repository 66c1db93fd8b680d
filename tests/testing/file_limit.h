// A full disk without mount rights: while a FileSizeLimit lives, the process may not make any
// file longer than `bytes` (RLIMIT_FSIZE), so a write past that fails with EFBIG as a write to
// a full disk fails with ENOSPC, through the same write calls and the same error paths.
// SIGXFSZ, which the kernel sends with the error, is ignored meanwhile. POSIX only.
#pragma once

#ifndef _WIN32
#include <csignal>
#include <cstddef>

#include <sys/resource.h>

struct FileSizeLimit {
    rlimit previous{};
    void (*previous_handler)(int) = nullptr;
    bool active = false;

    explicit FileSizeLimit(size_t bytes) {
        if (::getrlimit(RLIMIT_FSIZE, &previous) != 0) return;
        rlimit limited = previous;
        limited.rlim_cur = rlim_t(bytes);
        previous_handler = std::signal(SIGXFSZ, SIG_IGN);
        active = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() {
        if (active) ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previous_handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
};
#endif

// What the benchmarks share on every platform: a temporary folder for their files, and
// standard error sent nowhere while a timed loop runs.
#pragma once

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

// A fresh folder under the system's temporary folder, removed with its content at the end.
// `path` is empty when no folder could be made.
struct BenchFolder {
    std::string path;
    BenchFolder() {
        std::random_device seed;
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100 && path.empty(); attempt++) {
            const std::filesystem::path candidate = base / ("grainpeek-bench-" + std::to_string(seed() % 100000000u));
            std::error_code error;
            if (std::filesystem::create_directory(candidate, error)) path = candidate.string();
        }
    }
    ~BenchFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// The descriptor calls of each platform, for QuietStderr.
#ifdef _WIN32
inline int fd_dup(int fd) { return _dup(fd); }
inline int fd_dup2(int from, int to) { return _dup2(from, to); }
inline int fd_close(int fd) { return _close(fd); }
inline int fd_open_null() { return _open("NUL", _O_WRONLY); }
#else
inline int fd_dup(int fd) { return dup(fd); }
inline int fd_dup2(int from, int to) { return dup2(from, to); }
inline int fd_close(int fd) { return close(fd); }
inline int fd_open_null() { return open("/dev/null", O_WRONLY); }
#endif

// Standard error goes to the null device while this lives.
struct QuietStderr {
    int saved = -1;
    QuietStderr() {
        std::fflush(stderr);
        saved = fd_dup(2);
        const int null = fd_open_null();
        if (null >= 0) {
            fd_dup2(null, 2);
            fd_close(null);
        }
    }
    ~QuietStderr() {
        std::fflush(stderr);
        if (saved >= 0) {
            fd_dup2(saved, 2);
            fd_close(saved);
        }
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;
};

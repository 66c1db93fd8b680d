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

// Standard error goes to the null device while this lives.
struct QuietStderr {
#ifdef _WIN32
    int saved = _dup(2);
    QuietStderr() {
        std::fflush(stderr);
        const int null = _open("NUL", _O_WRONLY);
        if (null >= 0) {
            _dup2(null, 2);
            _close(null);
        }
    }
    ~QuietStderr() {
        std::fflush(stderr);
        if (saved >= 0) {
            _dup2(saved, 2);
            _close(saved);
        }
    }
#else
    int saved = dup(2);
    QuietStderr() {
        std::fflush(stderr);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 2);
            close(null);
        }
    }
    ~QuietStderr() {
        std::fflush(stderr);
        if (saved >= 0) {
            dup2(saved, 2);
            close(saved);
        }
    }
#endif
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;
};

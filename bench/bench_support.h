// What the benchmarks share on every platform: ROM-like data, a temporary folder for their
// files, and standard error sent nowhere while a timed loop runs.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

// 64-bit xorshift: the benchmarks' reproducible data.
struct Rng {
    uint64_t state;
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return uint32_t(state >> 16);
    }
    uint32_t below(uint32_t n) { return uint32_t((uint64_t(next()) * n) >> 32); }
};

inline void put_word(uint8_t* at, uint32_t word) {
    at[0] = uint8_t(word >> 24);
    at[1] = uint8_t(word >> 16);
    at[2] = uint8_t(word >> 8);
    at[3] = uint8_t(word);
}

// `size` bytes of ROM-like data: segments of 256 bytes to 64 KiB, word-aligned, of the kinds a
// cartridge image holds (zero runs, repeated words, code, rows of rgba16 texels, random bytes).
inline std::vector<uint8_t> make_rom_like(uint32_t size, uint64_t seed) {
    std::vector<uint8_t> rom(size);
    Rng rng{seed};
    static constexpr uint16_t opcodes[] = {0x27BD, 0x8FBF, 0xAFBF, 0x3C01, 0x0C00, 0x2402, 0x03E0, 0x8C82, 0x3C0F};
    static constexpr uint32_t common_words[] = {0xFFFFFFFF, 0x3F800000, 0x01010101, 0xFDFDFDFD, 0x00010001};
    uint32_t at = 0;
    while (at < size) {
        uint32_t length = std::min(size - at, (256 + rng.below(65536 - 256)) & ~3u);
        uint8_t* p = rom.data() + at;
        uint32_t kind = rng.below(100);
        if (kind < 45) {
            std::memset(p, 0, length);
        } else if (kind < 55) {
            uint32_t word = rng.below(2) ? common_words[rng.below(5)] : rng.next();
            for (uint32_t i = 0; i + 4 <= length; i += 4) put_word(p + i, word);
        } else if (kind < 67) {
            for (uint32_t i = 0; i + 4 <= length; i += 4) {
                uint32_t word = rng.below(4) == 0 ? 0 : (uint32_t(opcodes[rng.below(9)]) << 16) | (rng.next() & 0xFFFF);
                put_word(p + i, word);
            }
        } else if (kind < 87) {
            // Texture rows: 16-bit texels drifting slowly, opaque.
            uint32_t r = rng.below(32), g = rng.below(32), b = rng.below(32);
            for (uint32_t i = 0; i + 2 <= length; i += 2) {
                r = (r + rng.below(3) + 31) % 32;
                g = (g + rng.below(3) + 31) % 32;
                b = (b + rng.below(3) + 31) % 32;
                uint32_t texel = (r << 11) | (g << 6) | (b << 1) | 1;
                p[i] = uint8_t(texel >> 8);
                p[i + 1] = uint8_t(texel);
            }
        } else {
            for (uint32_t i = 0; i < length; i++) p[i] = uint8_t(rng.next());
        }
        at += length;
        if (length == 0) break;
    }
    return rom;
}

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

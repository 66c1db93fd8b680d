// Helpers shared by the fuzz targets: a private scratch folder, input bytes as a file, a
// quiet message-box backend, and a cheap look at a PNG's header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "sys/message.h"

// A scratch folder of this process (under $TMPDIR, else /tmp), made on first use and removed
// with its content when the process exits normally (as libFuzzer does at the end of a run).
inline const std::string& fuzz_scratch_dir() {
    static const std::string dir = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/grainpeek-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        return pattern;
    }();
    static const bool removed_at_exit = [] {
        return std::atexit([] {
                   std::error_code ignored;
                   std::filesystem::remove_all(fuzz_scratch_dir(), ignored);
               }) == 0;
    }();
    (void)removed_at_exit;
    return dir;
}

// Writes `size` bytes to `name` in the scratch folder and returns the file's path.
inline std::string fuzz_write_file(const char* name, const uint8_t* data, size_t size) {
    std::string path = fuzz_scratch_dir() + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    return path;
}

// Message boxes are answered with their default and shown nowhere.
inline int fuzz_quiet_box(int, int, int default_choice, const char*, const char*) { return default_choice; }
inline void fuzz_quiet_messages() { set_message_box_backend(fuzz_quiet_box); }

// Width times height from the IHDR chunk when the bytes start like a PNG, else 0. Targets
// skip images larger than they can handle quickly; the reader itself is fuzzed on everything
// else.
inline uint64_t fuzz_png_pixels(const uint8_t* data, size_t size) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size < 24) return 0;
    for (int i = 0; i < 8; i++)
        if (data[i] != signature[i]) return 0;
    auto be32 = [&](size_t at) {
        return uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 | uint32_t(data[at + 2]) << 8 | data[at + 3];
    };
    return uint64_t(be32(16)) * be32(20);
}

// Reads the input front to back: small numbers first, the rest as data.
struct FuzzInput {
    const uint8_t* data;
    size_t size;
    uint8_t byte() {
        if (!size) return 0;
        size--;
        return *data++;
    }
    uint16_t u16() { return uint16_t(byte() | byte() << 8); }
};

// The two buffer records passed between the file layer, the codecs and the rest of the
// program: bytes owned through the C heap, and an RGBA image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
// Bytes owned through the C heap (they may come from alloc_or_die or from stb_image).
using HeapBytes = std::unique_ptr<uint8_t[], FreeDeleter>;

// 8-bit pixels, 4 bytes each in the order R, G, B, A, rows top to bottom without gaps.
// `pixels` is null for "no image".
struct RgbaImage {
    HeapBytes pixels;
    int32_t width = 0;
    int32_t height = 0;

    explicit operator bool() const { return pixels != nullptr; }
    uint8_t* data() const { return pixels.get(); }
    size_t byte_size() const { return size_t(width) * size_t(height) * 4; }
};

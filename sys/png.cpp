#include "sys/png.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#define STBI_NO_STDIO
#include <stb_image.h>

#include "sys/file.h"
#include "sys/message.h"

// Defined by stb_image_write's implementation (compiled in stb_impl.cpp), declared only there.
extern "C" unsigned char* stbi_write_png_to_mem(const unsigned char* pixels, int stride_bytes, int x, int y, int n, int* out_len);

static const char* failure_reason = "";
// "Unable to open file: REASON", kept for failure_reason, and the PNG that failed.
static std::string open_failure;
static std::string failed_path;

const char* png_failure_reason() { return failure_reason; }

namespace {
int read_callback(void* user, char* data, int size) {
    return int(std::fread(data, 1, size_t(size), static_cast<FILE*>(user)));
}
void skip_callback(void* user, int n) { std::fseek(static_cast<FILE*>(user), n, SEEK_CUR); }
int eof_callback(void* user) {
    auto* stream = static_cast<FILE*>(user);
    return std::feof(stream) || std::ferror(stream);
}
const stbi_io_callbacks file_callbacks = {read_callback, skip_callback, eof_callback};

// Reads the header of the open PNG: its size, when the file could hold that many pixels.
// A PNG's pixel data is deflate-compressed, which shrinks data at most 1032 times. A header
// that claims more rows than the file could hold even at one bit per pixel is corrupt:
// refused before the reader allocates room for the whole claimed image.
bool read_header(FILE* stream, int* width, int* height) {
    int channels = 0;
    if (!stbi_info_from_callbacks(&file_callbacks, stream, width, height, &channels)) return false;
    std::fseek(stream, 0, SEEK_END);
    long file_size = std::ftell(stream);
    uint64_t least_raw = uint64_t(*height) * (1 + (uint64_t(*width) + 7) / 8);
    return file_size >= 0 && least_raw <= uint64_t(file_size) * 1032 + 4096;
}

}  // namespace

bool png_read_size(const char* path, int32_t* width, int32_t* height) {
    FILE* stream = path ? fopen_utf8(path, "rb") : nullptr;
    if (!stream) return false;
    int w = 0, h = 0;
    const bool ok = read_header(stream, &w, &h);
    std::fclose(stream);
    if (ok) {
        *width = w;
        *height = h;
    }
    return ok;
}

RgbaImage png_load(const char* path) {
    RgbaImage image;
    failed_path = path ? path : "";
    FILE* stream = path ? fopen_utf8(path, "rb") : nullptr;
    if (!stream) {
        open_failure = "Unable to open file";
        if (path && *file_failure_reason()) open_failure += std::string(": ") + file_failure_reason();
        failure_reason = open_failure.c_str();
        return image;
    }
    int width = 0, height = 0, channels = 0;
    if (!read_header(stream, &width, &height)) {
        failure_reason = "Image is corrupt, or its format is not supported";
        std::fclose(stream);
        return image;
    }
    std::rewind(stream);
    stbi_uc* pixels = stbi_load_from_callbacks(&file_callbacks, stream, &width, &height, &channels, 4);
    std::fclose(stream);
    if (!pixels) {
        failure_reason = stbi_failure_reason();
        if (!failure_reason) failure_reason = "Image is corrupt, or its format is not supported";
        return image;
    }
    image.pixels.reset(pixels);
    image.width = width;
    image.height = height;
    return image;
}

int png_show_load_failure() {
    const std::string text = failed_path.empty() ? failure_reason : failed_path + ": " + failure_reason;
    message_box(msg_icon_warning, msg_buttons_ok, msg_choice_ok, "Failed to load image", text.c_str());
    return 1;
}

HeapBytes png_encode(const uint8_t* pixels, int32_t width, int32_t height, int* out_size) {
    *out_size = 0;
    if (!pixels || width <= 0 || height <= 0 || int64_t(width) * 4 > INT32_MAX) return nullptr;
    return HeapBytes(stbi_write_png_to_mem(pixels, width * 4, width, height, 4, out_size));
}

const char* png_save(const char* path, const uint8_t* pixels, int32_t width, int32_t height) {
    int size = 0;
    HeapBytes stream = png_encode(pixels, width, height, &size);
    if (!stream) return "unable to encode the image as PNG";
    return write_file_atomic(path, stream.get(), size_t(size));
}

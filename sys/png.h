// PNG reading and writing (stb_image / stb_image_write, PNG only, the program's allocators).
#pragma once

#include <cstdint>

#include "sys/buffer.h"

// Reads the PNG at `path` (UTF-8) as 8-bit RGBA: grey, grey+alpha and RGB are widened,
// 16-bit samples keep their high byte, palette images are expanded. Returns no image on
// failure and sets png_failure_reason: "Unable to open file" followed by the system's reason
// (": No such file or directory", ": Is a directory"), "Image is corrupt, or its format is not supported" (not a PNG), or the reader's
// own reason for a damaged or unsupported PNG.
RgbaImage png_load(const char* path);

// The size a PNG's header claims, read without decoding the image; false (nothing set) when
// the file cannot be opened, is no PNG, or claims more pixels than it could hold (png_load
// refuses those). Sets no failure reason.
bool png_read_size(const char* path, int32_t* width, int32_t* height);

// Text of the last reading failure; keeps its value until the next failure. Never null.
const char* png_failure_reason();

// Shows png_failure_reason in a warning box captioned "Failed to load image", after the path
// of the PNG that failed ("PATH: Unable to open file: No such file or directory"). Returns 1.
int png_show_load_failure();

// Encodes `pixels` (width x height RGBA) into one PNG stream in memory.
// Returns the stream (owned by the caller) and its size in *out_size; null when the
// encoder refuses (dimensions not positive).
HeapBytes png_encode(const uint8_t* pixels, int32_t width, int32_t height, int* out_size);

// Writes the image to `path` as an 8-bit RGBA PNG, replacing the file only once the whole
// stream is written (never a half-written file). Returns null on success or a message
// ("unable to open file for writing", "write error: try writing elsewhere"). The viewer
// ignores the result, as an export that cannot be written reports nothing there.
const char* png_save(const char* path, const uint8_t* pixels, int32_t width, int32_t height);

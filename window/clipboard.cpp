/*
 * Sizes an open file by seeking to its end, then reads it whole into a temporary buffer for
 * clipboard_set_text.
 */
#include "window/clipboard.h"

#include <cstdlib>

#include "window/platform.h"

int clipboard_from_file(std::FILE* file) {
    if (!file) return 1;
    if (std::fseek(file, 0, SEEK_END) != 0) return 1;
    long end = std::ftell(file);
    if (end < 0 || std::fseek(file, 0, SEEK_SET) != 0) return 1;
    size_t size = static_cast<size_t>(end);
    // The extra byte is for the terminating 0, so even an empty file allocates something.
    char* text = static_cast<char*>(std::malloc(size + 1));
    if (!text) return 1;
    if (size > 0 && std::fread(text, 1, size, file) != size) {
        std::free(text);
        return 1;
    }
    text[size] = 0;
    int result = clipboard_set_text(text, size);
    std::free(text);
    return result;
}

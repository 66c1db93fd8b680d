// The one translation unit that compiles stb_image and stb_image_write, configured for
// grainpeek: PNG only, readable failure texts, the program's allocators.
#include <cstdlib>

#include "sys/memory.h"

#define STBI_ONLY_PNG
#define STBI_FAILURE_USERMSG
#define STBI_NO_STDIO
#define STBI_MALLOC(size) alloc_or_die(size)
#define STBI_REALLOC(block, size) realloc_or_die(block, size)
#define STBI_FREE(block) std::free(block)
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#define STBI_WRITE_NO_STDIO
#define STBIW_MALLOC(size) alloc_or_die(size)
#define STBIW_REALLOC(block, size) realloc_or_die(block, size)
#define STBIW_FREE(block) std::free(block)
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "sys/memory.h"

#include <cstdio>
#include <cstdlib>

#include "sys/message.h"

void* alloc_or_die(size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) fatal_error("memory error");
    return p;
}

void* calloc_or_die(size_t count, size_t size) {
    void* p = (count && size) ? std::calloc(count, size) : std::calloc(1, 1);
    if (!p) fatal_error("memory error");
    return p;
}

void* realloc_or_die(void* block, size_t size) {
    void* p = std::realloc(block, size ? size : 1);
    if (!p) fatal_error("memory error");
    return p;
}

void die_out_of_memory() {
    std::fputs("memory error\n", stderr);
    std::exit(1);
}

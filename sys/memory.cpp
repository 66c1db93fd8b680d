/*
 * Wraps the C heap calls so that a refused request ends the program instead of reaching the
 * caller.
 */
#include "sys/memory.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "sys/message.h"

void* alloc_or_die(size_t size) {
    // malloc(0) may return null, which would pass for a failure, so at least one byte is
    // requested.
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
    // Written directly, without the message box backend.
    std::fputs("memory error\n", stderr);
    std::fflush(stdout);
    std::_Exit(1);
}

static void out_of_memory() { fatal_error("memory error"); }

void install_out_of_memory_handler() { std::set_new_handler(out_of_memory); }

// Allocation that cannot fail: when the heap refuses, the program ends.
//
// The three wrappers return memory from the C heap (release it with std::free). They never
// return null: on failure they call fatal_error("memory error"), which shows the message
// and ends the process with exit status 1. A request for 0 bytes returns a valid block.
#pragma once

#include <cstddef>

void* alloc_or_die(size_t size);
void* calloc_or_die(size_t count, size_t size);
void* realloc_or_die(void* block, size_t size);

// Writes "memory error" and a newline to standard error and ends the process at once with
// status 1 (as fatal_error does: no destructor or atexit handler runs). For the places where
// no window may exist yet (start-up, surface creation).
[[noreturn]] void die_out_of_memory();

// Makes the standard containers and every operator new (std::nothrow ones too) follow the
// same rule: an allocation the heap refuses ends the program through fatal_error("memory
// error") instead of throwing std::bad_alloc. Both programs call it first thing.
void install_out_of_memory_handler();

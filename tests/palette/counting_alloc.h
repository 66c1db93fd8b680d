// Allocators for the palette code that count the blocks they hand out, so that a test can see
// that everything went through them and came back.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <set>

#include "sys/memory.h"

struct AllocationCount {
    static std::set<void*>& live() {
        static std::set<void*> blocks;
        return blocks;
    }
    static size_t& calls() {
        static size_t count = 0;
        return count;
    }
    static void* zero_alloc(size_t count, size_t size) {
        calls()++;
        void* p = calloc_or_die(count, size);
        live().insert(p);
        return p;
    }
    static void* reallocate(void* block, size_t size) {
        calls()++;
        if (block) live().erase(block);
        void* p = realloc_or_die(block, size);
        live().insert(p);
        return p;
    }
    static void release(void* block) {
        if (block) live().erase(block);
        std::free(block);
    }
};

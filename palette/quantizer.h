// Octree colour quantizer: one shared palette of at most N colours for one or more images.
//
//   1. Allocators        ZeroAllocFn, ReallocFn, ReleaseFn
//   2. Records           OctreeNode, QuantImage, QuantHeap, OctreeQuantizer
//   3. Operations        quantizer_create, quantizer_add_image, quantizer_reduce,
//                        quantizer_destroy
//
// The tree has depth 7 over the top seven bits of red, green and blue (the lowest bit of each
// channel is ignored). Leaves are folded into their parents, smallest first, in the order kept
// by a priority heap, until no more than the colour limit of nodes carry colours. Alpha never
// takes part in the tree: it is kept in the pixels and only shows up in the palette output.
//
// Life of a quantizer: create, add any number of images, optionally lower `color_limit`,
// reduce once, destroy. Adding after the reduction or reducing twice is outside the contract.
// Not thread-safe; one quantizer belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------------------
// 1. Allocators. Supplied by the caller and never tested for failure: callers pass
// calloc_or_die, realloc_or_die (sys/memory.h) and std::free.

using ZeroAllocFn = void* (*)(size_t count, size_t size);
using ReallocFn = void* (*)(void* block, size_t size);
using ReleaseFn = void (*)(void* block);

// ---------------------------------------------------------------------------------------
// 2. Records. Plain data; everything is owned by the quantizer except the pixels.

inline constexpr int octree_depth = 7;
inline constexpr int octree_block_nodes = 2048;  // node records per pool block
inline constexpr int quant_heap_step = 1024;     // heap growth in entries
inline constexpr int32_t quant_max_colors = 256;

inline constexpr uint8_t octree_in_heap = 1;     // OctreeNode::flags bit 0

struct OctreeNode {
    uint64_t red_sum;      // sums of the pixels that reached this node; after the
    uint64_t green_sum;    // reduction, the node's rounded average (low byte = colour)
    uint64_t blue_sum;
    int64_t pixel_count;   // 64 bits: a batch may pass 2^31 pixels
    int32_t heap_position; // 1-based, valid while the in-heap flag is set
    uint8_t child_count;
    uint8_t child_index;   // this node's slot in its parent's `children`
    uint8_t flags;         // octree_in_heap
    uint8_t depth;         // 0 for the root, 1 to 7 below it
    OctreeNode* children[8];
    OctreeNode* parent;    // null for the root; in slot 0 of a block: the previous block
};

// One registered image. The pixels stay the caller's; they must live until quantizer_reduce.
struct QuantImage {
    uint8_t* pixels;
    QuantImage* next;
    int32_t width;
    int32_t height;
};

// 1-based array of node pointers; entries occupy positions 1 to top - 1.
struct QuantHeap {
    int32_t capacity;
    int32_t top;
    OctreeNode** nodes;
};

struct OctreeQuantizer {
    OctreeNode* blocks;        // newest node block (its slot 0); older ones chained by parent
    OctreeNode* root;
    QuantHeap heap;
    ReallocFn reallocate;
    ZeroAllocFn zero_alloc;
    ReleaseFn release;
    int32_t free_slots;        // slots not yet handed out in the newest block
    // N, 1..256 after creation. A caller may lower it between the last quantizer_add_image
    // and quantizer_reduce; values below 1 are taken as 1 by the reduction.
    int32_t color_limit;
    uint8_t* palette;          // palette output: palette_capacity RGBA entries, or null
    int32_t palette_capacity;  // entries the palette output holds (0 without one)
    // Set by quantizer_reduce when a remapped pixel's RGBA value found no room in the
    // palette output (pixels that differ only in alpha can need more entries than N).
    bool palette_overflow;
    QuantImage* images;        // most recently added first
};

// ---------------------------------------------------------------------------------------
// 3. Operations.

// Makes a quantizer for at most `color_limit` colours (0 or less becomes 1, above 256 becomes
// 256). `palette` receives the palette entries (4 bytes R, G, B, A each) during the reduction;
// it may be null, and then `palette_capacity` is ignored. Never more than `palette_capacity`
// entries are written (negative counts as 0): for the shared 256-entry palette buffer pass 256.
// All memory comes from `zero_alloc` (records, node blocks), `reallocate` (the heap) and goes
// back through `release`; the result is released only by quantizer_destroy. Never null.
OctreeQuantizer* quantizer_create(int32_t color_limit, uint8_t* palette, int32_t palette_capacity,
                                  ZeroAllocFn zero_alloc, ReallocFn reallocate, ReleaseFn release);

// Registers `pixels` (width x height RGBA pixels, owned by the caller, kept until the
// reduction rewrites them) at the front of the image list and inserts every pixel into the
// tree, transparent ones included. Null pixels or a width or height of 0 or less register
// nothing.
void quantizer_add_image(OctreeQuantizer* quantizer, uint8_t* pixels, int32_t width, int32_t height);

// Folds the tree down to the colour limit and rewrites the red, green and blue of every pixel
// of every registered image to its palette colour (alpha is kept). With a palette output, the
// distinct RGBA values of the rewritten pixels are written there in order of first
// appearance, scanning the images from the last added to the first, up to the capacity.
// Releases the image records. Returns the number of palette entries written, 0 when no
// image was registered (the palette is then untouched) or without a palette output.
int32_t quantizer_reduce(OctreeQuantizer* quantizer);

// Releases the node blocks, the heap, any image records still registered (a batch abandoned
// before its reduction) and the quantizer itself. Null does nothing.
void quantizer_destroy(OctreeQuantizer* quantizer);

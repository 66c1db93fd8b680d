/*
 * Reduces the RGB colours of images to a limited number with an octree and rewrites the pixels in
 * place. Adding an image sums each pixel into a leaf at the deepest level, and the nodes that hold
 * colours sit in a binary heap. The reduce step folds nodes from the front of the heap into their
 * parents, turns sums into averages, then walks the tree again for each pixel to fetch its colour.
 * The calls run in the order create, add, reduce, destroy.
 */
#include "palette/quantizer.h"

#include <cstring>

namespace {

// Green is the weight-4 bit, red the weight-2 bit, blue the weight-1 bit.
int child_slot(const uint8_t* pixel, unsigned mask) {
    // For the pixel (200, 100, 50), mask 128 finds only the red bit and gives slot 2; mask 64
    // finds green and red and gives slot 6.
    return ((pixel[1] & mask) ? 4 : 0) + ((pixel[0] & mask) ? 2 : 0) + ((pixel[2] & mask) ? 1 : 0);
}

// Nodes come from zero-filled blocks of octree_block_nodes records, handed out from the
// highest slot down. Slot 0 links the block to the previous one, and a block is replaced
// once a single slot is left, so slot 1 is never used either.
OctreeNode* take_node(OctreeQuantizer* q) {
    // A new quantizer has 0 free slots, so the first call allocates a block. Blocks are linked
    // rather than enlarged, which keeps node addresses fixed for the parent, child and heap
    // pointers.
    if (q->free_slots <= 1) {
        auto* block = static_cast<OctreeNode*>(q->zero_alloc(octree_block_nodes, sizeof(OctreeNode)));
        block[0].parent = q->blocks;
        q->blocks = block;
        q->free_slots = octree_block_nodes - 1;
    }
    return &q->blocks[q->free_slots--];
}

// A count of 20 gives 2 at depth 3 but 10 at depth 1, so deeper nodes tend to fold sooner.
int64_t heap_key(const OctreeNode* n) { return n->pixel_count >> n->depth; }

// Fewer children first; then the smaller pixel count scaled down by the depth.
bool comes_before(const OctreeNode* a, const OctreeNode* b) {
    if (a->child_count != b->child_count) return a->child_count < b->child_count;
    return heap_key(a) < heap_key(b);
}

void heap_store(QuantHeap& heap, int32_t position, OctreeNode* node) {
    heap.nodes[position] = node;
    node->heap_position = position;
}

void sift_up(QuantHeap& heap, int32_t position) {
    OctreeNode* node = heap.nodes[position];
    while (position > 1 && comes_before(node, heap.nodes[position / 2])) {
        heap_store(heap, position, heap.nodes[position / 2]);
        position /= 2;
    }
    heap_store(heap, position, node);
}

void sift_down(QuantHeap& heap, int32_t position) {
    OctreeNode* node = heap.nodes[position];
    // top is one past the last used slot and slot 0 stays unused, so the children of position p
    // are 2p and 2p + 1.
    while (2 * position < heap.top) {
        int32_t child = 2 * position;
        if (child + 1 < heap.top && comes_before(heap.nodes[child + 1], heap.nodes[child])) child++;
        if (!comes_before(heap.nodes[child], node)) break;
        heap_store(heap, position, heap.nodes[child]);
        position = child;
    }
    heap_store(heap, position, node);
}

void heap_update(OctreeQuantizer* q, OctreeNode* node) {
    QuantHeap& heap = q->heap;
    if (node->flags & octree_in_heap) {
        // A larger pixel count moves a node back and a lost child moves it forward, so both
        // directions are tried. The position is read again because sift_down may have changed it.
        sift_down(heap, node->heap_position);
        sift_up(heap, node->heap_position);
        return;
    }
    node->flags |= octree_in_heap;
    if (heap.top == 0) heap.top = 1;
    // Slot top must exist before the node is stored, so capacity grows until it exceeds top. nodes
    // is null at the first growth, which reallocate has to accept.
    if (heap.top >= heap.capacity) {
        while (heap.capacity <= heap.top) heap.capacity += quant_heap_step;
        heap.nodes = static_cast<OctreeNode**>(
            q->reallocate(heap.nodes, size_t(heap.capacity) * sizeof(OctreeNode*)));
    }
    heap.nodes[heap.top] = node;
    sift_up(heap, heap.top++);
}

OctreeNode* heap_pop(QuantHeap& heap) {
    OctreeNode* first = heap.nodes[1];
    // Needs a heap with at least one node. The last node fills the gap at the front, then sinks to
    // its place.
    heap.nodes[1] = heap.nodes[heap.top - 1];
    heap.top--;
    heap.nodes[heap.top] = nullptr;
    if (heap.top > 1) sift_down(heap, 1);
    first->flags &= uint8_t(~octree_in_heap);
    return first;
}

void insert_pixel(OctreeQuantizer* q, const uint8_t* pixel) {
    OctreeNode* node = q->root;
    unsigned mask = 128;
    for (int level = 1; level <= octree_depth; level++, mask >>= 1) {
        int slot = child_slot(pixel, mask);
        OctreeNode* child = node->children[slot];
        if (!child) {
            child = take_node(q);
            child->child_index = uint8_t(slot);
            child->parent = node;
            child->depth = uint8_t(level);
            node->child_count++;
            node->children[slot] = child;
        }
        node = child;
    }
    node->red_sum += pixel[0];
    node->green_sum += pixel[1];
    node->blue_sum += pixel[2];
    node->pixel_count++;
    heap_update(q, node);
}

// Round to nearest, halves up: floor(sum / count + 1/2).
uint64_t rounded_average(uint64_t sum, int64_t count) {
    uint64_t c = uint64_t(count);
    // A sum of 7 over 2 pixels gives (14 + 2) / 4 = 4. count must not be 0; nodes in the heap hold
    // at least one pixel.
    return (2 * sum + c) / (2 * c);
}

const OctreeNode* palette_node(const OctreeNode* root, const uint8_t* pixel) {
    const OctreeNode* node = root;
    unsigned mask = 128;
    for (int level = 1; level <= octree_depth; level++, mask >>= 1) {
        const OctreeNode* child = node->children[child_slot(pixel, mask)];
        // A missing child was folded away, so its colours are part of this node. This relies on
        // the pixel still being as it was when added.
        if (!child) break;
        node = child;
    }
    return node;
}

uint32_t load_rgba(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Appends the distinct RGBA values of `pixels` to the palette output in order of first
// appearance, as a linear search would; `last` remembers the previous pixel's entry so that
// runs of one colour cost a single compare.
void collect_palette(OctreeQuantizer* q, const uint8_t* pixels, size_t count, int32_t& entries) {
    uint8_t* palette = q->palette;
    int32_t last = -1;
    uint32_t last_value = 0;
    for (size_t i = 0; i < count; i++) {
        // Alpha is part of the value, so one reduced colour with two different alphas takes two
        // entries.
        uint32_t value = load_rgba(pixels + i * 4);
        if (last >= 0 && value == last_value) continue;
        int32_t found = -1;
        for (int32_t e = 0; e < entries; e++) {
            if (load_rgba(palette + size_t(e) * 4) == value) {
                found = e;
                break;
            }
        }
        if (found < 0) {
            // Once the palette is full, listed colours are still matched and only new ones set the
            // flag.
            if (entries >= q->palette_capacity) {
                q->palette_overflow = true;
                last = -1;
                continue;
            }
            std::memcpy(palette + size_t(entries) * 4, &value, 4);
            found = entries++;
        }
        last = found;
        last_value = value;
    }
}

}  // namespace

OctreeQuantizer* quantizer_create(int32_t color_limit, uint8_t* palette, int32_t palette_capacity,
                                  ZeroAllocFn zero_alloc, ReallocFn reallocate, ReleaseFn release) {
    auto* q = static_cast<OctreeQuantizer*>(zero_alloc(1, sizeof(OctreeQuantizer)));
    q->zero_alloc = zero_alloc;
    q->reallocate = reallocate;
    q->release = release;
    q->color_limit = color_limit < 1 ? 1 : color_limit > quant_max_colors ? quant_max_colors : color_limit;
    q->palette = palette;
    q->palette_capacity = palette && palette_capacity > 0 ? palette_capacity : 0;
    q->root = take_node(q);  // depth 0, child index 0, no parent: all zero already
    return q;
}

void quantizer_add_image(OctreeQuantizer* q, uint8_t* pixels, int32_t width, int32_t height) {
    if (!pixels || width <= 0 || height <= 0) return;
    auto* image = static_cast<QuantImage*>(q->zero_alloc(1, sizeof(QuantImage)));
    // Only the pointer is kept, so the caller's buffer must stay valid and unchanged until the
    // reduce writes the new colours into it.
    image->pixels = pixels;
    image->width = width;
    image->height = height;
    image->next = q->images;
    q->images = image;
    size_t count = size_t(width) * size_t(height);
    for (size_t i = 0; i < count; i++) insert_pixel(q, pixels + i * 4);
}

int32_t quantizer_reduce(OctreeQuantizer* q) {
    if (!q->images) return 0;
    QuantHeap& heap = q->heap;
    // At least one node has to remain: going on to none would pop the root, which has no parent to
    // fold into.
    int32_t limit = q->color_limit < 1 ? 1 : q->color_limit;

    // Fold the first node of the heap (always childless) into its parent until at most
    // `limit` nodes carry colours.
    while (heap.top - 1 > limit) {
        OctreeNode* leaf = heap_pop(heap);
        OctreeNode* parent = leaf->parent;
        parent->red_sum += leaf->red_sum;
        parent->green_sum += leaf->green_sum;
        parent->blue_sum += leaf->blue_sum;
        parent->pixel_count += leaf->pixel_count;
        parent->child_count--;
        parent->children[leaf->child_index] = nullptr;
        // The parent may enter the heap here, so a fold can leave the node count as it was. With
        // limit 1 and two sibling leaves, the first fold replaces a leaf by the parent and the
        // second leaves the parent alone.
        heap_update(q, parent);
    }

    for (int32_t i = 1; i < heap.top; i++) {
        OctreeNode* node = heap.nodes[i];
        // From here on the sums hold averages from 0 to 255, so all images must be added before
        // the reduce.
        node->red_sum = rounded_average(node->red_sum, node->pixel_count);
        node->green_sum = rounded_average(node->green_sum, node->pixel_count);
        node->blue_sum = rounded_average(node->blue_sum, node->pixel_count);
    }

    int32_t entries = 0;
    // Images were pushed at the front of the list, so the last one added is handled first and its
    // colours lead the palette.
    while (QuantImage* image = q->images) {
        size_t count = size_t(image->width) * size_t(image->height);
        uint8_t* pixels = image->pixels;
        for (size_t i = 0; i < count; i++) {
            uint8_t* pixel = pixels + i * 4;
            const OctreeNode* node = palette_node(q->root, pixel);
            pixel[0] = uint8_t(node->red_sum);
            pixel[1] = uint8_t(node->green_sum);
            pixel[2] = uint8_t(node->blue_sum);
        }
        if (q->palette) collect_palette(q, pixels, count, entries);
        q->images = image->next;
        q->release(image);
    }
    return entries;
}

void quantizer_destroy(OctreeQuantizer* q) {
    if (!q) return;
    while (QuantImage* image = q->images) {
        q->images = image->next;
        q->release(image);
    }
    OctreeNode* block = q->blocks;
    while (block) {
        // The link lies inside the block, so it is read before the release. The nodes go with
        // their blocks, which leaves only the heap's pointer array to free.
        OctreeNode* previous = block[0].parent;
        q->release(block);
        block = previous;
    }
    q->release(q->heap.nodes);
    q->release(q);
}

// The match finders of the block encoders (block_encode.cpp): for a position of the input,
// the longest earlier copy of the bytes that start there, at most block_window bytes back and
// at most the format's longest copy long. The three formats cost a copy the same whatever
// its distance, so only the length of a match matters, never which of equal ones is found.
// Two finders, both exact: hash chains while they are cheap, and binary trees, whose cost
// does not grow with how many earlier positions share a position's first bytes.
//
// MatchTree: binary trees of suffixes
// -----------------------------------
// The positions of the window whose first four bytes hash alike form one binary search tree,
// ordered by the bytes that follow them (compared up to the longest copy, `limit`). Of all
// the suffixes in a sorted set, the one sharing the longest start with a new suffix is its
// next smaller or its next larger one, and a search of a binary tree for the new suffix
// passes through both. So one walk from the root finds the longest match, and the same walk
// inserts the new position as the root: every node met is put into the new root's left tree
// (smaller) or right tree (larger), which splits the old tree in two as it goes down.
//
// Useful properties:
//   - Exact while the walk is not cut (below): the longest match of every position, at the
//     cost of one walk, however many earlier positions share its first bytes. Hash chains
//     have to visit all of those; the tree visits about log2 of them.
//   - The window needs no cleaning: a node is always newer than the nodes below it, so the
//     first node found beyond the window ends the walk and all of its subtree is dropped.
//     Child links live in a ring of twice the window, indexed by position.
//   - A node equal to the new suffix up to `limit` is replaced by it (it takes over the
//     node's children): for any later search the two are the same, and the new one is
//     nearer. So a run of one byte, or a short pattern repeated, keeps one node per phase
//     and each walk ends at the root's first child.
//   - Each step compares bytes from the shorter of the starts the new suffix shares with its
//     nearest smaller and nearest larger nodes met so far: every node below lies between
//     those two, so it shares at least that much; and the node of the match carried from the
//     position before from that match's length on.
//   - A match of exactly three bytes comes from a chain of the positions whose first three
//     hash alike, which keeps one position for each stretch of one key (so a common key
//     cannot flood it), walked at most `chain_depth` steps to the nearest equal key.
//
// Runs of one byte: the one shape that makes such trees deep. The suffixes of a run of
// zeros, each followed by a different byte, sort by how many zeros they have left, in the
// order they were inserted, and a file of short zero runs between other bytes makes walks
// of a hundred steps. So a position with more than `run_inside` bytes of its run ahead of it
// stays out of the tree, and its match is worked out from the runs themselves (run_matches
// in block_encode.cpp): the tree still holds each run's first position and its last
// run_inside ones, which is all that a later position outside such a run can match longest.
// An earlier run of the same length with the same bytes after it gives every later copy what
// the newer one gives, from further back, so it is dropped.
//
// The worst case: a walk takes at most `tree_depth` steps. A walk that reaches that depth
// ends there and drops the nodes below it (the tree keeps the nearest ones, on the path), so
// a position costs at most tree_depth steps of at most limit / 8 word compares, whatever the
// data; a run of one byte costs one compare per earlier long run of that byte within the
// window (at most block_window / run_inside of them) for the whole run. Real data stays far
// below the cut (the trees hold a few hundred positions of one 4 KiB window and are about
// twice log2 of that deep); a cut can only shorten a later match, never make a wrong one,
// as every match is compared byte for byte.
//
// MatchChains: hash chains, while they are cheap
// ----------------------------------------------
// The positions whose first four bytes hash alike are chained newest first, and those whose
// first three do; a search walks the chain of four to the window's end (a candidate is
// compared in full only when it agrees at the four bytes that end where it would be longer
// than the best so far), and the chain of three to the nearest position with the same three
// bytes. That is exact too, and inserting a position is two stores, so on data where few
// earlier positions share a position's first bytes (code, noise, a run going on) it costs
// less than a tree walk, and a parse that searches only where an item starts pays nothing
// for the positions inside a copy. But a chain can hold the whole window. So the chains
// count the positions they visit, and the encoder gives them a budget, a few visits per
// position on average (chain_budget in block_encode.cpp): once over it, the trees take over
// from there (they are built from a window back, so they know what the chains knew), and
// the chains' work for the whole input is at most that budget times its size.
//
// The optimal parse's chains (passes_over) chain the first five bytes too, and walk that
// chain to the window's end instead of the chain of four: every match of five bytes or more
// is in it, and in textures and code it holds a third to a half of what the chain of four
// holds. Only where it gives less than four is the chain of four walked, to its first
// position sharing four bytes, and where that finds none the chain of three as before.
//
// Passing over (the optimal parse, which searches every position): a position j whose byte
// before it is the byte before the position i searched matches i for exactly one byte less
// than j - 1 matches i - 1, so none of them gives more than the match of i - 1, one shorter,
// which the caller carries. Each position therefore also links to the nearest earlier one in
// its chain whose byte before it differs from its own, and a search steps over every run of
// such positions at once. In a run or a repeated pattern that leaves a few positions per
// chain to look at, however long the chain. Where a pass over saves a visit or two (code,
// noise, textures) it costs more than it saves, as whether a position is passed over is as
// good as random to the processor: the encoder then searches without passing over and has
// new positions link to the position before them instead (linking_over), which a search
// looks at in turn, so the matches are the same either way.
//
// A search compares each candidate's first 16 bytes at once and keeps the longest without a
// branch, and the links of each chain are a ring of one window of positions (a slot is
// taken over by the position a window later only after that one's search), so that the
// rings a search walks stay in the first cache level.
//
// Slices: a block of 64 KiB or more is searched in slices of 16 KiB or more
// (longest_matches), each with chains and trees of its own that start a window before it
// (that window only put into the chains, its long runs noted, and a run going on into the
// slice worked out from them), so that every slice finds matches as long as one pass over
// the block would (of equally long ones not always the same), and the slices may run side by
// side. The slices depend on the block's size alone, never on the threads.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "rom/rom.h"

namespace block_match {

// Bytes a and b have in common from the start, at most `limit`: 16 bytes at a time where
// the processor compares them at once, else 8.
inline uint32_t common_length(const uint8_t* a, const uint8_t* b, uint32_t limit) {
    uint32_t k = 0;
#if defined(__SSE2__)
    for (; k + 16 <= limit; k += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k));
        const uint32_t same = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)));
        if (same != 0xFFFF) return k + uint32_t(std::countr_one(same));
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        for (; k + 8 <= limit; k += 8) {
            uint64_t x, y;
            std::memcpy(&x, a + k, 8);
            std::memcpy(&y, b + k, 8);
            if (x != y) return k + uint32_t(std::countr_zero(x ^ y)) / 8;
        }
    }
    while (k < limit && a[k] == b[k]) k++;
    return k;
}

// The three bytes at p as a number, and the bucket of the three or four bytes at p, `bits`
// wide.
inline uint32_t key3(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }
inline uint32_t hash3(const uint8_t* p, uint32_t bits) { return (key3(p) * 2654435761u) >> (32 - bits); }
inline uint32_t hash4(const uint8_t* p, uint32_t bits) {
    return ((uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]) * 2654435761u) >> (32 - bits);
}

inline uint32_t hash5(const uint8_t* p, uint32_t bits) {
    const uint64_t v = uint64_t(p[0]) << 32 | uint64_t(p[1]) << 24 | uint64_t(p[2]) << 16 | uint64_t(p[3]) << 8 | p[4];
    return uint32_t((v * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}

// Enough buckets for `n` bytes of input: about two per position up to 16 Ki (four per
// position of the window), so that a small block does not pay for clearing a large table.
inline uint32_t hash_bits_for(size_t n) {
    uint32_t bits = 10;
    while (bits < 14 && (size_t(1) << bits) < 2 * n) bits++;
    return bits;
}

// Ring of child links: twice the window, so that no position within the
// window shares a slot with the position being inserted.
inline constexpr uint32_t ring_size = 2 * block_window;
inline constexpr uint32_t ring_mask = ring_size - 1;
static_assert((ring_size & ring_mask) == 0 && ring_size > block_window);

// Positions inside a run of one byte with more than this many of its bytes still ahead stay
// out of the tree (see the header).
inline constexpr uint32_t run_inside = 16;

struct Match {
    uint32_t length = 0;  // 0 when no match of block_min_length bytes or more
    uint32_t distance = 0;
};

struct MatchTree {
    static constexpr uint32_t tree_depth = 64;
    static constexpr uint32_t chain_depth = 16;

    uint32_t bits, bits3;
    std::vector<int32_t> heads;     // the root of each bucket's tree (-1: none)
    std::vector<int32_t> children;  // 2 * ring_size: the smaller then the larger child of each slot
    std::vector<int32_t> heads3;    // the newest position of each bucket of three bytes (-1: none)
    std::vector<int32_t> chain3;    // ring_size: the position before each slot's in its bucket of three

    explicit MatchTree(size_t n)
        : bits(hash_bits_for(n)),
          bits3(bits + 2),
          heads(size_t(1) << bits, -1),
          children(2 * ring_size, -1),
          heads3(size_t(1) << bits3, -1),
          chain3(ring_size, -1) {}

    // As a new tree for the same size: what one thread reuses from slice to slice.
    void reset() {
        std::fill(heads.begin(), heads.end(), -1);
        std::fill(children.begin(), children.end(), -1);
        std::fill(heads3.begin(), heads3.end(), -1);
        std::fill(chain3.begin(), chain3.end(), -1);
    }

    // The longest match of the bytes at p[i] (at most `limit` long, limit >= 3, and
    // i + limit bytes exist), and p[i] inserted. Positions are passed in increasing order,
    // each exactly once. `known` is a match the caller knows of (the one before, one byte
    // shorter; length 0: none): a node at its distance is compared from its length on, and
    // a match of only three bytes is looked for only when it is shorter.
    Match find_and_insert(const uint8_t* p, uint32_t i, uint32_t limit, Match known = {}) {
        const uint32_t oldest = i > block_window ? i - block_window : 0;
        Match best;
        // The chain of three keeps one position for each stretch of one key: a position
        // whose three bytes are the newest's takes its place.
        int32_t* const head3 = &heads3[hash3(p + i, bits3)];
        const int32_t newest3 = *head3;
        if (newest3 < 0 || uint32_t(newest3) < oldest)
            chain3[i & ring_mask] = -1;
        else if (key3(p + newest3) == key3(p + i))
            chain3[i & ring_mask] = chain3[uint32_t(newest3) & ring_mask];
        else
            chain3[i & ring_mask] = newest3;
        *head3 = int32_t(i);
        if (limit >= 4) best = walk(p, i, limit, oldest, known);
        if (best.length < block_min_length && known.length < block_min_length) {
            int32_t node = newest3;
            for (uint32_t depth = chain_depth; node >= 0 && uint32_t(node) >= oldest && depth > 0; depth--) {
                if (key3(p + node) == key3(p + i)) return {block_min_length, i - uint32_t(node)};
                node = chain3[uint32_t(node) & ring_mask];
            }
        }
        return best.length >= block_min_length ? best : Match{};
    }

  private:
    Match walk(const uint8_t* p, uint32_t i, uint32_t limit, uint32_t oldest, Match known) {
        Match best;
        int32_t* const root = &heads[hash4(p + i, bits)];
        int32_t node = *root;
        *root = int32_t(i);
        const int32_t known_node = known.length ? int32_t(i - known.distance) : -1;
        // pending[1]: where the next node smaller than p[i] goes, pending[0]: the next larger
        // one; shared[k]: the start p[i] shares with the last node put there.
        int32_t* pending[2] = {&children[2 * (i & ring_mask) + 1], &children[2 * (i & ring_mask)]};
        uint32_t shared[2] = {0, 0};
        for (uint32_t depth = tree_depth; node >= 0 && uint32_t(node) >= oldest && depth > 0; depth--) {
            const uint8_t* q = p + node;
            uint32_t length = std::min(shared[0], shared[1]);
            if (node == known_node) length = std::max(length, std::min(known.length, limit));
            length += common_length(q + length, p + i + length, limit - length);
            int32_t* const links = &children[2 * (uint32_t(node) & ring_mask)];
            // Both ways on are fetched while this node is compared.
            __builtin_prefetch(&children[2 * (uint32_t(links[0]) & ring_mask)]);
            __builtin_prefetch(&children[2 * (uint32_t(links[1]) & ring_mask)]);
            if (length > best.length) {
                best = {length, i - uint32_t(node)};
                if (length == limit) {  // the same for every later search: replaced
                    *pending[1] = links[0];
                    *pending[0] = links[1];
                    return best;
                }
            }
            // A smaller node goes left of p[i] and the walk goes on into its larger child,
            // a larger one the other way round.
            if (q[length] < p[i + length]) {
                *pending[1] = node;
                pending[1] = &links[1];
                shared[1] = length;
                node = links[1];
            } else {
                *pending[0] = node;
                pending[0] = &links[0];
                shared[0] = length;
                node = links[0];
            }
        }
        *pending[0] = -1;
        *pending[1] = -1;
        return best;
    }
};

// Hash chains walked to the window's end: exact, cheap while few earlier positions share a
// position's first bytes, and counting what they visit so that the caller can give up on
// them (see the header).
template <bool passes_over>
struct MatchChains {
    uint32_t bits, bits3;
    std::vector<int32_t> heads, heads3;  // the newest position of each bucket of four and of three bytes (-1: none)
    // When passing over, the same for five bytes (see search_in).
    std::vector<int32_t> heads5;
    // A ring of one window each, indexed by position: the position before the slot's in its
    // bucket (a slot is reused by the position a window later, after that one's search, when
    // the slot's own position is beyond every later window).
    static constexpr uint32_t chain_ring = block_window, chain_mask = chain_ring - 1;
    static_assert((chain_ring & chain_mask) == 0);
    std::vector<int32_t> links4, links3, links5;
    // When passing over, rings of their own (so that a search that does not pass over reads
    // half the memory): the nearest position before the slot's in its bucket whose byte
    // before it is not the slot's own byte before it (position 0 has no byte before it and
    // differs from every position), or any nearer one of the bucket.
    std::vector<int32_t> over5;
    uint64_t visits = 0;  // positions of the chains looked at so far
    uint64_t skips = 0;   // runs of positions passed over at once so far
    // Whether new positions get the link that passes over (else they link to the position
    // before in their bucket, which a search then looks at: slower, never wrong). The caller
    // turns it off, and searches without passing over, where that skips little.
    bool linking_over = passes_over;

    explicit MatchChains(size_t n)
        : bits(hash_bits_for(n) + (passes_over ? 2 : 0)),
          bits3(bits),
          heads(size_t(1) << bits, -1),
          heads3(size_t(1) << bits3, -1),
          heads5(passes_over ? size_t(1) << bits : 0, -1),
          links4(chain_ring, -1),
          links3(chain_ring, -1),
          links5(passes_over ? chain_ring : 0, -1),
          over5(passes_over ? chain_ring : 0, -1) {}

    // As new chains for the same size: what one thread reuses from slice to slice.
    void reset() {
        for (std::vector<int32_t>* v : {&heads, &heads3, &heads5, &links4, &links3, &links5, &over5})
            std::fill(v->begin(), v->end(), -1);
        visits = skips = 0;
        linking_over = passes_over;
    }

    // Fetches the heads of position i's buckets ahead of its search (the tables outgrow the
    // first cache level, and the buckets are all over them).
    void prefetch(const uint8_t* p, uint32_t i, uint32_t n) const {
        if (i + 4 <= n) {
            __builtin_prefetch(&heads[hash4(p + i, bits)]);
            __builtin_prefetch(&heads3[hash3(p + i, bits3)]);
            if (passes_over && i + 5 <= n) __builtin_prefetch(&heads5[hash5(p + i, bits)]);
        }
    }

    // Puts position i of the `n` bytes at p into its chains (from its first three bytes on).
    void insert(const uint8_t* p, uint32_t i, uint32_t n) {
        if (passes_over && i + 5 <= n) link(p, i, heads5[hash5(p + i, bits)], links5.data(), over5.data());
        if (i + 4 <= n) link(p, i, heads[hash4(p + i, bits)], links4.data(), nullptr);
        if (i + 3 <= n) link(p, i, heads3[hash3(p + i, bits3)], links3.data(), nullptr);
    }

    // The longest match of the bytes at p[i] (at most `limit` long, limit >= 3, and
    // i + limit bytes exist, i + 3 <= n) if longer than `known` (a match the caller has:
    // returned when nothing is longer; length 0: none), and p[i] inserted. With `before`
    // (0 to 255), the positions whose byte before them is `before` are passed over: the
    // caller knows that none of them gives more than `known`.
    Match find_and_insert(const uint8_t* p, uint32_t i, uint32_t n, uint32_t limit, Match known = {}, int before = -1) {
        int32_t* const head5 = passes_over && i + 5 <= n ? &heads5[hash5(p + i, bits)] : nullptr;
        int32_t* const head4 = i + 4 <= n ? &heads[hash4(p + i, bits)] : nullptr;
        int32_t* const head3 = &heads3[hash3(p + i, bits3)];
        const Match found = search(p, i, n, limit, known, before, head4 ? *head4 : -1, *head3, head5 ? *head5 : -1);
        if (head5) link(p, i, *head5, links5.data(), over5.data());
        if (head4) link(p, i, *head4, links4.data(), nullptr);
        link(p, i, *head3, links3.data(), nullptr);
        return found;
    }

    // As find_and_insert, without inserting p[i].
    Match find(const uint8_t* p, uint32_t i, uint32_t n, uint32_t limit, Match known = {}, int before = -1) {
        return search(p, i, n, limit, known, before, limit >= 4 ? heads[hash4(p + i, bits)] : -1, heads3[hash3(p + i, bits3)],
                      passes_over && limit >= 5 ? heads5[hash5(p + i, bits)] : -1);
    }

  private:
    static uint32_t load32(const uint8_t* q) {
        uint32_t v;
        std::memcpy(&v, q, 4);
        return v;
    }

    // node4, node3, node5: the newest positions of p[i]'s buckets (-1: none or not looked up).
    Match search(const uint8_t* p, uint32_t i, uint32_t n, uint32_t limit, Match known, int before, int32_t node4, int32_t node3,
                 int32_t node5) {
        if constexpr (passes_over)
            if (before >= 0) return search_in<true>(p, i, n, limit, known, before, node4, node3, node5);
        return search_in<false>(p, i, n, limit, known, before, node4, node3, node5);
    }

    // `over`: whether positions are passed over (else `before` is not looked at).
    template <bool over_on>
    Match search_in(const uint8_t* p, uint32_t i, uint32_t n, uint32_t limit, Match known, int before, int32_t node4, int32_t node3,
                    int32_t node5) {
        const uint32_t oldest = i > block_window ? i - block_window : 0;
        // The best so far in two plain numbers, not a record: kept in registers, and so is
        // the count of visits.
        uint32_t length = known.length, distance = known.distance;
        uint64_t visited = 0, skipped = 0;
        const uint8_t* const here = p + i;
        if (limit >= 4 && length < limit) {
            // Every match of four bytes or more is in the chain of its first four.
#if defined(__SSE2__)
            if (i + 16 <= n) {
                // Each candidate's first 16 bytes compared at once and the best kept without a
                // branch (what a chain holds, how many of its candidates share how much, is
                // as good as random to the processor); only one sharing all 16 is compared on.
                const __m128i ahead = _mm_loadu_si128(reinterpret_cast<const __m128i*>(here));
                // length << 16 | the distance's complement: the longest, of equal ones the
                // nearest (met first).
                uint32_t best = length << 16 | (0xFFFFu - distance);
                for (int32_t node = passes_over ? node5 : node4; node >= 0 && uint32_t(node) >= oldest;) {
                    visited++;
                    const uint32_t at = uint32_t(node);
                    const uint8_t* q = p + at;
                    if constexpr (over_on) {
                        if ((at > 0) & (p[at - (at > 0)] == before)) {
                            skipped++;
                            node = over5[at & chain_mask];
                            continue;
                        }
                    }
                    node = (passes_over ? links5 : links4)[at & chain_mask];
                    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
                    uint32_t found = uint32_t(std::countr_one(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(x, ahead)))));
                    if (found == 16 && limit > 16) [[unlikely]]
                        found += common_length(q + 16, here + 16, limit - 16);
                    found = std::min(found, limit);
                    best = std::max(best, found << 16 | (0xFFFFu - (i - at)));
                    if ((best >> 16) == limit) break;
                }
                length = best >> 16;
                if (length) distance = 0xFFFFu - (best & 0xFFFFu);
                if constexpr (passes_over) {
                    // Every match of five bytes or more is in the chain of five, so one of four
                    // is looked for only where none is: the first candidate sharing four.
                    const uint32_t key = load32(here);
                    for (int32_t node = node4; length < 4 && node >= 0 && uint32_t(node) >= oldest;) {
                        visited++;
                        const uint32_t at = uint32_t(node);
                        node = links4[at & chain_mask];
                        if (load32(p + at) != key) continue;
                        length = 4;
                        distance = i - at;
                    }
                }
            } else
#endif
            {
                // A candidate is compared in full only when it agrees at the four bytes that
                // end where it would be longer than the best so far.
                uint32_t end = length >= 3 ? length - 3 : 0;
                for (int32_t node = node4; node >= 0 && uint32_t(node) >= oldest;) {
                    visited++;
                    const uint32_t at = uint32_t(node);
                    const uint8_t* q = p + at;
                    node = links4[at & chain_mask];
                    if (load32(q + end) != load32(here + end)) continue;
                    // The known match's node shares its length already.
                    const uint32_t from = i - at == known.distance ? known.length : 0;
                    const uint32_t found = from + common_length(q + from, here + from, limit - from);
                    if (found > length) {
                        length = found;
                        distance = i - at;
                        end = length - 3;
                        if (found == limit) break;
                    }
                }
            }
        }
        if (length < block_min_length) {
            // A match of exactly three: the nearest position with the same three bytes.
            const uint32_t key = key3(here);
            for (int32_t node = node3; node >= 0 && uint32_t(node) >= oldest;) {
                visited++;
                const uint32_t at = uint32_t(node);
                node = links3[at & chain_mask];
                if (key3(p + at) != key) continue;
                length = block_min_length;
                distance = i - at;
                break;
            }
        }
        visits += visited;
        skips += skipped;
        return length >= block_min_length ? Match{length, distance} : Match{};
    }

    void link(const uint8_t* p, uint32_t i, int32_t& head, int32_t* links, int32_t* over) {
        const int32_t h = head;
        const uint32_t slot = i & chain_mask;
        if (passes_over && over) {
            // Without branches: the bytes before both and the link of h are read whatever
            // they hold (position 0 and none read a byte that is there). h's slot is read
            // before i's is written: the two are one when h is a window back.
            const bool first = !linking_over || h <= 0 || i == 0;
            const uint8_t at_h = p[h <= 0 ? 0 : uint32_t(h) - 1], at_i = p[i == 0 ? 0 : i - 1];
            const int32_t via = over[uint32_t(h) & chain_mask];
            over[slot] = first || at_h != at_i ? h : via;
        }
        links[slot] = h;
        head = int32_t(i);
    }
};

// The longest match at every position of `data`: its length (0 when shorter than
// block_min_length, at most `max_length`) and distance. A block of 64 KiB or more is searched
// in slices of it, each with the window before it, on `threads` threads (0: one per
// processor; the calling thread one of them): the slices depend on the size alone, so the
// matches are the same on any number of threads. The block encoders' finder.
struct Matches {
    std::vector<uint16_t> length, distance;
};
void longest_matches(std::span<const uint8_t> data, uint32_t max_length, Matches& m, int threads);

}  // namespace block_match

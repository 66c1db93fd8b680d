/*
 * Renumbers palette entries so that five index bytes already present in a texture come to spell
 * the signature. apply_index_signature picks the target codes from the entry count, takes the
 * first run find_run accepts, builds one permutation with its inverse, and applies these to the
 * index bytes and the palette. Each failed check returns before the first write, so palette and
 * textures change together or not at all.
 */
#include "palette/index_signature.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int signature_length = 5;
constexpr int index_count = 256;
constexpr int frequent_indices = 9;  // a run may not start with one of these

constexpr bool is_upper_or_digit(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; }

constexpr bool signature_is_valid() {
    if (index_signature[signature_length] != 0) return false;
    if (!(index_signature[0] >= 'A' && index_signature[0] <= 'Z')) return false;
    for (int i = 0; i < signature_length; i++) {
        if (!is_upper_or_digit(index_signature[i])) return false;
        // Lower case adds 32 to a letter but leaves a digit alone, so the order is checked in both
        // forms: T is 84 or 116, while 6 stays 54.
        if (i > 0 && (index_signature[i] >= index_signature[0] || lower(index_signature[i]) >= lower(index_signature[0])))
            return false;
        for (int j = 0; j < i; j++)
            if (lower(index_signature[i]) == lower(index_signature[j])) return false;
    }
    return true;
}
static_assert(signature_is_valid(), "the signature needs five distinct upper-case letters or digits, the first the highest");

struct IndexRank {
    int index;
    int32_t count;
};

// rank[i] for the indices 0 to capacity - 1 of `texture`: 0 for the most used; equal counts
// rank the lower index first.
void rank_indices(const IndexTexture& texture, int capacity, int* rank) {
    int32_t counts[index_count] = {};
    for (int32_t i = 0; i < texture.size; i++) counts[texture.bytes[i]]++;
    IndexRank items[index_count];
    // Filled in ascending index order, which the stable sort keeps among equal counts. Bytes at or
    // above capacity were counted but get no rank.
    for (int i = 0; i < capacity; i++) items[i] = {i, counts[i]};
    std::stable_sort(items, items + capacity, [](const IndexRank& a, const IndexRank& b) { return a.count > b.count; });
    for (int r = 0; r < capacity; r++) rank[items[r].index] = r;
}

// Position of the first qualifying run in `texture`, or -1.
int32_t find_run(const IndexTexture& texture, int capacity, int entries) {
    int rank[index_count];
    rank_indices(texture, capacity, rank);
    const uint8_t* b = texture.bytes;
    for (int32_t p = 0; p + 8 <= texture.size; p++) {
        // The capacity test has to come first, because rank is filled only below capacity. With a
        // capacity of 9 or less no rank reaches 9, so no run qualifies.
        if (b[p] >= capacity || rank[b[p]] < frequent_indices) continue;
        if (b[p + 5] == b[p + 4]) continue;
        bool ok = true;
        for (int k = 0; k < signature_length && ok; k++) {
            ok = b[p + k] < entries;
            for (int j = 0; j < k && ok; j++) ok = b[p + j] != b[p + k];
        }
        if (ok) return p;
    }
    return -1;
}

}  // namespace

bool apply_index_signature(uint8_t* palette, int32_t palette_byte_size, int32_t palette_capacity,
                           std::span<const IndexTexture> textures) {
    int entries = palette_byte_size > 0 ? std::min(palette_byte_size / 2, index_count) : 0;
    if (!palette || entries <= index_signature[0]) return false;
    bool lower_case = entries > lower(index_signature[0]);
    uint8_t targets[signature_length];
    for (int k = 0; k < signature_length; k++)
        targets[k] = uint8_t(lower_case ? lower(index_signature[k]) : index_signature[k]);
    int capacity = std::clamp(palette_capacity, 0, index_count);

    const uint8_t* run = nullptr;
    for (const IndexTexture& texture : textures) {
        if (!texture.bytes || texture.size < 8) continue;
        int32_t p = find_run(texture, capacity, entries);
        if (p >= 0) {
            run = texture.bytes + p;
            break;
        }
    }
    if (!run) return false;

    // Compose the exchanges so that each run byte maps to its target even when a run byte
    // is itself another position's target; `inverse` undoes `forward`.
    uint8_t forward[index_count], inverse[index_count];
    for (int i = 0; i < index_count; i++) forward[i] = inverse[i] = uint8_t(i);
    uint8_t codes[signature_length];
    std::memcpy(codes, run, signature_length);  // the run itself is rewritten below
    for (int k = 0; k < signature_length; k++) {
        // holder is the old index that currently maps to this target. Swapping the two forward
        // values keeps the map one-to-one and leaves earlier positions alone, as codes and targets
        // are each distinct. With codes 10, 84 and targets 84, 71, the first step sends 10 to 84
        // and 84 to 10; the second sends 84 to 71 and 71 to 10.
        uint8_t c = codes[k], holder = inverse[targets[k]];
        std::swap(forward[c], forward[holder]);
        inverse[forward[c]] = c;
        inverse[forward[holder]] = holder;
    }

    for (const IndexTexture& texture : textures) {
        if (!texture.bytes) continue;
        for (int32_t i = 0; i < texture.size; i++) texture.bytes[i] = forward[texture.bytes[i]];
    }
    uint8_t old_palette[index_count * 2];
    std::memcpy(old_palette, palette, size_t(entries) * 2);
    // inverse[i] is the old index now numbered i. The exchanges involve only values below entries,
    // so the read stays inside the copied part of old_palette.
    for (int i = 0; i < entries; i++) std::memcpy(palette + i * 2, old_palette + inverse[i] * 2, 2);
    return true;
}

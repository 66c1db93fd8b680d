// The previous block encoder (see previous_block_encode.h): an exact match finder, the
// longest match over the whole 4 KiB window at every position from hash chains walked to the
// window's end, feeding the greedy or the optimal parse. Its time grows with how many earlier
// positions share a position's first bytes, which is why rom/ no longer uses it.
#include <bit>
#include <cstring>

#include "bench/previous_block_encode.h"

namespace {

// Bytes a and b have in common from the start, at most `limit`.
inline size_t common_length(const uint8_t* a, const uint8_t* b, size_t limit) {
    size_t k = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; k + 8 <= limit; k += 8) {
            uint64_t x, y;
            std::memcpy(&x, a + k, 8);
            std::memcpy(&y, b + k, 8);
            if (x != y) return k + size_t(std::countr_zero(x ^ y)) / 8;
        }
    }
    while (k < limit && a[k] == b[k]) k++;
    return k;
}

inline uint32_t hash3(const uint8_t* p) {
    return ((uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]) * 2654435761u) >> 16;
}
inline uint32_t hash4(const uint8_t* p) {
    return ((uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]) * 2654435761u) >> 15;
}

// The longest match at every position: length (0 when shorter than 3) and distance.
struct Matches {
    std::vector<uint16_t> length, distance;
};

// Positions in hash chains: the newest position of each hash, and for each position the one
// before it with the same hash.
struct Chains {
    std::vector<int32_t> head, prev;
    Chains(size_t heads, size_t n) : head(heads, -1), prev(n, -1) {}
    void insert(size_t i, uint32_t h) {
        prev[i] = head[h];
        head[h] = int32_t(i);
    }
};

// Exact: every match of 4 bytes or more shares its first four, so the chain of 4-byte hashes
// holds all of them; a match of exactly 3 needs only the nearest position with the same 3
// bytes, from the chain of 3-byte hashes. A match of length L at i gives one of L - 1 at
// i + 1 at the same distance, so the search at i + 1 starts from there and a candidate is
// compared in full only when it agrees at the byte that would make it longer.
Matches find_matches(std::span<const uint8_t> data, size_t max_length) {
    const size_t n = data.size();
    const uint8_t* p = data.data();
    Matches m;
    m.length.assign(n, 0);
    m.distance.assign(n, 0);
    Chains chains4(size_t(1) << 17, n), chains3(size_t(1) << 16, n);
    size_t best = 0, best_distance = 0;
    for (size_t i = 0; i < n; i++) {
        const size_t limit = std::min(max_length, n - i);
        if (best > block_min_length) {
            best--;
        } else {
            best = 0;
            best_distance = 0;
        }
        if (limit >= 4 && best < limit) {
            for (int32_t j = chains4.head[hash4(p + i)]; j >= 0 && i - size_t(j) <= block_window;
                 j = chains4.prev[size_t(j)]) {
                if (p[size_t(j) + best] != p[i + best]) continue;
                const size_t length = common_length(p + j, p + i, limit);
                if (length > best) {
                    best = length;
                    best_distance = i - size_t(j);
                    if (best == limit) break;
                }
            }
        }
        if (best < block_min_length && limit >= block_min_length) {
            for (int32_t j = chains3.head[hash3(p + i)]; j >= 0 && i - size_t(j) <= block_window;
                 j = chains3.prev[size_t(j)])
                if (p[j] == p[i] && p[j + 1] == p[i + 1] && p[j + 2] == p[i + 2]) {
                    best = block_min_length;
                    best_distance = i - size_t(j);
                    break;
                }
        }
        if (best < block_min_length) best = 0;
        m.length[i] = uint16_t(best);
        m.distance[i] = uint16_t(best_distance);
        if (i + 3 < n) chains4.insert(i, hash4(p + i));
        if (i + 2 < n) chains3.insert(i, hash3(p + i));
    }
    return m;
}

// One item of the parse: a literal (length 0) or a copy.
struct Item {
    uint16_t length, distance;
};

std::vector<Item> parse_greedy(const Matches& m, size_t n) {
    std::vector<Item> items;
    for (size_t i = 0; i < n;) {
        const uint16_t length = m.length[i];
        items.push_back({length, m.distance[i]});
        i += length ? length : 1;
    }
    return items;
}

// Costs in bits, the same in all three formats.
constexpr uint32_t literal_bits = 9, short_bits = 17, long_bits = 25;

std::vector<Item> parse_optimal(const Matches& m, size_t n, BlockFormat format) {
    const size_t short_max = format == BlockFormat::mio0 ? 18 : 17;
    const bool has_long = format != BlockFormat::mio0;
    // cost[i]: the fewest bits for bytes i.. n; choice[i]: the length to take at i (0: literal).
    std::vector<uint32_t> cost(n + 1, 0);
    std::vector<uint16_t> choice(n + 1, 0);
    // The long copies at i take any length from 18 up to the longest match, so the best of
    // them ends at the cheapest position of [i + 18, i + length[i]]. Both ends of that range
    // only move down as i does (length[i] <= length[i + 1] + 1): a window minimum, kept in a
    // queue of positions with rising costs from `bottom` to `top`.
    std::vector<int32_t> queue(n + 2);
    size_t bottom = 0, top = 0;
    for (size_t i = n; i-- > 0;) {
        uint32_t best = cost[i + 1] + literal_bits;
        uint16_t take = 0;
        const size_t length = m.length[i];
        const size_t short_end = std::min(length, short_max);
        for (size_t l = block_min_length; l <= short_end; l++)
            if (cost[i + l] + short_bits < best) {
                best = cost[i + l] + short_bits;
                take = uint16_t(l);
            }
        if (has_long) {
            if (i + 18 <= n) {
                const int32_t j = int32_t(i + 18);
                while (top > bottom && cost[size_t(queue[top - 1])] >= cost[size_t(j)]) top--;
                queue[top++] = j;
            }
            while (top > bottom && size_t(queue[bottom]) > i + length) bottom++;
            if (top > bottom && cost[size_t(queue[bottom])] + long_bits < best) {
                best = cost[size_t(queue[bottom])] + long_bits;
                take = uint16_t(size_t(queue[bottom]) - i);
            }
        }
        cost[i] = best;
        choice[i] = take;
    }
    std::vector<Item> items;
    for (size_t i = 0; i < n;) {
        const uint16_t length = choice[i];
        items.push_back({length, length ? m.distance[i] : uint16_t(0)});
        i += length ? length : 1;
    }
    return items;
}

void put_be32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}
void set_be32(uint8_t* p, uint32_t v) {
    for (int k = 0; k < 4; k++) p[k] = uint8_t(v >> (24 - 8 * k));
}

std::vector<uint8_t> write_yaz0(std::span<const uint8_t> data, const std::vector<Item>& items) {
    std::vector<uint8_t> out;
    out.reserve(block_header_size + data.size() + data.size() / 8 + 8);
    for (int k = 0; k < 4; k++) out.push_back(uint8_t(block_format_names[int(BlockFormat::yaz0)][k]));
    put_be32(out, uint32_t(data.size()));
    out.insert(out.end(), 8, 0);
    size_t at = 0, code_at = 0;
    for (size_t k = 0; k < items.size(); k++) {
        if (k % 8 == 0) {
            code_at = out.size();
            out.push_back(0);
        }
        const Item item = items[k];
        if (item.length == 0) {
            out[code_at] |= uint8_t(0x80 >> (k % 8));
            out.push_back(data[at++]);
            continue;
        }
        const uint32_t d = item.distance - 1u;
        if (item.length <= 17) {
            out.push_back(uint8_t((item.length - 2) << 4 | d >> 8));
            out.push_back(uint8_t(d));
        } else {
            out.push_back(uint8_t(d >> 8));
            out.push_back(uint8_t(d));
            out.push_back(uint8_t(item.length - 0x12));
        }
        at += item.length;
    }
    return out;
}

// MIO0 and Yay0: the bit stream, then the copies (on a 4-byte boundary, as the bit stream
// is whole words), then the byte stream.
std::vector<uint8_t> write_split(std::span<const uint8_t> data, const std::vector<Item>& items, BlockFormat format) {
    std::vector<uint32_t> words((items.size() + 31) / 32, 0);
    std::vector<uint8_t> copies, bytes;
    size_t at = 0;
    for (size_t k = 0; k < items.size(); k++) {
        const Item item = items[k];
        if (item.length == 0) {
            words[k / 32] |= 0x80000000u >> (k % 32);
            bytes.push_back(data[at++]);
            continue;
        }
        const uint32_t d = item.distance - 1u;
        uint32_t v;
        if (format == BlockFormat::mio0) {
            v = uint32_t(item.length - 3) << 12 | d;
        } else if (item.length <= 17) {
            v = uint32_t(item.length - 2) << 12 | d;
        } else {
            v = d;
            bytes.push_back(uint8_t(item.length - 0x12));
        }
        copies.push_back(uint8_t(v >> 8));
        copies.push_back(uint8_t(v));
        at += item.length;
    }
    std::vector<uint8_t> out;
    out.reserve(block_header_size + words.size() * 4 + copies.size() + bytes.size());
    for (int k = 0; k < 4; k++) out.push_back(uint8_t(block_format_names[int(format)][k]));
    put_be32(out, uint32_t(data.size()));
    out.insert(out.end(), 8, 0);
    for (uint32_t word : words) put_be32(out, word);
    set_be32(out.data() + 8, uint32_t(out.size()));
    out.insert(out.end(), copies.begin(), copies.end());
    set_be32(out.data() + 12, uint32_t(out.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

}  // namespace

std::vector<uint8_t> previous_block_encode(BlockFormat format, std::span<const uint8_t> data, BlockParse parse) {
    const Matches matches = find_matches(data, block_max_length(format));
    const std::vector<Item> items =
        parse == BlockParse::greedy ? parse_greedy(matches, data.size()) : parse_optimal(matches, data.size(), format);
    return format == BlockFormat::yaz0 ? write_yaz0(data, items) : write_split(data, items, format);
}

// Files made to stall a block scan, generated in code (no such file is kept in the sources):
// the tests check that the scan finds in them what a slow exact decoder finds, and the
// benchmark times the scan of them against real-looking ROMs of the same size.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace crafted {

// A small generator of its own, so that the files are the same everywhere.
struct Bits {
    uint64_t state;
    uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(state >> 33);
    }
    uint32_t below(uint32_t n) { return next() % n; }
};

// Yaz0 magics with zero reserved bytes, each followed by a valid stream, at every 18 bytes
// or so: the file is one run of Yaz0 groups, and each magic with its size and reserved bytes
// are literals of the groups before it, so that the stream of every magic reads all the
// groups after it. Most state a size past the file's end and are refused only there; one in
// `reachable` states one that is reached a few groups on (it is a block, and hides the
// magics in its bytes). With `copies`, groups of copies come in between (from up to 4 KiB
// back: the magics just before them are refused as copies from before their start), and
// some magics are moved by a byte, so that their streams read the groups out of step.
inline std::vector<uint8_t> yaz0_stall(size_t size, uint64_t seed, bool copies = true, uint32_t reachable = 97) {
    std::vector<uint8_t> file;
    file.reserve(size + 64);
    Bits bits{seed};
    while (file.size() < size) {
        const uint32_t kind = copies ? bits.below(8) : 0;
        if (kind == 6) {  // eight two-byte copies
            file.push_back(0x00);
            for (int k = 0; k < 8; k++) {
                const uint32_t distance = 1 + bits.below(4096);
                file.push_back(uint8_t((1 + bits.below(15)) << 4 | (distance - 1) >> 8));
                file.push_back(uint8_t(distance - 1));
            }
            continue;
        }
        if (kind == 7) {  // eight three-byte copies from close by
            file.push_back(0x00);
            for (int k = 0; k < 8; k++) {
                file.push_back(0x00);
                file.push_back(uint8_t(bits.below(16)));
                file.push_back(uint8_t(bits.next()));
            }
            continue;
        }
        // [FF] [x 'Y' 'a' 'z' '0' s0 s1 s2] [s3 = FF] [8 zero bytes]: two groups of literals; the
        // magic's own stream starts right after them, on the boundary of the next group.
        uint32_t stated = bits.below(reachable) == 0 ? 0x000000FF + (bits.below(32) << 8) : 0x7FFFFFFF;
        const uint8_t unit[18] = {0xFF, uint8_t(bits.next()), 'Y', 'a', 'z', '0', uint8_t(stated >> 24),
                                  uint8_t(stated >> 16), uint8_t(stated >> 8), 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
        file.insert(file.end(), unit, unit + 18);
        if (copies && bits.below(16) == 0) file.push_back(0xFF);  // out of step from here
    }
    file.resize(size);
    return file;
}

// MIO0 and Yay0 headers every 20 bytes over the first half of the file, each followed by a
// bit word of literals, so that the bit stream of each reads the headers after it; all point
// their back-references and byte streams at the second half, which holds valid ones (copies
// of distance 1), and state sizes the file cannot give.
inline std::vector<uint8_t> split_stall(size_t size, uint64_t seed) {
    std::vector<uint8_t> file(size, 0);
    Bits bits{seed};
    const size_t half = size / 2 & ~size_t(15);
    for (size_t at = 0; at + 20 <= half; at += 20) {
        const char* magic = bits.below(2) ? "MIO0" : "Yay0";
        const uint32_t stated = 0x40000000u + bits.below(1u << 20);
        const uint32_t copies = uint32_t(half - at), bytes = uint32_t(half + (size - half) / 2 - at);
        const uint32_t fields[4] = {stated, copies, bytes, 0xFFFFFFFFu};
        std::memcpy(file.data() + at, magic, 4);
        for (int k = 0; k < 4; k++)
            for (int b = 0; b < 4; b++) file[at + 4 + 4 * size_t(k) + size_t(b)] = uint8_t(fields[k] >> (24 - 8 * b));
    }
    // Back-references 0x1000 (MIO0: 4 bytes from 1 back; Yay0: 3 bytes from 1 back) and
    // bytes of any value.
    for (size_t at = half; at + 2 <= half + (size - half) / 2; at += 2) file[at] = 0x10;
    for (size_t at = half + (size - half) / 2; at < size; at++) file[at] = uint8_t(bits.next());
    return file;
}

// MIO0 headers every 20 bytes over the first 1/17 of the file, each followed by a bit word of
// literals, whose bit streams all run up to one shared stream of back-references (copies of
// distance 1) that the byte streams follow: made from the last header back to the first, each
// states the offsets of streams laid out exactly as its bits need, and a size 100 bytes more
// than they give. Every header so passes the scan's test of its bit counts, and its decoder
// reads all the headers after it before it finds the size wrong.
inline std::vector<uint8_t> mio0_wrong_sizes(size_t size) {
    std::vector<uint8_t> file(size, 0xFF);
    const size_t end = (size / 17) & ~size_t(15);  // where the bit streams end
    if (end < 64) return file;
    size_t count = (end - 16) / 20;
    while (count > 0 && (end - 20 * (count - 1) - 16) % 4 != 0) count--;
    const size_t most_copies = 8 * end;
    for (size_t at = end; at < std::min(size, end + 2 * most_copies); at++) file[at] = 0x00;
    for (size_t i = count; i-- > 0;) {
        const size_t at = 20 * i;
        uint64_t ones = 0, items = 0;
        for (size_t k = at + 16; k < end; k++) {
            items += 8;
            for (int b = 0; b < 8; b++) ones += (file[k] >> b) & 1;
        }
        const uint64_t copies = items - ones;
        const uint32_t fields[4] = {uint32_t(ones + 3 * copies + 100), uint32_t(end - at), uint32_t(end - at + 2 * copies),
                                    0xFFFFFFFFu};
        std::memcpy(file.data() + at, "MIO0", 4);
        for (int k = 0; k < 4; k++)
            for (int b = 0; b < 4; b++) file[at + 4 + 4 * size_t(k) + size_t(b)] = uint8_t(fields[k] >> (24 - 8 * b));
    }
    return file;
}

}  // namespace crafted

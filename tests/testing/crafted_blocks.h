// Files made to stall a block scan, generated in code (no such file is kept in the sources):
// the tests check that the scan finds in them what a slow exact decoder finds, and the
// benchmark times the scan of them against real-looking ROMs of the same size.
#pragma once

#include <cstdint>
#include <algorithm>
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
// groups after it. Most state a size past the file's end (60 bytes a byte after them: less
// than a stream can give, so only a walk finds it is not reached) and are refused only there; one in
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
        const uint32_t far = uint32_t(std::min<uint64_t>(0x7FFFFFFF, 60 * uint64_t(size - std::min(size, file.size()))));
        uint32_t stated = bits.below(reachable) == 0 ? 0x000000FF + (bits.below(32) << 8) : far;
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

// What the headers of split_wrong_sizes hold, and what they read.
enum class WrongSizes {
    mio0 = 0,       // MIO0, copies of 3 bytes from 1 back, each header's size 100 bytes too large
    yay0 = 1,       // Yay0, the same copies (a length in the top nibble)
    yay0_long = 2,  // Yay0, copies whose length of 18 comes from the byte stream
    mio0_late = 3,  // MIO0, sizes right, but the 600th copy of the shared stream is from 4 KiB
                    // back: before the start of every header that reads as far
    mio0_reach = 4,  // the same, but each copy before that one from as far back as every
                     // header that reads it allows, and that one where all are within 4 KiB
};

// MIO0 or Yay0 headers every 20 bytes over the start of the file, each followed by a bit
// word of literals, whose bit streams all run up to one shared stream of back-references
// that the byte streams follow: made from the last header back to the first, each states the
// offsets of streams laid out exactly as its bits need, and a size that their bits and
// copies give, 100 bytes more but for mio0_late and mio0_reach. Every header so passes the
// scan's tests of its bit counts, and its decoder reads all the headers after it (or up to
// the copy from 4 KiB back) before it finds the size wrong (or that copy from before its
// start).
// `planted` (if any, ending before the bit streams do) is put at `planted_at` among the
// headers, in place of those it would overlap: the bit streams of the headers before it read
// its bytes.
inline std::vector<uint8_t> split_wrong_sizes(size_t size, WrongSizes shape, const std::vector<uint8_t>& planted = {},
                                              size_t planted_at = 0) {
    std::vector<uint8_t> file(size, 0xFF);
    const bool yay0 = shape == WrongSizes::yay0 || shape == WrongSizes::yay0_long;
    // Where the bit streams end: the copies (2 bytes each, 8 a byte of bits at most) and the
    // byte streams (one byte a literal, and one a copy for yay0_long) follow in the rest.
    const size_t end = (size / (shape == WrongSizes::yay0_long ? 25 : 17)) & ~size_t(15);
    if (end < 64) return file;
    const size_t count = (end - 16) / 20;
    const size_t room = std::min(size, end + (shape == WrongSizes::yay0_long ? 24 : 16) * end);
    for (size_t at = end; at < room; at += 2) {
        file[at] = shape == WrongSizes::yay0 ? 0x10 : 0x00;
        if (at + 1 < room) file[at + 1] = 0x00;
    }
    if (shape == WrongSizes::mio0_late && end + 1200 + 2 <= size) file[end + 1200] = 0x0F, file[end + 1201] = 0xFF;
    const bool right_sizes = shape == WrongSizes::mio0_late || shape == WrongSizes::mio0_reach;
    const uint32_t length = shape == WrongSizes::yay0_long ? 18 : 3;
    auto ones_of = [&](size_t from, size_t to) {
        uint64_t ones = 0;
        for (size_t k = from; k < to; k++)
            for (int b = 0; b < 8; b++) ones += (file[k] >> b) & 1;
        return ones;
    };
    if (planted_at + planted.size() <= end) std::copy(planted.begin(), planted.end(), file.begin() + long(planted_at));
    uint64_t ones_after = ones_of(20 * count, end);  // ones from the header after the one made
    for (size_t i = count; i-- > 0;) {
        const size_t at = 20 * i;
        if (!planted.empty() && at < planted_at + planted.size() && at + 20 > planted_at) {
            ones_after += ones_of(at, at + 20);
            continue;
        }
        const uint64_t ones = ones_after + 32;  // its bit stream starts with the word of literals
        const uint64_t items = 8 * uint64_t(end - at - 16), copies = items - ones;
        const uint32_t stated = uint32_t(ones + length * copies + (right_sizes ? 0 : 100));
        const uint32_t fields[4] = {stated, uint32_t(end - at), uint32_t(end - at + 2 * copies), 0xFFFFFFFFu};
        std::memcpy(file.data() + at, yay0 ? "Yay0" : "MIO0", 4);
        for (int k = 0; k < 4; k++)
            for (int b = 0; b < 4; b++) file[at + 4 + 4 * size_t(k) + size_t(b)] = uint8_t(fields[k] >> (24 - 8 * b));
        ones_after += ones_of(at, at + 20);
    }
    if (shape == WrongSizes::mio0_reach) {
        // The output of each header before each of its copies (literals and 3 bytes a copy):
        // each copy reaches back to the start of the header with the least output there,
        // until the one where every header's output is under 4 KiB, which is from 4 KiB back.
        const size_t most_copies = 4096 / 3 + 2;
        std::vector<uint64_t> least(most_copies, UINT64_MAX), most(most_copies, 0);
        for (size_t i = 0; i < count; i++) {
            if (std::memcmp(file.data() + 20 * i, "MIO0", 4) != 0) continue;
            uint64_t out = 0;
            size_t copy = 0;
            for (size_t bit = (20 * i + 16) * 8; copy < most_copies && bit < end * 8; bit++) {
                if ((file[bit / 8] >> (7 - bit % 8)) & 1) {
                    out++;
                    continue;
                }
                least[copy] = std::min(least[copy], out);
                most[copy] = std::max(most[copy], out);
                out += 3;
                copy++;
            }
        }
        size_t last = 0;
        while (last + 1 < most_copies && most[last + 1] < 4096) last++;
        for (size_t copy = 0; copy <= last && end + 2 * copy + 2 <= size; copy++) {
            const uint64_t back = copy == last ? 4096 : std::max<uint64_t>(1, std::min<uint64_t>(4096, least[copy]));
            file[end + 2 * copy] = uint8_t((back - 1) >> 8);
            file[end + 2 * copy + 1] = uint8_t(back - 1);
        }
    }
    return file;
}

inline std::vector<uint8_t> mio0_wrong_sizes(size_t size) { return split_wrong_sizes(size, WrongSizes::mio0); }

}  // namespace crafted

#include "texscan/texscan.h"

#include <algorithm>
#include <numeric>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <thread>

#include "codec/codec.h"
#include "rom/rom.h"
#include "sys/progress.h"

namespace {

// ---------------------------------------------------------------------------------------
// Layouts: a bit depth and a width, so a row length in bytes (the stride).

constexpr int depth_count = 4;
constexpr int depth_bits[depth_count] = {4, 8, 16, 32};

struct Layout {
    int depth;        // index into depth_bits
    uint32_t width;   // texels
    uint32_t stride;  // bytes per row
};

std::vector<Layout> make_layouts() {
    std::vector<Layout> layouts;
    for (int depth = 0; depth < depth_count; depth++)
        for (uint32_t width : texture_scan_widths) {
            const uint32_t stride = width * uint32_t(depth_bits[depth]) / 8;
            if (stride >= 8) layouts.push_back({depth, width, stride});
        }
    return layouts;
}

const std::vector<Layout>& layouts() {
    static const std::vector<Layout> table = make_layouts();
    return table;
}

// ---------------------------------------------------------------------------------------
// Texel comparisons. Each texel x is compared with the texel a row above (u) and the texel
// half a row back (h). A texel equal to both tells nothing (flat area, padding) and is
// counted apart; otherwise each comparison scores 2 for equal, 1 for close, 0 for neither.

struct Tally {
    int64_t up = 0;       // scores against the row above
    int64_t half = 0;     // scores against half a row back
    int64_t informative = 0;
    int64_t trivial = 0;
    void add(const Tally& other) {
        up += other.up;
        half += other.half;
        informative += other.informative;
        trivial += other.trivial;
    }
};

inline bool near(int a, int b, int tolerance) { return unsigned(a - b + tolerance) <= unsigned(2 * tolerance); }

// Closeness of two texel values (4-bit values 0..15, 8-bit 0..255, 16-bit and 32-bit as
// big-endian words): i4's and i8's for their depths, rgba16's or ia16's for 16-bit texels. The more channels a texel has, the
// rarer it is that all are close by chance, so the wider each channel's margin may be while
// two random texels stay seldom close: one level in 16 either way for a 4-bit texel (3 in 16
// by chance), 16 in 256 for an 8-bit one (13 %), 3 of rgba16's 32 levels in each channel
// (0.5 %), 24 in 256 in each of ia16's bytes (4 %), 32 in 256 in each of rgba32's (0.4 %).
inline bool close_i4(int a, int b) { return near(a, b, 1); }
inline bool close_i8(int a, int b) { return near(a, b, 16); }
inline bool close_rgba16(int a, int b) {
    return (a & 1) == (b & 1) && near(a >> 11, b >> 11, 3) && near((a >> 6) & 31, (b >> 6) & 31, 3) &&
           near((a >> 1) & 31, (b >> 1) & 31, 3);
}
inline bool close_ia16(int a, int b) { return near(a >> 8, b >> 8, 24) && near(a & 255, b & 255, 24); }
inline bool close_rgba32(uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 32; shift += 8)
        if (!near(int((a >> shift) & 255), int((b >> shift) & 255), 32)) return false;
    return true;
}
// ia16's closeness at a third of the margin (0.4 % by chance), as rare as rgba16's.
inline bool close_ia16_tight(int a, int b) { return near(a >> 8, b >> 8, 8) && near(a & 255, b & 255, 8); }
// The bit depth's own closeness, used to find regions before their codec is known.
inline bool close_depth4(int a, int b) { return close_i4(a, b); }
inline bool close_depth8(int a, int b) { return close_i8(a, b); }
inline bool close_depth16(int a, int b) { return close_rgba16(a, b) || close_ia16(a, b); }

template <class T, class Close>
inline void tally_texel(Tally& tally, T x, T u, T h, Close close) {
    if (x == u && x == h) {
        tally.trivial++;
        return;
    }
    tally.informative++;
    tally.up += (x == u) + close(x, u);
    tally.half += (x == h) + close(x, h);
}

inline uint32_t load16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
inline uint32_t load32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Tallies the texels of bytes [x, x + n) against x - stride and x - stride/2 under `close`.
// n is a multiple of the texel size.
template <int Depth, class Close>
Tally tally_bytes(const uint8_t* x, uint32_t n, uint32_t stride, Close close) {
    Tally tally;
    const uint8_t* u = x - stride;
    const uint8_t* h = x - stride / 2;
    if constexpr (Depth == 0) {
        for (uint32_t i = 0; i < n; i++) {
            tally_texel(tally, x[i] >> 4, u[i] >> 4, h[i] >> 4, close);
            tally_texel(tally, x[i] & 15, u[i] & 15, h[i] & 15, close);
        }
    } else if constexpr (Depth == 1) {
        for (uint32_t i = 0; i < n; i++) tally_texel(tally, int(x[i]), int(u[i]), int(h[i]), close);
    } else if constexpr (Depth == 2) {
        for (uint32_t i = 0; i < n; i += 2)
            tally_texel(tally, int(load16(x + i)), int(load16(u + i)), int(load16(h + i)), close);
    } else {
        for (uint32_t i = 0; i < n; i += 4) tally_texel(tally, load32(x + i), load32(u + i), load32(h + i), close);
    }
    return tally;
}

// The same under the depth's own closeness.
Tally tally_range(int depth, const uint8_t* x, uint32_t n, uint32_t stride) {
    switch (depth) {
    case 0: return tally_bytes<0>(x, n, stride, close_depth4);
    case 1: return tally_bytes<1>(x, n, stride, close_depth8);
    case 2: return tally_bytes<2>(x, n, stride, close_depth16);
    default: return tally_bytes<3>(x, n, stride, close_rgba32);
    }
}

// The row test of one span: its texels match the row above a quarter of the scale or more
// (half of them close, or a quarter equal), and by a tenth of the scale more than half a row
// back. Photographs match their row above far from always (a close texel scores 1 of 2);
// what code and packed data lack is the difference.
bool rows_match(const Tally& tally) {
    return 2 * tally.up >= tally.informative && 5 * (tally.up - tally.half) >= tally.informative;
}

// ---------------------------------------------------------------------------------------
// MIPS code. Code is row-like too where a compiler repeats a pattern (unrolled loops, case
// tables of calls), so a region is also refused when it reads as code: most of its words are
// the usual forms of the usual instructions (a word of two equal halves or of three equal
// bytes, which a texture's flat runs give and code seldom does, counts for nothing). Random bytes give about one word
// in ten of these forms, code nine in ten.

bool mips_word(uint32_t w) {
    const uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31, rd = (w >> 11) & 31;
    const uint32_t shamt = (w >> 6) & 31, funct = w & 63, imm = w & 0xFFFF;
    const int32_t simm = int16_t(uint16_t(imm));
    const bool near_branch = simm >= -512 && simm < 512;
    switch (op) {
    case 0:  // SPECIAL
        if (funct <= 3) return rs == 0 && rt != 0 && funct != 1;  // shifts (of a register other than zero)
        if (funct == 8) return rt == 0 && rd == 0 && shamt == 0;
        if (funct == 9) return rt == 0 && shamt == 0;
        if (funct == 16 || funct == 18) return rs == 0 && rt == 0 && shamt == 0;
        if (funct >= 24 && funct <= 31) return rd == 0 && shamt == 0;
        if (funct >= 32 && funct <= 47) return shamt == 0 && funct != 40 && funct != 41;
        if (funct == 4 || funct == 6 || funct == 7 || funct == 20 || funct == 22 || funct == 23) return shamt == 0;
        if (funct == 56 || funct == 58 || funct == 59 || funct == 60 || funct == 62 || funct == 63) return rs == 0 && rt != 0;
        return false;
    case 1: return (rt == 0 || rt == 1 || rt == 16 || rt == 17) && near_branch;        // REGIMM branches
    case 2: case 3: return rs <= 1;                                                  // j, jal in the first 8 MiB
    case 4: case 5: case 20: case 21: return near_branch;                            // beq, bne (likely)
    case 6: case 7: case 22: case 23: return rt == 0 && near_branch;                 // blez, bgtz (likely)
    case 9: case 13: case 25: return true;                                           // addiu, ori, daddiu
    case 10: case 11: case 14: return simm >= -256 && simm < 256;                    // slti, sltiu, xori
    case 12: return imm < 0x100 || (imm & (imm + 1)) == 0 || (imm & (imm - 1)) == 0 || imm >= 0xFF00;  // andi masks
    case 15: return rs == 0;                                                         // lui
    case 16: return (rs == 0 || rs == 4) && (w & 0x7FF) == 0;                        // mfc0, mtc0
    case 17:                                                                         // COP1
        if (rs == 0 || rs == 4 || rs == 8) return true;
        return (rs == 16 || rs == 17 || rs == 20 || rs == 21) && (funct < 8 || (funct >= 32 && funct <= 37) || funct >= 48);
    default:  // loads and stores with the small offsets of stack frames and records, and any off gp (small data)
        if ((op >= 32 && op <= 47) || op == 49 || op == 57) return (simm >= -4096 && simm < 4096) || rs == 28;
        if (op == 53 || op == 55 || op == 61 || op == 63) return rs == 29 && simm >= 0 && simm < 4096;  // 64-bit, on the stack
        return false;
    }
}

// Whether the word at p tells code from data at all: not two equal halves nor three equal
// bytes (0x00000008, 0x80000000), which a texture's flat runs and single marks give and code
// seldom does.
bool telling_word(const uint8_t* p) {
    const uint8_t b0 = p[0], b1 = p[1], b2 = p[2], b3 = p[3];
    return !((b0 == b2 && b1 == b3) || (b1 == b2 && (b0 == b1 || b2 == b3)) || (b0 == b1 && b1 == b3) ||
             (b0 == b2 && b2 == b3));
}

// Whether `size` bytes at p (4-byte aligned in the buffer) read as code: at least 2 words in 5
// tell something (halves unequal) and at least 3 in 5 of those are instructions.
bool looks_like_code(const uint8_t* p, uint64_t size) {
    uint64_t words = 0, telling = 0, instructions = 0;
    for (uint64_t i = 0; i + 4 <= size; i += 4) {
        const uint32_t w = load32(p + i);
        words++;
        if (!telling_word(p + i)) continue;
        telling++;
        instructions += mips_word(w);
    }
    return words && telling * 5 >= words * 2 && instructions * 5 >= telling * 3;
}

// ---------------------------------------------------------------------------------------
// Data that is laid out in rows too but holds no texels: the tables a program keeps beside
// its code. Their records repeat at a fixed length, so their rows match as a texture's do.
// - Text: names and format strings in fixed-size records. Its bytes are printable or zero,
//   one in seven or more of them letters, at each place in a word at least a quarter as many
//   as at another (the fields of 16- and 32-bit texels differ), one in twenty or more a
//   separator (zero, space, line end), and neighbouring bytes that are not zero differ by 6 or more on average. A dim
//   intensity texture (every texel below 0x7F) has close neighbours.
// - Pointers: words of 0x80000000-0x807FFFFF (the RDRAM addresses a program runs at),
//   4-byte aligned, a quarter of the words or more. Texels read as such a word only where
//   their halves differ in the first byte and the last two bits are clear, seldom in a row.
// - Constants: 8-byte doubles and 4-byte floats of round values (sign and exponent of
//   1e-4 .. 1e9, the low half of the mantissa zero), a third of the doublewords or more; or
//   doubles of 1e-30 .. 1e30 whose mantissa bytes are unlike the exponent's (coefficients),
//   half of them or more; or words of small integers (the top half all clear, or all set
//   with a negative low half; not of the bytes 0x00 and 0xFF alone), 6 in 10 or more. Texels give such patterns only in part of an edge.

bool looks_like_text(const uint8_t* p, uint64_t size) {
    uint64_t printable = 0, separators = 0, steps = 0, pairs = 0;
    uint64_t letters[4] = {};  // by the byte's place in its word: text has none of a texel's fields
    for (uint64_t i = 0; i < size; i++) {
        const uint8_t b = p[i];
        const bool sep = b == 0 || b == 0x20 || b == 0x0A;
        printable += sep || (b > 0x20 && b < 0x7F) || b == 0x09 || b == 0x0D;
        separators += sep;
        letters[i & 3] += (b | 0x20) >= 'a' && (b | 0x20) <= 'z';
        if (i && b && p[i - 1]) {
            steps += uint64_t(std::abs(int(b) - int(p[i - 1])));
            pairs++;
        }
    }
    const uint64_t all = letters[0] + letters[1] + letters[2] + letters[3];
    const uint64_t least = std::min({letters[0], letters[1], letters[2], letters[3]});
    const uint64_t most = std::max({letters[0], letters[1], letters[2], letters[3]});
    return size && printable * 100 >= size * 95 && all * 7 >= size && 4 * least >= most && separators * 20 >= size &&
           pairs && steps >= pairs * 6;
}

bool looks_like_pointers(const uint8_t* p, uint64_t size) {
    uint64_t words = 0, pointers = 0;
    for (uint64_t i = 0; i + 4 <= size; i += 4) {
        words++;
        pointers += p[i] == 0x80 && p[i + 1] < 0x80 && p[i + 2] != 0x80 && (p[i + 3] & 3) == 0;
    }
    return words && pointers * 4 >= words;
}

bool looks_like_constants(const uint8_t* p, uint64_t size) {
    uint64_t doublewords = 0, round = 0, doubles = 0, integers = 0;
    auto round_float = [](const uint8_t* w) {  // a float of |value| in 1e-4 .. 1e9, low 16 bits zero
        const int exponent = ((w[0] & 0x7F) << 1) | (w[1] >> 7);
        return exponent >= 114 && exponent <= 157 && w[2] == 0 && w[3] == 0;
    };
    auto small_integer = [](const uint8_t* w) {  // 1 .. 65535 or -32768 .. -1, not of bytes 0x00 and 0xFF alone
        const bool plain = (w[2] == 0 || w[2] == 0xFF) && (w[3] == 0 || w[3] == 0xFF);
        return !plain && (((w[0] | w[1]) == 0) || ((w[0] & w[1]) == 0xFF && w[2] >= 0x80));
    };
    for (uint64_t i = 0; i + 8 <= size; i += 8) {
        const uint8_t* c = p + i;
        doublewords++;
        const int exponent = ((c[0] & 0x7F) << 4) | (c[1] >> 4);  // as a double
        const bool low_zero = load32(c + 4) == 0;
        round += (exponent >= 1010 && exponent <= 1053 && low_zero && (c[0] | c[1] | c[2] | c[3]) != 0) ||
                 (round_float(c) && round_float(c + 4));
        int spread = 0;  // a double's mantissa bytes are unlike its sign and exponent
        for (int k = 2; k < 8; k++) spread += std::abs(int(c[k]) - int(c[0]));
        doubles += exponent >= 924 && exponent <= 1124 && (low_zero || spread >= 96);
        integers += small_integer(c) + small_integer(c + 4);
    }
    return doublewords && (round * 3 >= doublewords || doubles * 2 >= doublewords || integers * 10 >= doublewords * 12);
}

// Display lists: 8-byte commands for the RSP and the RDP (with or without the two top bits
// of the command byte set, as microcodes and programs that drive the RDP directly write them).
// A list is refused when 3 in 5 of its doublewords are commands, 1 in 10 or more of them of a
// form that texels do not take: a sync or an end of list (the other seven bytes zero), an
// image, a vertex load or a call of another list at an address (a segment, or RDRAM).
bool looks_like_display_list(const uint8_t* p, uint64_t size) {
    auto address = [](const uint8_t* a) { return (a[0] < 0x10 || (a[0] == 0x80 && a[1] < 0x80)) && load32(a) != 0; };
    uint64_t doublewords = 0, strong = 0, commands = 0;
    bool second_half = false;  // the doubleword after a texture rectangle holds its coordinates
    for (uint64_t i = 0; i + 8 <= size; i += 8) {
        const uint8_t* c = p + i;
        const uint8_t op = c[0], rdp = op >= 0xC0 ? uint8_t(op & 0x3F) : op;
        doublewords++;
        if (second_half) {
            second_half = false;
            commands++;
            continue;
        }
        const bool rest_zero = load32(c + 4) == 0 && (c[1] | c[2] | c[3]) == 0;
        bool is_strong = false, is_weak = false;
        if ((rdp >= 0x26 && rdp <= 0x29) || op == 0xB8 || op == 0xDF) {  // syncs, end of list
            is_strong = rest_zero;
        } else if (rdp >= 0x3D && rdp <= 0x3F) {  // texture, depth and colour image: format, size, width
            is_strong = (c[1] & 7) == 0 && (c[1] >> 5) <= 4 && (c[2] & 0xFC) == 0 && address(c + 4);
        } else if (op == 0x06 || op == 0xDE) {  // call or jump to a list
            is_strong = c[1] <= 1 && c[2] == 0 && c[3] == 0 && address(c + 4);
        } else if (op == 0x04) {  // vertices: count and first, bytes
            const uint32_t length = load16(c + 2);
            is_strong = length && length % 16 == 0 && length <= 0x400 && address(c + 4) && (c[7] & 7) == 0;
        } else if (op == 0x01) {  // vertices (later microcodes): count, end
            is_strong = (c[1] & 0xF0) == 0 && (c[2] & 0x0F) == 0 && address(c + 4) && (c[7] & 7) == 0;
        }
        if (!is_strong) {
            is_weak = (rdp >= 0x24 && rdp <= 0x3F) || (op >= 0xB1 && op <= 0xBF) || (op >= 0xD7 && op <= 0xE3) ||
                      (op >= 0x05 && op <= 0x07);
        }
        strong += is_strong;
        commands += is_strong || is_weak;
        second_half = rdp == 0x24 || rdp == 0x25;
    }
    return doublewords && commands * 5 >= doublewords * 3 && strong * 10 >= doublewords;
}

bool looks_like_table(const uint8_t* p, uint64_t size) {
    return looks_like_text(p, size) || looks_like_pointers(p, size) || looks_like_constants(p, size) ||
           looks_like_display_list(p, size);
}

// ---------------------------------------------------------------------------------------
// Pass 1: every 32-byte chunk of every layout is negative, neutral (mostly texels that tell
// nothing) or positive. Runs of one class are kept as segments (negative ones dropped).

constexpr uint32_t chunk = 32;

struct Segment {
    uint32_t begin = 0, end = 0;  // chunk indices
    bool positive = false;
    int64_t net = 0, informative = 0;  // of a positive segment's chunks: up - half, and texels that tell
};

enum class ChunkClass : uint8_t { negative, neutral, positive };

// tally_range over one chunk under the depth's own closeness, written without branches so
// that the compiler turns it into vector code (this is the loop every byte goes through once
// per layout).
// With SkipClear, transparent black above transparent black counts as telling nothing too.
template <int Depth, uint32_t Bytes = chunk, bool SkipClear = false>
Tally chunk_tally(const uint8_t* x, uint32_t stride) {
    const uint8_t* u = x - stride;
    const uint8_t* h = x - stride / 2;
    int up = 0, half = 0, trivial = 0, texels = 0;
    auto add = [&](int t, int a, int b, int close_a, int close_b) {
        const int eq_a = t == a, eq_b = t == b, plain = (eq_a & eq_b) | (SkipClear & (t == 0) & (a == 0));
        trivial += plain;
        up += (1 - plain) * (eq_a + close_a);
        half += (1 - plain) * (eq_b + close_b);
    };
    if constexpr (Depth == 0) {
        for (uint32_t i = 0; i < Bytes; i++) {
            const int t1 = x[i] >> 4, a1 = u[i] >> 4, b1 = h[i] >> 4, t2 = x[i] & 15, a2 = u[i] & 15, b2 = h[i] & 15;
            add(t1, a1, b1, unsigned(t1 - a1 + 1) <= 2u, unsigned(t1 - b1 + 1) <= 2u);
            add(t2, a2, b2, unsigned(t2 - a2 + 1) <= 2u, unsigned(t2 - b2 + 1) <= 2u);
        }
        texels = 2 * Bytes;
    } else if constexpr (Depth == 1) {
        for (uint32_t i = 0; i < Bytes; i++) {
            const int t = x[i], a = u[i], b = h[i];
            add(t, a, b, unsigned(t - a + 16) <= 32u, unsigned(t - b + 16) <= 32u);
        }
        texels = Bytes;
    } else if constexpr (Depth == 2) {
        for (uint32_t i = 0; i < Bytes; i += 2) {
            const int t = int(load16(x + i)), a = int(load16(u + i)), b = int(load16(h + i));
            add(t, a, b, close_depth16(t, a), close_depth16(t, b));
        }
        texels = Bytes / 2;
    } else {
        // Bytes first, then each texel's four.
        uint8_t eq_a[Bytes], eq_b[Bytes], close_a[Bytes], close_b[Bytes];
        for (uint32_t i = 0; i < Bytes; i++) {
            eq_a[i] = x[i] == u[i];
            eq_b[i] = x[i] == h[i];
            close_a[i] = unsigned(x[i] - u[i] + 32) <= 64u;
            close_b[i] = unsigned(x[i] - h[i] + 32) <= 64u;
        }
        for (uint32_t i = 0; i < Bytes; i += 4) {
            const int ea = eq_a[i] & eq_a[i + 1] & eq_a[i + 2] & eq_a[i + 3];
            const int eb = eq_b[i] & eq_b[i + 1] & eq_b[i + 2] & eq_b[i + 3];
            const int ca = close_a[i] & close_a[i + 1] & close_a[i + 2] & close_a[i + 3];
            const int cb = close_b[i] & close_b[i + 1] & close_b[i + 2] & close_b[i + 3];
            const int clear = SkipClear & (x[i] == 0) & (x[i + 1] == 0) & (x[i + 2] == 0) & (x[i + 3] == 0) &
                              (u[i] == 0) & (u[i + 1] == 0) & (u[i + 2] == 0) & (u[i + 3] == 0);
            const int plain = (ea & eb) | clear;
            trivial += plain;
            up += (1 - plain) * (ea + ca);
            half += (1 - plain) * (eb + cb);
        }
        texels = Bytes / 4;
    }
    Tally tally;
    tally.up = up;
    tally.half = half;
    tally.trivial = trivial;
    tally.informative = texels - trivial;
    return tally;
}

// tally_range under the depth's own closeness, chunk by chunk.
Tally depth_tally(int depth, const uint8_t* x, uint32_t n, uint32_t stride) {
    Tally tally;
    uint32_t i = 0;
    for (; i + chunk <= n; i += chunk)
        tally.add(depth == 0   ? chunk_tally<0>(x + i, stride)
                  : depth == 1 ? chunk_tally<1>(x + i, stride)
                  : depth == 2 ? chunk_tally<2>(x + i, stride)
                               : chunk_tally<3>(x + i, stride));
    if (i < n) tally.add(tally_range(depth, x + i, n - i, stride));
    return tally;
}

ChunkClass classify(int depth, const uint8_t* bytes, uint64_t offset, uint32_t stride, Tally* out) {
    if (offset < stride) return ChunkClass::negative;
    const uint8_t* x = bytes + offset;
    const Tally tally = depth == 0   ? chunk_tally<0>(x, stride)
                        : depth == 1 ? chunk_tally<1>(x, stride)
                        : depth == 2 ? chunk_tally<2>(x, stride)
                                     : chunk_tally<3>(x, stride);
    *out = tally;
    if (tally.informative * 4 < tally.informative + tally.trivial) return ChunkClass::neutral;
    return rows_match(tally) ? ChunkClass::positive : ChunkClass::negative;
}

// Whether the chunk at p is one byte value throughout: padding, neutral in every layout.
bool flat_chunk(const uint8_t* p) {
    int differ = 0;
    for (uint32_t i = 1; i < chunk; i++) differ |= p[i] ^ p[0];
    return differ == 0;
}

// `flat` holds flat_chunk of each chunk from `first` on.
void classify_slice(std::span<const uint8_t> bytes, const Layout& layout, uint32_t first, uint32_t last,
                    const std::vector<uint8_t>& flat, std::vector<Segment>& out) {
    for (uint32_t c = first; c < last; c++) {
        Tally tally;
        const ChunkClass cls = flat[c - first] ? ChunkClass::neutral
                                               : classify(layout.depth, bytes.data(), uint64_t(c) * chunk, layout.stride, &tally);
        if (cls == ChunkClass::negative) continue;
        const bool positive = cls == ChunkClass::positive;
        if (out.empty() || out.back().end != c || out.back().positive != positive) out.push_back({c, c, positive});
        out.back().end = c + 1;
        if (positive) {
            out.back().net += tally.up - tally.half;
            out.back().informative += tally.informative;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Pass 2: runs of touching segments become candidate regions.

struct Candidate {
    uint32_t layout = 0;
    uint32_t begin = 0, end = 0;  // chunk indices of the run
    uint32_t lead = 0;            // where the neutral chunks right before it begin (up to 8 rows)
};

struct Region {
    uint32_t layout = 0;
    uint32_t offset = 0, height = 0;
    double significance = 0;  // of the rows' match, in standard deviations of chance
    float score = 0;
    uint64_t size(const Layout& l) const { return uint64_t(l.stride) * height; }
};

void runs_of(const std::vector<Segment>& segments, uint32_t layout_index, std::vector<Candidate>& out) {
    const Layout& layout = layouts()[layout_index];
    // A flat stretch longer than two rows (and than 4 chunks) is padding between textures.
    const uint32_t gap_limit = std::max<uint32_t>(4, 2 * layout.stride / chunk);
    // A row unlike the one above (an edge across the texture) is a miss of about a row.
    const uint32_t miss_limit = std::max<uint32_t>(1, layout.stride / chunk + 1);
    size_t i = 0;
    while (i < segments.size()) {
        if (!segments[i].positive) {
            i++;
            continue;
        }
        size_t j = i;
        uint32_t positives = segments[i].end - segments[i].begin;
        int64_t net = segments[i].net, informative = segments[i].informative;
        size_t last_positive = i;
        while (j + 1 < segments.size() && segments[j + 1].begin - segments[j].end <= miss_limit) {
            const Segment& next = segments[j + 1];
            if (!next.positive && next.end - next.begin > gap_limit) break;
            j++;
            if (next.positive) {
                positives += next.end - next.begin;
                net += next.net;
                informative += next.informative;
                last_positive = j;
            }
        }
        // Its positive chunks alone must lie well beyond chance (see refine); most runs in data
        // without rows are a chunk or two that passed by chance, and end here.
        if (positives >= 2 && double(net) >= 4.0 * 2.0 * std::sqrt(double(informative))) {
            // Flat rows at a texture's top (a border, a sky) are neutral chunks before its run.
            uint32_t lead = segments[i].begin;
            if (i > 0 && !segments[i - 1].positive && segments[i - 1].end == lead)
                lead = std::max(segments[i - 1].begin, lead - std::min(lead, 8 * std::max<uint32_t>(1, layout.stride / chunk)));
            out.push_back({layout_index, segments[i].begin, segments[last_positive].end, lead});
        }
        i = j + 1;
    }
}

// ---------------------------------------------------------------------------------------
// Pass 3: a candidate's ends are placed on the 8-byte steps where its row matches begin and
// end, and the region it then covers is scored.

// Whether the 8 bytes at p are padding: one byte value, 0x00 or 0xFF. (8 bytes at p are readable.)
bool is_padding_word(const uint8_t* p) {
    for (int i = 1; i < 8; i++)
        if (p[i] != p[0]) return false;
    return p[0] == 0x00 || p[0] == 0xFF;
}

inline uint32_t texel_at(const uint8_t* p, uint64_t index, int bits) {
    switch (bits) {
    case 4: return index & 1 ? p[index / 2] & 15u : uint32_t(p[index / 2] >> 4);
    case 8: return p[index];
    case 16: return load16(p + 2 * index);
    default: return load32(p + 4 * index);
    }
}

// Net row evidence of the 8 bytes at x: how much better their texels match the row above than
// half a row back. Texels equal to both tell nothing, and so does transparent black above
// transparent black (what a texture's empty corners and the zeros before it share by
// chance); words of padding on either side tell nothing either. Against data before a
// texture the row above matches by chance only, while half a row back lies in the texture's
// first row.
int64_t evidence(int depth, std::span<const uint8_t> buffer, uint64_t x, uint32_t stride) {
    const uint8_t* bytes = buffer.data();
    if (is_padding_word(bytes + x) || is_padding_word(bytes + x - stride)) return 0;
    const uint8_t* here = bytes + x;
    const Tally t = depth == 0   ? chunk_tally<0, 8, true>(here, stride)
                    : depth == 1 ? chunk_tally<1, 8, true>(here, stride)
                    : depth == 2 ? chunk_tally<2, 8, true>(here, stride)
                                 : chunk_tally<3, 8, true>(here, stride);
    // Four instructions in a row are code, whatever their rows say, here or a row above: the
    // code before a texture ends it. (Texture words read as instructions one time in a few.)
    auto code = [&](const uint8_t* p) {
        if (uint64_t(p - bytes) + 16 > buffer.size()) return false;
        for (int k = 0; k < 4; k++)
            if (!telling_word(p + 4 * k) || !mips_word(load32(p + 4 * k))) return false;
        return true;
    };
    if (code(here) || code(here - stride)) return -2 * (t.informative + t.trivial);
    // A row equal to the one above (a border, a sky at a texture's top) belongs with it.
    if (t.up == t.half && std::memcmp(here, here - stride, 8) == 0) return 1;
    // Better than half a row back, and close to the row above at all: a first row matches
    // neither the data before it nor itself half a row on.
    return 2 * (t.up - t.half) + (t.up - t.informative);
}
int region_bits(const uint8_t* first, uint64_t size, uint32_t stride);                 // pass 5
int64_t rows_before_16bit_form(const uint8_t* first, int64_t height, uint32_t stride);  // pass 5
int coarsest_changes(const uint8_t* first, uint64_t size);                              // pass 5

// Whether the 16- or 32-bit texels (`size` bytes each) from `reach` bytes before p to `reach`
// bytes after it hold at least half as many distinct values as texels. Colours that recur
// there tell of one texture only where it has many: a few (black, white, clear) recur in any
// texture of the same art beside it too.
bool varied(const uint8_t* p, int size, int64_t reach) {
    uint32_t values[64];
    int count = 0;
    for (int64_t k = -reach; k <= reach; k += size) values[count++] = size == 2 ? load16(p + k) : load32(p + k);
    std::sort(values, values + count);
    const int distinct = int(std::unique(values, values + count) - values);
    return 2 * distinct >= count;
}

// Evidence that the 8 bytes at x belong to a texture whose rows follow: how much better they
// match the row below than half a row on (a texture's first row has no row above, but it has
// one below), and for 16- and 32-bit texels, where two neighbours are seldom close by chance,
// how well they match their left neighbours, whichever says more. A word of one texel value
// other than zero is a flat top (a border, a sky), scored apart: `flat`.
// Code, and padding that is not a flat top, end the walk: `stop`.
int64_t evidence_below(int depth, std::span<const uint8_t> buffer, uint64_t x, uint32_t stride, bool* flat,
                       bool* stop) {
    const uint8_t* here = buffer.data() + x;
    *flat = false;
    *stop = false;
    const int texel = depth == 2 ? 2 : depth == 3 ? 4 : 1;  // bytes per texel (a 4-bit texel by its byte)
    bool one_value = true, zero = true;
    for (int i = 0; i < 8; i++) one_value = one_value && here[i] == here[i % texel], zero = zero && here[i] == 0;
    bool shared = false;  // the word below holds the texel too (a flat top over a mark's edge)
    for (int i = 0; i < 8; i += texel) shared = shared || std::memcmp(here + stride + i, here, size_t(texel)) == 0;
    // Zeros are what alignment fills with, and transparent black over transparent black tells
    // nothing: a run of them before a texture is padding, never its flat top. A run of 0xFF,
    // the other padding, is a top only where the rows below go on with it (white around a
    // shape).
    if (one_value && !zero && (shared || !is_padding_word(here))) {
        *flat = true;
        return 0;
    }
    if (is_padding_word(here)) {
        *stop = true;
        return 0;
    }
    auto code = [&](const uint8_t* p) {
        for (int k = 0; k < 2; k++)
            if (!telling_word(p + 4 * k) || !mips_word(load32(p + 4 * k))) return false;
        return true;
    };
    if (code(here)) {
        *stop = true;
        return 0;
    }
    // Transparent black over transparent black tells nothing (as in evidence).
    Tally t;
    const uint8_t* u = here + stride;
    const uint8_t* h = here + stride / 2;
    auto add = [&](auto a, auto b, auto c, auto close) {
        if (a == 0 && b == 0) return;
        tally_texel(t, a, b, c, close);
    };
    switch (depth) {
    case 0:
        for (int i = 0; i < 8; i++) {
            add(here[i] >> 4, u[i] >> 4, h[i] >> 4, close_depth4);
            add(here[i] & 15, u[i] & 15, h[i] & 15, close_depth4);
        }
        break;
    case 1:
        for (int i = 0; i < 8; i++) add(int(here[i]), int(u[i]), int(h[i]), close_depth8);
        break;
    case 2:
        for (int i = 0; i < 8; i += 2) add(int(load16(here + i)), int(load16(u + i)), int(load16(h + i)), close_depth16);
        break;
    default:
        for (int i = 0; i < 8; i += 4) add(load32(here + i), load32(u + i), load32(h + i), close_rgba32);
    }
    const int64_t vertical = 2 * (t.up - t.half) + (t.up - t.informative);
    if (depth < 2 || x < 4) return vertical;
    const int size = depth == 2 ? 2 : 4;
    // A texture's colours recur in its next row even where its first row differs from it (a
    // seam, a sky's first line): in 16- and 32-bit texels, whose values are seldom close by
    // chance, a word each of whose texels is close to one of the 17 below it (the one right
    // below and 8 either side; where those are varied) is a full word of evidence, and one
    // none of whose texels is close to any of them is not the texture's.
    const int64_t reach = 8 * size;
    if (int64_t(x) + stride + 8 + reach <= int64_t(buffer.size()) && varied(here + stride, size, reach)) {
        int kin = 0;
        for (int i = 0; i < 8; i += size) {
            const uint32_t a = size == 2 ? load16(here + i) : load32(here + i);
            for (int64_t k = -reach; k <= reach; k += size) {
                const uint8_t* b = here + stride + i + k;
                const uint32_t c = size == 2 ? load16(b) : load32(b);
                if (size == 2 ? close_rgba16(int(a), int(c)) || close_ia16_tight(int(a), int(c)) : close_rgba32(a, c)) {
                    kin++;
                    break;
                }
            }
        }
        if (kin == 0) {
            *stop = true;
            return 0;
        }
        if (kin == 8 / size) return std::max<int64_t>(8, vertical);
    }
    int64_t horizontal = 0;
    for (int i = 0; i < 8; i += size) {
        const uint8_t* left = here + i - size;
        const uint32_t a = size == 2 ? load16(here + i) : load32(here + i), b = size == 2 ? load16(left) : load32(left);
        if (a == b) continue;
        horizontal += (size == 2 ? close_depth16(int(a), int(b)) : close_rgba32(a, b)) ? 2 : -1;
    }
    return std::max(vertical, horizontal);
}

// The start of a region whose first row, as placed, begins at `start` and which ends at `end`:
// moved back over the words before it that belong with the rows that follow (see
// evidence_below), as far as their evidence sums to most, by up to a row, or over a flat top
// of up to a quarter of the region's rows. A flat word counts as a word of evidence: code and
// packed data seldom repeat one texel over 8 bytes. A flat run that goes on past that is
// padding before the texture, not its top, and is not taken.
int64_t extend_back(std::span<const uint8_t> bytes, const Layout& layout, int64_t start, int64_t end) {
    const uint32_t stride = layout.stride;
    const int64_t rows = (end - start) / int64_t(stride);
    const int64_t reach = std::max<int64_t>(stride, rows / 4 * int64_t(stride));
    const int64_t limit = std::max<int64_t>(0, start - reach);
    std::vector<int64_t> scores;
    std::vector<uint8_t> flats;
    // Words a row back or more count only in a flat top: while most of the words walked are flat.
    const int64_t unflat_reach = start - int64_t(stride) + 8;
    int64_t flat_words = 0;
    for (int64_t x = start - 8; x >= limit; x -= 8) {
        if (x + int64_t(stride) + 8 > int64_t(bytes.size())) break;
        bool flat = false, stop = false;
        const int64_t score = evidence_below(layout.depth, bytes, uint64_t(x), stride, &flat, &stop);
        if (stop || (!flat && x < unflat_reach && 3 * flat_words < 2 * int64_t(scores.size() + 1))) break;
        scores.push_back(score);
        flats.push_back(flat);
        flat_words += flat;
    }
    // A flat run that reaches the limit is padding: it counts for nothing.
    size_t counted = scores.size();
    if (counted && flats.back() && start - 8 * int64_t(counted) <= limit) {
        while (counted && flats[counted - 1]) counted--;
    }
    // A word or two that match by chance are not a texture's first row: it takes a few texels'
    // worth of evidence.
    int64_t sum = 0, best_sum = 7, best = start;
    for (size_t i = 0; i < counted; i++) {
        sum += flats[i] ? 8 : scores[i];
        if (sum > best_sum) {
            best_sum = sum;
            best = start - 8 * int64_t(i + 1);
        }
    }
    return best;
}

// Code that repeats itself at the row length (a list of stores, a case table) passes the row
// test where it runs on from a texture's end or into its start, and so its rows may be placed
// over it. Six instructions in a row (texture words read as one seldom, six in a row about
// once in 4000) are code: the region's first two rows and 64 bytes begin after the last such
// run in them, its last two rows and 64 bytes end before the first.
// A compressed block's magic ("MIO0", "Yay0", "Yaz0") in its last two rows and 64 bytes
// begins the packed data that runs on from it, so the region ends before it too.
void trim_code(std::span<const uint8_t> bytes, uint32_t stride, int64_t* start, int64_t* end) {
    constexpr int run = 6;
    const int64_t zone = std::min<int64_t>(*end - *start, 2 * int64_t(stride) + 64);
    for (int64_t at = *end - zone; at + 4 <= *end; at++)
        if (std::any_of(std::begin(block_format_names), std::end(block_format_names),
                        [&](const char* magic) { return std::memcmp(bytes.data() + at, magic, 4) == 0; })) {
            *end = at & ~int64_t(7);
            break;
        }
    // 1 an instruction, 0 a nop (a zero word: counts for nothing, breaks nothing), -1 neither.
    auto instruction = [&](int64_t at) {
        const uint32_t w = load32(bytes.data() + at);
        return w == 0 ? 0 : telling_word(bytes.data() + at) && mips_word(w) ? 1 : -1;
    };
    // The code found goes on over the instructions that touch it (and the nops between them).
    int64_t count = 0, after = -1;
    for (int64_t at = *start; at + 4 <= *start + zone; at += 4) {
        const int kind = instruction(at);
        count = kind < 0 ? 0 : count + kind;
        if (count >= run && kind > 0) after = at + 4;
    }
    if (after >= 0) {
        for (int64_t p = after, k; p + 4 <= *end && (k = instruction(p)) >= 0; p += 4)
            if (k > 0) after = p + 4;
        *start = (after + 7) & ~int64_t(7);
    }
    count = 0;
    int64_t first = -1;
    for (int64_t at = std::max(*start, *end - zone); at + 4 <= *end; at += 4) {
        const int kind = instruction(at);
        if (kind < 0) count = 0, first = -1;
        if (kind > 0 && count++ == 0) first = at;
        if (count >= run) {
            for (int64_t p = first - 4, k; p >= *start && (k = instruction(p)) >= 0; p -= 4)
                if (k > 0) first = p;
            *end = std::max(*start, first & ~int64_t(7));
            break;
        }
    }
}

// Where the data from `first` (`height` rows of `stride` bytes) turns to 16-bit texels of one
// nibble repeated (a font of two values) and stays so to its end, in bytes from `first`:
// found by halving between its first rows (not of that form) and its last, then right after
// the last 16-bit word of another form. -1 when its last rows are not of that form.
int64_t where_16bit_form_begins(const uint8_t* first, int64_t height, uint32_t stride) {
    const int64_t window = std::max<int64_t>(2, 1024 / int64_t(stride));  // rows looked at together: 1 KiB or more
    if (height < 4 * window) return -1;
    auto of_form = [&](int64_t row) { return coarsest_changes(first + row * int64_t(stride), uint64_t(window) * stride) == 16; };
    int64_t low = 0, high = height - window;
    if (!of_form(high) || !of_form(high - window)) return -1;
    while (high - low > 1) {
        const int64_t middle = (low + high) / 2;
        (of_form(middle) ? high : low) = middle;
    }
    const uint8_t* at = first + high * int64_t(stride);
    auto repeated = [](const uint8_t* w) { return w[0] == w[1] && (w[0] >> 4) == (w[0] & 15); };
    while (at > first && repeated(at - 2)) at -= 2;
    return at - first;
}

// `known_start`: where the region starts when known (-1: found from the candidate's run by the
// rows' evidence).
bool refine(std::span<const uint8_t> bytes, const Candidate& candidate, Region* region, int64_t known_start = -1) {
    const Layout& layout = layouts()[candidate.layout];
    const uint32_t stride = layout.stride;
    const int64_t n = int64_t(bytes.size());
    const int64_t u = int64_t(candidate.begin) * chunk, v = int64_t(candidate.end) * chunk;

    // The second row starts at b, b - stride 8-byte aligned: the b with the largest evidence
    // from b on to the window's end, the latest where the data cannot tell, and never one
    // inside a run of padding (two words of it, the first before the region). The run may
    // begin up to two rows early (code before a texture that repeats itself at the row
    // length passes a chunk or two), so b is sought up to two rows past the run's start.
    const int64_t phase = stride % 8;
    int64_t best_b = known_start >= 0 ? known_start + stride : -1, best_sum = INT64_MIN;
    if (known_start < 0) {
        const int64_t lead = int64_t(candidate.lead) * chunk;
        const int64_t lo = std::max<int64_t>(stride, lead - 32 - int64_t(stride)), hi = std::min<int64_t>(u + 64 + 2 * int64_t(stride), n - 8);
        int64_t first = lo - ((lo - phase) % 8 + 8) % 8;
        if (first < lo) first += 8;
        const int64_t window_end = std::min<int64_t>(hi + 64, n - 8);
        int64_t sum = 0;
        for (int64_t x = window_end - ((window_end - first) % 8 + 8) % 8; x >= first; x -= 8) {
            sum += evidence(layout.depth, bytes, uint64_t(x), stride);
            const int64_t net = 64 * sum + (x - lo) / 8;
            const bool in_padding = x - int64_t(stride) >= 8 && is_padding_word(bytes.data() + x - stride) &&
                                    is_padding_word(bytes.data() + x - stride - 8);
            if (x <= hi && net > best_sum && !in_padding) {
                best_sum = net;
                best_b = x;
            }
        }
    }
    if (best_b < 0) return false;
    int64_t start = best_b - stride;

    // The end e: the largest evidence from v - 64 up to e, the earliest among equals.
    int64_t best_e = -1;
    {
        best_sum = INT64_MIN;
        int64_t sum = 0;
        const int64_t from = std::max<int64_t>(best_b, v - 64);
        int64_t x = from + ((best_b - from) % 8 + 8) % 8;  // on the grid of best_b
        for (; x + 8 <= std::min<int64_t>(v + 32, n); x += 8) {
            sum += evidence(layout.depth, bytes, uint64_t(x), stride);
            const int64_t net = 64 * sum - (x - from) / 8;
            if (x + 8 >= v - 32 && net > best_sum) {
                best_sum = net;
                best_e = x + 8;
            }
        }
    }
    if (best_e <= best_b) return false;
    trim_code(bytes, stride, &start, &best_e);
    if (best_e - start < 2 * int64_t(stride)) return false;
    start = extend_back(bytes, layout, start, best_e);
    int64_t height = (best_e - start + stride / 2) / stride;
    while (height > 0 && start + height * int64_t(stride) > n) height--;
    if (depth_bits[layout.depth] == 32) height = rows_before_16bit_form(bytes.data() + start, height, stride);
    if (height < 4 || int64_t(layout.width) * height < 128) return false;

    // The tests that refuse most candidates look at the first 64 KiB of rows only (the depth
    // test at 4 KiB: samples plenty for them), so that a large texture seen at every wrong
    // layout costs little.
    const uint8_t* first = bytes.data() + start;
    const int64_t sample_rows = std::min<int64_t>(height, std::max<int64_t>(4, (64 << 10) / int64_t(stride)));
    const uint64_t sample = uint64_t(sample_rows) * stride;
    // Read at another depth than the data's, rows may match by accident: at a row length that
    // is a whole number of the real texels but half of which is not, half a row back pairs
    // unlike parts of the texels. Only the data's own depth is kept.
    const int head_bits = region_bits(first, std::min<uint64_t>(sample, 4 << 10), stride);
    if (head_bits != depth_bits[layout.depth]) {
        // A font of two values right after a 32-bit texture: the run of its 16-bit rows begins
        // in the texture, which reads in rows at this row length too (each of its rows two of
        // these). The region then starts where the font's texels do.
        if (known_start >= 0 || head_bits != 32 || depth_bits[layout.depth] != 16) return false;
        const int64_t font = where_16bit_form_begins(first, height, stride);
        if (font < 0) return false;
        return refine(bytes, candidate, region, (start + font + 7) / 8 * 8);
    }
    if (looks_like_code(first, sample) || looks_like_table(first, sample)) return false;
    // Rows three or five times too long match as well as the real ones (half such a row back
    // is half a real row back): when a third or a fifth of the row length matches as well, the
    // texture is that narrower one, found as its own candidate.
    const Tally part = depth_tally(layout.depth, first + stride, uint32_t(sample - stride), stride);
    if (part.informative == 0) return false;
    const uint32_t texel_bytes2 = uint32_t(depth_bits[layout.depth]) / 4;  // bytes per texel, doubled
    const double up_rate = double(part.up) / double(2 * part.informative);
    for (uint32_t k : {3u, 5u}) {
        const uint32_t sub = stride / k;
        if (stride % k || (2 * sub) % texel_bytes2 || sub % texel_bytes2 || sub < 8) continue;
        const Tally narrow = depth_tally(layout.depth, first + stride, uint32_t(sample - stride), sub);
        if (narrow.informative && double(narrow.up) / double(2 * narrow.informative) >= up_rate - 0.05) return false;
    }
    // The rows as a whole: texels that tell something, matching the row above, and more than
    // chance would give: each texel's difference between its two scores lies in -2..2, so
    // over n texels that tell something, data without rows sums to about +-2 sqrt(n).
    const Tally tally = sample_rows == height ? part
                        : depth_tally(layout.depth, first + stride, uint32_t((height - 1) * stride), stride);
    if (tally.informative * 10 < tally.informative + tally.trivial || 2 * tally.up < tally.informative ||
        10 * (tally.up - tally.half) < tally.informative)
        return false;
    const double significance = double(tally.up - tally.half) / (2.0 * std::sqrt(double(tally.informative)));
    if (significance < 3.0) return false;
    region->layout = candidate.layout;
    region->offset = uint32_t(start);
    region->height = uint32_t(height);
    region->significance = significance;
    // 0.5 at 3 standard deviations (the least listed), 0.83 at 7, 0.98 at 16.
    region->score = float(1.0 - std::exp(-significance / 4.0));
    return true;
}

// ---------------------------------------------------------------------------------------
// Pass 4: of overlapping regions the best scored is kept.

std::vector<Region> keep_best(std::vector<Region> regions) {
    std::sort(regions.begin(), regions.end(), [](const Region& a, const Region& b) {
        if (a.significance != b.significance) return a.significance > b.significance;
        if (a.offset != b.offset) return a.offset < b.offset;
        return a.layout < b.layout;
    });
    std::vector<Region> kept;  // sorted by offset
    auto end_of = [](const Region& r) { return uint64_t(r.offset) + r.size(layouts()[r.layout]); };
    for (Region region : regions) {
        // A region that overlaps one kept already loses the rows it shares with it (a row or
        // two of a neighbour's its ends took in), when enough of it is left.
        const Layout& layout = layouts()[region.layout];
        auto it = std::lower_bound(kept.begin(), kept.end(), uint64_t(region.offset),
                                   [](const Region& r, uint64_t at) { return r.offset < at; });
        if (it != kept.begin() && end_of(*std::prev(it)) > region.offset) {
            const uint64_t previous_end = end_of(*std::prev(it)), end = end_of(region);
            if (previous_end - region.offset < layout.stride && previous_end % 8 == 0) {
                // Less than a row: its start was a little early, and it begins where its
                // neighbour ends (textures lie side by side).
                region.offset = uint32_t(previous_end);
                region.height = uint32_t((end - previous_end + layout.stride / 2) / layout.stride);
            } else {
                const uint64_t cut = (previous_end - region.offset + layout.stride - 1) / layout.stride;
                if (cut >= region.height) continue;
                region.offset += uint32_t(cut * layout.stride);
                region.height -= uint32_t(cut);
            }
            if (region.offset % 8 || region.height == 0) continue;
            it = std::lower_bound(kept.begin(), kept.end(), uint64_t(region.offset),
                                  [](const Region& r, uint64_t at) { return r.offset < at; });
        }
        if (it != kept.end() && it->offset < end_of(region)) {
            const uint64_t rows = (it->offset - region.offset) / layout.stride;
            if (rows >= region.height) continue;
            region.height = uint32_t(rows);
        }
        if (region.height < 4 || uint64_t(layout.width) * region.height < 128) continue;
        kept.insert(it, region);
    }
    return kept;
}

// ---------------------------------------------------------------------------------------
// Pass 5: the codec, and the palette of a colour-indexed texture.
//
// The same bytes read as textures of every codec at the region's row length (a 32-wide rgba16
// texture is also a 64-wide i8 one). Each codec splits a texel into its own fields (rgba16
// five, five, five and one bits; ia16 two bytes; ia8 two nibbles ...), and in the codec the
// data was made in, a texel's fields differ little from those of the texel above and of the
// one to its left. Read in another codec, a field straddles two of the real ones or pairs a
// colour with an alpha, so a small change turns into a large one. The cost of a reading is
// the bits its differences take (the bit width of each field's difference, summed over the
// texels, to the texel above and to the left), per byte; the cheapest codec is listed, with
// those of its bit depth that cost nearly as little.

struct Field {
    uint8_t shift, width;
};
struct CodecFields {
    int32_t codec;
    int bits;  // per texel
    int count;
    Field fields[4];
};
constexpr CodecFields codec_fields[] = {
    {codec_i4, 4, 1, {{0, 4}}},
    {codec_ia4, 4, 2, {{1, 3}, {0, 1}}},
    {codec_i8, 8, 1, {{0, 8}}},
    {codec_ia8, 8, 2, {{4, 4}, {0, 4}}},
    {codec_rgba16, 16, 4, {{11, 5}, {6, 5}, {1, 5}, {0, 1}}},
    {codec_ia16, 16, 2, {{8, 8}, {0, 8}}},
    {codec_rgba32, 32, 4, {{24, 8}, {16, 8}, {8, 8}, {0, 8}}},
};

inline int difference_bits(uint32_t a, uint32_t b, const CodecFields& c) {
    int bits = 0;
    for (int f = 0; f < c.count; f++) {
        const uint32_t mask = (1u << c.fields[f].width) - 1;
        const int fa = int((a >> c.fields[f].shift) & mask), fb = int((b >> c.fields[f].shift) & mask);
        bits += int(std::bit_width(unsigned(fa > fb ? fa - fb : fb - fa)));
    }
    return bits;
}

// The cost of reading the region's bytes in codec `c`: bits per byte.
double reading_cost(const uint8_t* first, uint64_t size, uint32_t stride, const CodecFields& c) {
    const uint64_t texels = size * 8 / uint64_t(c.bits);
    const uint64_t row = uint64_t(stride) * 8 / uint64_t(c.bits);
    uint64_t bits = 0;
    for (uint64_t i = 1; i < texels; i++) {
        const uint32_t x = texel_at(first, i, c.bits);
        bits += uint64_t(difference_bits(x, texel_at(first, i - 1, c.bits), c));
        if (i >= row) bits += uint64_t(difference_bits(x, texel_at(first, i - row, c.bits), c));
    }
    return double(bits) / double(size);
}

// Whether the entries `used` (indices) of the palette at p read as a palette: most of them
// with their alpha bit set and no two the same colour.
bool palette_at(std::span<const uint8_t> bytes, int64_t p, const std::vector<uint8_t>& used, int entries) {
    if (p < 0 || p + 2 * int64_t(entries) > int64_t(bytes.size())) return false;
    const uint8_t* e = bytes.data() + p;
    int count = 0, alpha = 0;
    std::vector<uint16_t> colours;
    for (int i = 0; i < entries; i++) {
        if (!used[size_t(i)]) continue;
        count++;
        alpha += e[2 * i + 1] & 1;
        colours.push_back(uint16_t(load16(e + 2 * i)));
    }
    std::sort(colours.begin(), colours.end());
    const bool distinct = std::adjacent_find(colours.begin(), colours.end()) == colours.end();
    return count >= 2 && distinct && alpha * 4 >= count * 3;
}

// Whether [begin, begin + size) overlaps a region of `regions` (sorted by offset) other than
// the one at `self`.
bool inside_region(const std::vector<Region>& regions, uint64_t begin, uint64_t size, uint32_t self) {
    for (const Region& r : regions) {
        if (r.offset == self) continue;
        const uint64_t end = uint64_t(r.offset) + r.size(layouts()[r.layout]);
        if (r.offset < begin + size && begin < end) return true;
        if (r.offset >= begin + size) break;
    }
    return false;
}

// The palette of a texture of `bits` (4 or 8) in [begin, end) whose indices are `used`:
// right after it or right before it, past up to 64 bytes of padding, and not inside another
// region; the nearer of the two.
int64_t find_palette(std::span<const uint8_t> bytes, const std::vector<Region>& regions, int bits, uint64_t begin,
                     uint64_t end, uint32_t stride, const std::vector<uint8_t>& used) {
    const int entries = bits == 4 ? 16 : 256;
    int reached = 0;
    for (int i = 0; i < entries; i++)
        if (used[size_t(i)]) reached = i + 1;
    const int64_t size = 2 * int64_t(reached);  // the bytes the texture's indices read
    const int64_t n = int64_t(bytes.size());
    // After it: past up to 64 bytes of padding, or past a last row the region's end left out;
    // before it: up to 64 bytes before its first byte. The nearest that reads as a palette.
    int64_t after = int64_t((end + 7) & ~uint64_t(7));
    for (const int64_t limit = after + int64_t(stride) + 64; after < limit && after < n; after += 8)
        if (palette_at(bytes, after, used, entries)) break;
    int64_t before = int64_t(begin) - 2 * entries;
    for (const int64_t limit = before - 64; before >= 0 && before > limit; before -= 8)
        if (palette_at(bytes, before, used, entries)) break;
    const bool has_after = palette_at(bytes, after, used, entries) &&
                           !inside_region(regions, uint64_t(after), uint64_t(size), uint32_t(begin));
    const bool has_before = before >= 0 && palette_at(bytes, before, used, entries) &&
                            !inside_region(regions, uint64_t(before), uint64_t(size), uint32_t(begin));
    if (has_before && (!has_after || int64_t(begin) - (before + 2 * entries) <= after - int64_t(end))) return before;
    if (has_after) return after;
    return -1;
}

struct CodecChoice {
    int32_t codec = 0;
    int64_t palette = -1;
    std::vector<int32_t> also;
};

// Byte statistics of a region for telling its bit depth: in 32-bit texels the four bytes
// play four parts (red, green, blue, alpha), in 16-bit texels the two bytes two (rgba16's
// second byte ends in the alpha bit, ia16's is the alpha), in 8-bit texels the two nibbles
// may (ia8), while in 4-bit texels every nibble plays the same part. So the distribution of
// the bytes (each by its two nibbles) at the positions of one part differs from that at the
// positions of another in the depth the data was made in, and not in a finer one; the
// difference is measured against that between two halves of the same positions (every other
// texel), which is what the sample's own size gives.
struct PhaseHistograms {
    // [phase 0..3 of the byte in its 4-byte group][word parity][high nibble 0..15, low nibble 16..31]
    uint32_t counts[4][2][32] = {};
};

// Only units that hold more than one value count: a group of bytes all alike (0x0000, 0xFFFF
// in most textures) reads alike in every depth. h32 counts the bytes of 4-byte groups, h16 of
// 2-byte ones, h8 the bytes whose two nibbles differ.
struct DepthHistograms {
    PhaseHistograms h32, h16, h8;
};

DepthHistograms phase_histograms(const uint8_t* first, uint64_t size) {
    DepthHistograms d;
    auto count = [](PhaseHistograms& h, uint64_t i, uint8_t byte) {
        uint32_t* c = h.counts[i & 3][(i >> 2) & 1];
        c[byte >> 4]++;
        c[16 + (byte & 15)]++;
    };
    for (uint64_t i = 0; i + 4 <= size; i += 4) {
        const uint8_t* g = first + i;
        if (!(g[0] == g[1] && g[1] == g[2] && g[2] == g[3]))
            for (uint64_t k = 0; k < 4; k++) count(d.h32, i + k, g[k]);
        for (uint64_t k = 0; k < 4; k += 2)
            if (g[k] != g[k + 1]) count(d.h16, i + k, g[k]), count(d.h16, i + k + 1, g[k + 1]);
        for (uint64_t k = 0; k < 4; k++)
            if ((g[k] >> 4) != (g[k] & 15)) count(d.h8, i + k, g[k]);
    }
    return d;
}

// Total variation distance of the nibble distributions of two sets of byte positions, each
// given as a list of (phase, parity) cells.
double nibble_distance(const PhaseHistograms& h, std::initializer_list<std::pair<int, int>> a,
                       std::initializer_list<std::pair<int, int>> b) {
    double ca[32] = {}, cb[32] = {}, na = 0, nb = 0;
    for (auto [phase, parity] : a)
        for (int k = 0; k < 32; k++) ca[k] += h.counts[phase][parity][k], na += h.counts[phase][parity][k];
    for (auto [phase, parity] : b)
        for (int k = 0; k < 32; k++) cb[k] += h.counts[phase][parity][k], nb += h.counts[phase][parity][k];
    if (na == 0 || nb == 0) return 0;
    double d = 0;
    for (int k = 0; k < 32; k++) d += std::abs(ca[k] / na - cb[k] / nb);
    return d / 2;  // each half (high, low nibbles) sums to 1/2 of a set: 0..1
}

// The same for the high nibbles against the low nibbles of a set of positions.
double high_low_distance(const PhaseHistograms& h, int parity) {
    double hi[16] = {}, lo[16] = {}, n = 0;
    for (int phase = 0; phase < 4; phase++)
        for (int k = 0; k < 16; k++) {
            hi[k] += h.counts[phase][parity][k];
            lo[k] += h.counts[phase][parity][16 + k];
            n += h.counts[phase][parity][k];
        }
    if (n == 0) return 0;
    double d = 0;
    for (int k = 0; k < 16; k++) d += std::abs(hi[k] - lo[k]) / n;
    return d / 2;
}

// The coarsest texel size (4, 8, 16 or 32 bits) whose edges hold all but a few of the places
// where one nibble differs from the next in the `size` bytes at `first`; 0 when fewer than 16
// nibbles differ from the next, too few to tell.
int coarsest_changes(const uint8_t* first, uint64_t size) {
    // changes[k]: between nibble k and k + 1 of a 4-byte group (7: into the next group).
    uint64_t changes[8] = {};
    for (uint64_t i = 0; i + 1 < size; i++) {
        const uint8_t byte = first[i], next = first[i + 1];
        changes[(2 * i) & 7] += (byte >> 4) != (byte & 15);
        changes[(2 * i + 1) & 7] += (byte & 15) != (next >> 4);
    }
    const uint64_t total = std::accumulate(std::begin(changes), std::end(changes), uint64_t(0));
    if (total < 16) return 0;
    // A few strays are allowed for: 4-bit data changes between about half of its nibbles
    // at each place, so one change in 32 inside the coarser texels is far from it.
    auto few = [&](uint64_t n) { return n * 32 <= total; };
    if (!few(changes[0] + changes[2] + changes[4] + changes[6])) return 4;
    if (!few(changes[1] + changes[5])) return 8;
    if (!few(changes[3])) return 16;
    return 32;
}

// How many of the `height` rows (`stride` bytes each) at `first` to keep as 32-bit texels:
// all but those from where every group of rows on to the end, but for groups where no nibble
// differs from the next, holds texels of that form of 16-bit ones (the other font or mask of
// two values after a texture, which reads in rows at twice its row length just as well).
int64_t rows_before_16bit_form(const uint8_t* first, int64_t height, uint32_t stride) {
    const int64_t group = std::max<int64_t>(1, 1024 / int64_t(stride));  // rows per group: 1 KiB or more
    int64_t keep = height, form = 0;
    for (int64_t row = (height - 1) / group * group; row >= 0; row -= group) {
        const int64_t rows = std::min(group, height - row);
        const int changes = coarsest_changes(first + row * stride, uint64_t(rows) * stride);
        if (changes == 16) {
            keep = row;
            form++;
        } else if (changes != 0) {
            break;
        }
    }
    if (form < 2) return height;
    // The group before holds the change: its last rows of that form go too.
    while (keep > 0 && coarsest_changes(first + (keep - 1) * stride, stride) == 16) keep--;
    return keep;
}

// The bit depth of the region's data: 4, 8, 16 or 32, by the parts its bytes play, and where
// they play none (4-bit texels, or 8-bit ones whose nibbles look alike), by the cheaper of the
// i4 and i8 readings.
int region_bits(const uint8_t* first, uint64_t size, uint32_t stride) {
    constexpr double clear = 0.15;  // a difference well beyond sampling noise
    const DepthHistograms d = phase_histograms(first, size);
    const PhaseHistograms& h = d.h32;
    // Noise: the same part, every other texel, for each depth's split.
    const double noise32 = std::max(nibble_distance(h, {{0, 0}}, {{0, 1}}), nibble_distance(h, {{3, 0}}, {{3, 1}}));
    const double part32 = std::max(nibble_distance(h, {{0, 0}, {0, 1}}, {{2, 0}, {2, 1}}),
                                   nibble_distance(h, {{1, 0}, {1, 1}}, {{3, 0}, {3, 1}}));
    // Texels whose 16-bit halves are each one nibble repeated (a font of 0x0000 and 0xFFFF
    // 16-bit texels) make the halves of a 4-byte group differ as a glyph's left and right
    // columns do; real 32-bit texels are never all of that form.
    if (stride % 4 == 0 && part32 - noise32 >= clear && coarsest_changes(first, size) != 16) return 32;
    const PhaseHistograms& g = d.h16;
    const double noise16 = nibble_distance(g, {{0, 0}, {2, 0}}, {{0, 1}, {2, 1}});
    const double part16 = nibble_distance(g, {{0, 0}, {0, 1}, {2, 0}, {2, 1}}, {{1, 0}, {1, 1}, {3, 0}, {3, 1}});
    if (stride % 2 == 0 && part16 - noise16 >= clear) return 16;
    const PhaseHistograms& e = d.h8;
    const double part8 = high_low_distance(e, 0) + high_low_distance(e, 1);
    const double noise8 = 2 * nibble_distance(e, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, {{0, 1}, {1, 1}, {2, 1}, {3, 1}});
    if (part8 - noise8 >= 2 * clear) return 8;
    // Where the bytes play no parts (a font or a mask of two values, 0x0000 and 0xFFFF
    // texels, or 0x00 and 0xFF), where the value changes tells the depth: texels of 16 bits
    // change only between 2-byte words, of 8 bits only between bytes, while 4-bit texels
    // change at any nibble.
    const int coarse = coarsest_changes(first, size);
    if (coarse == 32 && stride % 4 == 0) return 32;
    if (coarse >= 16 && stride % 2 == 0) return 16;
    if (coarse >= 8) return 8;
    return reading_cost(first, size, stride, codec_fields[0]) <= reading_cost(first, size, stride, codec_fields[2]) ? 4 : 8;
}

// Within the depth, what each codec allows. A texel with its own part (not all bits clear or
// all set: those read alike in every codec) mostly has ia16's alpha byte 0xFF, ia8's alpha
// nibble 0xF, ia4's alpha bit set; rgba16, i8 and i4 give those only by chance. Returns the
// share of such texels that fit the ia reading (-1 when there are none).
double ia_share(const uint8_t* first, uint64_t size, int bits) {
    uint64_t own = 0, fit = 0;
    const uint64_t texels = size * 8 / uint64_t(bits);
    for (uint64_t i = 0; i < texels; i++) {
        const uint32_t t = texel_at(first, i, bits);
        const uint32_t all = bits == 4 ? 15u : bits == 8 ? 255u : 0xFFFFu;
        const uint32_t high = bits == 16 ? t >> 8 : t;
        if (bits == 16 ? (high == 0 || high == 255) : (t == 0 || t == all)) continue;
        own++;
        fit += bits == 4 ? (t & 1) : bits == 8 ? (t & 15) == 15 : (t & 255) == 255;
    }
    return own ? double(fit) / double(own) : -1.0;
}

CodecChoice choose_codec(std::span<const uint8_t> bytes, const std::vector<Region>& regions, const Region& region) {
    const Layout& layout = layouts()[region.layout];
    const uint8_t* first = bytes.data() + region.offset;
    const uint64_t size = region.size(layout);
    const int bits = depth_bits[layout.depth];
    std::vector<int32_t> order;
    if (bits == 32) {
        order = {codec_rgba32};
    } else {
        const int32_t plain = bits == 4 ? codec_i4 : bits == 8 ? codec_i8 : codec_rgba16;
        const int32_t ia = bits == 4 ? codec_ia4 : bits == 8 ? codec_ia8 : codec_ia16;
        // By chance half of all 4-bit values have ia4's alpha bit set, one 8-bit value in 16
        // ia8's alpha nibble, one 16-bit value in 256 ia16's alpha byte: the ia reading needs a
        // share well above that.
        const double share = ia_share(first, size, bits);
        const double clear = bits == 4 ? 0.9 : 0.75, likely = bits == 4 ? 0.75 : 0.4, open = bits == 4 ? 0.6 : 0.25;
        if (share >= clear)
            order = {ia};
        else if (share >= likely)
            order = {ia, plain};
        else if (share >= open || share < 0)
            order = {plain, ia};
        else
            order = {plain};
    }

    CodecChoice choice;
    if (bits <= 8) {
        // Colour-indexed: a palette beside it whose entries the indices reach, and indices
        // that reach its first entries.
        std::vector<uint8_t> used(256);
        for (uint64_t i = 0; i < size; i++) {
            if (bits == 4) {
                used[first[i] >> 4] = 1;
                used[first[i] & 15] = 1;
            } else {
                used[first[i]] = 1;
            }
        }
        const int64_t palette = find_palette(bytes, regions, bits, region.offset, region.offset + size, layout.stride, used);
        if (palette >= 0) {
            const int32_t ci = bits == 4 ? codec_ci4 : codec_ci8;
            const int entries = bits == 4 ? 16 : 256;
            const int distinct = int(std::count(used.begin(), used.begin() + entries, uint8_t(1)));
            int reached = 0;
            for (int i = 0; i < entries; i++)
                if (used[size_t(i)]) reached = i + 1;
            choice.palette = palette;
            // A palette is filled from its first entry, so the indices of a colour-indexed
            // texture reach mostly the first ones; intensities spread over the whole range.
            if (distinct * 2 >= reached)
                order.insert(order.begin(), ci);
            else
                order.push_back(ci);
        }
    }
    choice.codec = order[0];
    choice.also.assign(order.begin() + 1, order.end());
    return choice;
}

// The region's width in texels of `codec`.
uint32_t width_in(const Region& region, int32_t codec) {
    return layouts()[region.layout].stride * 8 / uint32_t(tex_bits_per_texel(codec_catalogue[codec].bits));
}

// ---------------------------------------------------------------------------------------
// Threads and progress.

// Runs task(i) for i in [0, count) on `threads` threads, the calling thread among them and
// alone reporting progress as `weight` units per task after `base` units of `step`.
template <class Task>
void run_tasks(size_t count, int threads, ProgressStep& step, size_t base, Task task) {
    std::atomic<size_t> next{0}, done{0};
    auto work = [&](bool reporting) {
        for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
            task(i);
            const size_t finished = done.fetch_add(1, std::memory_order_relaxed) + 1;
            if (reporting) step.report(base + finished);
        }
    };
    std::vector<std::thread> workers;
    const size_t helpers = std::min(size_t(threads - 1), count);
    for (size_t t = 0; t < helpers; t++) workers.emplace_back(work, false);
    work(true);
    for (std::thread& worker : workers) worker.join();
}

}  // namespace

std::vector<FoundTexture> texture_scan(std::span<const uint8_t> bytes, int threads, const TextureScanProgress& progress) {
    if (threads <= 0) threads = int(std::max(1u, std::thread::hardware_concurrency()));
    // Offsets are 32-bit: a larger buffer is scanned in its first 4 GiB.
    if (bytes.size() > UINT32_MAX) bytes = bytes.first(UINT32_MAX);
    const std::vector<Layout>& table = layouts();
    const uint32_t chunks = uint32_t(bytes.size() / chunk);

    // Pass 1 in slices of 256 KiB (small enough to stay in the cache across layouts).
    constexpr uint32_t slice_chunks = (256u << 10) / chunk;
    const size_t slices = (chunks + slice_chunks - 1) / slice_chunks;
    ProgressStep step{progress, slices + 1};
    step.report(0);
    std::vector<std::vector<std::vector<Segment>>> sliced(slices, std::vector<std::vector<Segment>>(table.size()));
    run_tasks(slices, threads, step, 0, [&](size_t k) {
        const uint32_t first = uint32_t(k) * slice_chunks, last = std::min(chunks, first + slice_chunks);
        std::vector<uint8_t> flat(last - first);
        for (uint32_t c = first; c < last; c++) flat[c - first] = flat_chunk(bytes.data() + uint64_t(c) * chunk);
        for (size_t l = 0; l < table.size(); l++) classify_slice(bytes, table[l], first, last, flat, sliced[k][l]);
    });

    // Pass 2: the slices' segments joined in order, per layout.
    std::vector<std::vector<Candidate>> per_layout(table.size());
    ProgressStep quiet{{}, 0};
    run_tasks(table.size(), threads, quiet, 0, [&](size_t l) {
        std::vector<Segment> segments;
        for (size_t k = 0; k < slices; k++)
            for (const Segment& s : sliced[k][l]) {
                if (!segments.empty() && segments.back().end == s.begin && segments.back().positive == s.positive) {
                    segments.back().end = s.end;
                    segments.back().net += s.net;
                    segments.back().informative += s.informative;
                } else
                    segments.push_back(s);
            }
        runs_of(segments, uint32_t(l), per_layout[l]);
    });
    sliced.clear();
    std::vector<Candidate> candidates;
    for (const std::vector<Candidate>& part : per_layout) candidates.insert(candidates.end(), part.begin(), part.end());

    // Pass 3, one task per candidate.
    std::vector<Region> refined(candidates.size());
    std::vector<uint8_t> ok(candidates.size());
    run_tasks(candidates.size(), threads, quiet, 0,
              [&](size_t i) { ok[i] = refine(bytes, candidates[i], &refined[i]); });
    std::vector<Region> regions;
    for (size_t i = 0; i < refined.size(); i++)
        if (ok[i]) regions.push_back(refined[i]);


    // Passes 4 and 5.
    const std::vector<Region> kept = keep_best(std::move(regions));
    std::vector<FoundTexture> found(kept.size());
    run_tasks(kept.size(), threads, quiet, 0, [&](size_t i) {
        const Region& region = kept[i];
        CodecChoice choice = choose_codec(bytes, kept, region);
        FoundTexture& t = found[i];
        t.offset = region.offset;
        t.codec = choice.codec;
        t.width = width_in(region, choice.codec);
        t.height = region.height;
        t.palette_offset = codec_is_ci(choice.codec) ? choice.palette : -1;
        t.score = region.score;
        t.also = std::move(choice.also);
    });
    step.report(slices);
    return found;
}

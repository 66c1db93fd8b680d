// Byte orders and the header checksum of ROM images.
#include <cstring>

#include "rom/rom.h"

namespace {

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void put_be32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
// A count of 0 returns early because the right shift would then be by 32, which is undefined for a
// 32-bit value. Counts must stay below 32.
uint32_t rol(uint32_t x, uint32_t n) { return n == 0 ? x : (x << n) | (x >> (32 - n)); }

// Indexed by the RomCic value, like cic_names below, so both tables must keep the enum's order.
constexpr uint32_t cic_seeds[rom_cic_count] = {0xF8CA4DDC, 0xA3886759, 0xDF26F436, 0x1FEA617A};
constexpr const char* cic_names[rom_cic_count] = {"6101/6102", "6103", "6105", "6106"};

// The word at `at` of the image, zero past its end.
uint32_t word_at(std::span<const uint8_t> bytes, size_t at) {
    if (at + 4 <= bytes.size()) return be32(bytes.data() + at);
    // Fewer than four bytes remain: an image ending in AB CD halfway through the word gives
    // 0xABCD0000.
    uint8_t word[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < 4 && at + i < bytes.size(); i++) word[i] = bytes[at + i];
    return be32(word);
}

}  // namespace

RomOrder rom_detect_order(std::span<const uint8_t> bytes) {
    if (bytes.size() < 4) return RomOrder::not_rom;
    switch (be32(bytes.data())) {
        case 0x80371240: return RomOrder::z64;
        case 0x37804012: return RomOrder::v64;
        case 0x40123780: return RomOrder::n64;
        default: return RomOrder::not_rom;
    }
}

void rom_reorder(std::span<uint8_t> bytes, RomOrder order) {
    uint8_t* p = bytes.data();
    const size_t n = bytes.size();
    if (order == RomOrder::v64) {
        // The bound keeps an odd last byte out: with 5 bytes the loop stops after i = 2. Going
        // through memcpy lets p have any alignment.
        for (size_t i = 0; i + 2 <= n; i += 2) {
            uint16_t v;
            std::memcpy(&v, p + i, 2);
            v = uint16_t(v << 8 | v >> 8);
            std::memcpy(p + i, &v, 2);
        }
    } else if (order == RomOrder::n64) {
        for (size_t i = 0; i + 4 <= n; i += 4) {
            uint32_t v;
            std::memcpy(&v, p + i, 4);
            v = __builtin_bswap32(v);
            std::memcpy(p + i, &v, 4);
        }
    }
}

const char* rom_order_name(RomOrder order) {
    switch (order) {
        case RomOrder::z64: return ".z64";
        case RomOrder::v64: return ".v64";
        case RomOrder::n64: return ".n64";
        default: return nullptr;
    }
}

const char* rom_order_text(RomOrder order) {
    switch (order) {
        case RomOrder::v64: return "byte-swapped ROM (.v64), shown in .z64 order";
        case RomOrder::n64: return "byte-reversed ROM (.n64), shown in .z64 order";
        default: return nullptr;
    }
}

const char* rom_cic_name(RomCic cic) {
    const int i = int(cic);
    return i >= 0 && i < rom_cic_count ? cic_names[i] : "none";
}

RomChecksum rom_checksum(std::span<const uint8_t> bytes, RomCic cic) {
    // A value outside the table falls back to the first seed, and the tests below then treat it as
    // cic6101.
    const uint32_t seed = cic_seeds[int(cic) < 0 || int(cic) >= rom_cic_count ? 0 : int(cic)];
    uint32_t t1 = seed, t2 = seed, t3 = seed, t4 = seed, t5 = seed, t6 = seed;
    // The boot code's words that the 6105 variant mixes in, read once (zeros past the end).
    uint32_t boot[64] = {};
    if (cic == RomCic::cic6105)
        for (uint32_t k = 0; k < 64; k++) boot[k] = word_at(bytes, 0x0750 + 4 * k);
    for (uint32_t i = rom_checksum_start; i < rom_checksum_end; i += 4) {
        // Bounds are checked per word because the loop covers the full range even when the image
        // is shorter; word_at supplies the zeros.
        const uint32_t d = i + 4 <= bytes.size() ? be32(bytes.data() + i) : word_at(bytes, i);
        // The unsigned sum is smaller than t6 exactly when it wraps, so t4 counts carries: t6 =
        // 0xFFFFFFFF and d = 2 give 1. The test needs t6 from before the addition.
        if (t6 + d < t6) t4 += 1;
        t6 += d;
        t3 ^= d;
        // Each word is rotated by its own low five bits, so d = 1 becomes 2.
        const uint32_t r = rol(d, d & 31);
        t5 += r;
        // An unsigned comparison; in the other branch t6 already includes d.
        if (t2 > d)
            t2 ^= r;
        else
            t2 ^= t6 ^ d;
        // The index repeats every 256 bytes, cycling through the 64 boot words: i = 0x1104 picks
        // boot[1].
        if (cic == RomCic::cic6105)
            t1 += boot[(i & 0xFF) / 4] ^ d;
        else
            t1 += t5 ^ d;
    }
    if (cic == RomCic::cic6103) return {(t6 ^ t4) + t3, (t5 ^ t2) + t1};
    if (cic == RomCic::cic6106) return {t6 * t4 + t3, t5 * t2 + t1};
    return {t6 ^ t4 ^ t3, t5 ^ t2 ^ t1};
}

RomChecksum rom_checksum_stored(std::span<const uint8_t> bytes) {
    if (bytes.size() < 0x18) return {};
    return {be32(bytes.data() + 0x10), be32(bytes.data() + 0x14)};
}

RomCic rom_checksum_find(std::span<const uint8_t> bytes) {
    // The checksum words end at 0x18: a shorter header than 0x40 is judged by what it holds.
    if (bytes.size() < 0x18) return RomCic::none;
    const RomChecksum stored = rom_checksum_stored(bytes);
    for (int c = 0; c < rom_cic_count; c++)
        if (rom_checksum(bytes, RomCic(c)) == stored) return RomCic(c);
    return RomCic::none;
}

void rom_checksum_store(std::span<uint8_t> bytes, RomChecksum sum) {
    if (bytes.size() < 0x18) return;
    put_be32(bytes.data() + 0x10, sum.crc1);
    put_be32(bytes.data() + 0x14, sum.crc2);
}

RomInfo rom_open(std::span<uint8_t> bytes) {
    RomInfo info;
    info.order = rom_detect_order(bytes);
    if (info.order == RomOrder::not_rom) return info;
    // Must come before the checksum search, which reads header and data as big-endian words.
    rom_reorder(bytes, info.order);
    info.cic = rom_checksum_find(bytes);
    return info;
}

// Expects console order on entry: a second call without reordering back in between would checksum
// swapped bytes.
RomChecksumSave rom_prepare_save(std::span<uint8_t> bytes, const RomInfo& info, bool keep_checksum) {
    if (info.order == RomOrder::not_rom) return RomChecksumSave::not_rom;
    RomChecksumSave what = RomChecksumSave::kept;
    // With no matching variant known from loading, there is nothing to tell which one to compute.
    if (!keep_checksum && info.cic == RomCic::none) {
        what = RomChecksumSave::left_wrong;
    } else if (!keep_checksum) {
        const RomChecksum sum = rom_checksum(bytes, info.cic);
        // Compared before the store below overwrites the old value.
        what = sum == rom_checksum_stored(bytes) ? RomChecksumSave::unchanged : RomChecksumSave::recomputed;
        // The header lies outside the summed range, so storing does not alter the checksum; a
        // second save without edits reports unchanged.
        rom_checksum_store(bytes, sum);
    }
    // Comes last because the checksum needs console order, and runs for kept and left_wrong too.
    rom_reorder(bytes, info.order);
    return what;
}

std::string rom_checksum_text(RomChecksumSave what, RomCic cic) {
    switch (what) {
        case RomChecksumSave::recomputed: return std::string("header checksum recomputed (") + rom_cic_name(cic) + ")";
        case RomChecksumSave::unchanged: return std::string("header checksum still correct (") + rom_cic_name(cic) + ")";
        case RomChecksumSave::left_wrong: return "header checksum left as it was: it was already wrong when loaded";
        case RomChecksumSave::kept: return "header checksum left as it was, as asked";
        default: return "";
    }
}

// A small ROM image with compressed blocks in it, for the tests of the block commands.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "rom/rom.h"
#include "tests/testing/test_support.h"

using Bytes = std::vector<uint8_t>;

// `n` bytes of text that packs well ("entry 17; entry 34; ..."), different for each seed.
inline Bytes text_bytes(size_t n, uint32_t seed) {
    std::string text;
    for (uint32_t i = 0; text.size() < n; i++) text += "entry " + std::to_string(i * seed % 97) + "; ";
    return Bytes(text.begin(), text.begin() + long(n));
}

// `n` bytes that do not pack.
inline Bytes noise_bytes(size_t n, uint32_t seed) {
    Bytes bytes(n);
    uint32_t state = seed * 2654435761u + 1;
    for (uint8_t& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = uint8_t(state >> 16);
    }
    return bytes;
}

inline Bytes reordered(Bytes bytes, RomOrder order) {
    rom_reorder(bytes, order);
    return bytes;
}

inline void mkdir_for_test(const std::string& path) { std::filesystem::create_directory(utf8_path(path)); }

// A 64 KiB ROM image in the console's order, of bytes that do not pack, with its right
// 6101 checksum and three blocks packed greedily, each followed by zeros up to the next 16
// bytes: Yaz0 at 0x8000 of 0x1000 bytes of text, MIO0 at 0xA000 of 0x800, Yay0 at 0xC000 of
// 0x600. The 16x16 rgba16 texture at 0x2000 (every texel opaque) is also at 0x400 of the
// Yaz0 block's bytes.
struct BlockRom {
    Bytes file;
    std::vector<Block> blocks;
    std::vector<Bytes> decoded;
    uint32_t room[3];  // each block's room: its packed size up to the next 16 bytes
};
inline BlockRom block_rom() {
    BlockRom r;
    r.file = noise_bytes(0x10000, 1);
    const uint8_t magic[4] = {0x80, 0x37, 0x12, 0x40};
    std::copy(magic, magic + 4, r.file.begin());
    for (size_t i = 0x2001; i < 0x2200; i += 2) r.file[i] |= 1;  // the alpha bit of each texel
    const struct {
        uint32_t at, size, seed;
        BlockFormat format;
    } planted[] = {{0x8000, 0x1000, 2, BlockFormat::yaz0}, {0xA000, 0x800, 3, BlockFormat::mio0},
                   {0xC000, 0x600, 5, BlockFormat::yay0}};
    for (const auto& p : planted) {
        Bytes data = text_bytes(p.size, p.seed);
        if (p.format == BlockFormat::yaz0) std::copy(r.file.begin() + 0x2000, r.file.begin() + 0x2200, data.begin() + 0x400);
        const Bytes block = block_encode(p.format, data, BlockParse::greedy);
        const uint32_t room = uint32_t(block.size() + 15) & ~15u;
        std::copy(block.begin(), block.end(), r.file.begin() + p.at);
        std::fill(r.file.begin() + p.at + long(block.size()), r.file.begin() + p.at + room, 0);
        r.room[r.blocks.size()] = room;
        r.blocks.push_back({p.at, uint32_t(block.size()), p.size, p.format});
        r.decoded.push_back(data);
    }
    rom_checksum_store(r.file, rom_checksum(r.file, RomCic::cic6101));
    return r;
}

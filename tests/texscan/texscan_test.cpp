// The texture scan on hand-made buffers: a texture between code, adjacent textures, a
// palette beside its texture, padding, code alone; threads and progress.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "rom/rom.h"
#include "tests/testing/test_support.h"
#include "tests/texscan/texscan_fixtures.h"
#include "texscan/texscan.h"

namespace {

using namespace texscan_fixtures;

std::string listing(const std::vector<FoundTexture>& found) {
    std::string text;
    for (const FoundTexture& t : found)
        text += std::to_string(t.offset) + " " + codec_name(t.codec) + " " + std::to_string(t.width) + "x" +
                std::to_string(t.height) + " " + std::to_string(t.score) + "\n";
    return text.empty() ? "(nothing)\n" : text;
}

uint64_t region_end(const FoundTexture& t) {
    return t.offset + uint64_t(texture_size(int32_t(t.width), int32_t(t.height), codec_catalogue[t.codec].bits));
}

struct Case {
    int codec;
    int32_t width, height;
};
const Case cases[] = {
    {codec_rgba16, 32, 32}, {codec_rgba16, 64, 16}, {codec_ia16, 32, 32}, {codec_rgba32, 16, 32},
    {codec_i8, 32, 32},     {codec_ia8, 64, 32},    {codec_i4, 64, 64},   {codec_ia4, 32, 32},
};

TEST(TextureScan, FindsATextureBetweenCode) {
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(codec_name(c.codec)) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
        const auto [file, at] = between(mips_code(1024, 1), texture(c.codec, c.width, c.height), mips_code(1024, 2));
        const std::vector<FoundTexture> found = texture_scan(file);
        ASSERT_EQ(found.size(), 1u) << listing(found);
        EXPECT_EQ(found[0].offset, at);
        EXPECT_EQ(found[0].codec, c.codec) << listing(found);
        EXPECT_EQ(found[0].width, uint32_t(c.width));
        EXPECT_GE(found[0].height, uint32_t(c.height - 1));
        EXPECT_LE(found[0].height, uint32_t(c.height));
        EXPECT_GT(found[0].score, 0.5f);
        EXPECT_EQ(found[0].palette_offset, -1);
    }
}

TEST(TextureScan, AFlatTopBelongsToItsTexture) {
    // A sky, a border of one colour: rows that tell nothing before the rows that do, after
    // code, so the texture begins at the first of them.
    struct Top {
        int codec;
        int32_t width, height, rows;
        std::vector<uint8_t> texel;  // the flat top's texel, as bytes
    };
    const Top tops[] = {
        {codec_i8, 64, 64, 6, {0xFD}},
        {codec_i4, 64, 64, 5, {0xDD}},
        {codec_rgba16, 32, 64, 3, {0xA9, 0x4B}},
    };
    for (const Top& top : tops) {
        SCOPED_TRACE(std::string(codec_name(top.codec)) + " " + std::to_string(top.rows) + " flat rows");
        Bytes image = texture(top.codec, top.width, top.height, 3);
        const size_t stride = image.size() / size_t(top.height);
        for (size_t i = 0; i < stride * size_t(top.rows); i++) image[i] = top.texel[i % top.texel.size()];
        const auto [file, at] = between(mips_code(1024, 8), image, mips_code(1024, 9));
        const std::vector<FoundTexture> found = texture_scan(file);
        ASSERT_EQ(found.size(), 1u) << listing(found);
        EXPECT_EQ(found[0].offset, at) << listing(found);
        EXPECT_EQ(found[0].width, uint32_t(top.width));
        EXPECT_LE(region_end(found[0]), at + image.size()) << listing(found);
    }
}

TEST(TextureScan, AFirstRowUnlikeTheRowBelowIsListedFromIt) {
    // A seam: the first row begins with the texture's colours, but not those right below
    // each texel (here the next row's, moved along by a few texels), after data that is no
    // texture. The region still begins at the first row.
    struct Seam {
        int codec;
        int32_t width, height, shift;
    };
    const Seam seams[] = {{codec_rgba16, 64, 32, 5}, {codec_rgba16, 32, 32, -3}, {codec_rgba32, 32, 32, 4}};
    for (const Seam& seam : seams) {
        SCOPED_TRACE(std::string(codec_name(seam.codec)) + " " + std::to_string(seam.width) + " shifted " +
                     std::to_string(seam.shift));
        Bytes image = texture(seam.codec, seam.width, seam.height, 2);
        const size_t stride = image.size() / size_t(seam.height), texel = stride / size_t(seam.width);
        for (int32_t x = 0; x < 8; x++) {
            const int32_t from = std::clamp(x + seam.shift, 0, seam.width - 1);
            std::memcpy(&image[size_t(x) * texel], &image[stride + size_t(from) * texel], texel);
        }
        const auto [file, at] = between(noise(8192, 11), image, noise(8192, 12));

        const std::vector<FoundTexture> found = texture_scan(file);
        ASSERT_EQ(found.size(), 1u) << listing(found);
        EXPECT_EQ(found[0].offset, at) << listing(found);
        EXPECT_EQ(found[0].width, uint32_t(seam.width));
    }
}

TEST(TextureScan, CodeThatRepeatsAtTheRowLengthStaysOutOfTheRegion) {
    // Stores of constants (li t0, K; sw t0, N(a0)) repeat every 8 bytes, the row length of a
    // 16-wide i4 texture, so their rows match too: the region ends where the code begins
    // after the texture, and begins where it ends before it.
    const Bytes stores = constant_stores(24);
    Bytes sprite;  // an arrow of i4 under a grey line: white in a grey frame on clear texels
    for (int32_t y = 0; y < 16; y++)
        for (int32_t x = 0; x < 16; x += 2) {
            auto texel = [&](int32_t cx) -> uint8_t {
                if (y == 0) return 8;
                const int32_t half = y < 8 ? y : 2;
                const int32_t d = cx < 8 ? 7 - cx : cx - 8;
                return d > half ? 0 : d == half ? 8 : 15;
            };
            sprite.push_back(uint8_t(texel(x) << 4 | texel(x + 1)));
        }
    for (bool code_after : {true, false}) {
        SCOPED_TRACE(code_after ? "stores after the texture" : "stores before the texture");
        Bytes file = mips_code(512, 3);
        if (!code_after) append(file, stores);
        const uint32_t at = uint32_t(file.size());
        append(file, sprite);
        const uint32_t end = uint32_t(file.size());
        if (code_after) append(file, stores);
        append(file, mips_code(512, 4));
        const std::vector<FoundTexture> found = texture_scan(file);
        ASSERT_EQ(found.size(), 1u) << listing(found);
        EXPECT_EQ(found[0].offset, at) << listing(found);
        EXPECT_EQ(codec_catalogue[found[0].codec].bits, TexBits::b4) << listing(found);
        EXPECT_LE(region_end(found[0]), end) << listing(found);
    }
}

TEST(TextureScan, ATextureEndsWhereACompressedBlockBegins) {
    // A block packed from code right after a small colour-indexed texture: its header and
    // the code it starts with (stores that repeat every 8 bytes, kept whole at first) may
    // pass the row test, but the region ends at its magic, so the palette before it is found
    // for the texture's own indices.
    for (BlockFormat format : {BlockFormat::mio0, BlockFormat::yay0, BlockFormat::yaz0}) {
        SCOPED_TRACE(block_format_names[int(format)]);
        const Indexed t = indexed(codec_ci4, 16, 16, 6);
        Bytes file = mips_code(1024, 5);
        const uint32_t palette = uint32_t(file.size());
        append(file, t.palette);
        const uint32_t at = uint32_t(file.size());
        append(file, t.texels);
        const uint32_t end = uint32_t(file.size());
        Bytes code = constant_stores(32);
        append(code, mips_code(2048, 6));
        append(file, block_encode(format, code));
        append(file, mips_code(1024, 7));
        const std::vector<FoundTexture> found = texture_scan(file);
        ASSERT_FALSE(found.empty());
        EXPECT_EQ(found[0].offset, at) << listing(found);
        EXPECT_EQ(found[0].codec, codec_ci4) << listing(found);
        EXPECT_EQ(found[0].palette_offset, int64_t(palette));
        EXPECT_LE(region_end(found[0]), end) << listing(found);
        for (const FoundTexture& other : found) EXPECT_TRUE(other.offset >= end || region_end(other) <= end);
    }
}

TEST(TextureScan, AdjacentTexturesNeverShareARegionWithOtherData) {
    // One codec and width: listed as one region from the first, or one each.
    Bytes file = mips_code(1024, 3);
    const uint32_t first = uint32_t(file.size());
    append(file, texture(codec_rgba16, 32, 32, 0));
    const uint32_t second = uint32_t(file.size());
    append(file, texture(codec_rgba16, 32, 32, 5));
    const uint32_t end = uint32_t(file.size());
    append(file, mips_code(1024, 4));
    std::vector<FoundTexture> found = texture_scan(file);
    ASSERT_FALSE(found.empty()) << listing(found);
    EXPECT_EQ(found[0].offset, first) << listing(found);
    const FoundTexture& last = found.back();
    EXPECT_TRUE(last.offset == second || (last.offset == first && region_end(last) >= end - 64)) << listing(found);
    for (const FoundTexture& t : found) EXPECT_LE(region_end(t), end) << listing(found);

    // Different widths and depths: one region each, at each texture's first byte.
    file = mips_code(1024, 5);
    const uint32_t a = uint32_t(file.size());
    append(file, texture(codec_i8, 64, 32));
    const uint32_t b = uint32_t(file.size());
    append(file, texture(codec_rgba16, 16, 32, 2));
    append(file, mips_code(1024, 6));
    found = texture_scan(file);
    ASSERT_EQ(found.size(), 2u) << listing(found);
    EXPECT_EQ(found[0].offset, a);
    EXPECT_EQ(found[0].width, 64u);
    EXPECT_LE(region_end(found[0]), b);
    EXPECT_EQ(found[1].offset, b);
    EXPECT_EQ(found[1].codec, codec_rgba16);
    EXPECT_EQ(found[1].width, 16u);
}

TEST(TextureScan, ColourIndexedTexturesWithThePaletteBesideThem) {
    for (int codec : {codec_ci8, codec_ci4}) {
        for (bool before : {true, false}) {
            SCOPED_TRACE(std::string(codec_name(codec)) + (before ? ", palette before" : ", palette after"));
            const Indexed t = indexed(codec, 32, 32, 12);
            Bytes file = mips_code(1024, 7);
            uint32_t palette = 0, at = 0;
            if (before) {
                palette = uint32_t(file.size());
                append(file, t.palette);
            }
            at = uint32_t(file.size());
            append(file, t.texels);
            if (!before) {
                palette = uint32_t(file.size());
                append(file, t.palette);
            }
            append(file, mips_code(1024, 8));
            const std::vector<FoundTexture> found = texture_scan(file);
            ASSERT_FALSE(found.empty());
            const FoundTexture* hit = nullptr;
            for (const FoundTexture& f : found)
                if (f.offset == at) hit = &f;
            ASSERT_NE(hit, nullptr) << listing(found);
            EXPECT_EQ(hit->codec, codec) << listing(found);
            EXPECT_EQ(hit->width, 32u);
            EXPECT_EQ(hit->palette_offset, int64_t(palette));
        }
    }
}

TEST(TextureScan, PaddingAndCodeAloneListNothing) {
    Bytes zeros(64 << 10, 0x00), ones(64 << 10, 0xFF);
    EXPECT_TRUE(texture_scan(zeros).empty());
    EXPECT_TRUE(texture_scan(ones).empty());
    const Bytes code = mips_code(256 << 10, 9);
    EXPECT_EQ(listing(texture_scan(code)), "(nothing)\n");
    EXPECT_TRUE(texture_scan(std::span<const uint8_t>()).empty());
    EXPECT_TRUE(texture_scan(Bytes(7, 0x12)).empty());

    // Padding around a texture is not part of it.
    Bytes file(4096, 0x00);
    const uint32_t at = uint32_t(file.size());
    append(file, texture(codec_rgba16, 32, 32));
    const uint32_t end = uint32_t(file.size());
    file.resize(file.size() + 4096, 0xFF);
    const std::vector<FoundTexture> found = texture_scan(file);
    ASSERT_EQ(found.size(), 1u) << listing(found);
    EXPECT_EQ(found[0].offset, at);
    EXPECT_LE(region_end(found[0]), end);
}

// The tables a program keeps beside its code repeat at a fixed record length, so their rows
// match as a texture's do; none of them is a texture.
Bytes string_table() {  // names and format strings in 16-byte records
    const char* const names[] = {"RightArm", "LeftFemur", "Pelvis", "Sword", "at:%08lX ", "v0:%08lX ",
                                 "sig%d ", "Head", "Torso", "LeftHand", "RightFoot", "acc_hi:%04x"};
    Bytes table;
    for (int i = 0; i < 96; i++) {
        Bytes record(16, 0);
        const char* name = names[i % 12];
        std::memcpy(record.data(), name, std::strlen(name));
        record[std::strlen(name) - 1] = uint8_t(record[std::strlen(name) - 1] + i / 12 % 3);
        append(table, record);
    }
    return table;
}
Bytes pointer_table() {  // records of an RDRAM address and a small count
    Bytes table;
    for (uint32_t i = 0; i < 256; i++) {
        const uint32_t words[4] = {i % 3, 0x80049370u + 8 * i, 0x01000001u + (i & 1) * 0x100, 0x01000000u};
        for (uint32_t w : words)
            for (int shift = 24; shift >= 0; shift -= 8) table.push_back(uint8_t(w >> shift));
    }
    return table;
}
Bytes constant_table() {  // doubles of round values: powers of ten, halves and small whole numbers
    Bytes table;
    for (int i = 0; i < 200; i++) {
        const double value = i % 3 == 2 ? (i % 17 + 1) * (i % 2 ? -0.5 : 1.0) : std::pow(10.0, 1 + i % 22);
        uint64_t bits;
        std::memcpy(&bits, &value, 8);
        for (int shift = 56; shift >= 0; shift -= 8) table.push_back(uint8_t(bits >> shift));
    }
    return table;
}
Bytes coefficient_table() {  // doubles of a series and offsets into a table, as a maths library keeps
    Bytes table;
    for (int i = 0; i < 160; i++) {
        const double value = std::sin(0.37 * i) / (1 + i % 11);
        uint64_t bits;
        std::memcpy(&bits, &value, 8);
        for (int shift = 56; shift >= 0; shift -= 8) table.push_back(uint8_t(bits >> shift));
    }
    for (uint32_t i = 0; i < 320; i++)
        for (int shift = 24; shift >= 0; shift -= 8) table.push_back(uint8_t((0xADA + 6 * i) >> shift));
    return table;
}
Bytes display_list() {  // loads and draws textured rectangles, as RDP commands (plain and with 0xC0 set)
    Bytes list;
    auto put = [&](uint32_t a, uint32_t b) {
        for (uint32_t w : {a, b})
            for (int shift = 24; shift >= 0; shift -= 8) list.push_back(uint8_t(w >> shift));
    };
    for (uint32_t top : {0x00u, 0xC0u})
        for (uint32_t i = 0; i < 40; i++) {
            put((0x3Du | top) << 24 | 0x080000 | ((8 * (i % 4) + 7) & 0x3FF), 0x80001240u + 0x100 * i);
            put((0x35u | top) << 24 | 0x880400, 0);
            put((0x34u | top) << 24, 0x0001C01Cu + (i << 12));
            put((0x24u | top) << 24 | (0x140110 + (i << 12)), 0x001000D0u + i);
            put(0, 0x02000200u);
            put((0x28u | top) << 24, 0);
            if (i % 8 == 7) put((0x29u | top) << 24, 0);
        }
    return list;
}

TEST(TextureScan, TablesBesideCodeAreNoTextures) {
    const std::pair<const char*, Bytes> tables[] = {
        {"strings", string_table()}, {"pointers", pointer_table()}, {"constants", constant_table()},
        {"coefficients and offsets", coefficient_table()}, {"display list", display_list()}};
    for (const auto& [name, table] : tables) {
        SCOPED_TRACE(name);
        EXPECT_EQ(listing(texture_scan(between(mips_code(1024, 3), table, mips_code(1024, 4)).file)), "(nothing)\n");
    }
    // A dim intensity texture on black reads as printable bytes and zeros: it is still one.
    Bytes dim = texture(codec_i8, 32, 32);
    for (uint8_t& b : dim) b = uint8_t(b < 0x50 ? 0 : b / 2);
    const auto [file, at] = between(mips_code(1024, 5), dim, mips_code(1024, 6));
    const std::vector<FoundTexture> found = texture_scan(file);
    ASSERT_EQ(found.size(), 1u) << listing(found);
    EXPECT_EQ(found[0].offset, at);
    EXPECT_EQ(found[0].width, 32u);
}

TEST(TextureScan, AFontOfTwoValuesIsListedInItsOwnDepth) {
    // Texels all clear or all set read alike in every codec, so only where they change tells
    // the depth: between 2-byte words in rgba16, between bytes in i8, never inside them.
    for (int codec : {codec_rgba16, codec_i8}) {
        SCOPED_TRACE(codec_name(codec));
        const auto [file, at] = between(mips_code(1024, 1), glyph_sheet(codec, 6, 1), mips_code(1024, 2));
        const std::vector<FoundTexture> found = texture_scan(file);
        ASSERT_EQ(found.size(), 1u) << listing(found);
        EXPECT_EQ(found[0].codec, codec) << listing(found);
        EXPECT_EQ(found[0].width, 128u) << listing(found);
        EXPECT_EQ(found[0].offset % 256 % (codec == codec_rgba16 ? 256 : 128), at % 256 % (codec == codec_rgba16 ? 256 : 128))
            << listing(found);
        EXPECT_GE(found[0].height, 44u) << listing(found);
    }
    // After a 32-bit texture of the same row length, which it also reads in rows as: the
    // texture ends where the font begins.
    const Bytes before = texture(codec_rgba32, 64, 32);
    Bytes file = mips_code(1024, 3);
    const uint32_t at = uint32_t(file.size());
    append(file, before);
    const uint32_t font = uint32_t(file.size());
    append(file, glyph_sheet(codec_rgba16, 6, 2));
    append(file, mips_code(1024, 4));
    const std::vector<FoundTexture> found = texture_scan(file);
    ASSERT_EQ(found.size(), 2u) << listing(found);
    EXPECT_EQ(found[0].offset, at) << listing(found);
    EXPECT_EQ(found[0].codec, codec_rgba32) << listing(found);
    EXPECT_LE(region_end(found[0]), font) << listing(found);
    EXPECT_GE(region_end(found[0]), font - 256) << listing(found);
    EXPECT_EQ(found[1].codec, codec_rgba16) << listing(found);
    EXPECT_EQ(found[1].width, 128u) << listing(found);
    EXPECT_EQ(found[1].offset, font) << listing(found);
}

TEST(TextureScan, RealCodeListsNothing) {
    if (roms_dir().empty()) GTEST_SKIP() << rom_skip_message();
    // The libdragon sample's code (its .text, up to 0x26000).
    const Bytes rom = read_bytes(roms_dir() + "/sausage64.z64");
    ASSERT_GT(rom.size(), 0x26000u);
    const Bytes code(rom.begin() + 0x1000, rom.begin() + 0x26000);
    EXPECT_EQ(listing(texture_scan(code)), "(nothing)\n");
}

TEST(TextureScan, TheTestRomsTexturesAreListedFromTheirFirstByte) {
    if (roms_dir().empty()) GTEST_SKIP() << rom_skip_message();
    // A 16x16 texture right after an 8x8 one of the same black, white and clear texels; a
    // background whose first row differs from the next in its first word.
    struct Known {
        const char* rom;
        uint32_t offset, width;
    };
    const Known known[] = {
        {"krom_Cycle1TextureRectangle16BPPIA16B320X240", 0x12C0, 16},
        {"krom_Cycle1TextureRectangle16BPPRGBA16B320X240", 0x12C0, 16},
        {"krom_VIScrollingBGDMA16BPP320X240", 0x1130, 320},
    };
    for (const Known& k : known) {
        SCOPED_TRACE(k.rom);
        const Bytes rom = read_bytes(roms_dir() + "/" + k.rom + ".z64");
        ASSERT_FALSE(rom.empty());
        const std::vector<FoundTexture> found = texture_scan(rom);
        bool listed = false;
        for (const FoundTexture& t : found) listed = listed || (t.offset == k.offset && t.width == k.width);
        EXPECT_TRUE(listed) << listing(found);
    }
}

TEST(TextureScan, SameOnEveryThreadCountAndReportsProgress) {
    Bytes file;
    for (int i = 0; i < 24; i++) {
        append(file, mips_code(4096 + 512 * i, uint32_t(10 + i)));
        append(file, texture(cases[i % 8].codec, cases[i % 8].width, cases[i % 8].height, i));
    }
    std::vector<float> seen;
    const std::vector<FoundTexture> one = texture_scan(file, 1);
    ASSERT_GE(one.size(), 20u) << listing(one);
    for (int threads : {2, 3, 8}) {
        seen.clear();
        const std::vector<FoundTexture> many = texture_scan(file, threads, [&](float done) { seen.push_back(done); });
        EXPECT_EQ(listing(many), listing(one)) << threads << " threads";
        for (size_t i = 0; i < many.size() && i < one.size(); i++) {
            EXPECT_EQ(many[i].palette_offset, one[i].palette_offset);
            EXPECT_EQ(many[i].also, one[i].also);
        }
        ASSERT_FALSE(seen.empty());
        for (size_t i = 0; i < seen.size(); i++) {
            EXPECT_GE(seen[i], 0.0f);
            EXPECT_LT(seen[i], 1.0f);
            if (i) {
                EXPECT_GE(seen[i], seen[i - 1]);
            }
        }
    }
}

}  // namespace

// Texture-pack names: hand-worked names for each bit depth, the odd palette counts and a
// texture of index 0 alone; the two names the emulators give real textures; the parser.
#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "tests/testing/test_support.h"
#include "texpack/texpack.h"

namespace {

struct HandCase {
    const char* what;
    int codec;
    uint32_t width, height;
    std::vector<uint8_t> texels;
    std::vector<uint8_t> palette;
    const char* name;  // worked out by hand from the texels, as the comment beside each shows
};

// Palette entries 0x1111, 0x2222, 0x3333, 0x4444 (and zeros after them).
std::vector<uint8_t> four_entries() { return {0x11, 0x11, 0x22, 0x22, 0x33, 0x33, 0x44, 0x44}; }

TEST(PackName, HandWorkedNamesOfEachDepth) {
    const HandCase cases[] = {
        // one word w = 01020304 at x = 0, y = 0: crc = w, then + (w ^ 0)
        {"i8 4x1", codec_i8, 4, 1, {1, 2, 3, 4}, {}, "GAME#02040608#4#1_all.png"},
        // top row y = 1: 10, + (10 ^ 1) = 21; bottom row: rol4(21) + 1 = 211, + 1
        {"rgba16 2x2", codec_rgba16, 2, 2, {0, 0, 0, 0x10, 0, 0, 0, 1}, {}, "GAME#00000212#0#2_all.png"},
        // x = 4: (5 ^ 4) = 1; x = 0: rol4(1) + 10000000, + (10000000 ^ 0)
        {"rgba32 2x1", codec_rgba32, 2, 1, {0x10, 0, 0, 0, 0, 0, 0, 5}, {}, "GAME#20000010#0#3_all.png"},
        // 8 texels of 4 bits are one word; both rows zero: 0 + (0 ^ 1) = 1, then rol4(1) + 0 + 0
        {"i4 8x2", codec_i4, 8, 2, std::vector<uint8_t>(8, 0), {}, "GAME#00000010#4#0_all.png"},
        // 4 texels of 4 bits are 2 bytes, but a row reads at least one word: 01 23 then 45 67
        {"ia4 4x1", codec_ia4, 4, 1, {0x01, 0x23, 0x45, 0x67}, {}, "GAME#02468ACE#3#0_all.png"},
        {"ia8 4x1", codec_ia8, 4, 1, {0xF0, 0, 0, 0}, {}, "GAME#E0000000#3#1_all.png"},
        {"ia16 2x1", codec_ia16, 2, 1, {0, 0, 0, 0x80}, {}, "GAME#00000100#3#2_all.png"},
        // indices 0 1 2 0 0 0 0 3: largest 3, so 4 entries (8 bytes): x = 4: 00030004 ^ 4 =
        // 00030000; x = 0: rol4 = 00300000, + 00010002 = 00310002, + 00010002
        {"ci4 8x1", codec_ci4, 8, 1, {0x01, 0x20, 0x00, 0x03}, {0, 1, 0, 2, 0, 3, 0, 4},
         "GAME#02400006#2#0#00320004_ciByRGBA.png"},
        // largest index 2: 3 entries, 6 bytes, one read at x = 2 (k = 1): entry 3 << 16 |
        // entry 0 = 44441111, ^ 2 = 44441113, twice
        {"ci8 4x1, 3 entries", codec_ci8, 4, 1, {0, 2, 1, 0}, four_entries(),
         "GAME#00040200#2#1#88882226_ciByRGBA.png"},
        // texels 04000000, twice; largest index 4: 5 entries, 10 bytes: x = 6 (k = 3): entry 5 (0) << 16 | entry 2 =
        // 00003333 ^ 6 = 00003335; x = 2 (k = 1): entry 3 << 16 | entry 0 = 44441111 ^ 2 =
        // 44441113; crc = rol4(00003335) + 44441113 = 44474463, + 44441113
        {"ci8 4x1, 5 entries", codec_ci8, 4, 1, {4, 0, 0, 0}, four_entries(),
         "GAME#08000000#2#1#888B5576_ciByRGBA.png"},
        // index 0 alone: no palette word is read
        {"ci8 index 0 alone", codec_ci8, 4, 1, {0, 0, 0, 0}, four_entries(),
         "GAME#00000000#2#1#00000000_ciByRGBA.png"},
    };
    for (const HandCase& c : cases) {
        const PackName name = pack_name_of("GAME", c.texels, 0, c.codec, c.width, c.height, c.palette);
        EXPECT_EQ(pack_file_name(name), c.name) << c.what;
        PackName parsed;
        ASSERT_TRUE(pack_parse_name(c.name, &parsed)) << c.what;
        EXPECT_EQ(parsed, name) << c.what;
    }
}

TEST(PackName, RomNameIsCutAtNulTrimmedAndLosesColons) {
    struct Case {
        std::string header_name;  // the 20 bytes at 0x20
        const char* expected;
    };
    const Case cases[] = {
        {"RDP TEXTURE RECTANGL", "RDP TEXTURE RECTANGL"},
        {std::string("ZELDA: X   \0JUNK\0\0\0\0", 20), "ZELDA X"},
        {"SUPER GAME          ", "SUPER GAME"},
        {std::string(20, '\0'), ""},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> rom(0x40, 0);
        std::copy(c.header_name.begin(), c.header_name.end(), rom.begin() + 0x20);
        EXPECT_EQ(pack_rom_name(rom), c.expected) << c.header_name;
    }
    EXPECT_EQ(pack_rom_name(std::vector<uint8_t>(0x33, 'A')), "");
}

TEST(PackName, ParserRefusesWhatIsNotThePackForm) {
    const char* refused[] = {
        "GAME#0DC2118D#0#2.png",                 // no ending
        "GAME#0DC2118#0#2_all.png",              // 7 digits
        "GAME#0DC2118G#0#2_all.png",             // not hexadecimal
        "GAME#0DC2118D#1#2_all.png",             // yuv is no codec
        "GAME#0DC2118D#0#0_all.png",             // rgba4 is no codec
        "GAME#0DC2118D#2#0_all.png",             // ci without a palette CRC
        "GAME#0DC2118D#0#2#00000000_ciByRGBA.png",  // a palette CRC for rgba16
        "0DC2118D#0#2_all.png",                  // no ROM name field at all
    };
    for (const char* name : refused) {
        PackName parsed;
        EXPECT_FALSE(pack_parse_name(name, &parsed)) << name;
    }
    PackName parsed;
    ASSERT_TRUE(pack_parse_name("A#B#0dc2118d#0#2_all.png", &parsed));
    EXPECT_EQ(parsed.rom_name, "A#B");
    EXPECT_EQ(parsed.texture_crc, 0x0DC2118Du);
}

// The two names the emulators give textures of the homebrew test ROMs.
TEST(PackName, RealTexturesGetTheEmulatorsNames) {
    if (roms_dir().empty()) GTEST_SKIP() << rom_skip_message();
    const std::vector<uint8_t> rgba16 =
        read_bytes(roms_dir() + "/krom_Cycle1TextureRectangle16BPPRGBA16B320X240.z64");
    const std::string rom_name = pack_rom_name(rgba16);
    EXPECT_EQ(rom_name, "RDP TEXTURE RECTANGL");
    EXPECT_EQ(pack_file_name(pack_name_of(rom_name, rgba16, 0x1240, codec_rgba16, 8, 8, {})),
              "RDP TEXTURE RECTANGL#0DC2118D#0#2_all.png");

    const std::vector<uint8_t> ci4 =
        read_bytes(roms_dir() + "/krom_Cycle1TextureRectangle16BPPTLUTRGBA4B320X240.z64");
    EXPECT_EQ(pack_max_index(ci4, 0x1270, codec_ci4, 16, 16), 3);
    const std::span<const uint8_t> palette(ci4.data() + 0x1CF0, 32);
    EXPECT_EQ(pack_file_name(pack_name_of(pack_rom_name(ci4), ci4, 0x1270, codec_ci4, 16, 16, palette)),
              "RDP TEXTURE RECTANGL#235E6847#2#0#0021004E_ciByRGBA.png");
}

}  // namespace

namespace {

// Bytes of no pattern, each texture's own.
std::vector<uint8_t> noise_bytes(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
    return bytes;
}

}  // namespace

// A region the scan listed as one 32x64 rgba16 texture holds two 32x32 ones, and a ci4 region
// has its palette before it: each name is found where its texture lies, at its own width and
// depth, whatever the thread count; a name of changed bytes or another palette is not.
TEST(PackFind, SubTexturesOfRegionsAndTheirPalettes) {
    std::vector<uint8_t> bytes = noise_bytes(0x6000, 5);
    const uint32_t rgba = 0x1000, palette = 0x3000, ci = 0x3020;
    std::vector<uint8_t> palette_bytes(bytes.begin() + palette, bytes.begin() + palette + 32);
    const std::vector<FoundTexture> regions = {
        {rgba, codec_rgba16, 32, 64, -1, 0.9f, {}},
        {ci, codec_ci4, 32, 32, palette, 0.8f, {}},
    };
    const std::vector<uint8_t> other_palette = noise_bytes(32, 9);
    struct Case {
        const char* what;
        PackName name;
        bool found;
        uint32_t offset;
        int codec;
        uint32_t width, height;
    };
    const Case cases[] = {
        {"the region whole", pack_name_of("G", bytes, rgba, codec_rgba16, 32, 64, {}), true, rgba, codec_rgba16, 32, 64},
        {"its first half", pack_name_of("G", bytes, rgba, codec_rgba16, 32, 32, {}), true, rgba, codec_rgba16, 32, 32},
        {"its second half", pack_name_of("G", bytes, rgba + 2048, codec_rgba16, 32, 32, {}), true, rgba + 2048,
         codec_rgba16, 32, 32},
        {"the same bytes as i8 64 wide", pack_name_of("G", bytes, rgba, codec_i8, 64, 32, {}), true, rgba, codec_i8, 64, 32},
        {"a half as ia16", pack_name_of("G", bytes, rgba + 2048, codec_ia16, 32, 32, {}), true, rgba + 2048, codec_ia16,
         32, 32},
        {"the ci4 texture", pack_name_of("G", bytes, ci, codec_ci4, 32, 32, palette_bytes), true, ci, codec_ci4, 32, 32},
        {"with another palette", pack_name_of("G", bytes, ci, codec_ci4, 32, 32, other_palette), false, 0, 0, 0, 0},
        {"across the two halves", pack_name_of("G", bytes, rgba + 1024, codec_rgba16, 32, 32, {}), false, 0, 0, 0, 0},
        {"outside every region", pack_name_of("G", bytes, 0x5000, codec_rgba16, 32, 32, {}), false, 0, 0, 0, 0},
    };
    std::vector<PackName> names;
    for (const Case& c : cases) names.push_back(c.name);
    const std::vector<PackHit> one = pack_find(bytes, regions, names, 1);
    ASSERT_EQ(one.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(one[i].found, c.found) << c.what;
        if (!c.found || !one[i].found) continue;
        EXPECT_EQ(one[i].offset, c.offset) << c.what;
        EXPECT_EQ(one[i].codec, c.codec) << c.what;
        EXPECT_EQ(one[i].width, c.width) << c.what;
        EXPECT_EQ(one[i].height, c.height) << c.what;
    }
    const std::vector<PackHit> four = pack_find(bytes, regions, names, 4);
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_TRUE(std::tie(four[i].found, four[i].offset, four[i].codec, four[i].width, four[i].height) ==
                    std::tie(one[i].found, one[i].offset, one[i].codec, one[i].width, one[i].height))
            << cases[i].what;
}

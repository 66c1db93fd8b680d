// Byte orders and the header checksum, on the real ROM images.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "rom/rom.h"
#include "tests/testing/test_support.h"

namespace {

// Directory iteration order is unspecified, so the paths are sorted to visit the ROMs in the same
// order on each run. The extension match is case-sensitive. Callers first skip when roms_dir() is
// empty, since iterating an empty path throws.
std::vector<std::string> real_roms() {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(roms_dir()))
        if (entry.path().extension() == ".z64") paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The .z64 bytes in another order, as a dumper writes them.
std::vector<uint8_t> convert(std::vector<uint8_t> bytes, RomOrder order) {
    // Applying the same order twice gives back the original bytes, so this one call converts both
    // to and from .z64 order. The parameter is a copy, which leaves the caller's image intact.
    rom_reorder(bytes, order);
    return bytes;
}

}  // namespace

TEST(RomOrder, RealRomsInTheOtherOrdersOpenToTheSameBytes) {
    if (roms_dir().empty()) GTEST_SKIP() << rom_skip_message();
    const std::vector<uint8_t> z64 = read_bytes(roms_dir() + "/sausage64.z64");
    ASSERT_EQ(rom_detect_order(z64), RomOrder::z64);
    for (RomOrder order : {RomOrder::z64, RomOrder::v64, RomOrder::n64}) {
        std::vector<uint8_t> bytes = convert(z64, order);
        ASSERT_EQ(rom_detect_order(bytes), order) << rom_order_name(order);
        // rom_open rewrites the vector in place into .z64 order and keeps the file's own order in
        // info, which the later save needs.
        const RomInfo info = rom_open(bytes);
        EXPECT_EQ(info.order, order);
        EXPECT_EQ(info.cic, RomCic::cic6101);
        EXPECT_TRUE(bytes == z64) << rom_order_name(order);
        // Saving puts the file's own order back.
        EXPECT_EQ(rom_prepare_save(bytes, info, false), RomChecksumSave::unchanged);
        // The unchanged result above speaks of the checksum only: for v64 and n64 the save has
        // still reordered the bytes in place.
        EXPECT_TRUE(bytes == convert(z64, order)) << rom_order_name(order);
    }
    EXPECT_STREQ(rom_order_text(RomOrder::v64), "byte-swapped ROM (.v64), shown in .z64 order");
    EXPECT_EQ(rom_order_text(RomOrder::z64), nullptr);
}

TEST(RomOrder, PartialLastGroupsAndOtherFilesStayAsTheyAre) {
    // 80 37 12 40 swapped in half-words, with an odd last byte.
    std::vector<uint8_t> v64 = {0x37, 0x80, 0x40, 0x12, 0x01, 0x02, 0x03};
    EXPECT_EQ(rom_open(v64).order, RomOrder::v64);
    // Pairs are swapped: 37 80 becomes 80 37 and 01 02 becomes 02 01, while the lone 03 has no
    // partner and stays.
    EXPECT_EQ(v64, (std::vector<uint8_t>{0x80, 0x37, 0x12, 0x40, 0x02, 0x01, 0x03}));
    std::vector<uint8_t> n64 = {0x40, 0x12, 0x37, 0x80, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    EXPECT_EQ(rom_open(n64).order, RomOrder::n64);
    // Groups of four are reversed: 01 02 03 04 becomes 04 03 02 01, and the incomplete group 05 06
    // stays.
    EXPECT_EQ(n64, (std::vector<uint8_t>{0x80, 0x37, 0x12, 0x40, 0x04, 0x03, 0x02, 0x01, 0x05, 0x06}));
    // The first case has the v64 opening bytes but stops after three, too short to recognise. The
    // last is the ROM's opening word with its halves exchanged, which is none of the three known
    // orders.
    for (std::vector<uint8_t> other : {std::vector<uint8_t>{0x37, 0x80, 0x40}, std::vector<uint8_t>{0x89, 'P', 'N', 'G', 1, 2},
                                       std::vector<uint8_t>{0x12, 0x40, 0x80, 0x37, 9, 9}}) {
        const std::vector<uint8_t> before = other;
        const RomInfo info = rom_open(other);
        EXPECT_EQ(info.order, RomOrder::not_rom);
        EXPECT_EQ(other, before);
        EXPECT_EQ(rom_prepare_save(other, info, false), RomChecksumSave::not_rom);
        EXPECT_EQ(other, before);
    }
}

TEST(RomChecksum, EveryRealRomHoldsThe6102Checksum) {
    if (roms_dir().empty()) GTEST_SKIP() << rom_skip_message();
    const std::vector<std::string> roms = real_roms();
    // The count is exact, so adding or removing a .z64 image means updating it. It also keeps the
    // loop from passing on an empty list.
    ASSERT_EQ(roms.size(), 15u);
    for (const std::string& path : roms) {
        const std::vector<uint8_t> bytes = read_bytes(path);
        EXPECT_EQ(rom_checksum_find(bytes), RomCic::cic6101) << path;
        EXPECT_EQ(rom_checksum(bytes, RomCic::cic6101), rom_checksum_stored(bytes)) << path;
        // The stored checksum must fit one variant only, or finding the variant from it would be
        // ambiguous.
        for (RomCic other : {RomCic::cic6103, RomCic::cic6105, RomCic::cic6106})
            EXPECT_NE(rom_checksum(bytes, other), rom_checksum_stored(bytes)) << path << " " << rom_cic_name(other);
    }
}

TEST(RomChecksum, AnEditInTheRangeIsRecomputedOnSaveAWrongOneIsKept) {
    if (roms_dir().empty()) GTEST_SKIP() << rom_skip_message();
    const std::vector<uint8_t> z64 = read_bytes(roms_dir() + "/krom_RDPI8Decode.z64");
    // An edit inside the checksummed range, in each order.
    for (RomOrder order : {RomOrder::z64, RomOrder::v64, RomOrder::n64}) {
        std::vector<uint8_t> bytes = convert(z64, order);
        const RomInfo info = rom_open(bytes);
        // The edit comes after rom_open, so info.cic still names the variant that matched at load,
        // and offset 0x2345 is the same byte in all three orders.
        bytes[0x2345] ^= 0x5A;
        EXPECT_EQ(rom_checksum_find(bytes), RomCic::none);
        EXPECT_EQ(rom_prepare_save(bytes, info, false), RomChecksumSave::recomputed);
        EXPECT_EQ(rom_checksum_text(RomChecksumSave::recomputed, info.cic), "header checksum recomputed (6101/6102)");
        rom_reorder(bytes, order);  // back to the console's order, as the caller does
        EXPECT_EQ(rom_checksum_find(bytes), RomCic::cic6101) << rom_order_name(order);
        EXPECT_NE(rom_checksum_stored(bytes), rom_checksum_stored(z64));
        // Asked to keep it, the header is not touched.
        std::vector<uint8_t> kept = convert(z64, order);
        const RomInfo kept_info = rom_open(kept);
        kept[0x2345] ^= 0x5A;
        EXPECT_EQ(rom_prepare_save(kept, kept_info, true), RomChecksumSave::kept);
        rom_reorder(kept, order);
        EXPECT_EQ(rom_checksum_stored(kept), rom_checksum_stored(z64));
    }
    // Outside the checksummed megabyte (here in the boot code before it) nothing changes.
    std::vector<uint8_t> bytes = z64;
    const RomInfo info = rom_open(bytes);
    // This is the last byte before the range, so it pins the exact lower boundary.
    bytes[rom_checksum_start - 1] ^= 1;
    EXPECT_EQ(rom_prepare_save(bytes, info, false), RomChecksumSave::unchanged);
    // A ROM loaded with a wrong checksum keeps it, whatever is edited.
    std::vector<uint8_t> wrong = z64;
    // Byte 0x10 belongs to the stored checksum, so no variant matches when the image is opened.
    wrong[0x10] ^= 0xFF;
    const std::vector<uint8_t> header(wrong.begin(), wrong.begin() + 0x40);
    const RomInfo wrong_info = rom_open(wrong);
    EXPECT_EQ(wrong_info.cic, RomCic::none);
    wrong[0x2345] ^= 0x5A;
    EXPECT_EQ(rom_prepare_save(wrong, wrong_info, false), RomChecksumSave::left_wrong);
    EXPECT_TRUE(std::equal(header.begin(), header.end(), wrong.begin()));
}

TEST(RomChecksum, EachVariantIsFoundByItsOwnChecksumAndShortImagesReadZeros) {
    if (roms_dir().empty()) GTEST_SKIP() << rom_skip_message();
    const std::vector<uint8_t> z64 = read_bytes(roms_dir() + "/krom_RDPI4Decode.z64");
    // The casts rely on the variants being numbered from 0 to rom_cic_count - 1.
    for (int c = 0; c < rom_cic_count; c++) {
        std::vector<uint8_t> bytes = z64;
        rom_checksum_store(bytes, rom_checksum(bytes, RomCic(c)));
        EXPECT_EQ(rom_checksum_find(bytes), RomCic(c)) << rom_cic_name(RomCic(c));
    }
    // An image cut short reads as zeros past its end.
    std::vector<uint8_t> cut(z64.begin(), z64.begin() + 0x3001);
    // The cut length 0x3001 is one more than a multiple of 4, so the last word mixes one real byte
    // with three zeros.
    std::vector<uint8_t> padded = cut;
    padded.resize(rom_checksum_end, 0);
    for (int c = 0; c < rom_cic_count; c++) EXPECT_EQ(rom_checksum(cut, RomCic(c)), rom_checksum(padded, RomCic(c)));
}

TEST(RomChecksum, AnImageShorterThanTheHeaderIsJudgedByTheWordsItHolds) {
    // Past 0x18 the checksum words are whole, so a correct checksum is found and kept; with
    // less there is no checksum to judge.
    struct Case {
        size_t size;
        RomCic found;
        RomChecksumSave saved;
    };
    for (const Case& c : {Case{0x18, RomCic::cic6101, RomChecksumSave::unchanged},
                          Case{0x20, RomCic::cic6101, RomChecksumSave::unchanged},
                          Case{0x3F, RomCic::cic6101, RomChecksumSave::unchanged},
                          Case{0x17, RomCic::none, RomChecksumSave::left_wrong}}) {
        std::vector<uint8_t> bytes(c.size, 0);
        bytes[0] = 0x80, bytes[1] = 0x37, bytes[2] = 0x12, bytes[3] = 0x40;
        bytes[0x0C] = 0x5A;  // a byte the checksum does not cover
        rom_checksum_store(bytes, rom_checksum(bytes, RomCic::cic6101));
        const std::vector<uint8_t> loaded = bytes;
        const RomInfo info = rom_open(bytes);
        EXPECT_EQ(info.cic, c.found) << c.size;
        EXPECT_EQ(rom_prepare_save(bytes, info, false), c.saved) << c.size;
        EXPECT_EQ(bytes, loaded) << c.size;
    }
}

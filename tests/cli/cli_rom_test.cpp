// grainpeek-cli on ROM images: byte orders, the header checksum and compressed blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rom/rom.h"
#include "sys/png.h"
#include "tests/cli/cli_run.h"
#include "tests/testing/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Takes its bytes by value, so the caller's ROM stays as it was. The tests also use it to go back:
// a .v64 file reordered with v64 again is in .z64 order, because swapping bytes in pairs undoes
// itself.
Bytes reordered(Bytes bytes, RomOrder order) {
    rom_reorder(bytes, order);
    return bytes;
}

// A PNG of `width` x `height` pixels of no symmetry, opaque: noise, or runs of four pixels
// of a few colours (which pack well).
void write_png(const std::string& path, int32_t width, int32_t height, uint32_t seed, bool noise = true) {
    // The width is widened to size_t first, so the whole product is computed in size_t and not in
    // int32_t.
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    // The same seed gives the same bytes on each run. The unsigned arithmetic wraps by definition,
    // and the noise is taken from bits 16 to 23 of the state.
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < rgba.size(); i++) {
        state = state * 1103515245u + 12345u;
        // 16 bytes are four RGBA pixels, so this numbers the run, 0 to 4, and the colours repeat
        // after 20 pixels. With seed 3 the first run is (21, 91, 161) and the second (50, 120,
        // 190). Larger sums wrap in uint8_t: with seed 5, blue in the last run is 116 + 140 + 35 =
        // 291, stored as 35.
        const size_t pixel = i / 16 % 5;
        rgba[i] = i % 4 == 3 ? 255 : noise ? uint8_t(state >> 16) : uint8_t(pixel * 29 + (i % 4) * 70 + seed * 7);
    }
    // A failed ASSERT returns from this helper alone; the calling test carries on with its next
    // statement.
    ASSERT_EQ(png_save(path.c_str(), rgba.data(), width, height), nullptr);
}

// The ROM's bytes with blocks planted, packed greedily as the games' own tools did: a Yaz0 block at 0x100000 of the 0x4000 bytes from
// 0x2000, an MIO0 block at 0x104000 of the 0x800 bytes from 0x8000, a Yay0 block at 0x106000
// of the 0x1000 bytes from 0xC000 (all from the ROM itself).
struct RomWithBlocks {
    // In .z64 order, like the ROM handed to plant(); a test that wants another order reorders a
    // copy.
    Bytes file;
    // Parallel to `decoded`: the same index names the same block, 0 for Yaz0, 1 for MIO0 and 2 for
    // Yay0, in rising order of offset.
    std::vector<Block> blocks;
    std::vector<Bytes> decoded;
};
// The ROM must reach past the last block planted at 0x106000, since nothing here checks its
// length.
RomWithBlocks plant(const Bytes& rom) {
    RomWithBlocks r{rom, {}, {}};
    // Each block must end before the next one's `at`: the Yaz0 block has 0x4000 bytes before the
    // MIO0 block, which has 0x2000 before the Yay0 block. The copy below does not check this. The
    // source ranges all lie below 0x100000, so no planted block overwrites another's source.
    const struct {
        uint32_t at, from, size;
        BlockFormat format;
    } planted[] = {{0x100000, 0x2000, 0x4000, BlockFormat::yaz0},
                   {0x104000, 0x8000, 0x800, BlockFormat::mio0},
                   {0x106000, 0xC000, 0x1000, BlockFormat::yay0}};
    for (const auto& p : planted) {
        Bytes data(rom.begin() + p.from, rom.begin() + p.from + p.size);
        const Bytes block = block_encode(p.format, data, BlockParse::greedy);
        std::copy(block.begin(), block.end(), r.file.begin() + p.at);
        // Zeroes the rest of the block's last 16-byte row: a block of 0x1234 bytes is cleared up
        // to 0x1240. The test of an import that does not fit expects this rounded size as the
        // block's room.
        std::fill(r.file.begin() + p.at + long(block.size()), r.file.begin() + p.at + long((block.size() + 15) & ~size_t(15)), 0);
        r.blocks.push_back({p.at, uint32_t(block.size()), p.size, p.format});
        r.decoded.push_back(data);
    }
    // The first block lies in the checksummed megabyte: the ROM holds its right checksum.
    rom_checksum_store(r.file, rom_checksum(r.file, RomCic::cic6101));
    return r;
}

std::string hex8(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

}  // namespace

TEST(CliRom, EveryOrderGivesTheSameResultsAndAnImportKeepsItsOrder) {
    if (roms_dir().empty()) GTEST_SKIP() << rom_skip_message();
    TempDir dir;
    const Bytes z64 = read_bytes(roms_dir() + "/sausage64.z64");
    write_png(dir.file("edit.png"), 16, 8, 1);
    std::string z64_export, z64_search;
    // z64 has to come first: its pass fills z64_export, z64_search and z64.out, which the other
    // two orders are compared with. In that first pass the comparisons with the two strings hold
    // trivially.
    for (RomOrder order : {RomOrder::z64, RomOrder::v64, RomOrder::n64}) {
        const std::string name = std::string("sausage64") + rom_order_name(order);
        const std::string rom = dir.file(name);
        write_bytes(rom, reordered(z64, order));
        // The tool names the byte order on standard error when it is not .z64, and this line comes
        // before any other message of the same command.
        const std::string said = order == RomOrder::z64 ? "" : rom + ": " + rom_order_text(order) + "\n";

        CliRun run = run_cli({"export", rom, "--codec", "rgba16", "--size", "32x16", "--offset", "0x40000", "-o",
                              dir.file(name + ".png")});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, said);
        const Bytes exported = read_bytes(dir.file(name + ".png"));
        if (order == RomOrder::z64) z64_export = std::string(exported.begin(), exported.end());
        EXPECT_EQ(std::string(exported.begin(), exported.end()), z64_export) << name;

        // Import, then search for what was imported: the same offset in every order.
        run = run_cli({"import", rom, dir.file("edit.png"), "--codec", "rgba16", "--offset", "0x20000", "-o",
                       dir.file(name + ".out")});
        ASSERT_EQ(run.status, 0) << run.err;
        // The 16x8 rgba16 image takes 256 bytes at 0x20000, inside the checksummed megabyte, so
        // the import makes the old header checksum stale.
        EXPECT_EQ(run.err, said + dir.file(name + ".out") + ": header checksum recomputed (6101/6102)\n");
        const Bytes saved = read_bytes(dir.file(name + ".out"));
        EXPECT_EQ(rom_detect_order(saved), order);
        if (order == RomOrder::z64) {
            EXPECT_EQ(rom_checksum_find(saved), RomCic::cic6101);
            write_bytes(dir.file("z64.out"), saved);
        } else {
            // The whole file is compared, header checksum included, so an import into a reordered
            // ROM must equal the .z64 import reordered afterwards.
            EXPECT_TRUE(saved == reordered(read_bytes(dir.file("z64.out")), order)) << name;
        }
        run = run_cli({"search", dir.file(name + ".out"), dir.file("edit.png"), "--codec", "rgba16"});
        ASSERT_EQ(run.status, 0) << run.err;
        if (order == RomOrder::z64) z64_search = run.out;
        EXPECT_EQ(run.out, z64_search) << name;
        // The offset is the one given to the import, counted in .z64 order, whatever the order of
        // the file searched.
        EXPECT_NE(run.out.find("00020000"), std::string::npos) << run.out;

        run = run_cli({"blocks", rom});
        // Finding nothing is status 1, apart from the 2 that refused commands end with.
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, said + "grainpeek-cli: blocks: no MIO0, Yay0 or Yaz0 blocks in " + rom + "\n");
    }
}

TEST(CliRom, ChecksumIsRecomputedKeptOnRequestAndAWrongOneLeftAlone) {
    if (roms_dir().empty()) GTEST_SKIP() << rom_skip_message();
    TempDir dir;
    const Bytes z64 = read_bytes(roms_dir() + "/krom_RDPI8Decode.z64");
    write_bytes(dir.file("rom.z64"), z64);
    write_png(dir.file("edit.png"), 8, 8, 2);
    const std::string out = dir.file("out.z64");
    // The 64 bytes of the 8x8 i8 image land at 0x1800 to 0x183F, within the checksummed range that
    // starts at 0x1000, so the stored checksum no longer matches unless it is recomputed.
    CliRun run = run_cli({"import", dir.file("rom.z64"), dir.file("edit.png"), "--codec", "i8", "--offset", "0x1800",
                          "-o", out});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, out + ": header checksum recomputed (6101/6102)\n");
    EXPECT_EQ(rom_checksum_find(read_bytes(out)), RomCic::cic6101);

    run = run_cli({"import", dir.file("rom.z64"), dir.file("edit.png"), "--codec", "i8", "--offset", "0x1800",
                   "--keep-checksum", "-o", out});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, out + ": header checksum left as it was, as asked\n");
    EXPECT_EQ(rom_checksum_stored(read_bytes(out)), rom_checksum_stored(z64));
    // The stored checksum is the old one while the bytes it covers have changed, so it matches no
    // known CIC.
    EXPECT_EQ(rom_checksum_find(read_bytes(out)), RomCic::none);

    // Written over itself with an import-palette outside the checksummed range.
    run = run_cli({"import-palette", out, dir.file("edit.png"), "--colors", "64", "--palette-offset", "0x200", "-o", out});
    ASSERT_EQ(run.status, 2);  // an 8x8 PNG is no palette grid
    Bytes wrong = z64;
    // The header keeps its two checksum words at 0x10 and 0x14. Flipping the top bit of the second
    // is enough to make the checksum wrong, with the code and data untouched.
    wrong[0x14] ^= 0x80;
    write_bytes(dir.file("wrong.z64"), wrong);
    run = run_cli({"import", dir.file("wrong.z64"), dir.file("edit.png"), "--codec", "i8", "--offset", "0x1800", "-o", out});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, out + ": header checksum left as it was: it was already wrong when loaded\n");
    EXPECT_EQ(rom_checksum_stored(read_bytes(out)), rom_checksum_stored(wrong));
    // A file that is no ROM image gets no word about a checksum.
    write_bytes(dir.file("data.bin"), Bytes(4096, 7));
    run = run_cli({"import", dir.file("data.bin"), dir.file("edit.png"), "--codec", "i8", "-o", out});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
}

TEST(CliRom, BlocksAreListedExportedImportedAndSearched) {
    if (roms_dir().empty()) GTEST_SKIP() << rom_skip_message();
    TempDir dir;
    const RomWithBlocks r = plant(read_bytes(roms_dir() + "/sausage64.z64"));
    const std::string rom = dir.file("blocks.v64");
    // The file is byte-swapped, yet the block offsets given to the tool and listed by it below are
    // those of the .z64 order.
    write_bytes(rom, reordered(r.file, RomOrder::v64));
    write_bytes(dir.file("yaz0.bin"), r.decoded[0]);
    const std::string said = rom + ": byte-swapped ROM (.v64), shown in .z64 order\n";

    CliRun run = run_cli({"blocks", rom});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string listing;
    // Offsets are in hexadecimal, sizes in decimal. The listing can be compared whole because this
    // ROM has no blocks of its own, as the test of the byte orders checks.
    for (const Block& b : r.blocks)
        listing += hex8(b.offset) + "  " + block_format_names[int(b.format)] + "  " + std::to_string(b.packed_size) + "  " +
                   std::to_string(b.unpacked_size) + "\n";
    EXPECT_EQ(run.out, listing);

    // Export from inside a block: the PNG of the block's decoded bytes.
    run = run_cli({"export", rom, "--block", "0x100000", "--codec", "rgba16", "--size", "16x16", "--offset", "0x200", "-o",
                   dir.file("in_block.png")});
    ASSERT_EQ(run.status, 0) << run.err;
    // yaz0.bin holds the same decoded bytes, so offset 0x200 means the same place in both exports:
    // with --block it counts from the start of the decoded data, not of the file.
    run = run_cli({"export", dir.file("yaz0.bin"), "--codec", "rgba16", "--size", "16x16", "--offset", "0x200", "-o",
                   dir.file("plain.png")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(read_bytes(dir.file("in_block.png")) == read_bytes(dir.file("plain.png")));

    // Import into the block: written back in place, the rest of the file as it was.
    write_png(dir.file("edit.png"), 16, 16, 3, false);
    const std::string out = dir.file("out.v64");
    run = run_cli({"import", rom, dir.file("edit.png"), "--block", "0x100000", "--codec", "rgba16", "--offset", "0x200",
                   "-o", out});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, said + out + ": header checksum recomputed (6101/6102)\n");
    // Back to .z64 order, so that the offsets below and the comparisons with r.file apply.
    Bytes saved = reordered(read_bytes(out), RomOrder::v64);
    const std::vector<Block> after = block_scan(saved);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0].offset, 0x100000u);
    EXPECT_EQ(rom_checksum_find(saved), RomCic::cic6101);
    // Starts at 0x18, just after the checksum words, which the import rewrites. The range from
    // 0x100000 to 0x104000 is left out of both comparisons because the first block is packed anew
    // there.
    EXPECT_TRUE(std::equal(saved.begin() + 0x18, saved.begin() + 0x100000, r.file.begin() + 0x18));
    EXPECT_TRUE(std::equal(saved.begin() + 0x104000, saved.end(), r.file.begin() + 0x104000));
    run = run_cli({"search", out, dir.file("edit.png"), "--codec", "rgba16", "--block", "0x100000"});
    ASSERT_EQ(run.status, 0) << run.err;
    // With --block the offset counts within the decoded block; --deep, below, puts the block's own
    // offset in front of it.
    EXPECT_EQ(run.out, "format  offset  \nrgba16  00000200\n");
    run = run_cli({"search", out, dir.file("edit.png"), "--codec", "rgba16", "--deep"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "format  offset  \nrgba16  00100000+00000200\n");

    // Random pixels do not pack into the MIO0 block's room: refused, nothing written.
    write_png(dir.file("noise.png"), 16, 32, 4);
    // The earlier import left this file behind; it must be gone for the check below to show that
    // the refused import wrote nothing.
    std::remove(out.c_str());
    // 16x32 pixels of rgba32 are 2048 bytes, exactly the 0x800 the MIO0 block unpacks to, so the
    // noise replaces all of its contents.
    run = run_cli({"import", rom, dir.file("noise.png"), "--block", "0x104000", "--codec", "rgba32", "-o", out});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("grainpeek-cli: import: MIO0 block at 0x00104000 does not fit: packs to "), std::string::npos)
        << run.err;
    // The room is the packed size rounded up to 16, for example 769 to 784. The size the noise
    // packs to is not pinned, so the message is checked in two pieces around it.
    EXPECT_NE(run.err.find(" bytes, room for " + std::to_string((r.blocks[1].packed_size + 15) & ~15u) + "\n"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(file_exists(out));

    // Offsets that are no block, and options that do not go together.
    run = run_cli({"export", rom, "--block", "0x100010", "--codec", "i8", "--size", "4x4", "-o", dir.file("x.png")});
    // 0x100010 lies inside the Yaz0 block, past its magic: an offset must be a block's first byte.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, said + "grainpeek-cli: export: --block 0x100010: no block at that offset of " + rom +
                           " (no block magic)\n");
    run = run_cli({"search", rom, dir.file("edit.png"), "--deep", "--block", "0x100000"});
    EXPECT_EQ(run.status, 2);
    // The block unpacks to 0x4000 bytes, so 0x4001 is past its end although the file itself is far
    // longer.
    run = run_cli({"export", rom, "--block", "0x100000", "--codec", "i8", "--size", "4x4", "--offset", "0x4001", "-o",
                   dir.file("x.png")});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("is past the end of " + rom + " block 0x00100000"), std::string::npos) << run.err;
}

TEST(CliRom, PaletteInAnotherBlock) {
    if (roms_dir().empty()) GTEST_SKIP() << rom_skip_message();
    TempDir dir;
    const RomWithBlocks r = plant(read_bytes(roms_dir() + "/sausage64.z64"));
    write_bytes(dir.file("rom.z64"), r.file);
    // The texture's bytes and the palette's side by side in a plain file.
    Bytes plain = r.decoded[0];
    // The texture's block fills the first 0x4000 bytes, so the palette's offset 0x20 within its
    // own block becomes 0x4020 in this file.
    plain.insert(plain.end(), r.decoded[2].begin(), r.decoded[2].end());
    write_bytes(dir.file("plain.bin"), plain);
    CliRun run = run_cli({"export", dir.file("rom.z64"), "--block", "0x100000", "--palette-block", "0x106000", "--codec",
                          "ci8", "--size", "16x16", "--offset", "0x100", "--palette-offset", "0x20", "-o",
                          dir.file("blocks.png")});
    ASSERT_EQ(run.status, 0) << run.err;
    run = run_cli({"export", dir.file("plain.bin"), "--codec", "ci8", "--size", "16x16", "--offset", "0x100",
                   "--palette-offset", std::to_string(0x4000 + 0x20), "-o", dir.file("plain.png")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(read_bytes(dir.file("blocks.png")) == read_bytes(dir.file("plain.png")));

    // A new palette from an import lands in the palette's block, packed again.
    write_png(dir.file("edit.png"), 16, 16, 5, false);
    run = run_cli({"import", dir.file("rom.z64"), dir.file("edit.png"), "--block", "0x100000", "--palette-block",
                   "0x106000", "--codec", "ci8", "--offset", "0x100", "--palette-offset", "0x20", "--palette-override",
                   "-o", dir.file("out.z64")});
    ASSERT_EQ(run.status, 0) << run.err;
    // Reads back with the options of the import, so both blocks must still unpack at their old
    // offsets.
    run = run_cli({"export", dir.file("out.z64"), "--block", "0x100000", "--palette-block", "0x106000", "--codec", "ci8",
                   "--size", "16x16", "--offset", "0x100", "--palette-offset", "0x20", "-o", dir.file("back.png")});
    ASSERT_EQ(run.status, 0) << run.err;
    RgbaImage back = png_load(dir.file("back.png").c_str());
    RgbaImage edit = png_load(dir.file("edit.png").c_str());
    // Stops the test before the loop reads the pixels of an image that did not load.
    ASSERT_TRUE(back && edit);
    // ci8 through a generated palette of at most 256 rgba16 colours: close to the PNG.
    int far = 0;
    // Counts channel values, not pixels, that differ by more than 24. The 16x16 image has 1024 of
    // them, so fewer than 51 may be that far off.
    for (size_t i = 0; i < edit.byte_size(); i++) far += std::abs(int(back.data()[i]) - int(edit.data()[i])) > 24;
    EXPECT_LT(far, int(edit.byte_size() / 20));
    const Bytes out = read_bytes(dir.file("out.z64"));
    // The MIO0 block lies between the two that were packed again, and neither may spill into it or
    // into the space up to 0x106000.
    EXPECT_TRUE(std::equal(out.begin() + 0x104000, out.begin() + 0x106000, r.file.begin() + 0x104000));
}

TEST(CliRom, ReimportingWhatABlockHoldsLeavesTheFileByteIdentical) {
    if (roms_dir().empty()) GTEST_SKIP() << rom_skip_message();
    TempDir dir;
    // The blocks are packed greedily: packing any of them again would change its bytes.
    const RomWithBlocks r = plant(read_bytes(roms_dir() + "/sausage64.z64"));
    const std::string rom = dir.file("blocks.v64");
    const Bytes loaded = reordered(r.file, RomOrder::v64);
    write_bytes(rom, loaded);
    const std::string said = rom + ": byte-swapped ROM (.v64), shown in .z64 order\n";
    struct Case {
        const char* block;
        std::vector<std::string> export_args, import_args;
    };
    const Case cases[] = {
        {"0x100000", {"export", "--codec", "i8", "--size", "32x16", "--offset", "0x300"},
         {"import", "--codec", "i8", "--offset", "0x300"}},
        {"0x104000", {"export", "--codec", "rgba16", "--size", "16x8", "--offset", "0x40"},
         {"import", "--codec", "rgba16", "--offset", "0x40", "--alpha-color", "image"}},
        {"0x106000", {"export-palette", "--palette-offset", "0x20", "--colors", "16"},
         {"import-palette", "--palette-offset", "0x20", "--colors", "16"}},
    };
    for (const Case& c : cases) {
        const std::string png = dir.file("own.png"), out = dir.file("out.v64");
        std::vector<std::string> args = {c.export_args[0], rom};
        args.insert(args.end(), c.export_args.begin() + 1, c.export_args.end());
        args.insert(args.end(), {"--block", c.block, "-o", png});
        CliRun run = run_cli(args);
        ASSERT_EQ(run.status, 0) << c.block << run.err;
        args = {c.import_args[0], rom, png};
        args.insert(args.end(), c.import_args.begin() + 1, c.import_args.end());
        args.insert(args.end(), {"--block", c.block, "-o", out});
        run = run_cli(args);
        ASSERT_EQ(run.status, 0) << c.block << run.err;
        EXPECT_EQ(run.err, said + out + ": header checksum still correct (6101/6102)\n") << c.block;
        EXPECT_TRUE(read_bytes(out) == loaded) << c.block << ": the file changed";
    }
}

TEST(CliRom, AChanceHeaderBeforeTheBlocksHidesNoneOfThem) {
    if (roms_dir().empty()) GTEST_SKIP() << rom_skip_message();
    TempDir dir;
    RomWithBlocks r = plant(read_bytes(roms_dir() + "/sausage64.z64"));
    // An MIO0 header of one byte before the blocks, its byte stream past all three of them.
    const Bytes header = {'M', 'I', 'O', '0', 0, 0, 0, 1, 0, 0, 0, 0x14, 0, 0, 0x80, 0, 0x80, 0, 0, 0};
    std::copy(header.begin(), header.end(), r.file.begin() + 0xFFF00);
    write_bytes(dir.file("rom.z64"), r.file);
    CliRun run = run_cli({"blocks", dir.file("rom.z64")});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string listing;
    for (const Block& b : r.blocks)
        listing += hex8(b.offset) + "  " + block_format_names[int(b.format)] + "  " + std::to_string(b.packed_size) + "  " +
                   std::to_string(b.unpacked_size) + "\n";
    EXPECT_EQ(run.out, listing);
    // A texture of the Yaz0 block is found inside it.
    run = run_cli({"export", dir.file("rom.z64"), "--block", "0x100000", "--codec", "rgba32", "--size", "16x16", "--offset",
                   "0x400", "-o", dir.file("t.png")});
    ASSERT_EQ(run.status, 0) << run.err;
    run = run_cli({"search", dir.file("rom.z64"), dir.file("t.png"), "--codec", "rgba32", "--deep"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("rgba32  00100000+00000400\n"), std::string::npos) << run.out;
}

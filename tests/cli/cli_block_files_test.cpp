// grainpeek-cli unpack, pack and replace-block: blocks as plain files, and back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "rom/rom.h"
#include "sys/png.h"
#include "tests/cli/cli_block_fixture.h"
#include "tests/cli/cli_run.h"
#include "tests/testing/test_support.h"

namespace {

std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

// Every format, both parses, inputs from one byte (shorter than a copy) to longer than the
// window many times over: unpack gives the input back, byte for byte; the optimal parse is
// never larger than the greedy one.
TEST(CliBlockPack, UnpackGivesTheInputBack) {
    TempDir dir;
    const std::vector<std::pair<const char*, Bytes>> inputs = {
        {"one byte", {0x5A}},
        {"three bytes", {1, 2, 3}},
        {"4097 zeros", Bytes(4097, 0)},
        {"70000 bytes of text", text_bytes(70000, 3)},
        {"9000 random bytes", noise_bytes(9000, 4)},
    };
    for (const auto& [what, input] : inputs) {
        write_bytes(dir.file("in.bin"), input);
        for (const auto& [format, magic] : {std::pair{"mio0", "MIO0"}, std::pair{"yay0", "Yay0"}, std::pair{"yaz0", "Yaz0"}}) {
            size_t sizes[2] = {};
            for (bool greedy : {false, true}) {
                const std::string label = std::string(what) + ", " + format + (greedy ? ", greedy" : "");
                const std::string packed = dir.file(std::string(format) + (greedy ? ".greedy" : ""));
                std::vector<std::string> args = {"pack", dir.file("in.bin"), "--format", format, "-o", packed};
                if (greedy) args.push_back("--greedy");
                CliRun run = run_cli(args);
                ASSERT_EQ(run.status, cli_ok) << label << ": " << run.err;
                EXPECT_EQ(run.out + run.err, "") << label;
                sizes[greedy] = read_bytes(packed).size();
                run = run_cli({"unpack", packed, "--block", "0", "-o", dir.file("back.bin")});
                ASSERT_EQ(run.status, cli_ok) << label << ": " << run.err;
                EXPECT_TRUE(read_bytes(dir.file("back.bin")) == input) << label;
                // The block is the whole file: blocks lists it with the file's size.
                run = run_cli({"blocks", packed});
                EXPECT_EQ(run.out.rfind(std::string("00000000  ") + magic + "  ", 0), 0u) << label << ": " << run.out;
                EXPECT_NE(run.out.find("  " + std::to_string(sizes[greedy]) + "  " + std::to_string(input.size()) + "\n"),
                          std::string::npos)
                    << label << ": " << run.out;
            }
            EXPECT_LE(sizes[0], sizes[1]) << what << ", " << format;
        }
    }
    // Standard output gets the same bytes as a file; the magic's own spelling is taken too.
    // (The test reads what it captures in text mode on Windows, which ends at a byte 0x1A.)
    write_bytes(dir.file("in.bin"), text_bytes(5000, 5));
    ASSERT_EQ(run_cli({"pack", dir.file("in.bin"), "--format", "yaz0", "-o", dir.file("p.yaz0")}).status, cli_ok);
    CliRun run = run_cli({"pack", dir.file("in.bin"), "--format=Yaz0", "-o", "-"});
    ASSERT_EQ(run.status, cli_ok) << run.err;
#ifndef _WIN32
    EXPECT_TRUE(run.out == text_of(read_bytes(dir.file("p.yaz0"))));
    run = run_cli({"unpack", dir.file("p.yaz0"), "--block", "0", "-o", "-"});
    EXPECT_TRUE(run.out == text_of(read_bytes(dir.file("in.bin"))));
#endif
    // A ROM image's first word is packed as it is, not reordered.
    Bytes v64 = text_bytes(3000, 6);
    const uint8_t magic[4] = {0x37, 0x80, 0x40, 0x12};
    std::copy(magic, magic + 4, v64.begin());
    write_bytes(dir.file("rom.v64"), v64);
    ASSERT_EQ(run_cli({"pack", dir.file("rom.v64"), "--format", "mio0", "-o", dir.file("rom.mio0")}).status, cli_ok);
    run = run_cli({"unpack", dir.file("rom.mio0"), "--block", "0", "-o", dir.file("rom.back")});
    EXPECT_TRUE(read_bytes(dir.file("rom.back")) == v64);
}

// The new commands refuse what they cannot do with one line naming the problem, status 2,
// and write nothing.
TEST(CliBlockPack, BadArgumentsWriteNothing) {
    TempDir dir;
    const BlockRom r = block_rom();
    const std::string rom = dir.file("rom.z64"), in = dir.file("in.bin"), out = dir.file("out"), empty = dir.file("empty");
    write_bytes(rom, r.file);
    write_bytes(in, text_bytes(100, 1));
    write_bytes(empty, {});
    mkdir_for_test(dir.file("folder"));
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const Case cases[] = {
        {{"pack", in, "-o", out}, "pack: --format is required (mio0, yay0 or yaz0)"},
        {{"pack", in, "--format", "lz77", "-o", out}, "pack: unknown --format 'lz77' (want mio0, yay0 or yaz0)"},
        {{"pack", in, "--format", "yaz0"}, "pack: -o OUT is required"},
        {{"pack", "--format", "yaz0", "-o", out}, "pack: no input FILE given"},
        {{"pack", empty, "--format", "yaz0", "-o", out}, "pack: " + empty + ": size of file == 0"},
        {{"pack", in, "--format", "yaz0", "--greedy=1", "-o", out}, "pack: option --greedy takes no value"},
        {{"unpack", rom, "-o", out}, "unpack: --block B or --all is required"},
        {{"unpack", rom, "--block", "0x8000", "--all", "--dir", dir.path}, "unpack: --all unpacks every block: it takes no --block"},
        {{"unpack", rom, "--block", "0x8000"}, "unpack: -o OUT is required"},
        {{"unpack", rom, "--block", "0x8000", "--dir", dir.path, "-o", out}, "unpack: --dir goes with --all; --block writes to -o OUT"},
        {{"unpack", rom, "--all", "-o", out}, "unpack: -o goes with --block; --all writes to --dir DIR"},
        {{"unpack", rom, "--all"}, "unpack: --dir DIR is required"},
        {{"unpack", rom, "--all", "--dir", dir.file("missing")}, "unpack: --dir " + dir.file("missing") + ": no such folder"},
        {{"unpack", rom, "--all", "--dir", in}, "unpack: --dir " + in + ": no such folder"},
        {{"unpack", rom, "--block", "0x8004", "-o", out},
         "unpack: --block 0x8004: no block at that offset of " + rom + " (no block magic)"},
        {{"replace-block", rom, in, "-o", out}, "replace-block: --block B is required"},
        {{"replace-block", rom, "--block", "0x8000", "-o", out}, "replace-block: no IN given (the bytes the block is to hold)"},
        {{"replace-block", rom, in, in, "--block", "0x8000", "-o", out}, "replace-block: more than one FILE and one IN given"},
        {{"replace-block", rom, in, "--block", "0x8000"}, "replace-block: -o OUT is required"},
        {{"replace-block", rom, dir.file("folder"), "--block", "0x8000", "-o", out},
         "replace-block: " + dir.file("folder") + ": unable to open file for reading: "},
        {{"replace-block", rom, in, "--block", "0x20", "-o", out},
         "replace-block: --block 0x20: no block at that offset of " + rom + " (no block magic)"},
    };
    for (const Case& c : cases) {
        CliRun run = run_cli(c.args);
        EXPECT_EQ(run.status, cli_error) << c.error;
        EXPECT_EQ(run.out, "") << c.error;
        EXPECT_EQ(run.err.rfind("grainpeek-cli: " + c.error, 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_FALSE(file_exists(out)) << c.error;
    }
}

TEST(CliUnpack, EveryBlockGoesToItsOwnFileAllOrNothing) {
    TempDir dir;
    const BlockRom r = block_rom();
    const std::string rom = dir.file("rom.v64"), out = dir.file("out");
    write_bytes(rom, reordered(r.file, RomOrder::v64));
    const std::string said = rom + ": byte-swapped ROM (.v64), shown in .z64 order\n";
    mkdir_for_test(out);
    // A file of an earlier run is replaced; any other file in the folder is left alone.
    write_text(out + "/00008000.yaz0.bin", "stale");
    write_text(out + "/keep.txt", "mine");
    const char* const names[] = {"00008000.yaz0.bin", "0000A000.mio0.bin", "0000C000.yay0.bin"};
    CliRun run = run_cli({"unpack", rom, "--all", "--dir", out + "/"});
    ASSERT_EQ(run.status, cli_ok) << run.err;
    EXPECT_EQ(run.err, said);
    EXPECT_EQ(run.out, out + "/" + names[0] + "\n" + out + "/" + names[1] + "\n" + out + "/" + names[2] + "\n");
    for (size_t i = 0; i < 3; i++) EXPECT_TRUE(read_bytes(out + "/" + names[i]) == r.decoded[i]) << names[i];
    EXPECT_EQ(text_of(read_bytes(out + "/keep.txt")), "mine");

    // One block alone, to a file.
    run = run_cli({"unpack", rom, "--block", "0xA000", "-o", dir.file("mio0.bin")});
    ASSERT_EQ(run.status, cli_ok) << run.err;
    EXPECT_TRUE(read_bytes(dir.file("mio0.bin")) == r.decoded[1]);

    // A name that cannot be written (a folder holds it): none of the files is left written,
    // the one that was there before has its bytes back.
    const std::string again = dir.file("again");
    mkdir_for_test(again);
    write_text(again + "/00008000.yaz0.bin", "stale");
    mkdir_for_test(again + "/0000C000.yay0.bin");
    run = run_cli({"unpack", rom, "--all", "--dir", again});
    EXPECT_EQ(run.status, cli_error);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("grainpeek-cli: unpack: " + again + "/0000C000.yay0.bin: "), std::string::npos) << run.err;
    EXPECT_EQ(text_of(read_bytes(again + "/00008000.yaz0.bin")), "stale");
    EXPECT_FALSE(file_exists(again + "/0000A000.mio0.bin"));

    // A file without blocks: status 1, nothing written.
    write_bytes(dir.file("plain.bin"), noise_bytes(5000, 9));
    const std::string empty = dir.file("empty");
    mkdir_for_test(empty);
    run = run_cli({"unpack", dir.file("plain.bin"), "--all", "--dir", empty});
    EXPECT_EQ(run.status, cli_not_found);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "grainpeek-cli: unpack: no MIO0, Yay0 or Yaz0 blocks in " + dir.file("plain.bin") + "\n");
    EXPECT_TRUE(std::filesystem::is_empty(utf8_path(empty)));
}

// replace-block writes what an import inside a block writes: the block packed again in its
// room, the rest of the file as it was, the file's byte order, the checksum recomputed.
TEST(CliReplaceBlock, PacksIntoTheRoomAndKeepsTheRest) {
    TempDir dir;
    const BlockRom r = block_rom();
    const std::string rom = dir.file("rom.v64"), out = dir.file("out.v64");
    write_bytes(rom, reordered(r.file, RomOrder::v64));
    const std::string said = rom + ": byte-swapped ROM (.v64), shown in .z64 order\n";
    const Bytes replacement = text_bytes(0x1400, 11);  // another size than the block's 0x1000
    write_bytes(dir.file("new.bin"), replacement);

    CliRun run = run_cli({"replace-block", rom, "--block", "0x8000", dir.file("new.bin"), "-o", out});
    ASSERT_EQ(run.status, cli_ok) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, said + out + ": header checksum recomputed (6101/6102)\n");
    const Bytes saved = reordered(read_bytes(out), RomOrder::v64);
    ASSERT_EQ(saved.size(), r.file.size());
    EXPECT_EQ(rom_checksum_find(saved), RomCic::cic6101);
    const std::vector<Block> after = block_scan(saved);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0].offset, 0x8000u);
    EXPECT_EQ(after[0].unpacked_size, 0x1400u);
    EXPECT_TRUE(after[1] == r.blocks[1] && after[2] == r.blocks[2]);
    Bytes decoded(0x1400);
    ASSERT_EQ(block_decode(saved, after[0], decoded.data()), nullptr);
    EXPECT_TRUE(decoded == replacement);
    // Outside the room nothing changed but the checksum words; inside, zeros after the block.
    const uint32_t room_end = 0x8000 + r.room[0];
    ASSERT_LE(after[0].packed_size, r.room[0]);
    EXPECT_TRUE(std::equal(saved.begin() + 0x18, saved.begin() + 0x8000, r.file.begin() + 0x18));
    EXPECT_TRUE(std::equal(saved.begin() + room_end, saved.end(), r.file.begin() + room_end));
    EXPECT_TRUE(std::all_of(saved.begin() + 0x8000 + after[0].packed_size, saved.begin() + room_end,
                            [](uint8_t b) { return b == 0; }));

    // --keep-checksum leaves the header; OUT may be FILE itself.
    const std::string in_place = dir.file("in_place.v64");
    write_bytes(in_place, read_bytes(rom));
    write_bytes(dir.file("shorter.bin"), Bytes(r.decoded[2].begin(), r.decoded[2].begin() + 0x500));
    run = run_cli({"replace-block", in_place, "--block", "0xC000", dir.file("shorter.bin"), "--keep-checksum", "-o", in_place});
    ASSERT_EQ(run.status, cli_ok) << run.err;
    EXPECT_EQ(run.err, in_place + ": byte-swapped ROM (.v64), shown in .z64 order\n" + in_place +
                           ": header checksum left as it was, as asked\n");
    const Bytes kept = reordered(read_bytes(in_place), RomOrder::v64);
    EXPECT_EQ(rom_checksum_stored(kept), rom_checksum_stored(r.file));
    EXPECT_EQ(block_scan(kept)[2].unpacked_size, 0x500u);

    // Bytes that do not pack into the room: the reason with both sizes, nothing written, an
    // earlier OUT kept.
    write_bytes(dir.file("noise.bin"), noise_bytes(0x1000, 12));
    write_text(out, "precious");
    run = run_cli({"replace-block", rom, "--block", "0xA000", dir.file("noise.bin"), "-o", out});
    EXPECT_EQ(run.status, cli_error);
    EXPECT_EQ(run.err.rfind(said + "grainpeek-cli: replace-block: MIO0 block at 0x0000A000 does not fit: packs to ", 0), 0u)
        << run.err;
    EXPECT_NE(run.err.find(" bytes, room for " + std::to_string(r.room[1]) + "\n"), std::string::npos) << run.err;
    EXPECT_EQ(text_of(read_bytes(out)), "precious");
}

#ifndef _WIN32
// Names of one folder are told apart without asking about every pair, but two names of one
// file are still found: a hard link, a symbolic link.
TEST(CliOutputs, TwoNamesOfOneFileInOneFolderAreRefused) {
    TempDir dir;
    std::vector<uint8_t> rgba(4 * 4 * 4, 200);
    ASSERT_EQ(png_save(dir.file("p.png").c_str(), rgba.data(), 4, 4), nullptr);
    const std::string out = dir.file("out.bin");
    write_text(out, "old");
    std::filesystem::create_hard_link(out, dir.file("hard.bin"));
    std::filesystem::create_symlink("out.bin", dir.file("soft.bin"));
    const std::pair<std::string, std::string> same[] = {
        {out, dir.file("hard.bin")}, {out, dir.file("soft.bin")}, {dir.file("soft.bin"), out}};
    for (const auto& [a, b] : same) {
        CliRun run = run_cli({"convert", dir.file("p.png"), "--codec", "i8", "-o", a, "--notes", b});
        EXPECT_EQ(run.status, cli_error) << a << " " << b;
        EXPECT_NE(run.err.find("for two outputs"), std::string::npos) << run.err;
    }
    EXPECT_EQ(text_of(read_bytes(out)), "old");
    CliRun run = run_cli({"convert", dir.file("p.png"), "--codec", "i8", "-o", dir.file("a.bin"), "--notes", dir.file("b.txt")});
    EXPECT_EQ(run.status, cli_ok) << run.err;
}
#endif

// grainpeek-cli textures: the list of a file's textures, its PNGs, ROM orders and blocks.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "rom/rom.h"
#include "tests/cli/cli_run.h"
#include "tests/testing/test_support.h"
#include "tests/texscan/texscan_fixtures.h"

namespace {

using namespace texscan_fixtures;

// A file of code with an rgba16 32x32 texture at 0x1000 and a ci8 32x32 one with its
// palette before it at 0x2800 (the palette at 0x2600).
Bytes two_textures() {
    Bytes file = mips_code(0x1000 / 4, 1);
    append(file, texture(codec_rgba16, 32, 32));
    append(file, mips_code((0x2600 - file.size()) / 4, 2));
    const Indexed ci = indexed(codec_ci8, 32, 32, 12);
    append(file, ci.palette);
    append(file, ci.texels);
    append(file, mips_code(0x800, 3));
    return file;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) out.push_back(text.substr(at, end - at));
    return out;
}

TEST(CliTextures, ListsEachRegionAndWritesItsPixelsAsTheExportDoes) {
    TempDir dir;
    const std::string file = dir.file("data.bin");
    write_bytes(file, two_textures());
    CliRun run = run_cli({"textures", file});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> listed = lines(run.out);
    ASSERT_EQ(listed.size(), 2u) << run.out;
    EXPECT_TRUE(std::regex_match(listed[0], std::regex("00001000  rgba16  32x32  (0|1)\\.[0-9][0-9]"))) << listed[0];
    EXPECT_TRUE(std::regex_match(listed[1], std::regex("00002800  ci8  32x32  (0|1)\\.[0-9][0-9]  palette 00002600(  also .*)?")))
        << listed[1];

    // --png-dir: each region's PNG holds what export writes for it.
    run = run_cli({"textures", file, "--png-dir", dir.path});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run_cli({"export", file, "--codec", "rgba16", "--size", "32x32", "--offset", "0x1000", "-o", dir.file("a.png")}).status, 0);
    ASSERT_EQ(run_cli({"export", file, "--codec", "ci8", "--size", "32x32", "--offset", "0x2800", "--palette-offset", "0x2600",
                       "-o", dir.file("b.png")}).status, 0);
    EXPECT_EQ(read_bytes(dir.file("00001000_rgba16_32x32.png")), read_bytes(dir.file("a.png")));
    EXPECT_EQ(read_bytes(dir.file("00002800_ci8_32x32.png")), read_bytes(dir.file("b.png")));

    // --min-score keeps the regions scored that much or more.
    run = run_cli({"textures", file, "--min-score=0"});
    EXPECT_EQ(lines(run.out).size(), 2u);
    run = run_cli({"textures", "--min-score", "1", "--", file});
    EXPECT_LE(lines(run.out).size(), 2u);
}

TEST(CliTextures, EveryByteOrderAndTheBlocksList) {
    TempDir dir;
    // A ROM image: the header, the two textures, and a Yaz0 block at 0x8000 of the same.
    Bytes rom(0x40, 0);
    rom[0] = 0x80, rom[1] = 0x37, rom[2] = 0x12, rom[3] = 0x40;
    append(rom, two_textures());
    rom.resize(0x8000, 0);
    const Bytes inner = two_textures();
    append(rom, block_encode(BlockFormat::yaz0, inner));
    rom.resize((rom.size() + 15) & ~size_t(15), 0);
    append(rom, mips_code(0x400, 4));

    std::string z64_out;
    for (RomOrder order : {RomOrder::z64, RomOrder::v64, RomOrder::n64}) {
        Bytes bytes = rom;
        rom_reorder(bytes, order);
        const std::string path = dir.file(std::string("rom") + rom_order_name(order));
        write_bytes(path, bytes);
        const CliRun run = run_cli({"textures", path});
        ASSERT_EQ(run.status, 0) << run.err;
        if (order == RomOrder::z64) z64_out = run.out;
        EXPECT_EQ(run.out, z64_out) << rom_order_name(order);
    }
    ASSERT_NE(z64_out.find("00001040  rgba16  32x32"), std::string::npos) << z64_out;

    const std::string path = dir.file("rom.z64");
    CliRun run = run_cli({"textures", path, "--block", "0x8000"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> inside = lines(run.out);
    ASSERT_EQ(inside.size(), 2u) << run.out;
    EXPECT_EQ(inside[0].substr(0, 25), "00001000  rgba16  32x32  ");
    EXPECT_NE(inside[1].find("  palette 00002600"), std::string::npos) << inside[1];

    // --deep: the file's own lines, then the block's, offsets as search --deep writes them.
    run = run_cli({"textures", path, "--deep"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, z64_out.size()), z64_out);
    const std::vector<std::string> deep = lines(run.out.substr(z64_out.size()));
    ASSERT_EQ(deep.size(), 2u) << run.out;
    EXPECT_EQ(deep[0].substr(0, 34), "00008000+00001000  rgba16  32x32  ");
    EXPECT_NE(deep[1].find("  palette 00002600"), std::string::npos) << deep[1];
    run = run_cli({"textures", path, "--deep", "--png-dir", dir.path});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(file_exists(dir.file("00008000+00001000_rgba16_32x32.png")));
}

TEST(CliTextures, NothingFoundAndBadArguments) {
    TempDir dir;
    const std::string code = dir.file("code.bin"), file = dir.file("data.bin");
    write_bytes(code, mips_code(0x4000, 5));
    write_bytes(file, two_textures());
    CliRun run = run_cli({"textures", code});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "grainpeek-cli: textures: no textures found in " + code + "\n");

    const struct {
        std::vector<std::string> args;
        std::string error;
    } bad[] = {
        {{"textures"}, "no input FILE given"},
        {{"textures", file, code}, "more than one input FILE given"},
        {{"textures", file, "--min-score", "1.5"}, "bad --min-score '1.5' (want 0 to 1)"},
        {{"textures", file, "--min-score", "x"}, "bad --min-score 'x' (want 0 to 1)"},
        {{"textures", file, "--png-dir", dir.file("none")}, "--png-dir " + dir.file("none") + ": no such folder"},
        {{"textures", file, "--deep", "--block", "0x10"}, "--deep lists every block: it takes no --block"},
        {{"textures", file, "--block", "0x10"}, "--block 0x10: no block at that offset of " + file + " (no block magic)"},
        {{"textures", file, "--width", "4"}, "unknown option '--width'"},
    };
    for (const auto& b : bad) {
        run = run_cli(b.args);
        EXPECT_EQ(run.status, 2) << b.error;
        EXPECT_EQ(run.err, "grainpeek-cli: textures: " + b.error + "\n");
        EXPECT_EQ(run.out, "");
    }
    // A file that cannot be read: its name, then the system's own reason.
    run = run_cli({"textures", dir.file("missing.bin")});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind("grainpeek-cli: textures: " + dir.file("missing.bin") + ": unable to open file for reading: ", 0), 0u)
        << run.err;
    run = run_cli({"textures", "--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("usage: grainpeek-cli textures FILE", 0), 0u) << run.out;
}

}  // namespace

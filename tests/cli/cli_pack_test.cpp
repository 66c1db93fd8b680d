// grainpeek-cli and texture packs: pack-name and export --pack-dir.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rom/rom.h"
#include "tests/cli/cli_run.h"
#include "tests/testing/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

const char* const ci4_rom = "/krom_Cycle1TextureRectangle16BPPTLUTRGBA4B320X240.z64";
const char* const ci4_name = "RDP TEXTURE RECTANGL#235E6847#2#0#0021004E_ciByRGBA.png";

}  // namespace

// The name of the ci4 texture of the TLUT ROM, from every byte order, from inside a block and
// with its palette in another file; export --pack-dir writes the export's PNG under it.
TEST(CliPack, NameIsTheSameInEveryOrderInABlockAndWithAPaletteFile) {
    if (roms_dir().empty()) GTEST_SKIP() << rom_skip_message();
    TempDir dir;
    Bytes rom = read_bytes(roms_dir() + ci4_rom);
    const std::vector<std::string> texture = {"--codec", "ci4", "--size", "16x16"};
    auto with = [&](std::vector<std::string> args, const std::vector<std::string>& more) {
        args.insert(args.begin() + 1, texture.begin(), texture.end());
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    for (RomOrder order : {RomOrder::z64, RomOrder::v64, RomOrder::n64}) {
        Bytes file = rom;
        rom_reorder(file, order);
        const std::string path = dir.file(std::string("rom") + rom_order_name(order));  // rom.z64 ...
        write_bytes(path, file);
        CliRun run = run_cli(with({"pack-name", path}, {"--offset", "0x1270", "--palette-offset", "0x1CF0"}));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, std::string(ci4_name) + "\n") << rom_order_name(order);
    }

    // The ROM's bytes from 0x1000 packed as a Yaz0 block after its end: the name from inside
    // the block, with the ROM name still from the file's header.
    const Bytes inner(rom.begin() + 0x1000, rom.begin() + 0x2000);
    const Bytes block = block_encode(BlockFormat::yaz0, inner, BlockParse::greedy);
    Bytes with_block = rom;
    const uint32_t at = uint32_t(with_block.size());
    with_block.insert(with_block.end(), block.begin(), block.end());
    write_bytes(dir.file("blocks.z64"), with_block);
    CliRun run = run_cli(with({"pack-name", dir.file("blocks.z64")},
                              {"--block", std::to_string(at), "--offset", "0x270", "--palette-offset", "0xCF0"}));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, std::string(ci4_name) + "\n");

    // The palette in a file of its own.
    write_bytes(dir.file("pal.bin"), Bytes(rom.begin() + 0x1CF0, rom.begin() + 0x1D10));
    run = run_cli(with({"pack-name", dir.file("rom.z64")}, {"--offset", "0x1270", "--palette-file", dir.file("pal.bin")}));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, std::string(ci4_name) + "\n");

    // export --pack-dir: the folders are made and the PNG is the one -o writes.
    const std::string pack = dir.file("packs/new");
    run = run_cli(with({"export", dir.file("rom.v64")}, {"--offset", "0x1270", "--palette-offset", "0x1CF0", "--pack-dir", pack}));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string written = pack + "/RDP TEXTURE RECTANGL/" + ci4_name;
    EXPECT_EQ(run.out, written + "\n");
    run = run_cli(with({"export", dir.file("rom.z64")}, {"--offset", "0x1270", "--palette-offset", "0x1CF0", "-o", dir.file("o.png")}));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(read_bytes(written) == read_bytes(dir.file("o.png")));
}

// A ROM name comes from the file: one that would lead out of the pack folder, or none at all,
// writes nothing.
TEST(CliPack, HeaderNamesThatCannotNameAFolderWriteNothing) {
    TempDir dir;
    struct Case {
        std::string name;  // the header's 20 bytes at 0x20
        std::string message;
    };
    const Case cases[] = {
        {"../../etc", "the ROM name '../../etc' cannot name a folder"},
        {"..", "the ROM name '..' cannot name a folder"},
        {"A\\B", "the ROM name 'A\\B' cannot name a folder"},
        {"WHAT?", "the ROM name 'WHAT?' cannot name a folder"},
        {"", "the header holds no ROM name"},
        {"    ", "the header holds no ROM name"},
    };
    for (const Case& c : cases) {
        Bytes file(0x1000, 0);
        file[0] = 0x80, file[1] = 0x37, file[2] = 0x12, file[3] = 0x40;
        std::copy(c.name.begin(), c.name.end(), file.begin() + 0x20);
        write_bytes(dir.file("rom.z64"), file);
        const std::string pack = dir.file("pack");
        CliRun run = run_cli({"export", dir.file("rom.z64"), "--codec", "i8", "--size", "4x4", "--pack-dir", pack});
        EXPECT_EQ(run.status, 2) << c.name;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
        EXPECT_FALSE(file_exists(pack)) << c.name;
        run = run_cli({"pack-name", dir.file("rom.z64"), "--codec", "i8", "--size", "4x4"});
        EXPECT_EQ(run.status, 0) << c.name;  // the name alone is only printed
    }
}

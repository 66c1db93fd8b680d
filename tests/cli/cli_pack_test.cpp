// grainpeek-cli and texture packs: pack-name and export --pack-dir.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <filesystem>

#include "rom/rom.h"
#include "sys/png.h"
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

namespace {

size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

}  // namespace

// A pack made by textures --pack-dir from a ROM is found whole in it; after an import changes
// one of its textures, exactly that one is missing.
TEST(CliPack, CheckFindsEveryTextureOfAPackMadeFromTheRomAndMissesOnlyTheChangedOne) {
    if (roms_dir().empty()) GTEST_SKIP() << rom_skip_message();
    TempDir dir;
    Bytes rom = read_bytes(roms_dir() + "/sausage64.z64");
    rom_reorder(rom, RomOrder::v64);
    const std::string path = dir.file("game.v64");
    write_bytes(path, rom);
    const std::string packs = dir.file("packs");
    CliRun run = run_cli({"textures", path, "--pack-dir", packs});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string listing = run.out;

    // Files that are no pack texture of this ROM: one line for the PNG of another form, nothing
    // for the other ROM's name or a file that is no PNG.
    write_text(packs + "/SAUSAGE64/notes.txt", "x");
    write_text(packs + "/SAUSAGE64/edited copy.png", "x");
    write_text(packs + "/OTHER GAME#0DC2118D#0#2_all.png", "x");

    run = run_cli({"pack-check", path, packs});
    ASSERT_EQ(run.status, 0) << run.err;
    const size_t names = count_of(run.out, "\n") - 1;
    EXPECT_GT(names, 5u);
    EXPECT_EQ(count_of(run.out, "matched  "), names);
    EXPECT_NE(run.out.find(std::to_string(names) + " of " + std::to_string(names) + " pack textures found in " + path + "\n"),
              std::string::npos) << run.out;
    EXPECT_EQ(count_of(run.err, "\n"), 2u) << run.err;  // and the byte order's line
    EXPECT_NE(run.err.find("edited copy.png: not a texture-pack name, skipped"), std::string::npos) << run.err;

    // Noise over the last region the scan listed (nothing lies right after it, so no other
    // region's ends move).
    std::string offset, codec, size;
    {
        const size_t from = listing.rfind('\n', listing.size() - 2) + 1;
        const std::string line = listing.substr(from, listing.size() - 1 - from);
        const size_t a = line.find("  "), b = line.find("  ", a + 2), c = line.find("  ", b + 2);
        offset = "0x" + line.substr(0, a);
        codec = line.substr(a + 2, b - a - 2);
        size = line.substr(b + 2, c - b - 2);
    }
    const int32_t width = std::stoi(size.substr(0, size.find('x'))), height = std::stoi(size.substr(size.find('x') + 1));
    run = run_cli({"pack-name", path, "--codec", codec, "--size", size, "--offset", offset});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string changed_name = run.out.substr(0, run.out.size() - 1);
    std::vector<uint8_t> noise(size_t(width) * height * 4);
    uint32_t state = 7;
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = i % 4 == 3 ? 255 : uint8_t((state = state * 1103515245u + 12345u) >> 16);
    ASSERT_EQ(png_save(dir.file("noise.png").c_str(), noise.data(), width, height), nullptr);
    const std::string changed = dir.file("changed.v64");
    std::vector<std::string> import = {"import", path, dir.file("noise.png"), "--codec", codec, "--offset", offset, "-o", changed};
    if (codec == "ci4" || codec == "ci8") import.push_back("--palette-override");
    run = run_cli(import);
    ASSERT_EQ(run.status, 0) << run.err;

    run = run_cli({"pack-check", changed, packs});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(count_of(run.out, "no texture  "), 1u) << run.out;
    EXPECT_NE(run.out.find("no texture  " + changed_name + "\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(std::to_string(names - 1) + " of " + std::to_string(names) + " pack textures found in "),
              std::string::npos) << run.out;
}

TEST(CliPack, CheckRefusesWhatItCannotRead) {
    TempDir dir;
    Bytes rom(0x2000, 0);
    rom[0] = 0x80, rom[1] = 0x37, rom[2] = 0x12, rom[3] = 0x40;
    const std::string name = "GAME";
    std::copy(name.begin(), name.end(), rom.begin() + 0x20);
    write_bytes(dir.file("rom.z64"), rom);
    write_bytes(dir.file("noname.z64"), Bytes(0x2000, 0));
    std::filesystem::create_directory(utf8_path(dir.file("pack")));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {{"pack-check", dir.file("rom.z64")}, 2, "want FILE and PACKDIR"},
        {{"pack-check", dir.file("rom.z64"), dir.file("nowhere")}, 2, "nowhere: no such folder"},
        {{"pack-check", dir.file("rom.z64"), dir.file("rom.z64")}, 2, "rom.z64: no such folder"},
        {{"pack-check", dir.file("missing.z64"), dir.file("pack")}, 2, "missing.z64: unable to open file for reading"},
        {{"pack-check", dir.file("noname.z64"), dir.file("pack")}, 2, "the header holds no ROM name"},
        {{"pack-check", dir.file("rom.z64"), dir.file("pack")}, 1, "holds no texture of 'GAME'"},
    };
    for (const Case& c : cases) {
        CliRun run = run_cli(c.args);
        EXPECT_EQ(run.status, c.status) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.message << ": " << run.err;
    }
}

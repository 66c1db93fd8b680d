// The JSON documents of --json: the writer's escapes and layout, and each command's document
// read back by a real parser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/json_writer.h"
#include "rom/rom.h"
#include "tests/cli/cli_block_fixture.h"
#include "tests/cli/cli_json.h"
#include "tests/cli/cli_run.h"
#include "tests/testing/test_support.h"

TEST(CliJson, TextsAreQuotedWhateverBytesTheyHold) {
    struct Case {
        std::string bytes, quoted;
    };
    const Case cases[] = {
        {"plain.z64", "\"plain.z64\""},
        {"a \"b\" \\c/", "\"a \\\"b\\\" \\\\c/\""},
        {std::string("\n\t\r\b\f\x01\x1f\x7f", 8) + std::string(1, '\0'), "\"\\n\\t\\r\\b\\f\\u0001\\u001f\\u007f\\u0000\""},
        // Valid UTF-8 of two, three and four bytes, the highest code point, as it is.
        {"\xC3\xA4 \xE2\x98\x85 \xF0\x9F\x8E\xAE \xF4\x8F\xBF\xBF", "\"\xC3\xA4 \xE2\x98\x85 \xF0\x9F\x8E\xAE \xF4\x8F\xBF\xBF\""},
        // Bytes of no valid sequence, each its own \udcXY: a stray continuation, a lead byte
        // that never starts one, an overlong form, a surrogate, past U+10FFFF, a cut sequence
        // (its lead and continuation escaped, the ASCII after it kept).
        {"\x80", "\"\\udc80\""},
        {"\xFF\xFE", "\"\\udcff\\udcfe\""},
        {"\xC0\xAF", "\"\\udcc0\\udcaf\""},
        {"\xE0\x80\x80", "\"\\udce0\\udc80\\udc80\""},
        {"\xED\xA0\x80", "\"\\udced\\udca0\\udc80\""},
        {"\xF4\x90\x80\x80", "\"\\udcf4\\udc90\\udc80\\udc80\""},
        {"\xE2\x98x", "\"\\udce2\\udc98x\""},
        {"\xF0\x9F\x8E", "\"\\udcf0\\udc9f\\udc8e\""},
    };
    for (const Case& c : cases) EXPECT_EQ(json_quote(c.bytes), c.quoted) << c.quoted;
}

TEST(CliJson, WriterLaysOutOneElementALine) {
    JsonWriter json;
    json.begin_object();
    json.string("name", "x");
    json.begin_array("empty");
    json.end_array();
    json.begin_array("items");
    json.begin_object();
    json.number("n", uint64_t(4294967295u));
    json.number("score", 0.25);
    json.number("bad", 1.0 / 0.0);
    json.boolean("b", false);
    json.null("none");
    json.begin_array("also");
    json.string(nullptr, "ia4");
    json.string(nullptr, "i4");
    json.end_array();
    json.end_object();
    json.begin_object();
    json.end_object();
    json.end_array();
    json.end_object();
    EXPECT_EQ(json.finish(),
              "{\"name\": \"x\", \"empty\": [], \"items\": [\n"
              "  {\"n\": 4294967295, \"score\": 0.25, \"bad\": null, \"b\": false, \"none\": null, \"also\": [\"ia4\", \"i4\"]},\n"
              "  {}\n"
              "]}\n");
}

#ifndef _WIN32
// blocks --json: the file's name whatever bytes it holds, its byte order, one record per
// block; a file without blocks prints the document with none (status 1), and an error
// prints nothing.
TEST(CliJson, BlocksDocument) {
    if (const char* missing = json_parser_missing()) GTEST_SKIP() << missing;
    TempDir dir;
    const BlockRom r = block_rom();
    const std::string name = dir.file("r\xC3\xA4w \"rom\"\n\xFF.v64");
    write_bytes(name, reordered(r.file, RomOrder::v64));
    CliRun run = run_cli({"blocks", name, "--json"});
    ASSERT_EQ(run.status, cli_ok) << run.err;
    const std::string doc = json_canonical(run.out);
    const std::string quoted_dir = json_quote(dir.path);
    EXPECT_EQ(doc, "{\"blocks\": ["
                   "{\"format\": \"Yaz0\", \"offset\": 32768, \"packed_size\": " + std::to_string(r.blocks[0].packed_size) +
                   ", \"unpacked_size\": 4096}, "
                   "{\"format\": \"MIO0\", \"offset\": 40960, \"packed_size\": " + std::to_string(r.blocks[1].packed_size) +
                   ", \"unpacked_size\": 2048}, "
                   "{\"format\": \"Yay0\", \"offset\": 49152, \"packed_size\": " + std::to_string(r.blocks[2].packed_size) +
                   ", \"unpacked_size\": 1536}], "
                   "\"byte_order\": \"v64\", \"file\": " + quoted_dir.substr(0, quoted_dir.size() - 1) +
                   "/r\\u00e4w \\\"rom\\\"\\n\\udcff.v64\"}");

    write_bytes(dir.file("plain.bin"), noise_bytes(3000, 2));
    run = run_cli({"blocks", dir.file("plain.bin"), "--json"});
    EXPECT_EQ(run.status, cli_not_found);
    EXPECT_EQ(json_canonical(run.out), "{\"blocks\": [], \"byte_order\": null, \"file\": " + json_quote(dir.file("plain.bin")) + "}");
    EXPECT_EQ(run.err, "grainpeek-cli: blocks: no MIO0, Yay0 or Yaz0 blocks in " + dir.file("plain.bin") + "\n");

    run = run_cli({"blocks", dir.file("missing"), "--json"});
    EXPECT_EQ(run.status, cli_error);
    EXPECT_EQ(run.out, "");
}

// search --json: a hit in the file and one in a block, each with the block (or null) and the
// offset inside it, a palette's offset for ci8, nothing found.
TEST(CliJson, SearchDocument) {
    if (const char* missing = json_parser_missing()) GTEST_SKIP() << missing;
    TempDir dir;
    BlockRom r = block_rom();
    // A ci8 texture with its palette: 256 indices at 0x3000, each used once, and 256 opaque
    // colours, all different, at 0x3800.
    for (uint32_t i = 0; i < 256; i++) {
        r.file[0x3000 + i] = uint8_t(i * 7);
        r.file[0x3800 + 2 * i] = uint8_t(i * 157);
        r.file[0x3801 + 2 * i] = uint8_t((i * 3) << 1 | 1);
    }
    const std::string rom = dir.file("rom.z64");
    write_bytes(rom, r.file);
    ASSERT_EQ(run_cli({"export", rom, "--codec", "rgba16", "--size", "16x16", "--offset", "0x2000", "-o", dir.file("tex.png")}).status, cli_ok);
    ASSERT_EQ(run_cli({"export", rom, "--codec", "ci8", "--size", "16x16", "--offset", "0x3000", "--palette-offset", "0x3800",
                       "-o", dir.file("ci8.png")}).status, cli_ok);
    const std::string head = "\"byte_order\": \"z64\", \"file\": " + json_quote(rom) + ", \"palette_file\": null, \"png\": ";
    auto hit = [](const char* codec, const char* block, uint32_t offset, const char* palette_offset) {
        return std::string("{\"block\": ") + block + ", \"codec\": \"" + codec + "\", \"offset\": " + std::to_string(offset) +
               ", \"palette_block\": null, \"palette_external\": false, \"palette_offset\": " + palette_offset +
               ", \"partial\": false}";
    };

    CliRun run = run_cli({"search", rom, dir.file("tex.png"), "--codec", "rgba16", "--deep", "--json"});
    ASSERT_EQ(run.status, cli_ok) << run.err;
    EXPECT_EQ(json_canonical(run.out), "{" + head + json_quote(dir.file("tex.png")) + ", \"results\": [" +
                               hit("rgba16", "null", 0x2000, "null") + ", " + hit("rgba16", "32768", 0x400, "null") + "]}");

    run = run_cli({"search", rom, dir.file("tex.png"), "--codec", "rgba16", "--block", "0x8000", "--json"});
    ASSERT_EQ(run.status, cli_ok) << run.err;
    EXPECT_EQ(json_canonical(run.out), "{" + head + json_quote(dir.file("tex.png")) + ", \"results\": [" +
                               hit("rgba16", "32768", 0x400, "null") + "]}");

    run = run_cli({"search", rom, dir.file("ci8.png"), "--codec", "ci8", "--json"});
    ASSERT_EQ(run.status, cli_ok) << run.err;
    EXPECT_EQ(json_canonical(run.out), "{" + head + json_quote(dir.file("ci8.png")) + ", \"results\": [" +
                               hit("ci8", "null", 0x3000, "14336") + "]}");

    // Nothing found: the document with no results, status 1, the reason on standard error.
    write_bytes(dir.file("other.bin"), noise_bytes(2048, 77));
    ASSERT_EQ(run_cli({"export", dir.file("other.bin"), "--codec", "rgba32", "--size", "16x16", "-o", dir.file("other.png")}).status, cli_ok);
    run = run_cli({"search", rom, dir.file("other.png"), "--codec", "rgba32", "--json"});
    EXPECT_EQ(run.status, cli_not_found);
    EXPECT_EQ(json_canonical(run.out), "{" + head + json_quote(dir.file("other.png")) + ", \"results\": []}");
    EXPECT_NE(run.err.find("no matches found"), std::string::npos) << run.err;
}
#endif

#ifndef _WIN32
namespace {

// The lines of `textures` and `pack-check` made again from their documents: each record's
// fields give back every column. A score is a float: read back as one before it is rounded.
const char* const textures_lines =
    "def at(block, offset):\n"
    "    return ('%08X+%08X' % (block, offset)) if block is not None else '%08X' % offset\n"
    "for t in doc['textures']:\n"
    "    score = struct.unpack('f', struct.pack('f', t['score']))[0]\n"
    "    line = '%s  %s  %dx%d  %.2f' % (at(t['block'], t['offset']), t['codec'], t['width'], t['height'], score)\n"
    "    if t['codec'] in ('ci4', 'ci8'):\n"
    "        line += '  palette ' + ('%08X' % t['palette_offset'] if t['palette_offset'] is not None else '-')\n"
    "        assert (t['palette_block'] is None) == (t['block'] is None or t['palette_offset'] is None)\n"
    "    if t['also']: line += '  also ' + ' '.join(t['also'])\n"
    "    print(line)\n";
const char* const pack_check_lines =
    "for n in doc['names']:\n"
    "    if n['found']:\n"
    "        at = ('%08X+%08X' % (n['block'], n['offset'])) if n['block'] is not None else '%08X' % n['offset']\n"
    "        print('matched  %s  %s  %dx%d  %s' % (at, n['codec'], n['width'], n['height'], n['name']))\n"
    "    else:\n"
    "        assert n['block'] is None and n['offset'] is None and n['codec'] is None\n"
    "        print('no texture  ' + n['name'])\n"
    "print('%d of %d pack textures found in %s' % (doc['matched'], doc['total'], doc['file']))\n"
    "print(doc['byte_order'], doc['rom_name'], doc['pack_dir'])\n";

}  // namespace

// textures --json and pack-check --json carry what their lines show, for a ROM image with its
// textures in the file and in a block.
TEST(CliJson, TexturesAndPackCheckDocumentsHoldTheirColumns) {
    if (roms_dir().empty()) GTEST_SKIP() << rom_skip_message();
    if (const char* missing = json_parser_missing()) GTEST_SKIP() << missing;
    TempDir dir;
    // sausage64 with its bytes from 0x27000 packed again as a Yaz0 block at 0x100000, and an
    // MIO0 block at 0x104000 of the ci8 texture and its palette from the TLUT ROM.
    Bytes rom = read_bytes(roms_dir() + "/sausage64.z64");
    const Bytes tlut = read_bytes(roms_dir() + "/krom_Cycle1TextureRectangle16BPPTLUTRGBA8B320X240.z64");
    const Bytes yaz0 = block_encode(BlockFormat::yaz0, Bytes(rom.begin() + 0x27000, rom.begin() + 0x2F000));
    const Bytes mio0 = block_encode(BlockFormat::mio0, Bytes(tlut.begin() + 0x1000, tlut.begin() + 0x2000));
    std::copy(yaz0.begin(), yaz0.end(), rom.begin() + 0x100000);
    std::copy(mio0.begin(), mio0.end(), rom.begin() + 0x104000);
    const std::string path = dir.file("game.n64");
    write_bytes(path, reordered(rom, RomOrder::n64));

    CliRun lines = run_cli({"textures", path, "--deep"});
    ASSERT_EQ(lines.status, cli_ok) << lines.err;
    ASSERT_NE(lines.out.find("00100000+"), std::string::npos) << lines.out;
    ASSERT_NE(lines.out.find("00104000+000003A0  ci8  32x32  0.91  palette 000007A0"), std::string::npos) << lines.out;
    CliRun run = run_cli({"textures", path, "--deep", "--json"});
    ASSERT_EQ(run.status, cli_ok) << run.err;
    EXPECT_EQ(json_canonical(run.out, textures_lines) + "\n", lines.out);
    // Inside one block, the document names it; nothing listed prints an empty array.
    run = run_cli({"textures", path, "--block", "0x100000", "--min-score", "1", "--json"});
    EXPECT_EQ(run.status, cli_not_found);
    EXPECT_EQ(json_canonical(run.out), "{\"byte_order\": \"n64\", \"file\": " + json_quote(path) + ", \"textures\": []}");
    run = run_cli({"textures", path, "--block", "0x100000", "--json"});
    ASSERT_EQ(run.status, cli_ok) << run.err;
    EXPECT_EQ(json_canonical(run.out, "print(set(t['block'] for t in doc['textures']))"), "{1048576}");

    // A pack written from the scan, and one name of the ROM that nothing gives.
    const std::string packs = dir.file("packs");
    ASSERT_EQ(run_cli({"textures", path, "--pack-dir", packs}).status, cli_ok);
    std::string folder;
    for (const auto& entry : std::filesystem::directory_iterator(utf8_path(packs))) folder = entry.path().filename().string();
    write_text(packs + "/" + folder + "/" + folder + "#0BADF00D#0#2_all.png", "x");
    lines = run_cli({"pack-check", path, packs});
    ASSERT_EQ(lines.status, cli_not_found) << lines.err;
    ASSERT_NE(lines.out.find("no texture  "), std::string::npos) << lines.out;
    run = run_cli({"pack-check", path, packs, "--json"});
    EXPECT_EQ(run.status, cli_not_found);
    EXPECT_EQ(run.err, lines.err);
    EXPECT_EQ(json_canonical(run.out, pack_check_lines) + "\n", lines.out + "n64 " + folder + " " + packs + "\n");
}
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/commands.h"
#include "search/search.h"
#include "tests/cli/cli_run.h"
#include "sys/file.h"
#include "sys/png.h"
#include "tests/testing/test_support.h"
#include "viewer/texture_image.h"

namespace {

// FNV-1a over the RGBA bytes of a PNG, with its size.
std::string png_digest(const std::string& path) {
    // A picture that won't load comes back as a "load failed: ..." string. It can't equal a
    // recorded digest, so the caller's comparison fails and prints the reason.
    RgbaImage image = png_load(path.c_str());
    if (!image) return std::string("load failed: ") + png_failure_reason();
    // The 64-bit product wraps, which is well defined for unsigned types. Every recorded digest
    // depends on this start value, the multiplier and the order of xor then multiply, so changing
    // one of them means recording all the tables again.
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < image.byte_size(); i++) h = (h ^ image.data()[i]) * 1099511628211ull;
    char text[64];
    // The size goes in front because the hash sees only a run of bytes: a 2x8 and a 4x4 picture
    // with the same pixels would otherwise get the same digest. Zero-padding to 16 digits keeps
    // the text comparable with the recorded strings.
    std::snprintf(text, sizeof text, "%dx%d:%016llx", image.width, image.height, static_cast<unsigned long long>(h));
    return text;
}

// Byte i is (i * 37 + 11) mod 256. As 37 is odd, the 64 values all differ, so reading from a wrong
// offset gives other data. The length matters too: the refusal tests use 65 (0x41) as an offset
// past the end of these bytes.
std::vector<uint8_t> fixture_bytes() {
    std::vector<uint8_t> bytes(64);
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = uint8_t(i * 37 + 11);
    return bytes;
}

}  // namespace

// FNV-1a digests (png_digest) of the 3x3 texture at 4 of fixture_bytes() in each codec, ci
// through the palette at 2, as exported once by the trusted decoders; in catalogue order.
const char* const export_digests[codec_count] = {
    "3x3:ac7c0da73fb18a24", "3x3:d8fdca1b31e4776f", "3x3:f9289fedee16b47f",
    "3x3:382dd3b6c075cafa", "3x3:540ab6d70e418894", "3x3:3aca9fcb0b89ca0e",
    "3x3:cbacdd645bbfa83a", "3x3:5d8bfcc5abcd723e", "3x3:a9d24939549653f7",
};

// Exports the same bytes once per catalogue entry and compares each PNG with its recorded digest.
// Even the widest case, 3x3 at 32 bits, takes 36 bytes from offset 4 and ends at 40 of 64, so no
// end-of-file fill enters these digests.
TEST(CliExport, WritesWhatTheDecoderShows) {
    TempDir dir;
    std::vector<uint8_t> bytes = fixture_bytes();
    write_bytes(dir.file("data.bin"), bytes);
    for (int c = 0; c < codec_count; c++) {
        const CodecInfo& info = codec_catalogue[c];
        std::string out = dir.file(std::string(info.name) + ".png");
        CliRun run = run_cli({"export", dir.file("data.bin"), "--codec", info.name, "--size", "3x3", "--offset", "0x4",
                           "--palette-offset", "2", "-o", out});
        // A ci codec that fails is not retried, so its own error reaches the assertion below. Only
        // the other codecs get a second run without the palette option.
        if (info.format != TexFormat::ci && run.status != 0) {
            // Non-ci codecs refuse palette options; run them without.
            run = run_cli({"export", dir.file("data.bin"), "--codec", info.name, "--size", "3x3", "--offset", "0x4", "-o", out});
        }
        ASSERT_EQ(run.status, 0) << info.name << ": " << run.err;
        EXPECT_EQ(run.err, "");
        // The digest is picked by catalogue position, not by name, so a codec added or moved in
        // codec_catalogue needs the same change in export_digests.
        EXPECT_EQ(png_digest(out), export_digests[c]) << info.name;
    }
    // One texel worked by hand: rgba16 at 4 reads 0x9FC4 (bytes 4 and 5 are 4 x 37 + 11 and
    // 5 x 37 + 11), r 10011 g 11111 b 00010 a 0, each 5-bit channel v widened to the nearest of
    // v x 255 / 31: 19 -> 156, 31 -> 255, 2 -> 16.
    const std::string out = dir.file("one.png");
    ASSERT_EQ(run_cli({"export", dir.file("data.bin"), "--codec", "rgba16", "--size", "1x1", "--offset", "4", "-o", out}).status, 0);
    RgbaImage one = png_load(out.c_str());
    ASSERT_TRUE(one);
    // The alpha bit is 0, yet the colour bytes 9C FF 10 must still be in the PNG: export doesn't
    // blank the colour of an invisible texel.
    EXPECT_EQ(image_bytes(one), std::vector<uint8_t>({0x9C, 0xFF, 0x10, 0x00}));
}

// Covers reads that go past the data: a texture larger than its file takes the missing texels from
// the fill chosen with --eof. The second half takes the colours of a ci8 texture from a separate
// palette file.
TEST(CliExport, TailFillAndExternalPalette) {
    TempDir dir;
    write_bytes(dir.file("data.bin"), {0x12, 0x34});
    std::vector<uint8_t> palette(4, 0);
    // Entries are two bytes, high byte first, so entry 1 sits at bytes 2 and 3. 0xF801 is r 11111,
    // g 00000, b 00000, a 1. Entry 0 stays 0x0000, which is black with alpha 0.
    palette[2] = 0xF8;  // entry 1 of the palette at offset 0: opaque red
    palette[3] = 0x01;
    write_bytes(dir.file("pal.bin"), palette);
    // 2x2 rgba16 at offset 0: one texel of data, three from the tail.
    for (auto [eof, texel] : {std::pair{"00", 0x00}, std::pair{"ff", 0xFF}}) {
        std::string out = dir.file(std::string("eof") + eof + ".png");
        // The texture needs 2 x 2 x 2 = 8 bytes and the file holds 2, so texels 1 to 3 come wholly
        // from the fill.
        ASSERT_EQ(run_cli({"export", dir.file("data.bin"), "--codec", "rgba16", "--size", "2x2", "--eof", eof, "-o", out}).status, 0);
        RgbaImage image = png_load(out.c_str());
        ASSERT_TRUE(image);
        // The PNG has four bytes per pixel, so 4 is the red and 7 the alpha of the second pixel,
        // the first one made of fill. Fill 00 gives texel 0x0000 and so 0 in both; fill ff gives
        // 0xFFFF and so 255 in both.
        EXPECT_EQ(image.data()[4], texel) << eof;
        EXPECT_EQ(image.data()[7], texel) << eof;
    }
    // ci8 index 0x12 = 18 of a 2-entry palette file: beyond its data, so from its tail.
    write_bytes(dir.file("idx.bin"), {0x01, 0x00});
    std::string out = dir.file("ci.png");
    ASSERT_EQ(run_cli({"export", dir.file("idx.bin"), "--codec", "ci8", "--size", "2x1", "--palette-file", dir.file("pal.bin"), "-o", out}).status, 0);
    RgbaImage image = png_load(out.c_str());
    ASSERT_TRUE(image);
    // The index bytes are 1 and 0. Index 1 takes 0xF801 and gives 255, 0, 0, 255; index 0 takes
    // 0x0000 and gives four zeros.
    const uint8_t want[8] = {255, 0, 0, 255, 0, 0, 0, 0};
    EXPECT_EQ(image_bytes(image), std::vector<uint8_t>(want, want + 8));
}

// Textures found in the real homebrew ROMs, kept as golden exports: an arrow with a red
// (or light grey) marker texel in its top-left corner for every codec, and a 320x240 frame.
// The ci8 arrow decodes through a palette that runs into the end-of-file fill, and shows
// exactly the rgba16 arrow.
struct Golden {
    // Everything is text because it goes to the command line as it stands. The offsets must be
    // hexadecimal, since two tests also parse them with base 16. An empty palette_offset marks a
    // codec without a palette, and the tests branch on that rather than on the codec's name.
    std::string rom, codec, size, offset, palette_offset, digest;
};
// The list is built once and returned by reference, so its elements keep their addresses.
// ConvertIntoOtherCodecsKeepsWhatTheCodecHolds relies on this when it turns an element's address
// into a row of held_digests. Adding, removing or reordering a texture therefore needs the same
// change in that table.
const std::vector<Golden>& golden_textures() {
    static const std::string k = "krom_Cycle1TextureRectangle16BPP";
    static const std::vector<Golden> goldens = {
        {k + "RGBA16B320X240.z64", "rgba16", "32x32", "0x14c0", "", "32x32:158e6487240e1d8b"},
        {k + "RGBA32B320X240.z64", "rgba32", "32x32", "0x1740", "", "32x32:eebaaf4ab92c258b"},
        {k + "TLUTRGBA4B320X240.z64", "ci4", "64x64", "0x14f0", "0x1cf0", "64x64:80e94adb7da4d36b"},
        {k + "TLUTRGBA8B320X240.z64", "ci8", "32x32", "0x13a0", "0x17a0", "32x32:158e6487240e1d8b"},
        {k + "IA4B320X240.z64", "ia4", "64x64", "0x14d0", "", "64x64:5368bbf9243a1feb"},
        {k + "IA8B320X240.z64", "ia8", "32x32", "0x1380", "", "32x32:8ecb7d967f098f2b"},
        {k + "IA16B320X240.z64", "ia16", "32x32", "0x14c0", "", "32x32:1f921d8237d8182b"},
        {k + "I4B320X240.z64", "i4", "64x64", "0x14d0", "", "64x64:c2e1545ce953e81b"},
        {k + "I8B320X240.z64", "i8", "32x32", "0x1380", "", "32x32:1d5963cb751acecb"},
        {"krom_RDPI8Decode.z64", "i8", "320x240", "0x14c0", "", "320x240:6aace491d94a88f5"},
    };
    return goldens;
}

// Exports a golden texture from `rom` to `out`; the run's result.
CliRun export_golden(const Golden& g, const std::string& rom, const std::string& out) {
    // `rom` is passed apart from g.rom, which is a bare file name. That lets callers give the full
    // path, or point the same description at a newly converted file.
    std::vector<std::string> args = {"export", rom, "--codec", g.codec, "--size", g.size, "--offset", g.offset, "-o", out};
    // The option is left out when there is no palette, because export refuses --palette-offset for
    // codecs other than ci.
    if (!g.palette_offset.empty()) args.insert(args.end(), {"--palette-offset", g.palette_offset});
    return run_cli(args);
}

TEST(CliExport, GoldenTexturesFromRealRoms) {
    const std::string roms = roms_dir();
    // Without a ROM directory the test counts as skipped, not failed, and the skip message says
    // why. The other ROM tests start the same way.
    if (roms.empty()) GTEST_SKIP() << rom_skip_message();
    TempDir dir;
    for (const Golden& g : golden_textures()) {
        // Codec and size are both in the name because i8 occurs twice in the list, as 32x32 and as
        // 320x240.
        const std::string out = dir.file(g.codec + "-" + g.size + ".png");
        CliRun run = export_golden(g, roms + "/" + g.rom, out);
        ASSERT_EQ(run.status, 0) << g.rom << ": " << run.err;
        EXPECT_EQ(png_digest(out), g.digest) << g.rom << " " << g.codec << " " << g.size << " at " << g.offset;
    }
}

// Export, then import of that PNG over a copy of the ROM, replacing the copy in place:
// every byte of the copy is the ROM's again. Invisible texels keep their colours
// ("image"); ci textures match their own palette.
TEST(CliRoms, ExportThenImportWritesBackTheSameBytes) {
    const std::string roms = roms_dir();
    if (roms.empty()) GTEST_SKIP() << rom_skip_message();
    TempDir dir;
    for (const Golden& g : golden_textures()) {
        // The copy and the PNG have the same names in each round and are rewritten before use, so
        // nothing carries over from the texture before.
        const std::string rom = roms + "/" + g.rom, copy = dir.file("copy.z64"), png = dir.file("t.png");
        const std::vector<uint8_t> original = read_bytes(rom);
        // The copy starts without the texture, so only the import can bring it back.
        std::vector<uint8_t> cleared = original;
        // Splits a size such as "64x64" at the x: the text before it is the width, the text after
        // it the height.
        const size_t x = g.size.find('x');
        const int64_t length = texture_read_size(std::stoi(g.size.substr(0, x)), std::stoi(g.size.substr(x + 1)),
                                                 codec_catalogue[codec_find(g.codec.c_str())].bits);
        // With base 16 std::stoul also accepts the 0x prefix, so "0x14c0" gives 5312.
        const size_t at = std::stoul(g.offset, nullptr, 16);
        // Only the texture's own bytes are overwritten. For ci these are the indices; the palette
        // has to stay in the copy, as the import matches the PNG's colours against it.
        std::fill(cleared.begin() + long(at), cleared.begin() + long(at + size_t(length)), uint8_t(0x5A));
        write_bytes(copy, cleared);
        // The PNG is made from the untouched ROM. Exporting from the copy would only give back the
        // 0x5A filler.
        ASSERT_EQ(export_golden(g, rom, png).status, 0) << g.rom;
        std::vector<std::string> args = {"import", copy, png, "--codec", g.codec, "--offset", g.offset, "-o", copy};
        // The two kinds of codec need different options: import refuses --alpha-color for ci8 and
        // the palette options for codecs that aren't ci.
        if (g.palette_offset.empty())
            args.insert(args.end(), {"--alpha-color", "image"});
        else
            args.insert(args.end(), {"--palette-offset", g.palette_offset});
        CliRun run = run_cli(args);
        ASSERT_EQ(run.status, 0) << g.rom << ": " << run.err;
        // The cleared copy's checksum no longer matched, so the import leaves it alone.
        EXPECT_EQ(run.err, copy + ": header checksum left as it was: it was already wrong when loaded\n") << g.rom;
        // Compared inside EXPECT_TRUE, so that a mismatch prints the texture's name and offset and
        // not two whole ROMs.
        EXPECT_TRUE(read_bytes(copy) == original) << g.rom << " " << g.codec << " at " << g.offset;
    }
}

// Each golden PNG converted twice into one new file of its own codec (two textures, a
// shared palette for ci), then every texture exported at the offset its notes line gives:
// the PNG comes back pixel for pixel, as its own codec holds it exactly.
TEST(CliRoms, ConvertThenExportGivesBackEachPng) {
    const std::string roms = roms_dir();
    if (roms.empty()) GTEST_SKIP() << rom_skip_message();
    TempDir dir;
    for (const Golden& g : golden_textures()) {
        const std::string png = dir.file("g.png"), out = dir.file("new.bin");
        ASSERT_EQ(export_golden(g, roms + "/" + g.rom, png).status, 0) << g.rom;
        // The same PNG is given twice, so the second texture has to be placed after the first, and
        // for ci both must work with one palette. "image" keeps the colours of invisible pixels,
        // which the digest also covers.
        CliRun run = run_cli({"convert", png, png, "--codec", g.codec, "--alpha-color", "image", "-o", out});
        ASSERT_EQ(run.status, 0) << g.rom << ": " << run.err;
        // "%08X : palette" for ci, then "%08X : g.png" per texture.
        std::vector<std::string> offsets;
        // Walks the printed notes line by line. A last line without its line feed fails the
        // assertion, and stepping to end + 1 makes the loop stop exactly at the end of the text.
        for (size_t at = 0; at < run.out.size();) {
            const size_t end = run.out.find('\n', at);
            ASSERT_NE(end, std::string::npos) << run.out;
            const std::string line = run.out.substr(at, end - at);
            // The first 8 characters are the hexadecimal offset and the rest is the label.
            // "00000200 : g.png" gives the offset "0x00000200", while the " : palette" line
            // matches nothing here and is passed over.
            if (line.substr(8) == " : g.png") offsets.push_back("0x" + line.substr(0, 8));
            at = end + 1;
        }
        // Without this count the loop below would pass with nothing to check if the notes changed
        // their format.
        ASSERT_EQ(offsets.size(), 2u) << run.out;
        for (const std::string& offset : offsets) {
            // A changed copy of the golden describes the texture inside the new file. Only the
            // offsets differ; codec, size and expected digest stay the same.
            Golden texture = g;
            texture.offset = offset;
            // Convert puts the shared palette at the start of the new file, hence "0" for ci.
            // Other codecs keep the empty string, so that export_golden leaves the option out.
            texture.palette_offset = g.palette_offset.empty() ? "" : "0";
            const std::string back = dir.file("back.png");
            ASSERT_EQ(export_golden(texture, out, back).status, 0) << g.rom;
            EXPECT_EQ(png_digest(back), g.digest) << g.rom << " " << g.codec << " texture at " << offset;
        }
    }
}

// Every golden PNG converted into each codec without a palette, then exported again: the
// texture is the PNG as that codec holds it, that is the PNG encoded and decoded by the codec
// library directly.
// held_digests[golden][codec]: png_digest of each golden texture as each codec holds it,
// taken once from the trusted encoders and decoders (ci codecs are not converted here).
const char* const held_digests[10][codec_count] = {
    {"32x32:158e6487240e1d8b", "32x32:158e6487240e1d8b", "", "", "32x32:96e7facd991ae86b", "32x32:96e7facd991ae86b", "32x32:70d066fd70be406b", "32x32:2b6eef7e8065d60b", "32x32:447b197899f8540b"},
    {"32x32:eebaaf4ab92c258b", "32x32:eebaaf4ab92c258b", "", "", "32x32:96e7facd991ae86b", "32x32:96e7facd991ae86b", "32x32:96e7facd991ae86b", "32x32:2b6eef7e8065d60b", "32x32:2b6eef7e8065d60b"},
    {"64x64:80e94adb7da4d36b", "64x64:80e94adb7da4d36b", "", "", "64x64:956db29e534b8ceb", "64x64:956db29e534b8ceb", "64x64:d72052bd8e132aeb", "64x64:d178ef0956b5d7cb", "64x64:9bbd0be3c2df25cb"},
    {"32x32:158e6487240e1d8b", "32x32:158e6487240e1d8b", "", "", "32x32:96e7facd991ae86b", "32x32:96e7facd991ae86b", "32x32:70d066fd70be406b", "32x32:2b6eef7e8065d60b", "32x32:447b197899f8540b"},
    {"64x64:91b70538c3ff47eb", "64x64:5368bbf9243a1feb", "", "", "64x64:5368bbf9243a1feb", "64x64:72315b9159f603eb", "64x64:5368bbf9243a1feb", "64x64:27efbde34a76bccb", "64x64:fce8fbc5693e59cb"},
    {"32x32:3b1c7f63caa08cab", "32x32:8ecb7d967f098f2b", "", "", "32x32:a5bbc905c4c8762b", "32x32:8ecb7d967f098f2b", "32x32:8ecb7d967f098f2b", "32x32:08f5d0652c2639cb", "32x32:08f5d0652c2639cb"},
    {"32x32:6830b1e34b7feeab", "32x32:1f921d8237d8182b", "", "", "32x32:a5bbc905c4c8762b", "32x32:8ecb7d967f098f2b", "32x32:1f921d8237d8182b", "32x32:08f5d0652c2639cb", "32x32:88b3055b714e2acb"},
    {"64x64:ffcc5a071a80a9ab", "64x64:c2e1545ce953e81b", "", "", "64x64:525b2b05c02b46b3", "64x64:c2e1545ce953e81b", "64x64:c2e1545ce953e81b", "64x64:c2e1545ce953e81b", "64x64:c2e1545ce953e81b"},
    {"32x32:93edb43fec0d7e7b", "32x32:1d5963cb751acecb", "", "", "32x32:51ea9a4ba0e7a673", "32x32:0c05f48d3844949b", "32x32:1d5963cb751acecb", "32x32:0c05f48d3844949b", "32x32:1d5963cb751acecb"},
    {"320x240:13d4692a317584c4", "320x240:6aace491d94a88f5", "", "", "320x240:95f8f18e526e2ff0", "320x240:1751cb659a38c05b", "320x240:6aace491d94a88f5", "320x240:1751cb659a38c05b", "320x240:6aace491d94a88f5"},
};

// Takes each golden PNG through every codec without a palette and back. Where the codec can't hold
// the picture exactly, the expected digest differs from the golden's own: the 32x32 i8 texture,
// for instance, keeps its digest in some columns of held_digests and gets another in the rest.
TEST(CliRoms, ConvertIntoOtherCodecsKeepsWhatTheCodecHolds) {
    const std::string roms = roms_dir();
    if (roms.empty()) GTEST_SKIP() << rom_skip_message();
    TempDir dir;
    for (const Golden& g : golden_textures()) {
        const std::string png = dir.file("g.png"), out = dir.file("new.bin"), back = dir.file("back.png");
        ASSERT_EQ(export_golden(g, roms + "/" + g.rom, png).status, 0) << g.rom;
        for (int codec = 0; codec < codec_count; codec++) {
            const CodecInfo& info = codec_catalogue[codec];
            // These codecs have empty strings in held_digests, which no digest can equal, so they
            // must be skipped before the comparison.
            if (info.format == TexFormat::ci) continue;
            CliRun run = run_cli({"convert", png, "--codec", info.name, "--alpha-color", "image", "-o", out});
            ASSERT_EQ(run.status, 0) << g.rom << " as " << info.name << ": " << run.err;
            // The texture is at offset 0 because the new file holds a single texture and no
            // palette before it. The codec is the one converted to, not the one the golden came
            // from.
            const Golden texture{g.rom, info.name, g.size, "0", "", g.digest};
            ASSERT_EQ(export_golden(texture, out, back).status, 0) << info.name;

            // Subtracting the vector's first address from that of g gives the row. This works only
            // because the loop variable is a reference into that same vector; a copy of the
            // element would make the index meaningless.
            EXPECT_EQ(png_digest(back), held_digests[&g - golden_textures().data()][codec])
                << g.rom << " " << g.size << " as " << info.name;
        }
    }
}

// Export, then a search of the ROM for that PNG in the texture's codec: the table lists the
// texture at its offset, with its palette's offset for ci.
TEST(CliRoms, ExportThenSearchFindsTheTexture) {
    const std::string roms = roms_dir();
    if (roms.empty()) GTEST_SKIP() << rom_skip_message();
    TempDir dir;
    for (const Golden& g : golden_textures()) {
        const std::string rom = roms + "/" + g.rom, png = dir.file("t.png");
        ASSERT_EQ(export_golden(g, rom, png).status, 0) << g.rom;
        CliRun run = run_cli({"search", rom, png, "--codec", g.codec, "--all"});
        ASSERT_EQ(run.status, 0) << g.rom << ": " << run.err;
        char row[64];
        // Turns the golden's offset text into a number, so that it can be printed in the table's
        // form of eight upper-case digits: "0x14c0" becomes 000014C0.
        const auto hex = [](const std::string& text) { return unsigned(std::stoul(text, nullptr, 16)); };
        // The row starts and ends with a line feed, so only a whole line matches. The codec is
        // padded to 6 characters and followed by two spaces: "rgba16  000014C0", or "ci4
        // 000014F0  00001CF0" with a palette. A hit that lists the wrong palette therefore doesn't
        // count.
        if (g.palette_offset.empty())
            std::snprintf(row, sizeof row, "\n%-6s  %08X\n", g.codec.c_str(), hex(g.offset));
        else
            std::snprintf(row, sizeof row, "\n%-6s  %08X  %08X\n", g.codec.c_str(), hex(g.offset), hex(g.palette_offset));
        EXPECT_NE(run.out.find(row), std::string::npos) << g.rom << ": wanted" << row << "in:\n" << run.out;
    }
}

namespace {

// A width x height PNG of varied colours; with `holes`, every third pixel is invisible.
std::string varied_png(const TempDir& dir, const std::string& name, int32_t w, int32_t h, bool holes = false) {
    // Pixel k gets red k * 37, green k * 91 + 5 and blue k * 13 + 200, each cut to 8 bits, so
    // pixel 0 is 0, 5, 200. The factor 37 is odd, so the first 256 pixels all differ in red. With
    // holes, pixels 0, 3, 6 and so on get alpha 0 but keep their varied colours, which makes 22
    // invisible pixels in an 8x8 picture.
    std::vector<uint8_t> rgba;
    for (int32_t k = 0; k < w * h; k++)
        rgba.insert(rgba.end(), {uint8_t(k * 37), uint8_t(k * 91 + 5), uint8_t(k * 13 + 200), uint8_t(holes && k % 3 == 0 ? 0 : 255)});
    const std::string path = dir.file(name);
    // png_save returns null on success. A failure is recorded here, and the path is still
    // returned.
    EXPECT_EQ(png_save(path.c_str(), rgba.data(), w, h), nullptr);
    return path;
}


// The commands the top-level help lists: its lines "  NAME  what it does" under "Commands".
std::vector<std::string> listed_commands(const std::string& help) {
    std::vector<std::string> commands;
    size_t at = help.find("\nCommands");
    at = help.find('\n', at + 1) + 1;
    while (at < help.size() && help.compare(at, 2, "  ") == 0) {
        const size_t end = help.find(' ', at + 2);
        commands.push_back(help.substr(at + 2, end - at - 2));
        at = help.find('\n', at) + 1;
    }
    return commands;
}

// The lines of `text` longer than 80 columns, or "".
std::string overlong_lines(const std::string& text) {
    std::string found;
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        if (end - at > 80) found += text.substr(at, end - at) + "\n";
        at = end + 1;
    }
    return found;
}

// `text` with every run of white space one space, and none at either end.
std::string one_line(const std::string& text) {
    std::string out;
    for (char c : text) {
        const bool space = c == ' ' || c == '\n';
        if (space && (out.empty() || out.back() == ' ')) continue;
        out += space ? ' ' : c;
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// The README's synopses of grainpeek-cli's commands: in its "## grainpeek-cli" section, the
// indented lines from one that starts "grainpeek-cli " to the next, each as one line.
std::vector<std::string> readme_synopses(const std::string& readme) {
    std::vector<std::string> synopses;
    size_t at = readme.find("\n## grainpeek-cli\n");
    if (at == std::string::npos) return synopses;
    at = readme.find('\n', at + 1) + 1;
    std::string current;
    while (at < readme.size() && readme.compare(at, 3, "## ") != 0) {
        const size_t end = std::min(readme.find('\n', at), readme.size());
        const std::string line = readme.substr(at, end - at);
        if (line.rfind("    grainpeek-cli ", 0) == 0) {
            if (!current.empty()) synopses.push_back(one_line(current));
            current = line;
        } else if (line.rfind("     ", 0) == 0 && !current.empty()) {
            current += " " + line;
        } else if (!current.empty()) {
            synopses.push_back(one_line(current));
            current.clear();
        }
        at = end + 1;
    }
    return synopses;
}

// The man page's synopses of the commands (".HP" paragraphs of its SYNOPSIS, the font changes
// and escapes taken out), less those of --help and --version.
std::vector<std::string> man_synopses(const std::string& page) {
    std::vector<std::string> synopses;
    size_t at = page.find(".SH SYNOPSIS\n");
    const size_t stop = page.find("\n.SH ", at + 1);
    if (at == std::string::npos) return synopses;
    for (at = page.find('\n', at) + 1; at < stop;) {
        const size_t end = page.find('\n', at);
        std::string line = page.substr(at, end - at), plain;
        at = end + 1;
        if (line.empty() || line[0] == '.') continue;
        for (size_t i = 0; i < line.size(); i++) {
            if (line[i] != '\\' || i + 1 >= line.size()) {
                plain += line[i];
            } else if (line[i + 1] == 'f') {
                i += 2;  // \fB, \fI, \fP, \fR
            } else {
                plain += line[i + 1] == '~' ? ' ' : line[i + 1];  // \~ a space that does not break, \- a minus
                i++;
            }
        }
        plain = one_line(plain);
        if (plain.find("--help") == std::string::npos) synopses.push_back(plain);
    }
    return synopses;
}

}  // namespace

// Every command refuses bad arguments and inputs with one line naming the problem, exit
// status 2, and leaves no output file behind (also when a second output fails after the
// first was written).
TEST(CliCommands, BadArgumentsAndFilesWriteNothing) {
    TempDir dir;
    const std::string data = dir.file("data.bin"), pal = dir.file("pal.bin"), empty = dir.file("empty.bin");
    write_bytes(data, fixture_bytes());
    write_bytes(pal, fixture_bytes());
    write_bytes(empty, {});
    std::filesystem::create_directory(dir.file("folder"));
    const std::string folder = dir.file("folder"), missing = dir.file("missing.bin");
    const std::string p2 = varied_png(dir, "p2.png", 2, 2), wide = varied_png(dir, "wide.png", 3, 2);
    const std::string big = varied_png(dir, "big.png", 300, 300), holes = varied_png(dir, "holes.png", 8, 8, true);
    const std::string bad = dir.file("bad.png");
    write_text(bad, "not a picture");
    const std::string out_png = dir.file("out.png"), out = dir.file("out.bin"), notes = dir.file("notes.txt");
    const std::string pal_out = dir.file("pal_out.bin"), nowhere = dir.file("no/such/dir/");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        // export
        {{"export", data, "--codec", "rgba8", "--size", "2x2", "-o", out_png}, "unknown codec 'rgba8'"},
        {{"export", data, "--size", "2x2", "-o", out_png}, "--codec is required"},
        {{"export", data, "--codec", "i8", "--size", "0x0", "-o", out_png}, "bad --size '0x0'"},
        {{"export", data, "--codec", "i8", "--size", "8", "-o", out_png}, "bad --size '8'"},
        {{"export", data, "--codec", "i8", "--size", "-2x2", "-o", out_png}, "bad --size"},
        {{"export", data, "--codec", "i8", "-o", out_png}, "--size WxH is required"},
        {{"export", data, "--codec", "i8", "--size", "2x2"}, "-o OUT.png or --pack-dir DIR is required"},
        {{"export", data, "--codec", "i8", "--size", "2x2", "-o", out_png, "--pack-dir", dir.path}, "give -o OUT.png or --pack-dir DIR, not both"},
        {{"export", data, "--codec", "i8", "--size", "2x2", "--offset", "0x", "-o", out_png}, "bad --offset '0x'"},
        {{"export", data, "--codec", "i8", "--size", "2x2", "--offset", "12z", "-o", out_png}, "bad --offset"},
        {{"export", data, "--codec", "i8", "--size", "2x2", "--offset", "0x100000000", "-o", out_png}, "bad --offset"},
        {{"export", data, "--codec", "i8", "--size", "2x2", "--offset", "65", "-o", out_png}, "--offset 0x41 is past the end of"},
        {{"export", data, "--codec", "rgba32", "--size", "512x512", "-o", out_png}, "runs past the end of"},
        {{"export", data, "--codec", "ci8", "--size", "2x2", "--palette-offset", "0x41", "-o", out_png}, "--palette-offset 0x41 is past the end"},
        {{"export", data, "--codec", "i8", "--size", "2x2", "--palette-offset", "0", "-o", out_png}, "needs a ci codec"},
        {{"export", data, "--codec", "i8", "--size", "2x2", "--eof", "7", "-o", out_png}, "bad --eof '7'"},
        {{"export", data, "--codec", "i8", "--size", "2x2", "--colour", "-o", out_png}, "unknown option '--colour'"},
        {{"export", data, "--codec", "i8", "--size", "2x2", "-o"}, "-o needs a value"},
        {{"export", data, "--codec", "--size", "16x16", "-o", out_png}, "--codec needs a value"},
        {{"export", data, "--codec", "i8", "--size=2x2", "--offset", "--", "-o", out_png}, "--offset needs a value"},
        {{"export", "--codec", "i8", "--size", "2x2", "-o", out_png}, "no input FILE given"},
        {{"export", data, data, "--codec", "i8", "--size", "2x2", "-o", out_png}, "more than one input FILE"},
        {{"export", missing, "--codec", "i8", "--size", "2x2", "-o", out_png}, "missing.bin: unable to open file for reading"},
        {{"export", folder, "--codec", "i8", "--size", "2x2", "-o", out_png}, "folder: unable to open file for reading: Is a directory"},
        {{"export", empty, "--codec", "i8", "--size", "2x2", "-o", out_png}, "empty.bin: size of file == 0"},
        {{"export", data, "--codec", "ci4", "--size", "2x2", "--palette-file", dir.file("missing.pal"), "-o", out_png}, "missing.pal: unable to open file for reading"},
        {{"export", data, "--codec", "i8", "--size", "2x2", "-o", nowhere + "out.png"}, "out.png: unable to open file for writing"},
        // export-palette
        {{"export-palette", data, "--colors", "257", "-o", out_png}, "bad --colors '257' (want 0 to 256)"},
        {{"export-palette", data}, "-o OUT.png is required"},
        {{"export-palette", data, "--palette-offset", "0x41", "-o", out_png}, "--palette-offset 0x41 is past the end of"},
        {{"export-palette", data, "--palette-file", folder, "-o", out_png}, "folder: unable to open file for reading"},
        {{"export-palette", missing, "-o", out_png}, "missing.bin: unable to open file for reading"},
        {{"export-palette", data, "-o", nowhere + "out.png"}, "out.png: unable to open file for writing"},
        // import
        {{"import", data, p2, "-o", out}, "--codec is required"},
        {{"import", data, "--codec", "i8", "-o", out}, "no PNG given"},
        {{"import", data, p2, p2, "--codec", "i8", "-o", out}, "more than one FILE and one PNG given"},
        {{"import", data, p2, "--codec", "rgba8", "-o", out}, "unknown codec 'rgba8'"},
        {{"import", data, p2, "--codec", "i8", "--palette-override", "-o", out}, "--palette-override needs a ci codec, not i8"},
        {{"import", data, p2, "--codec", "rgba16", "--colors", "16", "-o", out}, "--colors needs a ci codec, not rgba16"},
        {{"import", data, p2, "--codec", "ci8", "--colors", "0", "-o", out}, "bad --colors '0' (want 1 to 256)"},
        {{"import", data, p2, "--codec", "ci8", "--alpha-color", "edge", "-o", out}, "--alpha-color does not apply to ci8"},
        {{"import", data, p2, "--codec", "ia8", "--alpha-color", "grey", "-o", out}, "unknown --alpha-color 'grey'"},
        {{"import", data, p2, "--codec", "ci8", "--palette-override", "--palette-file", pal, "-o", out}, "--palette-out P2 is required"},
        {{"import", data, p2, "--codec", "ci8", "--palette-out", pal_out, "-o", out}, "--palette-out needs --palette-override and --palette-file"},
        {{"import", data, p2, "--codec", "ci8", "--palette-override=yes", "-o", out}, "option --palette-override takes no value"},
        {{"import", data, p2, "--codec", "i8"}, "-o OUT is required"},
        {{"import", data, bad, "--codec", "i8", "-o", out}, "bad.png: "},
        {{"import", data, dir.file("missing.png"), "--codec", "i8", "-o", out}, "missing.png: Unable to open file"},
        {{"import", data, folder, "--codec", "i8", "-o", out}, "folder: Unable to open file"},
        {{"import", data, p2, "--codec", "i8", "--offset", "65", "-o", out}, "--offset 0x41 is past the end of"},
        // Not one byte would land: as an error, not a warning and an unchanged file.
        {{"import", data, p2, "--codec", "i8", "--offset", "64", "-o", out},
         "--offset 0x40 is the end of " + data + ": not one byte of the texture would be written"},
        {{"import", data, p2, "--codec", "ci8", "--palette-override", "--palette-offset", "0x40", "-o", out},
         "--palette-offset 0x40 is the end of " + data + ": not one byte of the new palette would be written"},
        {{"import", data, big, "--codec", "rgba32", "-o", out}, "300x300 rgba32 texture of"},
        {{"import", empty, p2, "--codec", "i8", "-o", out}, "empty.bin: size of file == 0"},
        {{"import", data, p2, "--codec", "ci4", "--palette-offset", "0x41", "-o", out}, "--palette-offset 0x41 is past the end"},
        {{"import", data, p2, "--codec", "i8", "-o", nowhere + "out.bin"}, "out.bin: unable to open file for writing"},
        {{"import", data, p2, "--codec", "ci8", "--palette-override", "--palette-file", pal, "--palette-out", out, "-o", out},
         "out.bin is named for two outputs"},
        {{"import", data, p2, "--codec", "ci8", "--palette-override", "--palette-file", pal, "--palette-out",
          nowhere + "pal_out.bin", "-o", out},
         "pal_out.bin: unable to open file for writing"},
        // import-palette
        {{"import-palette", data, wide, "-o", out}, "wide.png: PNG dimensions (3x2) don't match destination dimensions (16x16)"},
        {{"import-palette", data, p2, "--colors", "16", "-o", out}, "PNG dimensions (2x2) don't match destination dimensions (4x4)"},
        {{"import-palette", data, p2, "--colors", "0", "-o", out}, "bad --colors '0' (want 1 to 256)"},
        {{"import-palette", data, p2, "--palette-offset", "0x41", "-o", out}, "--palette-offset 0x41 is past the end of"},
        {{"import-palette", data, p2, "--palette-offset", "64", "-o", out},
         "--palette-offset 0x40 is the end of " + data + ": not one byte of the palette would be written"},
        // convert
        {{"convert", "--codec", "i8", "-o", out}, "no PNG given"},
        {{"convert", p2, "-o", out}, "--codec is required"},
        {{"convert", p2, "--codec", "i8"}, "-o OUT is required"},
        {{"convert", p2, bad, "--codec", "i8", "-o", out}, "bad.png: "},
        {{"convert", p2, "--codec", "i8", "--alpha-color-max", "2", "-o", out}, "--alpha-color-max needs a ci codec, not i8"},
        {{"convert", p2, "--codec", "ci4", "--alpha-color-max", "5", "-o", out}, "bad --alpha-color-max '5' (want 1 to 4)"},
        {{"convert", p2, "--codec", "ci8", "--alpha-color-max", "17", "-o", out}, "bad --alpha-color-max '17' (want 1 to 16)"},
        {{"convert", p2, "--codec", "i8", "--alpha-color", "none", "-o", out}, "unknown --alpha-color 'none'"},
        {{"convert", holes, holes, "--codec", "ci4", "-o", out}, "ran out of alpha colors (change alpha color mode or use fewer textures)"},
        {{"convert", p2, "--codec", "i8", "-o", out, "--notes", out}, "out.bin is named for two outputs"},
        {{"convert", p2, "--codec", "i8", "-o", out, "--notes", nowhere + "notes.txt"}, "notes.txt: unable to open file for writing"},
        {{"convert", p2, "--codec", "i8", "-o", nowhere + "out.bin"}, "out.bin: unable to open file for writing"},
        {{"convert", p2, "--codec", "i8", "-o", "--notes", notes}, "-o needs a value"},
        // search
        {{"search", data}, "no PNG given"},
        {{"search", data, p2, "--codec", "auto2"}, "unknown codec 'auto2' (want auto, all, or one of"},
        {{"search", data, p2, "--all=1"}, "option --all takes no value"},
        {{"search", data, bad}, "bad.png: "},
        {{"search", missing, p2}, "missing.bin: unable to open file for reading"},
        {{"search", folder, p2}, "folder: unable to open file for reading"},
        {{"search", data, p2, "--palette-file", empty}, "empty.bin: size of file == 0"},
        // no command
        {{"frobnicate"}, "unknown command 'frobnicate'"},
    };
    const std::vector<uint8_t> data_before = read_bytes(data), pal_before = read_bytes(pal);
    for (const Case& c : cases) {
        CliRun run = run_cli(c.args);
        EXPECT_EQ(run.status, cli_error) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << "wanted '" << c.message << "' in: " << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line: " << run.err;
        // The line names the command, unless there is none.
        const bool no_command = c.message.rfind("unknown command", 0) == 0;
        EXPECT_EQ(run.err.rfind("grainpeek-cli: " + (no_command ? std::string() : c.args[0] + ": "), 0), 0u) << run.err;
        EXPECT_EQ(run.out, "") << c.message;
        for (const std::string& output : {out_png, out, notes, pal_out})
            EXPECT_FALSE(file_exists(output)) << c.message << ": " << output << " was left behind";
    }
    EXPECT_EQ(read_bytes(data), data_before);
    EXPECT_EQ(read_bytes(pal), pal_before);
}

// A second output that cannot be written puts back the first one as it was.
TEST(CliCommands, AFailedSecondOutputRestoresTheFirst) {
    TempDir dir;
    const std::string p2 = varied_png(dir, "p2.png", 2, 2), out = dir.file("out.bin");
    write_text(out, "precious");
    // The output file itself can be written; only the notes can't, as their directory doesn't
    // exist. The existing content must then come back, where simply deleting the file would lose
    // it.
    CliRun run = run_cli({"convert", p2, "--codec", "rgba16", "-o", out, "--notes", dir.file("no/such/notes.txt")});
    EXPECT_EQ(run.status, cli_error);
    const std::vector<uint8_t> kept = read_bytes(out);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "precious");
}

// Two outputs that name one file, however they are spelled and whether or not it exists
// yet, are refused before anything is written: the second would replace the first.
TEST(CliCommands, TwoOutputsNamingOneFileAreRefused) {
    TempDir dir;
    const std::string p2 = varied_png(dir, "p2.png", 2, 2);
    write_bytes(dir.file("pal.bin"), fixture_bytes());
    write_bytes(dir.file("data.bin"), fixture_bytes());
    write_text(dir.file("old.bin"), "precious");
    std::filesystem::create_directory(dir.file("sub"));
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(utf8_path(dir.path));
    struct Case { std::string a, b; };
    std::vector<Case> cases = {
        {"./n1.bin", "n1.bin"},
        {"sub/../n1.bin", "n1.bin"},
        {dir.file("n1.bin"), "n1.bin"},
        {"sub//n1.bin", "./sub/n1.bin"},
        {"old.bin", "./old.bin"},  // one that exists
    };
#ifdef _WIN32
    cases.push_back({"N1.BIN", "n1.bin"});  // names differ only in case: one file on Windows
    cases.push_back({"sub\\n1.bin", "sub/n1.bin"});
#else
    std::filesystem::create_directory_symlink(".", "here");
    cases.push_back({"here/n1.bin", "n1.bin"});  // through a link to the folder
    std::filesystem::create_symlink("n1.bin", "dangling");
    cases.push_back({"dangling", "./n1.bin"});   // a link whose target is missing makes its file there
    std::filesystem::create_hard_link("old.bin", "also-old.bin");
    cases.push_back({"also-old.bin", "old.bin"});  // two names of one file
#endif
    for (const Case& c : cases) {
        const std::vector<std::vector<std::string>> runs = {
            {"convert", p2, "--codec", "i8", "-o", c.a, "--notes", c.b},
            {"import", "data.bin", p2, "--codec", "ci8", "--palette-file", "pal.bin", "--palette-override", "-o", c.a,
             "--palette-out", c.b},
        };
        for (const std::vector<std::string>& args : runs) {
            CliRun run = run_cli(args);
            EXPECT_EQ(run.status, cli_error) << args[0] << " " << c.a << " " << c.b;
            EXPECT_EQ(run.err, "grainpeek-cli: " + args[0] + ": " + c.a + " and " + c.b +
                                   " name the same file for two outputs\n");
            EXPECT_EQ(run.out, "");
            EXPECT_FALSE(file_exists(dir.file("n1.bin"))) << c.a << " " << c.b;
            EXPECT_FALSE(file_exists(dir.file("sub/n1.bin"))) << c.a << " " << c.b;
            const std::vector<uint8_t> kept = read_bytes(dir.file("old.bin"));
            EXPECT_EQ(std::string(kept.begin(), kept.end()), "precious");
        }
    }
    // The same name in two folders is two files.
    CliRun run = run_cli({"convert", p2, "--codec", "i8", "-o", "sub/n1.bin", "--notes", "n1.bin"});
    EXPECT_EQ(run.status, cli_ok) << run.err;
    EXPECT_TRUE(file_exists(dir.file("n1.bin")) && file_exists(dir.file("sub/n1.bin")));
#ifndef _WIN32
    // "-" and a name of the file standard output is open on (redirected there, /dev/stdout):
    // the file's replacement would take the place of what standard output wrote, or the two
    // writes would overwrite each other.
    for (const Case& c : std::vector<Case>{{"shown.txt", "-"}, {"-", "./shown.txt"}, {"/dev/stdout", "-"}}) {
        std::fflush(stdout);
        const int kept = dup(1), shown = open("shown.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(shown, 0);
        dup2(shown, 1);
        testing::internal::CaptureStderr();
        const int status = cli_main_args({"convert", p2, "--codec", "i8", "-o", c.a, "--notes", c.b});
        const std::string err = testing::internal::GetCapturedStderr();
        std::fflush(stdout);
        dup2(kept, 1);
        close(kept);
        close(shown);
        EXPECT_EQ(status, cli_error) << c.a << " " << c.b;
        EXPECT_EQ(err, "grainpeek-cli: convert: " + c.a + " and " + c.b + " name the same file for two outputs\n");
        EXPECT_TRUE(read_bytes(dir.file("shown.txt")).empty()) << c.a << " " << c.b;
    }
#endif
    std::filesystem::current_path(before);
}

// A texture imported at the end of a file: the bytes past the end lie in the end-of-file
// fill and are not written (with a warning), as "Save As..." writes only the file's bytes.
TEST(CliCommands, ImportNearTheEndWritesOnlyTheFilesBytes) {
    TempDir dir;
    const std::string data = dir.file("data.bin"), out = dir.file("out.bin");
    write_bytes(data, std::vector<uint8_t>(10, 0x11));
    std::vector<uint8_t> white(4 * 4 * 4, 255);
    ASSERT_EQ(png_save(dir.file("w.png").c_str(), white.data(), 4, 4), nullptr);
    // A 4x4 i8 texture is 16 bytes and starts at 6 of a 10-byte file. Bytes 6 to 9 take the first
    // 4, and the other 12 have no place in the file, which is the number in the warning.
    CliRun run = run_cli({"import", data, dir.file("w.png"), "--codec", "i8", "--offset", "6", "-o", out});
    // Losing part of the texture is a warning only: the status is still cli_ok and the output is
    // written.
    ASSERT_EQ(run.status, cli_ok) << run.err;
    EXPECT_EQ(run.err, "grainpeek-cli: import: warning: the last 12 bytes of the texture lie past the end of " + data +
                           " and are not written\n");
    // The output keeps the length of 10 bytes. Opaque white is 0xFF in i8, so the four bytes in
    // reach change and the six before the offset stay 0x11.
    const std::vector<uint8_t> want = {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(read_bytes(out), want);
}

// A picture of one colour is refused because it converts to the same value throughout. The command
// reports this as nothing found, not as cli_error, and keeps standard output empty; the
// explanation goes to standard error.
TEST(CliCommands, SearchWithoutAHitExitsWithOne) {
    TempDir dir;
    write_bytes(dir.file("data.bin"), fixture_bytes());
    std::vector<uint8_t> white(8 * 8 * 4, 255);
    ASSERT_EQ(png_save(dir.file("white.png").c_str(), white.data(), 8, 8), nullptr);
    CliRun run = run_cli({"search", dir.file("data.bin"), dir.file("white.png")});
    EXPECT_EQ(run.status, cli_not_found);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "grainpeek-cli: search: texture converts as solid color data, can't search that\n");
}

TEST(CliCommands, HelpVersionAndUsage) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out_has, err_has;  // texts the outputs hold ("" : that output is empty)
    };
    const Case cases[] = {
        {{"--help"}, 0, "usage: grainpeek-cli", ""},
        {{"export", "--help"}, 0, "--palette-offset", ""},
        {{"--version"}, 0, "grainpeek-cli ", ""},
        {{}, cli_error, "", "usage:"},
    };
    for (const Case& c : cases) {
        CliRun run = run_cli(c.args);
        const std::string what = c.args.empty() ? "no arguments" : c.args[0];
        EXPECT_EQ(run.status, c.status) << what;
        EXPECT_NE(run.out.find(c.out_has), std::string::npos) << what << ": " << run.out;
        EXPECT_NE(run.err.find(c.err_has), std::string::npos) << what << ": " << run.err;
        if (c.out_has.empty()) {
            EXPECT_EQ(run.out, "") << what;
        }
        if (c.err_has.empty()) {
            EXPECT_EQ(run.err, "") << what;
        }
    }
    const std::string version = run_cli({"--version"}).out;
    EXPECT_EQ(version.rfind("grainpeek-cli ", 0), 0u);
    CliRun top = run_cli({"--help"});
    ASSERT_EQ(top.status, 0);
    const std::vector<std::string> commands = listed_commands(top.out);
    EXPECT_EQ(commands.size(), 13u) << top.out;
    EXPECT_EQ(overlong_lines(top.out), "");
    for (const std::string& command : commands) {
        // --help and -h give the command's own usage, in 80 columns, wherever they stand.
        for (const char* help : {"--help", "-h"}) {
            CliRun run = run_cli({command, "x", help});
            EXPECT_EQ(run.status, 0) << command;
            EXPECT_EQ(run.out.rfind("usage: grainpeek-cli " + command + " ", 0), 0u) << run.out;
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(overlong_lines(run.out), "") << command;
        }
        // --version as the top level answers it.
        CliRun run = run_cli({command, "--version"});
        EXPECT_EQ(run.status, 0) << command;
        EXPECT_EQ(run.out, version) << command;
        EXPECT_EQ(run.err, "") << command;
        // After "--" they are file names.
        for (const char* name : {"-h", "--help", "--version"}) {
            run = run_cli({command, "--", name});
            EXPECT_EQ(run.status, cli_error) << command << " -- " << name;
            EXPECT_EQ(run.out, "") << command << " -- " << name;
        }
    }
    // A name after "--" is read as a file: the error says so.
    CliRun run = run_cli({"blocks", "--", "-h"});
    EXPECT_TRUE(run.err.rfind("grainpeek-cli: blocks: -h: unable to open file for reading: ", 0) == 0) << run.err;
}

// The synopses of the README and the man page are the help's usage lines, word for word.
TEST(CliCommands, ReadmeAndManPageSynopsesAreTheHelps) {
    const std::vector<std::string> commands = listed_commands(run_cli({"--help"}).out);
    std::vector<std::string> helps;
    for (const std::string& command : commands) {
        const std::string usage = run_cli({command, "--help"}).out;
        helps.push_back(one_line(usage.substr(7, usage.find("\n\n") - 7)));  // after "usage: "
    }
    const std::vector<uint8_t> readme = read_bytes(GRAINPEEK_SOURCE_DIR "/README.md");
    const std::vector<uint8_t> man = read_bytes(GRAINPEEK_SOURCE_DIR "/man/grainpeek-cli.1");
    ASSERT_FALSE(readme.empty() || man.empty());
    EXPECT_EQ(readme_synopses(std::string(readme.begin(), readme.end())), helps);
    EXPECT_EQ(man_synopses(std::string(man.begin(), man.end())), helps);
}

// The search's progress bar fits the terminal, one column to spare, and is left out where
// it would not fit.
TEST(CliCommands, ProgressBarFitsTheTerminal) {
    struct Case { float progress; int columns; std::string line; };
    const std::string full(40, '#');
    const Case cases[] = {
        {0.5f, 80, "searching [" + std::string(20, '#') + std::string(20, ' ') + "]  50%"},
        {1.0f, 200, "searching [" + full + "] 100%"},           // at most 40 wide
        {1.0f, 58, "searching [" + full + "] 100%"},            // 57 columns and one to spare
        {0.5f, 57, "searching [" + std::string(20, '#') + std::string(19, ' ') + "]  50%"},
        {0.25f, 40, "searching [" + std::string(6, '#') + std::string(16, ' ') + "]  25%"},
        {1.0f, 20, "searching [##] 100%"},                      // the narrowest
        {0.0f, 19, ""},                                         // too narrow: no bar
        {0.5f, 0, ""},
        {1.5f, 20, "searching [##] 100%"},                      // progress outside 0..1 is held to it
        {-1.0f, 20, "searching [  ]   0%"},
    };
    for (const Case& c : cases) {
        const std::string line = cli_progress_line(c.progress, c.columns);
        EXPECT_EQ(line, c.line) << c.progress << " in " << c.columns << " columns";
        EXPECT_LT(int(line.size()), std::max(c.columns, 1)) << c.columns;
    }
}

#ifdef _WIN32
// Standard output is written in binary mode: the notes and tables have LF line ends, as the
// help says, also when standard output was opened in text mode.
TEST(CliCommands, StandardOutputHasLfLineEndsOnWindows) {
    TempDir dir;
    std::vector<uint8_t> rgba(4 * 4 * 4, 200);
    ASSERT_EQ(png_save(dir.file("p.png").c_str(), rgba.data(), 4, 4), nullptr);
    const std::string printed = dir.file("printed.txt");
    std::fflush(stdout);
    const int saved = _dup(1);
    const int text_file = _open(printed.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_TEXT, _S_IREAD | _S_IWRITE);
    ASSERT_GE(text_file, 0);
    _dup2(text_file, 1);
    const int convert = cli_main_args({"convert", dir.file("p.png"), "--codec", "i8", "-o", dir.file("new.bin")});
    const int help = cli_main_args({"--help"});
    std::fflush(stdout);
    _dup2(saved, 1);
    _close(saved);
    _close(text_file);
    EXPECT_EQ(convert, cli_ok);
    EXPECT_EQ(help, cli_ok);
    const std::vector<uint8_t> bytes = read_bytes(printed);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("usage: grainpeek-cli"), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos) << "no CR in what was printed";
    EXPECT_NE(text.find(" : p.png\nusage: grainpeek-cli"), std::string::npos) << "the notes, then the help";
}
#endif

// The tool makes the 4-bit copy on several threads: it is the search's own copy, byte for
// byte, also for a file whose size is no multiple of the slices.
TEST(CliCommands, NibbleCopyOnThreadsIsTheSearchsCopy) {
    const uint32_t size = (9u << 20) + 12345;
    std::vector<uint8_t> a(size_t(size) * 3 + file_tail_size), b;
    for (uint32_t i = 0; i < size; i++) a[i] = uint8_t(i * 2654435761u >> 13);
    b = a;
    const uint8_t* mine = cli_make_nibble_copy(a.data(), size);
    const uint8_t* theirs = search_make_nibble_copy(b.data(), size);
    ASSERT_EQ(mine - a.data(), theirs - b.data());
    EXPECT_TRUE(a == b);
}

#ifndef _WIN32
// Names that start with "-" come after "--"; output that cannot reach standard output is an
// error (status 2), not a success.
TEST(CliCommands, DashNamesAndAFullStandardOutput) {
    TempDir dir;
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path);
    write_bytes("-data.bin", fixture_bytes());
    CliRun run = run_cli({"export", "--codec", "i8", "--size", "2x2", "-o", "-out.png", "--", "-data.bin"});
    EXPECT_EQ(run.status, cli_ok) << run.err;
    EXPECT_TRUE(file_exists(dir.file("-out.png")));
    run = run_cli({"export", "--codec", "i8", "--size", "2x2", "-o", "x.png", "-data.bin"});
    EXPECT_NE(run.err.find("unknown option '-data.bin'"), std::string::npos) << run.err;
    std::filesystem::current_path(before);

    std::vector<uint8_t> rgba(4 * 4 * 4, 200);
    ASSERT_EQ(png_save(dir.file("p.png").c_str(), rgba.data(), 4, 4), nullptr);
    std::fflush(stdout);
    const int saved = dup(1), full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    dup2(full, 1);
    testing::internal::CaptureStderr();
    const int status = cli_main_args({"convert", dir.file("p.png"), "--codec", "i8", "-o", dir.file("new.bin")});
    const std::string err = testing::internal::GetCapturedStderr();
    dup2(saved, 1);
    close(saved);
    close(full);
    EXPECT_EQ(status, cli_error);
    EXPECT_EQ(err, "grainpeek-cli: convert: standard output: write error\n");
    EXPECT_FALSE(file_exists(dir.file("new.bin"))) << "notes lost, so no file either";

    // The help and the version too: without a command the line names none.
    for (const char* option : {"--help", "--version"}) {
        std::fflush(stdout);
        const int kept = dup(1), device = open("/dev/full", O_WRONLY);
        ASSERT_GE(device, 0);
        dup2(device, 1);
        testing::internal::CaptureStderr();
        const int answered = cli_main_args({option});
        const std::string said = testing::internal::GetCapturedStderr();
        dup2(kept, 1);
        close(kept);
        close(device);
        EXPECT_EQ(answered, cli_error) << option;
        EXPECT_EQ(said, "grainpeek-cli: standard output: write error\n") << option;
    }
}
#endif

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "tests/cli/cli_run.h"
#include "sys/file.h"
#include "sys/png.h"
#include "tests/testing/test_support.h"
#include "viewer/texture_image.h"

namespace {

// FNV-1a over the RGBA bytes of a PNG, with its size.
std::string png_digest(const std::string& path) {
    RgbaImage image = png_load(path.c_str());
    if (!image) return std::string("load failed: ") + png_failure_reason();
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < image.byte_size(); i++) h = (h ^ image.data()[i]) * 1099511628211ull;
    char text[64];
    std::snprintf(text, sizeof text, "%dx%d:%016llx", image.width, image.height, static_cast<unsigned long long>(h));
    return text;
}

std::vector<uint8_t> fixture_bytes() {
    std::vector<uint8_t> bytes(64);
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = uint8_t(i * 37 + 11);
    return bytes;
}

}  // namespace

TEST(CliExport, WritesWhatTheDecoderShows) {
    TempDir dir;
    std::vector<uint8_t> bytes = fixture_bytes();
    write_bytes(dir.file("data.bin"), bytes);
    for (int c = 0; c < codec_count; c++) {
        const CodecInfo& info = codec_catalogue[c];
        std::string out = dir.file(std::string(info.name) + ".png");
        CliRun run = run_cli({"export", dir.file("data.bin"), "--codec", info.name, "--size", "3x3", "--offset", "0x4",
                           "--palette-offset", "2", "-o", out});
        if (info.format != TexFormat::ci && run.status != 0) {
            // Non-ci codecs refuse palette options; run them without.
            run = run_cli({"export", dir.file("data.bin"), "--codec", info.name, "--size", "3x3", "--offset", "0x4", "-o", out});
        }
        ASSERT_EQ(run.status, 0) << info.name << ": " << run.err;
        EXPECT_EQ(run.err, "");
        // The same file through the file layer: bytes then the 00 tail.
        FileBuffer file = load_file(dir.file("data.bin").c_str(), false, 0);
        RgbaImage want = decode_texture_image(file.data() + 4, file.data() + 2, c, 3, 3);
        RgbaImage got = png_load(out.c_str());
        ASSERT_TRUE(got) << info.name;
        EXPECT_EQ(image_bytes(got), image_bytes(want)) << info.name;
    }
}

TEST(CliExport, TailFillAndExternalPalette) {
    TempDir dir;
    write_bytes(dir.file("data.bin"), {0x12, 0x34});
    std::vector<uint8_t> palette(4, 0);
    palette[2] = 0xF8;  // entry 1 of the palette at offset 0: opaque red
    palette[3] = 0x01;
    write_bytes(dir.file("pal.bin"), palette);
    // 2x2 rgba16 at offset 0: one texel of data, three from the tail.
    for (auto [eof, texel] : {std::pair{"00", 0x00}, std::pair{"ff", 0xFF}}) {
        std::string out = dir.file(std::string("eof") + eof + ".png");
        ASSERT_EQ(run_cli({"export", dir.file("data.bin"), "--codec", "rgba16", "--size", "2x2", "--eof", eof, "-o", out}).status, 0);
        RgbaImage image = png_load(out.c_str());
        ASSERT_TRUE(image);
        EXPECT_EQ(image.data()[4], texel) << eof;
        EXPECT_EQ(image.data()[7], texel) << eof;
    }
    // ci8 index 0x12 = 18 of a 2-entry palette file: beyond its data, so from its tail.
    write_bytes(dir.file("idx.bin"), {0x01, 0x00});
    std::string out = dir.file("ci.png");
    ASSERT_EQ(run_cli({"export", dir.file("idx.bin"), "--codec", "ci8", "--size", "2x1", "--palette-file", dir.file("pal.bin"), "-o", out}).status, 0);
    RgbaImage image = png_load(out.c_str());
    ASSERT_TRUE(image);
    const uint8_t want[8] = {255, 0, 0, 255, 0, 0, 0, 0};
    EXPECT_EQ(image_bytes(image), std::vector<uint8_t>(want, want + 8));
}

TEST(CliExport, BadArgumentsAndFilesWriteNothing) {
    TempDir dir;
    write_bytes(dir.file("data.bin"), fixture_bytes());
    write_bytes(dir.file("empty.bin"), {});
    std::filesystem::create_directory(dir.file("folder"));
    const std::string data = dir.file("data.bin"), out = dir.file("out.png");
    struct Case { std::vector<std::string> args; std::string message; };
    const std::vector<Case> cases = {
        {{"export", data, "--codec", "rgba8", "--size", "2x2", "-o", out}, "unknown codec 'rgba8'"},
        {{"export", data, "--size", "2x2", "-o", out}, "--codec is required"},
        {{"export", data, "--codec", "i8", "--size", "0x0", "-o", out}, "bad --size '0x0'"},
        {{"export", data, "--codec", "i8", "--size", "8", "-o", out}, "bad --size '8'"},
        {{"export", data, "--codec", "i8", "--size", "-2x2", "-o", out}, "bad --size"},
        {{"export", data, "--codec", "i8", "-o", out}, "--size WxH is required"},
        {{"export", data, "--codec", "i8", "--size", "2x2"}, "-o OUT.png is required"},
        {{"export", data, "--codec", "i8", "--size", "2x2", "--offset", "0x", "-o", out}, "bad --offset '0x'"},
        {{"export", data, "--codec", "i8", "--size", "2x2", "--offset", "12z", "-o", out}, "bad --offset"},
        {{"export", data, "--codec", "i8", "--size", "2x2", "--offset", "0x100000000", "-o", out}, "bad --offset"},
        {{"export", data, "--codec", "i8", "--size", "2x2", "--offset", "65", "-o", out}, "--offset 0x41 is past the end of"},
        {{"export", data, "--codec", "rgba32", "--size", "512x512", "-o", out}, "runs past the end of"},
        {{"export", data, "--codec", "ci8", "--size", "2x2", "--palette-offset", "0x41", "-o", out}, "--palette-offset 0x41 is past the end"},
        {{"export", data, "--codec", "i8", "--size", "2x2", "--palette-offset", "0", "-o", out}, "needs a ci codec"},
        {{"export", data, "--codec", "i8", "--size", "2x2", "--eof", "7", "-o", out}, "bad --eof '7'"},
        {{"export", data, "--codec", "i8", "--size", "2x2", "--colour", "-o", out}, "unknown option '--colour'"},
        {{"export", data, "--codec", "i8", "--size", "2x2", "-o"}, "option -o needs a value"},
        {{"export", "--codec", "i8", "--size", "2x2", "-o", out}, "no input FILE given"},
        {{"export", data, data, "--codec", "i8", "--size", "2x2", "-o", out}, "more than one input FILE"},
        {{"export", dir.file("missing.bin"), "--codec", "i8", "--size", "2x2", "-o", out}, "missing.bin: unable to open file for reading"},
        {{"export", dir.file("folder"), "--codec", "i8", "--size", "2x2", "-o", out}, "folder: unable to open file for reading"},
        {{"export", dir.file("empty.bin"), "--codec", "i8", "--size", "2x2", "-o", out}, "empty.bin: size of file == 0"},
        {{"export", data, "--codec", "ci4", "--size", "2x2", "--palette-file", dir.file("missing.pal"), "-o", out}, "missing.pal: unable to open file for reading"},
        {{"export", data, "--codec", "i8", "--size", "2x2", "-o", dir.file("no/such/dir/out.png")}, "out.png: unable to open file for writing"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> storage = {"grainpeek-cli"};
        storage.insert(storage.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (std::string& s : storage) argv.push_back(s.data());
        testing::internal::CaptureStderr();
        int status = cli_main(int(argv.size()), argv.data());
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, cli_error) << c.message;
        EXPECT_NE(err.find(c.message), std::string::npos) << "wanted '" << c.message << "' in: " << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "one line: " << err;
        EXPECT_EQ(err.rfind("grainpeek-cli: ", 0), 0u) << err;
        EXPECT_FALSE(file_exists(out)) << c.message;
    }
}

TEST(CliExport, HelpAndVersion) {
    CliRun run = run_cli({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("export"), std::string::npos);
    run = run_cli({"export", "--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("--palette-offset"), std::string::npos);
    run = run_cli({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("grainpeek-cli ", 0), 0u);
    run = run_cli({});
    EXPECT_EQ(run.status, cli_error);
    EXPECT_NE(run.err.find("usage:"), std::string::npos);
}

// Textures found in the real homebrew ROMs, kept as golden exports: an arrow with a red
// (or light grey) marker texel in its top-left corner for every codec, and a 320x240 frame.
// The ci8 arrow decodes through a palette that runs into the end-of-file fill, and shows
// exactly the rgba16 arrow.
TEST(CliExport, GoldenTexturesFromRealRoms) {
    std::string roms = roms_dir();
    if (roms.empty()) GTEST_SKIP() << rom_skip_message();
    const std::string k = "krom_Cycle1TextureRectangle16BPP";
    struct Golden { std::string rom, codec, size, offset, palette_offset, digest; };
    const Golden goldens[] = {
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
    TempDir dir;
    for (const Golden& g : goldens) {
        std::string out = dir.file(g.codec + "-" + g.size + ".png");
        CliRun run = g.palette_offset.empty()
                      ? run_cli({"export", roms + "/" + g.rom, "--codec", g.codec, "--size", g.size, "--offset", g.offset, "-o", out})
                      : run_cli({"export", roms + "/" + g.rom, "--codec", g.codec, "--size", g.size, "--offset", g.offset,
                                 "--palette-offset", g.palette_offset, "-o", out});
        ASSERT_EQ(run.status, 0) << g.rom << ": " << run.err;
        EXPECT_EQ(png_digest(out), g.digest) << g.rom << " " << g.codec << " " << g.size << " at " << g.offset;
    }
}

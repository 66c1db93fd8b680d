// grainpeek-cli on a full disk and with non-ASCII and very long names (docs/bad-input.md).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "sys/png.h"
#include "tests/cli/cli_run.h"
#include "tests/testing/file_limit.h"
#include "tests/testing/test_support.h"

namespace {

// Bytes that compress badly, so every output is larger than the full disk takes.
std::vector<uint8_t> pattern(size_t n) {
    // The seed is fixed, so each call gives the same bytes in every run, and a shorter pattern is
    // the start of a longer one.
    std::mt19937 rng(41);
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes) b = uint8_t(rng());
    return bytes;
}

}  // namespace

#ifndef _WIN32
TEST(CliBadInput, AFullDiskFailsWithStatusTwoAndKeepsTheOldOutputs) {
    TempDir dir;
    const std::string data = dir.file("data.bin"), png = dir.file("big.png");
    write_bytes(data, pattern(300000));
    std::vector<uint8_t> rgba = pattern(128 * 128 * 4);
    ASSERT_EQ(png_save(png.c_str(), rgba.data(), 128, 128), nullptr);
    const std::string out_png = dir.file("out.png"), out = dir.file("out.bin"), notes = dir.file("notes.txt");
    for (const std::string& path : {out_png, out, notes}) write_text(path, "precious");
    struct Case { std::vector<std::string> args; std::string failed; };
    const std::vector<Case> cases = {
        {{"export", data, "--codec", "rgba32", "--size", "256x256", "-o", out_png}, out_png},
        {{"import", data, png, "--codec", "rgba32", "-o", out}, out},
        {{"convert", png, "--codec", "rgba16", "-o", out, "--notes", notes}, out},
    };
    for (const Case& c : cases) {
        CliRun run;
        {
            FileSizeLimit full(4096);
            ASSERT_TRUE(full.active);
            run = run_cli(c.args);
        }
        EXPECT_EQ(run.status, cli_error) << c.args[0];
        // The file size limit fails the write with EFBIG, as a full disk does with ENOSPC.
        EXPECT_EQ(run.err, "grainpeek-cli: " + c.args[0] + ": " + c.failed + ": write error: try writing elsewhere: File too large\n");
        for (const std::string& path : {out_png, out, notes}) {
            const std::vector<uint8_t> kept = read_bytes(path);
            EXPECT_TRUE(std::string(kept.begin(), kept.end()) == "precious") << c.args[0] << ": " << path << " changed";
        }
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), std::filesystem::directory_iterator()), 5)
        << "no temporary file is left";
}
#endif

TEST(CliBadInput, NonAsciiAndLongNames) {
    TempDir dir;
    const std::string data = dir.file("d\xC3\xA4ten \xE2\x98\x85 \xF0\x9F\x8E\xAE.bin");
    write_bytes(data, pattern(4096));
    const std::string out = dir.file(std::string(251, 'o') + ".png");  // 255 bytes, the most a name may have
    CliRun run = run_cli({"export", data, "--codec", "rgba16", "--size", "16x16", "-o", out});
    EXPECT_EQ(run.status, cli_ok) << run.err;
    RgbaImage image = png_load(out.c_str());
    EXPECT_TRUE(image) << png_failure_reason();

    const std::string too_long = dir.file(std::string(256, 'o'));
    run = run_cli({"export", data, "--codec", "rgba16", "--size", "16x16", "-o", too_long});
    EXPECT_EQ(run.status, cli_error);
    const std::string lead = "grainpeek-cli: export: " + too_long + ": ";
#ifdef _WIN32
    // Windows refuses the name on opening, wine once the data is written; either way with a reason.
    EXPECT_TRUE(has_reason(run.err, lead + "unable to open file for writing", "") ||
                has_reason(run.err, lead + "write error: try writing elsewhere", ""))
        << run.err;
#else
    EXPECT_EQ(run.err, lead + "unable to open file for writing: File name too long\n");
#endif
    run = run_cli({"export", dir.file(std::string(256, 'i')), "--codec", "rgba16", "--size", "16x16", "-o", out});
    EXPECT_EQ(run.status, cli_error);
    EXPECT_TRUE(has_reason(run.err, "grainpeek-cli: export: " + dir.file(std::string(256, 'i')) +
                                        ": unable to open file for reading", "File name too long\n"))
        << run.err;
}

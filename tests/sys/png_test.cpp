#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "sys/png.h"
#include "tests/testing/png_writer.h"
#include "tests/testing/test_support.h"


TEST(PngLoad, EveryKindLoadsAsRgba) {
    TempDir dir;
    struct Case { const char* name; RawPng png; std::vector<uint8_t> rgba; };
    // Grey is repeated into R, G and B, and kinds without alpha get 255. Samples of 16 bits are
    // stored high byte first, so 0x12 0x34 loads as 0x12. Palette indices 2, 0, 1 pick blue, red,
    // green; only two alphas are given, so entry 1 gets 128 and entry 2 stays opaque. The 1-bit
    // row 0xA0 is 1010 0000, so its three pixels are white, black, white.
    const Case cases[] = {
        {"grey", {2, 1, 0, 8, {10, 200}}, {10, 10, 10, 255, 200, 200, 200, 255}},
        {"grey+alpha", {2, 1, 4, 8, {10, 0, 200, 128}}, {10, 10, 10, 0, 200, 200, 200, 128}},
        {"rgb", {1, 1, 2, 8, {1, 2, 3}}, {1, 2, 3, 255}},
        {"rgba 16-bit keeps the high byte", {1, 1, 6, 16, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}}, {0x12, 0x56, 0x9A, 0xDE}},
        {"grey 16-bit", {1, 1, 0, 16, {0xAB, 0xCD}}, {0xAB, 0xAB, 0xAB, 255}},
        {"palette with transparency",
         {3, 1, 3, 8, {2, 0, 1}, {255, 0, 0, 0, 255, 0, 0, 0, 255}, {255, 128}},
         {0, 0, 255, 255, 255, 0, 0, 255, 0, 255, 0, 128}},
        {"grey 1-bit", {3, 1, 0, 1, {0xA0}}, {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
    };
    for (const Case& c : cases) {
        std::string path = dir.file(std::string(c.name) + ".png");
        write_bytes(path, encode_raw_png(c.png));
        RgbaImage image = png_load(path.c_str());
        // Stops here on failure, because the checks below read the pixels of the image.
        ASSERT_TRUE(image) << c.name << ": " << png_failure_reason();
        EXPECT_EQ(image.width, c.png.width) << c.name;
        EXPECT_EQ(image.height, c.png.height) << c.name;
        EXPECT_EQ(image_bytes(image), c.rgba) << c.name;
    }
}

TEST(PngLoad, FailuresGiveTheirReasons) {
    TempDir dir;
    write_text(dir.file("notes.png"), "this is a text file, not an image\n");
    std::vector<uint8_t> good = encode_raw_png({16, 16, 6, 8, std::vector<uint8_t>(16 * 16 * 4, 0x5A)});
    write_bytes(dir.file("cut.png"), std::vector<uint8_t>(good.begin(), good.begin() + long(good.size() / 2)));
    std::vector<uint8_t> header_only(good.begin(), good.begin() + 33);
    write_bytes(dir.file("header.png"), header_only);
    std::filesystem::create_directory(dir.file("folder.png"));
    write_bytes(dir.file("empty.png"), {});

    struct Case { std::string path; std::string reason; };
    const Case cases[] = {
        {dir.file("missing.png"), "Unable to open file: No such file or directory"},
        {dir.file("folder.png"), "Unable to open file: Is a directory"},
        {dir.file("notes.png"), "Image is corrupt, or its format is not supported"},
        {dir.file("empty.png"), "Image is corrupt, or its format is not supported"},
        {dir.file("cut.png"), "*"},     // the reader's own reason
        {dir.file("header.png"), "*"},
    };
    for (const Case& c : cases) {
        RgbaImage image = png_load(c.path.c_str());
        EXPECT_FALSE(image) << c.path;
        std::string reason = png_failure_reason();
        if (c.reason == "*")
            EXPECT_FALSE(reason.empty()) << c.path;
        else if (c.reason.find(": No such") != std::string::npos)
            EXPECT_TRUE(has_reason(reason, "Unable to open file", "No such file or directory")) << reason;
        else
            EXPECT_EQ(reason, c.reason) << c.path;
    }
    MessageRecorder recorder;
    png_load(dir.file("notes.png").c_str());
    EXPECT_EQ(png_show_load_failure(), 1);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].icon, 1);
    EXPECT_EQ(recorder.boxes[0].caption, "Failed to load image");
    EXPECT_EQ(recorder.boxes[0].text, dir.file("notes.png") + ": Image is corrupt, or its format is not supported")
        << "the box names the PNG";
}

TEST(PngLoad, HugeDimensionsAreRefusedNotAllocated) {
    TempDir dir;
    // A valid header that claims 60000 x 60000 RGBA pixels with almost no data: refused before
    // the reader allocates room for the claimed pixels.
    std::vector<uint8_t> png = encode_raw_png({60000, 60000, 6, 8, {}}, /*header_only=*/true);
    // The claimed pixels would take 60000 x 60000 x 4 = 14,400,000,000 bytes, more than 32 bits
    // can count.
    write_bytes(dir.file("huge.png"), png);
    RgbaImage image = png_load(dir.file("huge.png").c_str());
    EXPECT_FALSE(image);
    EXPECT_STREQ(png_failure_reason(), "Image is corrupt, or its format is not supported");
    // A real image that deflate shrinks a lot still loads: 2048 x 2048, all white.
    std::vector<uint8_t> white_pixels(size_t(2048) * 2048 * 4, 0xFF);
    ASSERT_EQ(png_save(dir.file("white.png").c_str(), white_pixels.data(), 2048, 2048), nullptr);
    // The pixels take 16,777,216 bytes, so the file must be below 335,544. This makes sure that
    // the load below really meets a strongly compressed image, which a limit on claimed size
    // against file size must let through.
    EXPECT_LT(read_bytes(dir.file("white.png")).size(), white_pixels.size() / 50);
    RgbaImage white = png_load(dir.file("white.png").c_str());
    ASSERT_TRUE(white) << png_failure_reason();
    EXPECT_EQ(image_bytes(white), white_pixels);
}

TEST(PngSave, RoundTripAndNothingWrittenOnFailure) {
    TempDir dir;
    // The 6x5 "F", red on blue: no symmetry, so swaps and flips show.
    RgbaImage f = make_image(6, 5, [](int32_t x, int32_t y) -> uint32_t {
        // Ink is column 1, the top row up to x = 4 and row 2 up to x = 3. Colours are packed with
        // red in the top byte, so the blue has alpha 0x80 and the round trip also shows whether
        // partial alpha survives.
        bool ink = x == 1 || (y == 0 && x < 5) || (y == 2 && x < 4);
        return ink ? 0xFF0000FFu : 0x0000FF80u;
    });
    std::string path = dir.file("f.png");
    EXPECT_EQ(png_save(path.c_str(), f.data(), 6, 5), nullptr);
    RgbaImage back = png_load(path.c_str());
    ASSERT_TRUE(back) << png_failure_reason();
    EXPECT_EQ(back.width, 6);
    EXPECT_EQ(back.height, 5);
    EXPECT_EQ(image_bytes(back), image_bytes(f));
    // The stream is one 8-bit RGBA PNG.
    std::vector<uint8_t> bytes = read_bytes(path);
    // Width and height take bytes 16 to 23, which puts the bit depth at 24 and the colour type at
    // 25.
    ASSERT_GT(bytes.size(), 33u);
    EXPECT_EQ(bytes[24], 8);  // bit depth
    EXPECT_EQ(bytes[25], 6);  // colour type RGBA

    // A missing parent folder is an error; saving must not create it.
    std::string nowhere = dir.file("missing-folder/f.png");
    EXPECT_NE(png_save(nowhere.c_str(), f.data(), 6, 5), nullptr);
    EXPECT_FALSE(file_exists(dir.file("missing-folder")));
    // A width of 0 has to be refused before the file is created, or an empty file would stay
    // behind.
    EXPECT_NE(png_save(dir.file("zero.png").c_str(), f.data(), 0, 5), nullptr);
    EXPECT_FALSE(file_exists(dir.file("zero.png")));
}

TEST(PngLoad, AnEmptyDataChunkBeforeTheDataLoads) {
    // Some writers start the image data with an IDAT chunk of length 0. The reader copies
    // those 0 bytes into a buffer it has not allocated yet; the sanitizer build stops on that
    // unless the reader is built to allow it.
    TempDir dir;
    std::vector<uint8_t> png = encode_raw_png({2, 1, 2, 8, {1, 2, 3, 4, 5, 6}});
    // Length 0, the type, no data, then the checksum, which here covers the type alone.
    const uint8_t empty_idat[] = {0, 0, 0, 0, 'I', 'D', 'A', 'T', 0x35, 0xAF, 0x06, 0x1E};
    const size_t idat = 33;  // signature (8) and IHDR (25): the data chunk follows
    // Guards the offset: the type follows the 4-byte length, so it must be at 37. If the writer
    // ever put another chunk first, the insertion would test something else.
    ASSERT_EQ(std::string(png.begin() + idat + 4, png.begin() + idat + 8), "IDAT");
    png.insert(png.begin() + idat, std::begin(empty_idat), std::end(empty_idat));
    write_bytes(dir.file("empty-idat.png"), png);
    RgbaImage image = png_load(dir.file("empty-idat.png").c_str());
    ASSERT_TRUE(image) << png_failure_reason();
    EXPECT_EQ(image_bytes(image), (std::vector<uint8_t>{1, 2, 3, 255, 4, 5, 6, 255}));
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "palette/index_signature.h"
#include "sys/png.h"
#include "tests/testing/png_writer.h"
#include "tests/testing/test_support.h"

namespace {

using Rgba = std::vector<uint8_t>;

ConvertSettings settings(int codec, AlphaColorMode mode = AlphaColorMode::edge, int32_t alpha_max = 4) {
    return ConvertSettings{codec, mode, alpha_max};
}

// Writes `rgba` (width x height) as a PNG into `dir` and returns its path.
std::string save_png(const TempDir& dir, const std::string& name, int32_t width, int32_t height, const Rgba& rgba) {
    std::string path = dir.file(name);
    EXPECT_EQ(png_save(path.c_str(), rgba.data(), width, height), nullptr) << name;
    return path;
}

ConvertResult convert_paths(const std::vector<std::string>& paths, const ConvertSettings& s) {
    std::vector<const char*> list;
    for (const std::string& p : paths) list.push_back(p.c_str());
    return convert_png_files(list, s);
}

// A width x height image of one colour in the left `opaque_columns` columns and invisible
// (alpha 0) pixels of colour `hidden` in the rest.
Rgba half_transparent(int32_t width, int32_t height, int32_t opaque_columns, uint32_t color, uint32_t hidden = 0) {
    Rgba rgba;
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++) {
            uint32_t c = x < opaque_columns ? (color & 0xFFFFFF00u) | 0xFF : hidden & 0xFFFFFF00u;
            rgba.insert(rgba.end(), {uint8_t(c >> 24), uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
        }
    return rgba;
}

std::vector<ConvertImage> copies(int count, int32_t width, int32_t height, const Rgba& rgba) {
    std::vector<ConvertImage> images;
    for (int i = 0; i < count; i++) {
        std::string name = "t";
        name += std::to_string(i);
        name += ".png";
        images.push_back({image_from_rgba(width, height, rgba), name});
    }
    return images;
}

uint64_t stored_size(const ConvertedTexture& t, TexBits bits) {
    int64_t size = texture_size64(t.width, t.height, bits);
    if (bits == TexBits::b4 && (int64_t(t.width) * t.height) % 2) size++;
    return uint64_t(size);
}

// Decodes texture k of a converted file as the viewer would: ci codecs through the palette
// at offset 0 (copied into a full 512-byte table so that a bad index cannot read outside).
Rgba decode_texture(const ConvertResult& result, int codec, size_t k) {
    const CodecInfo& info = codec_catalogue[codec];
    const ConvertedTexture& t = result.textures[k];
    uint8_t palette[512] = {};
    std::memcpy(palette, result.bytes.data(), std::min<size_t>(size_t(result.palette_count) * 2, 512));
    Rgba out(size_t(t.width) * t.height * 4);
    // The texture's bytes as the file holds them, a shortfall at its end reading as zero.
    size_t end = std::min<size_t>(t.offset + stored_size(t, info.bits), result.bytes.size());
    EXPECT_EQ(end, t.offset + stored_size(t, info.bits)) << "texture " << k << " runs past the end of the file";
    std::vector<uint8_t> texture(result.bytes.begin() + long(std::min<size_t>(t.offset, end)), result.bytes.begin() + long(end));
    texture.resize(out.size());
    decode_texels(codec_decoder(codec), out.data(), texture.data(), palette, info.format == TexFormat::ci, info.bits,
                  t.width, t.height);
    return out;
}

// A pixel as a palette entry (rgba16) holds it, worked out by hand rather than by the codecs:
// each channel cut to its top 5 bits v and widened back to the nearest of v x 255 / 31,
// alpha 255 from 128 on.
void at_rgba16(const uint8_t* pixel, uint8_t* out) {
    for (int c = 0; c < 3; c++) {
        const unsigned v = pixel[c] >> 3;
        out[c] = uint8_t((v * 255 + 15) / 31);
    }
    out[3] = pixel[3] >= 128 ? 255 : 0;
}

// FNV-1a over texels, for the golden digests below.
uint64_t texel_digest(const Rgba& texels) {
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : texels) h = (h ^ b) * 1099511628211ull;
    return h;
}

// ---------------------------------------------------------------------------------------

TEST(ConvertLayout, LastPngComesFirstAndTexturesAreAlignedTo8) {
    TempDir dir;
    MessageRecorder boxes;
    Rgba a = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};  // 2 x 2
    Rgba b = {8, 8, 8, 255, 16, 16, 16, 255, 24, 24, 24, 255};                        // 3 x 1
    std::string path_a = save_png(dir, "a.png", 2, 2, a);
    std::string path_b = save_png(dir, "b.png", 3, 1, b);

    ConvertResult r = convert_paths({path_a, path_b}, settings(codec_rgba16));
    ASSERT_EQ(r.status, ConvertStatus::done) << r.message;
    EXPECT_EQ(r.palette_count, 0);
    EXPECT_EQ(r.notes, "00000000 : b.png\r\n00000008 : a.png\r\n");
    ASSERT_EQ(r.textures.size(), 2u);
    EXPECT_EQ(r.textures[0].name, "b.png");
    EXPECT_EQ(r.textures[0].length, 6);
    EXPECT_EQ(r.textures[1].offset, 8u);
    EXPECT_EQ(r.textures[1].width, 2);
    EXPECT_EQ(r.textures[1].height, 2);
    const Rgba expected = {0x08, 0x43, 0x10, 0x85, 0x18, 0xC7, 0, 0,             // b, padding
                           0xF8, 0x01, 0x07, 0xC1, 0x00, 0x3F, 0xFF, 0xFF};      // a
    EXPECT_EQ(r.bytes, expected);
    EXPECT_TRUE(boxes.boxes.empty()) << "the conversion itself shows nothing";

    // The viewer stays on a new texture's offset, else goes to the first.
    EXPECT_EQ(convert_view_offset(r, 8), 8u);
    EXPECT_EQ(convert_view_offset(r, 0), 0u);
    EXPECT_EQ(convert_view_offset(r, 4), 0u);
}

TEST(ConvertLayout, NotesNameTheBaseNameOfEachPath) {
    Rgba pixel = {1, 2, 3, 255};
    std::vector<ConvertImage> images;
    for (const char* path : {"plain.png", "C:\\art\\tiles\\wall.png", "/home/me/sky.png", "mixed\\dir/x.png"})
        images.push_back({image_from_rgba(1, 1, pixel), path});
    ConvertResult r = convert_images(images, settings(codec_rgba32));
    ASSERT_EQ(r.status, ConvertStatus::done);
    EXPECT_EQ(r.notes, "00000000 : x.png\r\n00000008 : sky.png\r\n00000010 : wall.png\r\n00000018 : plain.png\r\n");
}

TEST(ConvertLayout, Ci8PaletteOf99EntriesPutsTheFirstTextureAtC8) {
    TempDir dir;
    // 99 colours that an rgba16 entry holds exactly, each in its own octree leaf.
    Rgba rgba;
    for (int i = 0; i < 99; i++)
        rgba.insert(rgba.end(), {scale5to8[i % 32], scale5to8[(i / 32) * 7], scale5to8[31 - i % 32], 255});
    std::string path = save_png(dir, "colours.png", 99, 1, rgba);

    ConvertResult r = convert_paths({path}, settings(codec_ci8));
    ASSERT_EQ(r.status, ConvertStatus::done) << r.message;
    EXPECT_EQ(r.palette_count, 99);
    ASSERT_EQ(r.textures.size(), 1u);
    EXPECT_EQ(r.textures[0].offset, 0xC8u);
    EXPECT_EQ(r.notes, "00000000 : palette\r\n000000C8 : colours.png\r\n");
    ASSERT_EQ(r.bytes.size(), 0xC8u + 99);
    EXPECT_EQ(r.bytes[198], 0);
    EXPECT_EQ(r.bytes[199], 0);
    EXPECT_EQ(convert_view_offset(r, 0), 0xC8u);

    // The signature renumbered the indices, and every texel still shows its colour.
    std::string texture(r.bytes.begin() + 0xC8, r.bytes.end());
    EXPECT_NE(texture.find(index_signature), std::string::npos);
    EXPECT_EQ(decode_texture(r, codec_ci8, 0), rgba);
}

// ---------------------------------------------------------------------------------------
// Alpha colours.

TEST(ConvertAlphaColors, BudgetIsHalfThePalette) {
    // 4 x 2, left half opaque, right half invisible: every PNG brings alpha colours.
    const Rgba transparent = half_transparent(4, 2, 2, 0xF08000FF);
    const Rgba opaque = half_transparent(4, 2, 4, 0x3060C0FF);
    struct Case {
        const char* what;
        int codec;
        AlphaColorMode mode;
        int32_t alpha_max;
        int transparent_pngs;
        bool done;
    };
    const Case cases[] = {
        {"ci4 edge 4: 4 + 4 reaches 8", codec_ci4, AlphaColorMode::edge, 4, 2, false},
        {"ci4 edge 16 acts as 4", codec_ci4, AlphaColorMode::edge, 16, 2, false},
        {"ci4 edge 3: 6 stays below 8", codec_ci4, AlphaColorMode::edge, 3, 2, true},
        {"ci4 edge 4, one PNG", codec_ci4, AlphaColorMode::edge, 4, 1, true},
        {"ci4 average: 1 each", codec_ci4, AlphaColorMode::average, 4, 7, true},
        {"ci4 average: 8 PNGs reach 8", codec_ci4, AlphaColorMode::average, 4, 8, false},
        {"ci8 edge 16 acts as 8: 15 PNGs give 120", codec_ci8, AlphaColorMode::edge, 16, 15, true},
        {"ci8 edge 8: 16 PNGs reach 128", codec_ci8, AlphaColorMode::edge, 8, 16, false},
        {"ci8 white: one colour however many", codec_ci8, AlphaColorMode::white, 8, 200, true},
        {"ci4 black: one colour however many", codec_ci4, AlphaColorMode::black, 4, 40, true},
        {"rgba16 has no budget", codec_rgba16, AlphaColorMode::edge, 4, 40, true},
        {"i4 has no budget", codec_i4, AlphaColorMode::average, 4, 40, true},
    };
    for (const Case& c : cases) {
        std::vector<ConvertImage> images = copies(c.transparent_pngs, 4, 2, transparent);
        images.push_back({image_from_rgba(4, 2, opaque), "opaque.png"});
        ConvertResult r = convert_images(images, settings(c.codec, c.mode, c.alpha_max));
        if (c.done) {
            EXPECT_EQ(r.status, ConvertStatus::done) << c.what << ": " << r.message;
        } else {
            EXPECT_EQ(r.status, ConvertStatus::failed) << c.what;
            EXPECT_EQ(r.message, "ran out of alpha colors (change alpha color mode or use fewer textures)") << c.what;
            EXPECT_TRUE(r.bytes.empty() && r.notes.empty() && r.textures.empty()) << c.what;
        }
    }
}

TEST(ConvertAlphaColors, WhiteGivesEveryPngTheSameInvisibleColour) {
    Rgba a = half_transparent(4, 4, 1, 0xF00000FF, 0x123456FF);
    Rgba b = half_transparent(4, 4, 3, 0x0000F0FF, 0x654321FF);
    std::vector<ConvertImage> images;
    for (int i = 0; i < 20; i++) images.push_back({image_from_rgba(4, 4, i % 2 ? a : b), "p.png"});
    ConvertResult r = convert_images(images, settings(codec_ci8, AlphaColorMode::white, 8));
    ASSERT_EQ(r.status, ConvertStatus::done) << r.message;
    EXPECT_EQ(r.palette_count, 3) << "red, blue and one white for the invisible pixels";
    for (size_t k = 0; k < r.textures.size(); k++) {
        Rgba texels = decode_texture(r, codec_ci8, k);
        const Rgba& source = k % 2 ? b : a;  // the file holds the last PNG first
        for (size_t p = 0; p < texels.size(); p += 4)
            if (source[p + 3] == 0) {
                EXPECT_EQ(Rgba(texels.begin() + long(p), texels.begin() + long(p + 4)), (Rgba{255, 255, 255, 0}));
            }
    }
}

TEST(ConvertPalette, HoldsEveryColourAndAlphaColourTheTexelsNeed) {
    // Colours at rgba16 precision in separate octree leaves; with `twins`, each also in a
    // second shade that differs in bit 1 of red (another leaf, the same rgba16 colour).
    auto colours = [](int count, bool twins) {
        Rgba rgba;
        for (int i = 0; i < count; i++)
            for (int twin = 0; twin <= int(twins); twin++)
                rgba.insert(rgba.end(), {uint8_t(scale5to8[i] ^ (twin * 2)), scale5to8[(i * 7) % 32], scale5to8[31 - i], 255});
        return rgba;
    };
    auto append = [](Rgba rgba, const Rgba& more) {
        rgba.insert(rgba.end(), more.begin(), more.end());
        return rgba;
    };
    const Rgba invisible = {77, 77, 77, 0};
    const Rgba white_black = {255, 255, 255, 255, 0, 0, 0, 255};
    // Two rows of 13 colours and white and black, the second row reversed, each ending in
    // an invisible pixel: the edge brings two alpha colours that share leaves with visible ones.
    Rgba row = append(colours(13, false), white_black), reversed;
    for (size_t p = row.size(); p > 0; p -= 4) reversed.insert(reversed.end(), row.begin() + long(p - 4), row.begin() + long(p));
    const Rgba two_rows = append(append(append(row, invisible), reversed), invisible);

    struct Png { int32_t width, height; Rgba rgba; };
    struct Case {
        const char* what;
        int codec;
        AlphaColorMode mode;
        int32_t alpha_max;
        std::vector<Png> pngs;
        int32_t palette_count;  // expected, or -1 for "no more than the codec indexes"
        bool exact;             // visible texels show the PNG at rgba16 precision
    };
    const Case cases[] = {
        {"ci8: shades one rgba16 colour apart share an entry", codec_ci8, AlphaColorMode::edge, 4,
         {{40, 1, colours(20, true)}}, 20, true},
        {"ci4: 14 colours in 28 shades fit exactly", codec_ci4, AlphaColorMode::edge, 4,
         {{28, 1, colours(14, true)}}, 14, true},
        {"ci4: two edge alpha colours beside 15 visible colours", codec_ci4, AlphaColorMode::edge, 2,
         {{16, 2, two_rows}}, -1, false},
        {"ci4: white, and the black of a PNG without visible pixels", codec_ci4, AlphaColorMode::white, 1,
         {{16, 1, append(row, invisible)}, {2, 1, append(invisible, invisible)}}, -1, false},
    };
    for (const Case& c : cases) {
        std::vector<ConvertImage> images;
        for (const Png& png : c.pngs) images.push_back({image_from_rgba(png.width, png.height, png.rgba), "p.png"});
        ConvertResult r = convert_images(images, settings(c.codec, c.mode, c.alpha_max));
        ASSERT_EQ(r.status, ConvertStatus::done) << c.what << ": " << r.message;
        if (c.palette_count >= 0) {
            EXPECT_EQ(r.palette_count, c.palette_count) << c.what;
        } else {
            EXPECT_LE(r.palette_count, c.codec == codec_ci4 ? 16 : 256) << c.what;
        }
        for (size_t k = 0; k < r.textures.size(); k++) {
            const Png& png = c.pngs[c.pngs.size() - 1 - k];
            Rgba texels = decode_texture(r, c.codec, k);
            for (size_t p = 0; p < texels.size(); p += 4) {
                uint8_t expected[4];
                at_rgba16(png.rgba.data() + p, expected);
                EXPECT_EQ(texels[p + 3], expected[3]) << c.what << ": texture " << k << " pixel " << p / 4;
                if (c.exact) {
                    EXPECT_EQ(Rgba(texels.begin() + long(p), texels.begin() + long(p + 4)), Rgba(expected, expected + 4))
                        << c.what << ": texture " << k << " pixel " << p / 4;
                }
            }
        }
    }
}

TEST(ConvertAlphaColors, ModesReachTheInvisiblePixels) {
    // 3 x 1: opaque red, invisible (10, 20, 30), opaque blue.
    const Rgba source = {200, 0, 0, 255, 10, 20, 30, 0, 0, 0, 200, 255};
    struct Case {
        int codec;
        AlphaColorMode mode;
        Rgba middle;  // the middle texel as decoded
    };
    const Case cases[] = {
        {codec_rgba32, AlphaColorMode::image, {10, 20, 30, 0}},
        {codec_rgba32, AlphaColorMode::edge, {200, 0, 0, 0}},
        {codec_rgba32, AlphaColorMode::white, {255, 255, 255, 0}},
        {codec_rgba32, AlphaColorMode::black, {0, 0, 0, 0}},
        {codec_ci8, AlphaColorMode::image, {scale5to8[1], scale5to8[2], scale5to8[3], 0}},  // at rgba16 precision
        {codec_ci8, AlphaColorMode::edge, {scale5to8[200 >> 3], 0, 0, 0}},
        {codec_ci4, AlphaColorMode::white, {255, 255, 255, 0}},
    };
    for (const Case& c : cases) {
        std::vector<ConvertImage> images;
        images.push_back({image_from_rgba(3, 1, source), "s.png"});
        ConvertResult r = convert_images(images, settings(c.codec, c.mode, 4));
        const char* what = alpha_color_mode_names[int(c.mode)];
        ASSERT_EQ(r.status, ConvertStatus::done) << codec_catalogue[c.codec].name << " " << what;
        Rgba texels = decode_texture(r, c.codec, 0);
        EXPECT_EQ(Rgba(texels.begin() + 4, texels.begin() + 8), c.middle) << codec_catalogue[c.codec].name << " " << what;
    }
}

// ---------------------------------------------------------------------------------------
// Abandoned batches.

TEST(ConvertFailures, FirstProblemInOrderAbandonsTheBatch) {
    TempDir dir;
    MessageRecorder boxes;
    std::string good = save_png(dir, "good.png", 4, 2, half_transparent(4, 2, 4, 0x808080FF));
    std::string clear = save_png(dir, "clear.png", 4, 2, half_transparent(4, 2, 2, 0x808080FF));
    std::string missing = dir.file("missing.png");
    std::string text = dir.file("notes.png");
    write_text(text, "not an image\n");
    // A header that claims 16000 x 16000 pixels in a file that could hold them compressed:
    // 1 GB of rgba32 texels; two of them are more than a file may have to be loaded.
    std::string huge = dir.file("huge.png");
    std::vector<uint8_t> huge_bytes = encode_raw_png({16000, 16000, 6, 8, {}}, /*header_only=*/true);
    huge_bytes.resize(huge_bytes.size() + 65536);
    write_bytes(huge, huge_bytes);

    struct Case {
        const char* what;
        std::vector<std::string> paths;
        int codec;
        ConvertStatus status;
        size_t failed_index;
        std::string message;
    };
    const Case cases[] = {
        {"missing second", {good, missing, good}, codec_rgba16, ConvertStatus::load_failed, 1,
         "Unable to open file: No such file or directory"},
        {"folder", {dir.path}, codec_ci8, ConvertStatus::load_failed, 0, "Unable to open file: Is a directory"},
        {"not a png", {good, good, text}, codec_ci4, ConvertStatus::load_failed, 2,
         "Image is corrupt, or its format is not supported"},
        {"alpha colours run out before the bad file is reached", {clear, clear, missing}, codec_ci4,
         ConvertStatus::failed, 0, convert_out_of_alpha_colors},
        {"nothing given", {}, codec_ci8, ConvertStatus::nothing_loaded, 0, ""},
        {"too large to load, known from the headers before any PNG is decoded", {good, huge, huge}, codec_rgba32,
         ConvertStatus::failed, 0, convert_too_large},
    };
    for (const Case& c : cases) {
        ConvertResult r = convert_paths(c.paths, settings(c.codec, AlphaColorMode::edge, 4));
        EXPECT_EQ(r.status, c.status) << c.what;
        if (c.message.find("No such") != std::string::npos)
            EXPECT_TRUE(has_reason(r.message, "Unable to open file", "No such file or directory")) << r.message;
        else
            EXPECT_EQ(r.message, c.message) << c.what;
        if (c.status == ConvertStatus::load_failed) {
            EXPECT_EQ(r.failed_index, c.failed_index) << c.what;
        }
        EXPECT_TRUE(r.bytes.empty() && r.notes.empty() && r.textures.empty()) << c.what << ": nothing produced";
    }
    EXPECT_TRUE(boxes.boxes.empty()) << "the caller reports the failure";
}

TEST(ConvertFailures, BadSettingsAndImagesAreRefused) {
    std::vector<ConvertImage> one;
    one.push_back({image_from_rgba(1, 1, Rgba{1, 2, 3, 255}), "one.png"});
    EXPECT_EQ(convert_images(one, settings(-1)).message, "invalid format");
    EXPECT_EQ(convert_images(one, settings(codec_count)).message, "invalid format");
    EXPECT_EQ(convert_images(one, settings(codec_ci8, AlphaColorMode(5))).message, "invalid alpha color mode");

    std::vector<ConvertImage> hollow;
    hollow.push_back({image_from_rgba(1, 1, Rgba{1, 2, 3, 255}), "fine.png"});
    hollow.push_back({RgbaImage{}, "none.png"});
    ConvertResult r = convert_images(hollow, settings(codec_ci8));
    EXPECT_EQ(r.status, ConvertStatus::load_failed);
    EXPECT_EQ(r.failed_index, 1u);
    EXPECT_EQ(r.message, "invalid dimensions (<= 0)");
    EXPECT_TRUE(r.bytes.empty());
}

// ---------------------------------------------------------------------------------------
// Every texture of a converted file decodes to its PNG as far as the codec holds it.

// round_trip_digests[codec][png]: texel_digest of f.png, rows.png and edge.png converted
// together into each codec and decoded, taken once from the trusted converter and codecs.
const uint64_t round_trip_digests[codec_count][3] = {
    {0x6761925C1F1D2F4Aull, 0x1D0B66233846114Bull, 0x8A5BB3458148F343ull},  // rgba16
    {0xFA345C8A918A05CAull, 0x08463C98DA71B969ull, 0x3A241FED7393AF03ull},  // rgba32
    {0x6761925C1F1D2F4Aull, 0x1D0B66233846114Bull, 0xF50EDB6E7B6A2E23ull},  // ci4
    {0x6761925C1F1D2F4Aull, 0x1D0B66233846114Bull, 0xF50EDB6E7B6A2E23ull},  // ci8
    {0x7D053384A1F6F0DFull, 0x364BD70EB5F72ED4ull, 0xCF937FC3107344C3ull},  // ia4
    {0xFDA0B03C6D35DDF8ull, 0x56D1673C4906ED90ull, 0x3240A511A2AB3803ull},  // ia8
    {0x49CCA33558A628EAull, 0x9A4FE94694083147ull, 0xA5F216AB792C1203ull},  // ia16
    {0xF51517C3B31BE4A3ull, 0x4FDD6EE2CE6AD113ull, 0xFCF358D4077F4043ull},  // i4
    {0xBF681A80BD4EFA73ull, 0x4FD668B632B8380Full, 0x4452D812D9E06383ull},  // i8
};

TEST(ConvertRoundTrip, EveryCodecDecodesBackToItsPngs) {
    TempDir dir;
    // An asymmetric 3 x 3 "F" (odd texel count for the 4-bit codecs), a 17 x 5 of five row
    // colours, and an 8 x 4 with two colours, a half-transparent column and invisible pixels.
    // Ten colours at rgba16 precision in all, so a ci4 palette holds them with two alpha
    // colours to spare.
    const uint32_t red = 0xE01818FF, blue = 0x1830D0FF, cream = 0xF0E0A0FF;
    Rgba f;
    for (uint32_t c : {red, red, red, red, blue, blue, red, red, cream})
        f.insert(f.end(), {uint8_t(c >> 24), uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    Rgba rows;
    const uint32_t row_colors[5] = {0x101010FF, 0x4080C0FF, 0x90A060FF, 0xC8C8C8FF, 0xFF2080FF};
    for (uint32_t c : row_colors)
        for (int x = 0; x < 17; x++) rows.insert(rows.end(), {uint8_t(c >> 24), uint8_t(c >> 16), uint8_t(c >> 8), 255});
    Rgba edge;
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 8; x++) {
            uint8_t shade = y < 2 ? 60 : 220;
            if (x < 4) edge.insert(edge.end(), {shade, uint8_t(255 - shade), 90, 255});
            else if (x == 4) edge.insert(edge.end(), {shade, shade, shade, 100});
            else edge.insert(edge.end(), {40, 50, 60, 0});
        }
    struct Png { const char* name; int32_t width, height; const Rgba* rgba; };
    const Png pngs[] = {{"f.png", 3, 3, &f}, {"rows.png", 17, 5, &rows}, {"edge.png", 8, 4, &edge}};
    std::vector<std::string> paths;
    for (const Png& p : pngs) paths.push_back(save_png(dir, p.name, p.width, p.height, *p.rgba));

    for (int codec = 0; codec < codec_count; codec++) {
        const CodecInfo& info = codec_catalogue[codec];
        bool ci = info.format == TexFormat::ci;
        ConvertResult r = convert_paths(paths, settings(codec, AlphaColorMode::edge, 2));
        ASSERT_EQ(r.status, ConvertStatus::done) << info.name << ": " << r.message;
        ASSERT_EQ(r.textures.size(), 3u) << info.name;
        EXPECT_EQ(r.palette_count > 0, ci) << info.name;

        uint64_t end = uint64_t(r.palette_count) * 2;
        for (size_t k = 0; k < 3; k++) {
            const ConvertedTexture& t = r.textures[k];
            const Png& png = pngs[2 - k];
            EXPECT_EQ(t.name, png.name) << info.name;
            EXPECT_EQ(t.offset, (end + 7) / 8 * 8) << info.name << " texture " << k;
            EXPECT_EQ(t.length, texture_size(png.width, png.height, info.bits)) << info.name;
            end = t.offset + stored_size(t, info.bits);

            Rgba texels = decode_texture(r, codec, k);
            EXPECT_EQ(texel_digest(texels), round_trip_digests[codec][2 - k]) << info.name << " " << png.name;
            for (size_t p = 0; p < texels.size(); p += 4) {
                const uint8_t* pixel = png.rgba->data() + p;
                const uint8_t* got = texels.data() + p;
                bool invisible = ci ? pixel[3] < 128 : pixel[3] == 0;
                if (invisible) {
                    // Its colour is the alpha colour mode's; only its transparency is the PNG's
                    // (i4 / i8 carry no alpha of their own).
                    if (info.format != TexFormat::i) {
                        EXPECT_EQ(got[3], 0) << info.name << " " << png.name << " pixel " << p / 4;
                    }
                } else if (ci || codec == codec_rgba16 || codec == codec_rgba32) {
                    // The colour codecs hold a visible pixel exactly, or at rgba16 precision.
                    uint8_t expected[4];
                    if (codec == codec_rgba32)
                        std::memcpy(expected, pixel, 4);
                    else
                        at_rgba16(pixel, expected);
                    EXPECT_EQ(Rgba(got, got + 4), Rgba(expected, expected + 4)) << info.name << " " << png.name << " pixel " << p / 4;
                }
            }
        }
        EXPECT_EQ(r.bytes.size(), end) << info.name << ": the file ends with the last texture";
    }
}

}  // namespace

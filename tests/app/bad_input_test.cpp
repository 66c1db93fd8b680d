// Bad input through the real program: broken and odd PNGs dropped on a preview, a save onto a
// full disk, and files with non-ASCII and very long names. What each shows is listed in
// docs/bad-input.md.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sys/message.h"
#include "sys/png.h"
#include "tests/app/app_harness.h"
#include "tests/testing/file_limit.h"
#include "tests/testing/png_writer.h"
#include "tests/testing/screen_points.h"
#include "tests/testing/test_support.h"
#include "viewer/texture_import.h"

namespace {


// 29 is odd, so any 256 bytes in a row all differ: they run 7, 36, 65 and wrap past 255 (i = 9
// gives 268, stored as 12). A shorter pattern is the start of a longer one, so two such files are
// told apart by their size.
std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; i++) bytes[i] = uint8_t(i * 29 + 7);
    return bytes;
}

// Copies the bytes out, as the open file goes on changing while the script runs. n must not be
// more than the size of that file.
std::vector<uint8_t> loaded(size_t n) { return std::vector<uint8_t>(app.file.main_file.data(), app.file.main_file.data() + n); }

// The 128 bytes an 8 x 8 rgba16 import of this PNG writes.
std::vector<uint8_t> rgba16_import_of(const std::string& png) {
    // Goes through the program's own reader and encoder, so the caller checks that an import lands
    // whole and in its place, not the colour conversion itself.
    RgbaImage image = png_load(png.c_str());
    ImportRequest request;
    request.width = request.height = 8;
    request.codec = codec_rgba16;
    TextureImport result = texture_import_encode(image, request);
    EXPECT_TRUE(result.ok) << png;
    // A failed encode has been reported by the line above; the empty vector then copies nothing
    // into the caller's expected bytes.
    return result.ok ? std::vector<uint8_t>(result.bytes, result.bytes + result.size) : std::vector<uint8_t>{};
}

}  // namespace

TEST(AppBadInput, PngsDroppedOnAPreviewImportOnlyWhenWholeAndOfItsSize) {
    headless_reset();
    TempDir dir;
    const std::vector<uint8_t> original = pattern(0x4000);
    write_bytes(dir.file("rom.bin"), original);

    std::vector<uint8_t> good = encode_raw_png({8, 8, 6, 8, pattern(8 * 8 * 4)});
    write_bytes(dir.file("truncated.png"), std::vector<uint8_t>(good.begin(), good.begin() + long(good.size() / 2)));
    write_text(dir.file("text.png"), "just some notes\n");
    std::filesystem::create_directory(dir.file("folder.png"));
    write_bytes(dir.file("wide.png"), encode_raw_png({16, 8, 6, 8, pattern(16 * 8 * 4)}));
    write_bytes(dir.file("deep.png"), encode_raw_png({8, 8, 2, 16, pattern(8 * 8 * 6)}));
    RawPng indexed{8, 8, 3, 4, std::vector<uint8_t>(8 * 4), pattern(16 * 3), std::vector<uint8_t>(16, 255)};
    for (size_t i = 0; i < indexed.rows.size(); i++) indexed.rows[i] = uint8_t(i * 37);
    indexed.alphas[3] = 0;
    write_bytes(dir.file("indexed.png"), encode_raw_png(indexed));

    struct Case {
        const char* name;
        const char* caption;  // of the box after the confirmation; "" for none
        const char* text;     // after the PNG's path for a PNG; "*" for the reader's own reason
        bool imports;
    };
    const Case cases[] = {
        {"truncated.png", "Failed to load image", "*", false},
        {"text.png", "Failed to load image", "Image is corrupt, or its format is not supported", false},
        {"folder.png", "Failed to load image", "Unable to open file: Is a directory", false},
        {"missing.png", "Failed to load image", "Unable to open file: No such file or directory", false},
        {"wide.png", "Error", "PNG dimensions (16x8) don't match destination dimensions (8x8)", false},
        {"deep.png", "", "", true},     // 16-bit RGB: the high bytes
        {"indexed.png", "", "", true},  // 4-bit palette with a transparent entry
    };
    struct Seen {
        std::vector<HeadlessBoxCall> boxes;
        std::vector<uint8_t> bytes;
    };
    std::vector<Seen> seen;
    auto script = std::make_shared<JobAwareScript>();
    for (const Case& c : cases) {
        script->steps.push_back({4, [&dir, &c] {
                                     headless().box_calls.clear();
                                     headless_answer_box(msg_choice_ok);  // "Are you sure?"
                                     headless_drop({dir.file(c.name)}, view_8x8_x, view_8x8_y);
                                 }});
        script->steps.push_back({6, [&seen] { seen.push_back({headless().box_calls, loaded(0x4000)}); }});
    }
    AppRun run = run_app({dir.file("rom.bin")}, [script](int64_t n) { (*script)(n); }, 2000);
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(seen.size(), std::size(cases));

    std::vector<uint8_t> expected = original;
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case& c = cases[i];
        const Seen& s = seen[i];
        ASSERT_GE(s.boxes.size(), 1u) << c.name;
        EXPECT_EQ(s.boxes[0].caption, "Are you sure?") << c.name;
        if (*c.caption) {
            ASSERT_EQ(s.boxes.size(), 2u) << c.name;
            EXPECT_EQ(s.boxes[1].caption, c.caption) << c.name;
            const std::string text = s.boxes[1].text, path = dir.file(c.name);
            const bool png = std::string(c.caption) == "Failed to load image";
            if (png) {
                EXPECT_EQ(text.rfind(path + ": ", 0), 0u) << "the box names the PNG: " << text;
            }
            const std::string reason = png ? text.substr(std::min(text.size(), path.size() + 2)) : text;
            if (std::string(c.text) == "*")
                EXPECT_FALSE(reason.empty()) << c.name;
            else if (std::string(c.name) == "missing.png")
                EXPECT_TRUE(has_reason(reason, "Unable to open file", "No such file or directory")) << text;
            else
                EXPECT_EQ(reason, c.text) << c.name;
        } else {
            EXPECT_EQ(s.boxes.size(), 1u) << c.name;
        }
        if (c.imports) {
            std::vector<uint8_t> texture = rgba16_import_of(dir.file(c.name));
            std::copy(texture.begin(), texture.end(), expected.begin());
        }
        EXPECT_EQ(s.bytes, expected) << c.name << (c.imports ? ": the texture, nothing else" : ": nothing changes");
    }
}

#ifndef _WIN32
TEST(AppBadInput, SaveAsOntoAFullDiskKeepsTheOldFileAndTheName) {
    headless_reset();
    TempDir dir;
    write_bytes(dir.file("rom.z64"), pattern(100000));
    const std::vector<uint8_t> old = pattern(300);
    write_bytes(dir.file("old.z64"), old);
    headless_answer_file(dir.file("old.z64"));
    headless_answer_file(dir.file("new.z64"));
    std::vector<std::string> names;
    AppRun run;
    {
        FileSizeLimit full(8192);  // the disk takes 8 KiB more of any file
        ASSERT_TRUE(full.active);
        run = run_app({dir.file("rom.z64")}, [&](int64_t n) {
            if (n == 3 || n == 9) headless_click(save_x, save_y);
            if (n == 7 || n == 13) names.push_back(app.file.display_name ? app.file.display_name : "");
        }, 16);
    }
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(headless().box_calls.size(), 2u);
    const std::vector<std::string> texts = {dir.file("old.z64") + ": write error: try writing elsewhere: File too large",
                                            dir.file("new.z64") + ": write error: try writing elsewhere: File too large"};
    for (size_t i = 0; i < headless().box_calls.size(); i++) {
        EXPECT_EQ(headless().box_calls[i].caption, "Error");
        EXPECT_EQ(headless().box_calls[i].text, texts[i]) << "the file, the message, the system's reason";
    }
    EXPECT_EQ(names, (std::vector<std::string>{"rom.z64", "rom.z64"}));
    EXPECT_EQ(read_bytes(dir.file("old.z64")), old);
    EXPECT_FALSE(file_exists(dir.file("new.z64")));
    int files = 0;
    for (auto& entry : std::filesystem::directory_iterator(dir.path)) files += entry.is_regular_file();
    EXPECT_EQ(files, 2) << "no temporary file is left";
}
#endif

TEST(AppBadInput, NonAsciiAndLongNamesOpenShowCleanedAndSave) {
    headless_reset();
    TempDir dir;
    // 3 two-byte characters, one four-byte character, and a name of 250 bytes in all.
    const std::string stem = "caf\xC3\xA9-\xC3\xBC\xC3\xB1-\xF0\x9F\x8E\xAE-";
    // The stem is 16 bytes, so 230 x's and the 4 bytes of the extension make up the 250.
    const std::string name = stem + std::string(250 - stem.size() - 4, 'x') + ".z64";
    // 251 + 4 = 255 bytes, the longest name the usual Linux file systems take: a temporary file
    // named by adding to it could not be created.
    const std::string saved = std::string(251, 's') + ".bin";
    const std::vector<uint8_t> bytes = pattern(5000);
    write_bytes(dir.file(name), bytes);
    headless_answer_file(dir.file(saved));
    std::string shown_first, shown_after;
    AppRun run = run_app({dir.file(name)}, [&](int64_t n) {
        if (n == 2) shown_first = app.file.display_name ? app.file.display_name : "";
        if (n == 3) headless_click(save_x, save_y);
        if (n == 7) shown_after = app.file.display_name ? app.file.display_name : "";
    }, 10);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(headless().box_calls.empty());
    // One question mark stands for each character, not for each byte. The literal is in two parts
    // because two question marks and a hyphen in a row are a trigraph for ~ in dialects that have
    // them.
    EXPECT_EQ(shown_first, "caf?-?" "?-?-" + std::string(250 - stem.size() - 4, 'x') + ".z64");
    EXPECT_EQ(shown_after, saved);
    EXPECT_EQ(read_bytes(dir.file(saved)), bytes) << "a name of 255 bytes is saved under its own name";
}

// File names with line breaks (any byte but 0 and "/" may stand in a Linux name): dropped on
// "Open" or the sidebar, each opens whole, not the file named by its first line.
TEST(AppBadInput, DroppedNamesWithLineBreaksOpenWhole) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows names cannot hold line breaks";
#endif
    struct Case {
        const char* what;
        std::string name;
        int x, y;  // where it is dropped
    };
    const Case cases[] = {
        {"a line feed inside, on Open", "two\nlines.bin", 20, 36},
        {"a carriage return and a line feed, on the sidebar", "rom\r\n.bin", 80, 300},
        {"ending with a line feed, on Open", "rom.bin\n", 20, 36},
    };
    for (const Case& c : cases) {
        headless_reset();
        TempDir dir;
        // The sizes differ, so the size alone tells which file opened: 0x100 means the name was
        // cut at the line feed inside it, 0x200 that the line feed at its end was lost.
        write_bytes(dir.file("two"), pattern(0x100));  // what the first line alone names
        write_bytes(dir.file("rom.bin"), pattern(0x200));
        write_bytes(dir.file(c.name), pattern(0x3000));
        // Stays 0 when the drop opens nothing, which fails the check as well.
        uint32_t size = 0;
        run_app({}, [&](int64_t n) {
            if (n == 3) headless_drop({dir.file(c.name)}, c.x, c.y);
            if (n == 7) size = app.file.main_file.size;
        }, 8);
        EXPECT_EQ(size, 0x3000u) << c.what;
        EXPECT_TRUE(headless().box_calls.empty()) << c.what << ": " << (headless().box_calls.empty() ? "" : headless().box_calls[0].text);
    }
}

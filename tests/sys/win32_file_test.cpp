// The Windows side of the file layer: UTF-8/UTF-16 conversion, paths in any script, and the
// atomic replace through MoveFileExW. Runs in the Windows build (under wine here).
#include <gtest/gtest.h>

#include <windows.h>

#include <io.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "sys/file.h"
#include "sys/png.h"
#include "sys/utf16.h"
#include "tests/testing/test_support.h"

namespace {

// Gives test code a string that frees itself: the converter's result is a buffer the caller must
// free, so it is copied first. The input must convert, since a std::wstring cannot be built from
// null.
std::wstring wide(const std::string& utf8) {
    wchar_t* converted = utf8_to_utf16(utf8.c_str());
    std::wstring text = converted;
    std::free(converted);
    return text;
}

// The names in the folder, as the system lists them (UTF-16).
std::vector<std::wstring> listed_names(const std::string& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((wide(folder) + L"\\*").c_str(), &found);
    // A search that cannot start gives an empty list, so a missing folder looks the same as one
    // with no entries.
    if (search == INVALID_HANDLE_VALUE) return names;
    // FindFirstFileW has already filled in the first entry, so it is handled before the next one
    // is asked for.
    do {
        std::wstring name = found.cFileName;
        // Windows lists the folder itself and its parent too; dropping them lets tests compare
        // against exact names.
        if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

}  // namespace

TEST(Utf16, ConvertsBothWaysWithoutLoss) {
    // Each pair is checked in both directions. Lengths differ between the forms: the accented e is
    // two bytes but one unit, and the last case is four bytes but two units.
    struct Case { const char* utf8; const wchar_t* utf16; };
    const Case cases[] = {
        {"", L""},
        {"rom.z64", L"rom.z64"},
        {"caf\xC3\xA9", L"caf\u00E9"},
        {"\xE6\x97\xA5\xE6\x9C\xAC\\\xE3\x83\x86.png", L"\u65E5\u672C\\\u30C6.png"},
        {"\xF0\x9F\x8E\xAE", L"\xD83C\xDFAE"},  // outside the BMP: a surrogate pair
    };
    for (const Case& c : cases) {
        wchar_t* to = utf8_to_utf16(c.utf8);
        ASSERT_NE(to, nullptr) << c.utf8;
        EXPECT_EQ(std::wstring(to), std::wstring(c.utf16)) << c.utf8;
        char* back = utf16_to_utf8(to);
        ASSERT_NE(back, nullptr);
        EXPECT_STREQ(back, c.utf8);
        std::free(to);
        std::free(back);
    }
    // Null passes through as null in both directions instead of being read as a string.
    EXPECT_EQ(utf8_to_utf16(nullptr), nullptr);
    EXPECT_EQ(utf16_to_utf8(nullptr), nullptr);
}

TEST(Utf16, LengthVariantsKeepInnerZeros) {
    // A dialog's result: two strings and the empty one that ends the sequence.
    const wchar_t dialog[] = L"C:\\d\u00E9\0a.png\0";
    // The 12 units are 5 for the folder, a zero, 5 for "a.png" and a zero. The accented letter
    // takes two bytes in UTF-8, making 13, and the converter adds a terminator of its own, so 14
    // bytes can be compared.
    char* text = utf16_to_utf8_length(dialog, 12);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text, 14), std::string("C:\\d\xC3\xA9\0a.png\0\0", 14));
    std::free(text);
    // Length 0 gives an allocated empty string here, whereas utf8_to_utf16_length below gives null
    // for it.
    char* empty = utf16_to_utf8_length(dialog, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    std::free(empty);

    const char list[] = "*.png\0*.png";
    // sizeof counts 12 with the literal's own terminator, so 11 bytes go in: two patterns of 5 and
    // the zero between them. The twelfth unit compared is the terminator the converter adds.
    wchar_t* filters = utf8_to_utf16_length(list, sizeof list - 1);
    ASSERT_NE(filters, nullptr);
    EXPECT_EQ(std::wstring(filters, 12), std::wstring(L"*.png\0*.png\0", 12));
    std::free(filters);
    EXPECT_EQ(utf8_to_utf16_length(list, 0), nullptr);
}

TEST(Utf16, ArgumentsBecomeUtf8) {
    wchar_t program[] = L"grainpeek.exe";
    wchar_t path[] = L"C:\\\u65E5\u672C\\rom.z64";
    wchar_t* wide_argv[] = {program, path, nullptr};
    char** argv = utf8_arguments(2, wide_argv);
    EXPECT_STREQ(argv[0], "grainpeek.exe");
    EXPECT_STREQ(argv[1], "C:\\\xE6\x97\xA5\xE6\x9C\xAC\\rom.z64");
    // The converted array ends with a null entry like the one passed in, so code that walks argv
    // up to null still stops.
    EXPECT_EQ(argv[2], nullptr);
}

// The names must reach the file system as the characters they are, not as bytes read in the
// system's code page: the folder lists them in UTF-16 exactly.
TEST(NonAsciiPaths, OpenLoadSaveAndPngUnderTheirRealNames) {
    TempDir dir;
    const std::string folder_name = "\xE6\x97\xA5\xE6\x9C\xAC";          // two Japanese characters
    const std::string folder = dir.file(folder_name);
    // The folder is made by the system call itself, so the listing below is a fixed point to hold
    // the file layer's own names against.
    ASSERT_TRUE(CreateDirectoryW(wide(folder).c_str(), nullptr));
    ASSERT_EQ(listed_names(dir.path), std::vector<std::wstring>{L"\u65E5\u672C"});

    const std::string rom = folder + "\\t\xC3\xA9st.z64";
    FILE* out = fopen_utf8(rom.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fputs("grain", out);
    std::fclose(out);
    EXPECT_EQ(fopen_utf8(folder.c_str(), "rb"), nullptr) << "a folder is refused";

    MessageRecorder recorder;
    // The recorder is already in place, so a message from load_file would be caught and counted
    // instead of shown.
    FileBuffer file = load_file(rom.c_str(), true, 0);
    ASSERT_TRUE(file);
    EXPECT_EQ(file.size, 5u);
    EXPECT_TRUE(recorder.boxes.empty());

    // This path joins with a forward slash and the others with a backslash; both have to work.
    const std::string saved = folder + "/\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.bin";   // "test" in katakana
    EXPECT_EQ(write_file_atomic(saved.c_str(), file.data(), file.size), nullptr);
    EXPECT_EQ(read_bytes(saved), (std::vector<uint8_t>{'g', 'r', 'a', 'i', 'n'}));

    // This name needs a surrogate pair in UTF-16, so a conversion limited to single units would
    // give a different file name.
    const std::string png = folder + "\\\xF0\x9F\x8E\xAE.png";
    const uint8_t pixels[8] = {255, 0, 0, 255, 0, 0, 255, 128};
    png_save(png.c_str(), pixels, 2, 1);
    RgbaImage image = png_load(png.c_str());
    ASSERT_TRUE(image.pixels) << png_failure_reason();
    EXPECT_EQ(std::memcmp(image.data(), pixels, 8), 0);

    std::vector<std::wstring> names = listed_names(folder);
    // The order in which FindNextFileW returns names depends on the file system, so both lists are
    // sorted before comparing. Equality also shows that no extra file was left in the folder.
    std::sort(names.begin(), names.end());
    const std::vector<std::wstring> expected = {L"t\u00E9st.z64", L"\u30C6\u30B9\u30C8.bin", L"\xD83C\xDFAE.png"};
    std::vector<std::wstring> sorted_expected = expected;
    std::sort(sorted_expected.begin(), sorted_expected.end());
    EXPECT_EQ(names, sorted_expected);
}

TEST(WriteFileAtomicWindows, ReplacesOrLeavesTheTargetAsItWas) {
    TempDir dir;
    const std::string target = dir.file("rom.z64");
    write_bytes(target, {1, 2, 3});
    const std::vector<uint8_t> data(3 * 1048576 + 7, 0x5A);   // more than one write chunk
    EXPECT_EQ(write_file_atomic(target.c_str(), data.data(), data.size()), nullptr);
    EXPECT_EQ(read_bytes(target), data);
    EXPECT_EQ(write_file_atomic(target.c_str(), nullptr, 0), nullptr) << "an empty file is written too";
    EXPECT_TRUE(read_bytes(target).empty());

    // A read-only target is refused and left as it was.
    write_bytes(target, {9, 9});
    const std::wstring wide_target = wide(target);
    ASSERT_TRUE(SetFileAttributesW(wide_target.c_str(), FILE_ATTRIBUTE_READONLY));
    // Each refusal ends with the system's reason, in its own words.
    EXPECT_TRUE(has_reason(write_file_atomic(target.c_str(), data.data(), 10), "unable to open file for writing", ""));
    SetFileAttributesW(wide_target.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(read_bytes(target), (std::vector<uint8_t>{9, 9}));

    EXPECT_STREQ(write_file_atomic(dir.path.c_str(), data.data(), 10), "unable to open file for writing: Is a directory");
    EXPECT_TRUE(has_reason(write_file_atomic(dir.file("missing\\x.bin").c_str(), data.data(), 10),
                           "unable to open file for writing", ""));
    EXPECT_NE(std::string(file_failure_reason()), "") << "the reason is the system's for the missing folder";
    EXPECT_EQ(listed_names(dir.path), std::vector<std::wstring>{L"rom.z64"}) << "no temporary file is left";
}

// Devices are written in place and never read; a file with two names keeps both.
TEST(WriteFileAtomicWindows, DevicesAndLinkedFilesAreWrittenInPlace) {
    TempDir dir;
    const std::vector<uint8_t> data(5000, 0x3C);
    // A device cannot be swapped for a new file, so the bytes have to go to the device itself.
    EXPECT_EQ(write_file_atomic("NUL", data.data(), data.size()), nullptr) << "the null device takes the bytes";
    EXPECT_EQ(fopen_utf8("CON", "rb"), nullptr) << "the console is not read (it would wait for input)";
    EXPECT_EQ(fopen_utf8("NUL", "rb"), nullptr);

    const std::string first = dir.file("first.bin"), second = dir.file("second.bin");
    write_bytes(first, {1, 2, 3});
    // Both names now refer to one file. Renaming a new file over the first name would leave the
    // second with the old three bytes, so seeing the new data through it proves the write was made
    // in place.
    ASSERT_TRUE(CreateHardLinkW(wide(second).c_str(), wide(first).c_str(), nullptr));
    EXPECT_EQ(write_file_atomic(first.c_str(), data.data(), data.size()), nullptr);
    EXPECT_EQ(read_bytes(second), data) << "both names see the new bytes";
    // Going from 5000 bytes to 10 checks that writing in place also shortens the file; otherwise
    // 4990 old bytes would remain.
    EXPECT_EQ(write_file_atomic(first.c_str(), data.data(), 10), nullptr);
    EXPECT_EQ(read_bytes(second).size(), 10u) << "cut to the new size";
    EXPECT_EQ(listed_names(dir.path), (std::vector<std::wstring>{L"first.bin", L"second.bin"}));
}

// Paths past the 260 units of the plain form open, load, save and replace in their
// extended-length form.
TEST(LongPaths, OpenLoadSaveAndReplace) {
    TempDir dir;
    // Windows limits each path component to 255 units, so the length is spread over a folder of
    // 150 and a file name of 204; only the whole path passes 260.
    const std::string folder = dir.file(std::string(150, 'f'));
    wchar_t* wide_folder = utf8_to_file_path(folder.c_str());
    ASSERT_TRUE(CreateDirectoryW(wide_folder, nullptr));
    std::free(wide_folder);
    const std::string rom = folder + "/" + std::string(200, 'r') + ".z64";   // forward slash: made native
    ASSERT_GT(rom.size(), 360u);

    wchar_t* extended = utf8_to_file_path(rom.c_str());
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(std::wstring(extended).rfind(L"\\\\?\\", 0), 0u);
    // Windows does not turn forward slashes into backslashes in the extended-length form, so the
    // conversion has to do it.
    EXPECT_EQ(std::wstring(extended).find(L'/'), std::wstring::npos);
    std::free(extended);
    wchar_t* short_path = utf8_to_file_path("C:/x/rom.z64");
    EXPECT_STREQ(short_path, L"C:/x/rom.z64") << "short paths stay as they are";
    std::free(short_path);

    FILE* out = fopen_utf8(rom.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fputs("long", out);
    std::fclose(out);
    MessageRecorder recorder;
    FileBuffer file = load_file(rom.c_str(), true, 0);
    ASSERT_TRUE(file);
    EXPECT_EQ(file.size, 4u);
    const uint8_t replacement[3] = {7, 8, 9};
    EXPECT_EQ(write_file_atomic(rom.c_str(), replacement, 3), nullptr);
    FileBuffer replaced = load_file(rom.c_str(), false, 0);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced.size, 3u);
    // The replacement must have ended with just the one file, even though a temporary name beside
    // it would be a long path too.
    EXPECT_EQ(listed_names(folder).size(), 1u) << "no temporary file is left";
    EXPECT_TRUE(recorder.boxes.empty());

    // The PNG code gets its own long path, to show that both its save and its load use the
    // extended form.
    const std::string png = folder + "\\" + std::string(200, 'p') + ".png";
    const uint8_t pixels[4] = {1, 2, 3, 255};
    EXPECT_EQ(png_save(png.c_str(), pixels, 1, 1), nullptr);
    EXPECT_TRUE(png_load(png.c_str()));
}

TEST(TemporaryFile, InTheUsersTemporaryFolderAndGoneWhenClosed) {
    FILE* file = temporary_file();
    ASSERT_NE(file, nullptr);
    ASSERT_GE(std::fputs("notes\r\n", file), 0);
    // C requires a repositioning call between writing and reading on the same stream.
    std::rewind(file);
    char text[16] = {};
    ASSERT_NE(std::fgets(text, sizeof text, file), nullptr);
    EXPECT_STREQ(text, "notes\r\n");

    wchar_t path[MAX_PATH * 2] = {};
    wchar_t folder[MAX_PATH + 1] = {};
    // The file's name is not handed out, so it is asked from the system: stream to descriptor,
    // descriptor to handle, handle to final path.
    auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    ASSERT_GT(GetFinalPathNameByHandleW(handle, path, MAX_PATH * 2, FILE_NAME_NORMALIZED), 0u);
    ASSERT_GT(GetTempPathW(MAX_PATH + 1, folder), 0u);
    wchar_t long_folder[MAX_PATH * 2] = {};
    // GetTempPathW may return short 8.3 names while the path from the handle is normalized, so the
    // folder is expanded to match.
    GetLongPathNameW(folder, long_folder, MAX_PATH * 2);
    std::wstring name = path;
    // The path from the handle carries the 4-unit extended-length prefix, which the folder's path
    // lacks.
    if (name.rfind(L"\\\\?\\", 0) == 0) name = name.substr(4);
    EXPECT_EQ(_wcsnicmp(name.c_str(), long_folder, std::wcslen(long_folder)), 0) << "not in the drive's root";
    std::fclose(file);
    // The path was taken while the file was open; failing to find it now shows that closing
    // removed it.
    EXPECT_EQ(GetFileAttributesW(name.c_str()), INVALID_FILE_ATTRIBUTES) << "removed when closed";
}

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "sys/file.h"
#include "sys/memory.h"
#include "tests/testing/file_limit.h"
#include "tests/testing/test_support.h"

namespace {

// Neighbouring bytes differ by 7, and the pattern repeats only after 256 bytes, so a copy that is
// off by less than that compares unequal. The values wrap in a byte: index 36 gives 255 and index
// 37 gives 262, stored as 6.
std::vector<uint8_t> counting_bytes(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; i++) bytes[i] = uint8_t(i * 7 + 3);
    return bytes;
}

#ifndef _WIN32  // fopencookie is glibc's
// A stream over a byte vector whose first read or write call fails, to force the chunked
// fallback of read_all and write_all.
struct FlakyStream {
    std::vector<uint8_t> data;
    // Shared by reads, writes and seeks, like the single file offset of a real file.
    size_t position = 0;
    // Counts down over reads and writes together; with 1, only the first call fails and every
    // later one works.
    int failures_left = 1;
    // Updated by reads that get past the failure count only, so the size of the failed first
    // request does not count against the chunk limit.
    size_t largest_call = 0;
};

// The stream keeps the bare pointer, so the state must outlive it. No close callback is set:
// fclose leaves the state alone and its owner can still inspect it.
FILE* open_flaky(FlakyStream* state, const char* mode) {
    cookie_io_functions_t io{};
    io.read = [](void* cookie, char* buf, size_t size) -> ssize_t {
        auto* s = static_cast<FlakyStream*>(cookie);
        if (s->failures_left > 0) {
            s->failures_left--;
            // A negative result is a read error to stdio, whereas 0 would mean end of file.
            return -1;
        }
        s->largest_call = std::max(s->largest_call, size);
        // At the end of the data this becomes 0, which stdio takes as end of file. The subtraction
        // is unsigned, so it relies on the position not being past the end.
        size_t n = std::min(size, s->data.size() - s->position);
        std::memcpy(buf, s->data.data() + s->position, n);
        s->position += n;
        return ssize_t(n);
    };
    io.write = [](void* cookie, const char* buf, size_t size) -> ssize_t {
        auto* s = static_cast<FlakyStream*>(cookie);
        if (s->failures_left > 0) {
            s->failures_left--;
            return -1;
        }
        // Grows the data only when the write passes its end; overwriting bytes in the middle keeps
        // the size.
        if (s->data.size() < s->position + size) s->data.resize(s->position + size);
        std::memcpy(s->data.data() + s->position, buf, size);
        s->position += size;
        return ssize_t(size);
    };
    io.seek = [](void* cookie, off64_t* offset, int whence) -> int {
        auto* s = static_cast<FlakyStream*>(cookie);
        // With 10 bytes of data, SEEK_END and an offset of -3 give position 7. The new absolute
        // position has to be stored back through the offset pointer, because that is where stdio
        // reads it.
        off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? off64_t(s->position) : off64_t(s->data.size());
        s->position = size_t(base + *offset);
        *offset = off64_t(s->position);
        return 0;
    };
    FILE* stream = fopencookie(state, mode, io);
    // Without a stdio buffer the callbacks see the sizes the caller asked for, which the check on
    // the largest read depends on. This must come before any other operation on the stream.
    setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
}
#endif

}  // namespace

TEST(ReadWholeFile, TailFillAndRoom) {
    TempDir dir;
    std::vector<uint8_t> content = counting_bytes(100);
    write_bytes(dir.file("a.bin"), content);
    // Two different fills prove that the tail is really set: memory that merely happened to be
    // zero would pass the first round but not the second.
    for (uint8_t fill : {uint8_t(0x00), uint8_t(0xFF)}) {
        MessageRecorder recorder;
        FileBuffer file = load_file(dir.file("a.bin").c_str(), true, fill);
        ASSERT_TRUE(file);
        EXPECT_EQ(file.size, 100u);
        EXPECT_EQ(std::memcmp(file.data(), content.data(), 100), 0);
        for (uint32_t i = 100; i < 100 + file_tail_size; i++) ASSERT_EQ(file.data()[i], fill) << i;
        // The room for the search's copy follows the tail: 300 + 262,144 bytes in all.
        std::memset(file.data() + 100 + file_tail_size, 0xA5, 200);
        EXPECT_TRUE(recorder.boxes.empty());
    }
    // Without room the buffer ends with the tail (the sanitizer build sees any overrun).
    FileBuffer palette = load_file(dir.file("a.bin").c_str(), false, 0xFF);
    ASSERT_TRUE(palette);
    // Index 100 + file_tail_size - 1 is the last byte of the buffer when no room is asked for.
    EXPECT_EQ(palette.data()[100 + file_tail_size - 1], 0xFF);
}

// Each box names the file and ends with the system's reason (none for an empty file).
TEST(ReadWholeFile, FailuresAndTheirMessages) {
    TempDir dir;
    write_bytes(dir.file("empty.bin"), {});
    std::filesystem::create_directory(dir.file("folder"));
    struct Case { std::string path, message, reason; };
    const std::string cannot_read = "unable to open file for reading";
    const Case cases[] = {
        {dir.file("missing.bin"), dir.file("missing.bin") + ": " + cannot_read, "No such file or directory"},
        {dir.file("folder"), dir.file("folder") + ": " + cannot_read, "Is a directory"},
        {dir.file("empty.bin"), dir.file("empty.bin") + ": size of file == 0", ""},
        {"", cannot_read, "No such file or directory"},
    };
    for (const Case& c : cases) {
        MessageRecorder recorder;
        FileBuffer file = load_file(c.path.c_str(), true, 0);
        EXPECT_FALSE(file) << c.path;
        ASSERT_EQ(recorder.boxes.size(), 1u) << c.path;
        if (c.reason.empty())
            EXPECT_EQ(recorder.boxes[0].text, c.message);
        else
            EXPECT_TRUE(has_reason(recorder.boxes[0].text, c.message, c.reason)) << recorder.boxes[0].text;
        EXPECT_EQ(recorder.boxes[0].caption, "Error");
    }
    MessageRecorder recorder;
    EXPECT_FALSE(read_whole_file(nullptr, true, 0));
    EXPECT_EQ(recorder.texts(), std::vector<std::string>{"unable to open file for reading"});
}

#ifndef _WIN32  // permission bits and root are POSIX notions
TEST(ReadWholeFile, UnreadableFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "running as root: permission bits do not stop reading";
    TempDir dir;
    write_bytes(dir.file("secret.bin"), {1, 2, 3});
    ::chmod(dir.file("secret.bin").c_str(), 0);
    MessageRecorder recorder;
    EXPECT_FALSE(load_file(dir.file("secret.bin").c_str(), true, 0));
    EXPECT_EQ(recorder.texts(),
              std::vector<std::string>{dir.file("secret.bin") + ": unable to open file for reading: Permission denied"});
}
#endif

#ifndef _WIN32  // sparse files through ftruncate with a 64-bit off_t
TEST(ReadWholeFile, RefusesSizesThatOverflowThirtyTwoBits) {
    // Sparse files: nothing is written to disk, and the size check comes before any allocation.
    TempDir dir;
    struct Case { uint64_t size; bool with_room; bool loads; };
    const uint64_t room_limit = (UINT32_MAX - uint64_t(file_tail_size)) / 3;
    const Case cases[] = {
        {room_limit + 1, true, false},
        {UINT32_MAX - uint64_t(file_tail_size) + 1, false, false},
        {uint64_t(1) << 32, false, false},
    };
    EXPECT_EQ(max_loadable_size(true), room_limit);
    for (const Case& c : cases) {
        std::string path = dir.file("big.bin");
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(::ftruncate(fileno(f), off_t(c.size)), 0);
        std::fclose(f);
        MessageRecorder recorder;
        EXPECT_FALSE(load_file(path.c_str(), c.with_room, 0)) << c.size;
        EXPECT_EQ(recorder.texts(), std::vector<std::string>{path + ": file too large to load"}) << c.size;
    }
}
#endif

#ifndef _WIN32
TEST(ReadAll, FallsBackToChunksAfterAShortRead) {
    FlakyStream state;
    state.data = counting_bytes(3 * 1048576 + 17);
    FILE* stream = open_flaky(&state, "rb");
    std::vector<uint8_t> buffer(state.data.size());
    EXPECT_EQ(read_all(buffer.data(), buffer.size(), stream), buffer.size());
    EXPECT_EQ(buffer, state.data);
    EXPECT_LE(state.largest_call, size_t(1048576)) << "the fallback reads at most 1 MiB at a time";
    std::fclose(stream);

    // A read of more than the stream holds fails.
    FlakyStream short_state;
    short_state.data = counting_bytes(10);
    stream = open_flaky(&short_state, "rb");
    EXPECT_EQ(read_all(buffer.data(), 11, stream), 0u);
    std::fclose(stream);
    EXPECT_EQ(read_all(nullptr, 10, stdin), 0u);
    EXPECT_EQ(read_all(buffer.data(), 0, stdin), 0u);
}
#endif

TEST(WriteAll, WritesEverythingOrReportsFailure) {
    TempDir dir;
    std::vector<uint8_t> data = counting_bytes(2 * 1048576 + 5);
    FILE* stream = std::fopen(dir.file("out.bin").c_str(), "wb");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(write_all(data.data(), data.size(), stream), data.size());
    // Closing flushes what stdio still buffers; reading the file back earlier could miss its end.
    std::fclose(stream);
    EXPECT_EQ(read_bytes(dir.file("out.bin")), data);
    // Linux offers this device, which opens normally but refuses every write for lack of space.
    // Where it does not exist, the open fails and the check is skipped.
    if (FILE* full = std::fopen("/dev/full", "wb")) {
        // With a buffer, the end of the data could wait in memory and the error appear only at
        // fclose, after write_all had returned.
        std::setvbuf(full, nullptr, _IONBF, 0);
        EXPECT_EQ(write_all(data.data(), data.size(), full), 0u) << "a full device is a failure";
        std::fclose(full);
    }
    EXPECT_EQ(write_all(nullptr, 1, stdout), 0u);
    EXPECT_EQ(write_all(data.data(), 0, stdout), 0u);
}

TEST(WriteFileAtomic, ReplacesWholeOrNotAtAll) {
    TempDir dir;
    std::string target = dir.file("rom.z64");
    write_bytes(target, {1, 2, 3});
#ifndef _WIN32
    ::chmod(target.c_str(), 0640);
#endif
    std::vector<uint8_t> data = counting_bytes(5000);
    EXPECT_EQ(write_file_atomic(target.c_str(), data.data(), data.size()), nullptr);
    EXPECT_EQ(read_bytes(target), data);
#ifndef _WIN32
    struct stat info {};
    ::stat(target.c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0640u) << "the replaced file keeps its permissions";
#endif
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), std::filesystem::directory_iterator()), 1);

    EXPECT_TRUE(has_reason(write_file_atomic(dir.file("no/such/folder/x.bin").c_str(), data.data(), 10),
                           "unable to open file for writing", "No such file or directory"));
    EXPECT_STREQ(write_file_atomic(dir.path.c_str(), data.data(), 10), "unable to open file for writing: Is a directory");
    EXPECT_FALSE(file_exists(dir.file("no")));

#ifndef _WIN32  // symbolic links need privileges on Windows
    // Through a symbolic link: the file it names changes, the link stays a link.
    std::filesystem::create_symlink(target, dir.file("link.z64"));
    EXPECT_EQ(write_file_atomic(dir.file("link.z64").c_str(), data.data(), 7), nullptr);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.z64")));
    EXPECT_EQ(read_bytes(target).size(), 7u);
#endif
}

TEST(Names, BaseName) {
    struct Case { const char* path; const char* base; };
    // A backslash separates only when the path has no "/". A path that ends in its separator gives
    // an empty string, not null.
    const Case cases[] = {
        {"C:/games/dir\\file.bin", "dir\\file.bin"},  // the last "/" wins over a later "\"
        {"C:\\games\\file.bin", "file.bin"},
        {"/home/user/rom.z64", "rom.z64"},
        {"rom.z64", "rom.z64"},
        {"folder/", ""},
    };
    for (const Case& c : cases) EXPECT_STREQ(base_name(c.path), c.base) << c.path;
}

TEST(Names, DisplayNameReplacesMultiByteSequences) {
    struct Case { std::string path; std::string shown; };
    // The folder part is dropped first, then each sequence becomes a single "?", however many
    // bytes its lead byte announces: E3 stands for three, C3 for two, F0 for four. A sequence cut
    // short must stop at the terminator. The literal with \x80 is split because a hex escape would
    // swallow the "b" as another digit.
    const Case cases[] = {
        {"/roms/\xE3\x83\x9E\xE3\x83\xAA.bin", "??.bin"},           // two Japanese characters
        {"/roms/caf\xC3\xA9.z64", "caf?.z64"},
        {"\xF0\x9F\x8E\xAE.png", "?.png"},                          // four-byte sequence
        {"abc\xE3\x83", "abc?"},                                    // cut short by the end
        {"abc\xF0", "abc?"},
        {"\xC3", "?"},
        {"a\x80" "b", "a\x80" "b"},                                 // a lone continuation byte stays
        {"plain-name_1.bin", "plain-name_1.bin"},
        {"", ""},
    };
    for (const Case& c : cases) {
        char* shown = make_display_name(c.path.c_str());
        EXPECT_EQ(std::string(shown), c.shown) << c.path;
        // The name is allocated for the caller, who releases it with free and not delete.
        std::free(shown);
    }
}

TEST(FopenUtf8, RefusesFoldersAndOpensNonAsciiPaths) {
    TempDir dir;
    std::string folder = dir.file("\xE6\x97\xA5\xE6\x9C\xAC");
    std::filesystem::create_directory(utf8_path(folder));
    EXPECT_EQ(fopen_utf8(folder.c_str(), "rb"), nullptr);
    std::string path = folder + "/t\xC3\xA9st.bin";
    FILE* out = fopen_utf8(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fputs("ok", out);
    std::fclose(out);
    MessageRecorder recorder;
    FileBuffer file = load_file(path.c_str(), false, 0);
    ASSERT_TRUE(file);
    EXPECT_EQ(file.size, 2u);
}

#ifndef _WIN32
TEST(WriteFileAtomic, AFullDiskLeavesTheOldFileWhole) {
    // The file size limit stands in for the full disk (see tests/testing/file_limit.h).
    TempDir dir;
    std::string target = dir.file("rom.z64");
    const std::vector<uint8_t> old = counting_bytes(3000);
    write_bytes(target, old);
    const std::vector<uint8_t> data = counting_bytes(2 * 1048576 + 3);
    {
        FileSizeLimit full(4096);
        ASSERT_TRUE(full.active);
        // The file size limit fails writes with EFBIG, as a full disk does with ENOSPC.
        EXPECT_STREQ(write_file_atomic(target.c_str(), data.data(), data.size()),
                     "write error: try writing elsewhere: File too large");
        EXPECT_STREQ(write_file_atomic(dir.file("new.bin").c_str(), data.data(), data.size()),
                     "write error: try writing elsewhere: File too large");
    }
    EXPECT_EQ(read_bytes(target), old);
    EXPECT_FALSE(file_exists(dir.file("new.bin")));
    // Nothing but the old file is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), std::filesystem::directory_iterator()), 1);

    // A file with a second name is written in place: its room is taken before a byte changes.
    std::filesystem::create_hard_link(target, dir.file("other-name.z64"));
    {
        FileSizeLimit full(4096);
        ASSERT_TRUE(full.active);
        EXPECT_STREQ(write_file_atomic(target.c_str(), data.data(), data.size()),
                     "write error: try writing elsewhere: File too large");
    }
    EXPECT_EQ(read_bytes(target), old);
    EXPECT_EQ(write_file_atomic(target.c_str(), data.data(), 1000), nullptr);
    EXPECT_EQ(read_bytes(dir.file("other-name.z64")), std::vector<uint8_t>(data.begin(), data.begin() + 1000))
        << "both names see the new bytes, cut to their size";
}

TEST(WriteFileAtomic, LongNamesAndFoldersThatCannotTakeTheFile) {
    TempDir dir;
    const std::vector<uint8_t> data = counting_bytes(100);
    // The longest name a folder may hold can be replaced: the temporary file has a short name.
    std::string longest = dir.file(std::string(255 - 4, 'n') + ".z64");
    write_bytes(longest, {1});
    EXPECT_EQ(write_file_atomic(longest.c_str(), data.data(), data.size()), nullptr);
    EXPECT_EQ(read_bytes(longest), data);

    write_bytes(dir.file("plain.bin"), {1});
    struct Case { std::string path; const char* message; const char* why; };
    const Case cases[] = {
        // Refused as opening them would be, before anything is written.
        {dir.file(std::string(256, 'n')), "unable to open file for writing: File name too long",
         "a name longer than a folder may hold"},
        {dir.path + std::string(2100, '/') + std::string(2100, 'p') + "/x.bin",
         "unable to open file for writing: File name too long", "a path longer than the system takes"},
        {dir.file("plain.bin/x.bin"), "unable to open file for writing: Not a directory",
         "a folder that is a file (also stops root)"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(write_file_atomic(c.path.c_str(), data.data(), data.size()), c.message) << c.why;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), std::filesystem::directory_iterator()), 2)
        << "no temporary file is left behind";
    EXPECT_EQ(read_bytes(dir.file("plain.bin")), std::vector<uint8_t>{1});
    if (::geteuid() == 0) {
        std::printf("running as root: permission bits do not stop writing, the read-only folder case is skipped\n");
    } else {
        std::filesystem::create_directory(dir.file("locked"));
        ::chmod(dir.file("locked").c_str(), 0555);
        EXPECT_STREQ(write_file_atomic(dir.file("locked/x.bin").c_str(), data.data(), data.size()),
                     "unable to open file for writing: Permission denied");
        ::chmod(dir.file("locked").c_str(), 0755);
    }
}

TEST(ReadWholeFile, LongAndImpossiblePathsShowTheOpenError) {
    // What root cannot read either: a path through a file, names and paths past the limits.
    TempDir dir;
    write_bytes(dir.file("plain.bin"), {1, 2, 3});
    struct Case { std::string path; const char* reason; };
    const Case cases[] = {
        {dir.file("plain.bin/inner.bin"), "Not a directory"},
        {dir.file(std::string(256, 'n')), "File name too long"},
        {dir.path + "/" + std::string(5000, 'p'), "File name too long"},
    };
    for (const Case& c : cases) {
        MessageRecorder recorder;
        EXPECT_FALSE(load_file(c.path.c_str(), true, 0)) << c.path.size();
        EXPECT_EQ(recorder.texts(), std::vector<std::string>{c.path + ": unable to open file for reading: " + c.reason})
            << c.path.size();
    }
}
#endif

#include "sys/file.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#ifdef __linux__
#include <sys/mman.h>
#endif

#include "sys/file_reason.h"
#include "sys/memory.h"
#include "sys/message.h"

static constexpr size_t chunk_size = 1048576;

// Stream positions in 64 bits everywhere (a long is 32 bits on Windows).
static int64_t tell64(FILE* stream) {
#ifdef _WIN32
    return _ftelli64(stream);
#else
    return int64_t(ftello(stream));
#endif
}
static int seek64(FILE* stream, int64_t offset, int whence) {
#ifdef _WIN32
    return _fseeki64(stream, offset, whence);
#else
    return fseeko(stream, off_t(offset), whence);
#endif
}

uint64_t max_loadable_size(bool with_room) {
    // With room the limit is (4294967295 - 262144) / 3 = 1431568383; three times that plus the
    // tail is 4294967293, which still fits in 32 bits.
    uint64_t limit = UINT32_MAX - uint64_t(file_tail_size);
    return with_room ? limit / 3 : limit;
}

// Bytes from the stream's position to its end, or -1 when it cannot be told.
static int64_t bytes_remaining(FILE* stream) {
    // Measuring moves the stream to its end, so the position is put back afterwards; a return of
    // -1 may leave it elsewhere.
    int64_t here = tell64(stream);
    if (here < 0 || seek64(stream, 0, SEEK_END) != 0) return -1;
    int64_t end = tell64(stream);
    if (seek64(stream, here, SEEK_SET) != 0 || end < here) return -1;
    return end - here;
}

size_t read_all(void* buffer, size_t count, FILE* stream) {
    if (!buffer || !stream || count == 0) return 0;
    int64_t here = tell64(stream);
    int64_t remaining = bytes_remaining(stream);
    if (here < 0 || remaining < 0) return 0;
    // When fewer than `count` bytes remain, this read cannot match `count`; the chunk loop then
    // runs until `want` is 0 and returns 0, with the buffer already partly overwritten.
    size_t first = count < size_t(remaining) ? count : size_t(remaining);
    if (std::fread(buffer, 1, first, stream) == count) return count;

    // The single read came back short: start over from the same place in 1 MiB chunks.
    if (seek64(stream, here, SEEK_SET) != 0) return 0;
    // The seek resets the end-of-file indicator but not the error indicator.
    std::clearerr(stream);
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < count) {
        size_t left_in_file = size_t(remaining) > done ? size_t(remaining) - done : 0;
        size_t want = count - done;
        if (want > chunk_size) want = chunk_size;
        if (want > left_in_file) want = left_in_file;
        if (want == 0 || std::fread(out + done, 1, want, stream) != want) return 0;
        done += want;
    }
    return count;
}

size_t write_all(const void* data, size_t count, FILE* stream) {
    if (!data || !stream || count == 0) return 0;
    // A stream that has no position gives -1 here, which rules out only the retry; the single
    // write is still attempted.
    int64_t here = tell64(stream);
    if (std::fwrite(data, 1, count, stream) == count) return count;

    if (here < 0 || seek64(stream, here, SEEK_SET) != 0) return 0;
    std::clearerr(stream);
    auto* in = static_cast<const uint8_t*>(data);
    for (size_t done = 0; done < count;) {
        size_t want = count - done < chunk_size ? count - done : chunk_size;
        if (std::fwrite(in + done, 1, want, stream) != want) return 0;
        done += want;
    }
    return count;
}

// A loaded file is often tens of megabytes, read once and, with room, expanded by the
// search: on Linux its untouched buffer is offered huge pages, which saves tens of thousands
// of page faults. Advice only; nothing depends on it being taken.
static void advise_huge_pages(void* block, size_t size) {
#ifdef __linux__
    // The start is rounded up and the end down to 4096, so the range holds only pages wholly
    // inside the block: 4 MiB at 0x10010 gives 0x11000 to 0x410000.
    const uintptr_t page = 4096, begin = (uintptr_t(block) + page - 1) & ~(page - 1);
    const uintptr_t end = (uintptr_t(block) + size) & ~(page - 1);
    if (size >= (size_t(4) << 20) && end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)block;
    (void)size;
#endif
}

// The reason noted last on this thread, and the message put together from it.
static thread_local std::string failure_reason;
static thread_local std::string failure_message;

void note_failure_reason(const char* text) { failure_reason = text ? text : ""; }

void note_failure_errno(int error) { note_failure_reason(error ? std::strerror(error) : ""); }

const char* with_failure_reason(const char* text) {
    failure_message = text;
    if (!failure_reason.empty()) failure_message += ": " + failure_reason;
    return failure_message.c_str();
}

const char* file_failure_reason() { return failure_reason.c_str(); }

void show_file_error(const char* path, const char* message) {
    if (!path || !*path) {
        show_error(message);
        return;
    }
    show_error((std::string(path) + ": " + message).c_str());
}

// Reads the open stream as read_whole_file does; null, or the message of the failure.
static const char* read_stream(FILE* stream, bool with_room, uint8_t tail_fill, FileBuffer* file) {
    const char* const read_error = "file read error: try moving it";
    note_failure_reason("");
    errno = 0;
    if (seek64(stream, 0, SEEK_END) != 0) {
        note_failure_errno(errno);
        return with_failure_reason(read_error);
    }
    int64_t end = tell64(stream);
    if (end < 0) {
        note_failure_errno(errno);
        return with_failure_reason(read_error);
    }
    if (end == 0) return "size of file == 0";
    if (uint64_t(end) > max_loadable_size(with_room)) return "file too large to load";
    uint32_t size = uint32_t(end);
    size_t total = with_room ? size_t(size) * 3 + file_tail_size : size_t(size) + file_tail_size;
    HeapBytes bytes(static_cast<uint8_t*>(alloc_or_die(total)));
    advise_huge_pages(bytes.get(), total);
    errno = 0;
    if (seek64(stream, 0, SEEK_SET) != 0 || read_all(bytes.get(), size, stream) != size) {
        // A read the system refused has its reason; a file that shrank meanwhile has none.
        note_failure_errno(errno);
        return with_failure_reason(read_error);
    }
    std::memset(bytes.get() + size, tail_fill, file_tail_size);
    file->bytes = std::move(bytes);
    file->size = size;
    return nullptr;
}

FileBuffer read_whole_file(FILE* stream, bool with_room, uint8_t tail_fill) {
    FileBuffer file;
    const char* message = stream ? read_stream(stream, with_room, tail_fill, &file) : "unable to open file for reading";
    if (message) show_error(message);
    return file;
}

FileBuffer load_file(const char* path, bool with_room, uint8_t tail_fill) {
    FileBuffer file;
    FILE* stream = path ? fopen_utf8(path, "rb") : nullptr;
    if (!stream) {
        if (!path) note_failure_reason("");
        show_file_error(path, with_failure_reason("unable to open file for reading"));
        return file;
    }
    const char* message = read_stream(stream, with_room, tail_fill, &file);
    std::fclose(stream);
    if (message) show_file_error(path, message);
    return file;
}

const char* base_name(const char* path) {
    // A slash wins even over a later backslash: "a/b\c" gives "b\c", and "dir/" gives an empty
    // name. `path` must not be null.
    const char* slash = std::strrchr(path, '/');
    if (slash) return slash + 1;
    const char* backslash = std::strrchr(path, '\\');
    if (backslash) return backslash + 1;
    return path;
}

char* make_display_name(const char* path) {
    const char* name = base_name(path);
    size_t length = std::strlen(name);
    char* out = static_cast<char*>(alloc_or_die(length + 1));
    size_t o = 0;
    for (size_t i = 0; i < length;) {
        auto b = static_cast<unsigned char>(name[i]);
        // The lead byte alone decides the length: bytes C3 A9 62 become "?b". Stray bytes 80 to BF
        // and F8 to FF count as single and are copied unchanged. The output never outgrows the
        // input, so length + 1 bytes are enough.
        size_t sequence = b >= 0xF0 && b <= 0xF7 ? 4 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xC0 && b <= 0xDF ? 2 : 1;
        if (sequence == 1) {
            out[o++] = name[i++];
            continue;
        }
        out[o++] = '?';
        // The following bytes are taken as they come; a sequence cut short by the end of the
        // name stops there.
        i = length - i < sequence ? length : i + sequence;
    }
    out[o] = 0;
    return out;
}

// Whole-file reading and writing, paths and display names.
//
// A file is held whole in memory, followed by a tail of `file_tail_size` fill bytes (0x00 or
// 0xFF, the "EOF=00" / "EOF=FF" choice) so that textures running past the end decode from
// the tail. The loaded file also gets room of twice its size after the tail for the search's
// expanded copy. Errors are shown with show_error, naming the file and ending with the
// system's reason, and leave nothing changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "sys/buffer.h"

// 256 KiB: the most a 256x256 texture of 32-bit texels needs.
inline constexpr uint32_t file_tail_size = 262144;

// A whole file in memory: `size` bytes of data, then the tail (and the room when loaded
// with it). `bytes` is null for "no file".
struct FileBuffer {
    HeapBytes bytes;
    uint32_t size = 0;

    explicit operator bool() const { return bytes != nullptr; }
    uint8_t* data() const { return bytes.get(); }
};

// Largest file size that can be loaded: size * 3 + tail (with room) or size + tail
// (without) must fit in 32 bits.
uint64_t max_loadable_size(bool with_room);

// Reads the open stream whole, from its start, into a new buffer of size + tail bytes
// (3 * size + tail with room), the tail filled with `tail_fill`. On failure shows the
// error ("unable to open file for reading" for a null stream, "size of file == 0",
// "file too large to load", "file read error: try moving it", the last followed by the
// system's reason when it gave one) and returns no buffer. The caller closes the stream.
FileBuffer read_whole_file(FILE* stream, bool with_room, uint8_t tail_fill);

// Opens `path` (UTF-8) and reads it as read_whole_file does. Its error box names the file:
// "PATH: unable to open file for reading: No such file or directory" (a missing or
// unreadable file, a folder: "Is a directory", a FIFO or device), "PATH: size of file == 0".
FileBuffer load_file(const char* path, bool with_room, uint8_t tail_fill);

// Shows the error box for a file: "PATH: MESSAGE" (MESSAGE alone for an empty path).
void show_file_error(const char* path, const char* message);

// The reason for the last failure of fopen_utf8, load_file, read_whole_file or
// write_file_atomic on this thread, as the system gives it ("No such file or directory",
// "Permission denied"; on Windows the system's message for the Win32 error, in the user's
// language), or the program's own for what it refuses itself ("Is a directory", "Is a FIFO
// or pipe", "Is a device"). "" when there is none (an empty file, a file that shrank).
const char* file_failure_reason();

// Reads `count` bytes from the stream's current position: one read when possible, else
// chunks of at most 1 MiB. Returns count, or 0 on failure (null buffer or stream, count 0,
// a short read).
size_t read_all(void* buffer, size_t count, FILE* stream);

// Writes `count` bytes at the stream's position, retrying in 1 MiB chunks after a short
// write. Returns count, or 0 on failure.
size_t write_all(const void* data, size_t count, FILE* stream);

// Writes `size` bytes to `path` (UTF-8). A new file, or a regular file that a rename keeps
// intact (one name, an owner and group the new file can take, a folder the user can write
// to), is either the complete new content or untouched: the data goes to a temporary file
// in the same folder, which is renamed over it once every byte is written and flushed; it
// keeps its permission bits, and symbolic links to it stay links. Anything else that can be
// opened for writing is written in place: a device, a FIFO or pipe (waiting for a reader), a
// file with other names or of another owner, a file in a folder the user cannot write to,
// a file reached through /proc (/dev/stdout); a regular file gets its room before a byte
// changes, so a full disk leaves it whole. A folder, or a file that cannot be opened for
// writing (a read-only file), is refused. Returns null on success or the message for
// show_file_error: "unable to open file for writing" or "write error: try writing
// elsewhere", followed by the system's reason (": Permission denied", ": No space left on
// device"); the message lives in a buffer of this thread until the next call of the file
// layer. A name the system cannot take (too long, through a file) is refused on opening.
const char* write_file_atomic(const char* path, const void* data, size_t size);

// The part of `path` after the last "/", or after the last "\" when it has no "/", or the
// whole path. Returns a pointer into `path`.
const char* base_name(const char* path);

// The text shown in the status bar for `path`: its base name with every UTF-8 multi-byte
// sequence (also one cut short by the end) replaced by one "?". Returns a new
// zero-terminated text from alloc_or_die; the caller frees it.
char* make_display_name(const char* path);

// Opens a file by UTF-8 path with a C mode ("rb", "wb"). Returns null for a folder without
// opening anything, and null when the file cannot be opened. For reading ("r" without "+")
// only a regular file (on POSIX systems also a block device) is opened, and never by
// waiting: a FIFO, a terminal or another device gives null at once. A failure notes its
// reason (file_failure_reason).
FILE* fopen_utf8(const char* path, const char* mode);

// Whether anything stands at the UTF-8 path: a file, a folder, a device, a link (also one
// that leads nowhere).
bool path_exists(const char* path);

// Makes the folder at the UTF-8 path, and every folder above it that is missing. True when
// it stands as a folder afterwards (also when it was there already); false when it could not
// be made or something other than a folder stands there.
bool make_folders(const char* path);

// A new temporary file open for reading and writing ("w+b"), removed when it is closed, as
// std::tmpfile (on Windows in the user's temporary folder, not the drive's root). Null when
// none can be made. The caller closes it.
FILE* temporary_file();

// Helpers shared by the tests: temporary folders, small files, the real ROMs, and a
// message-box recorder.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "codec/codec.h"

// A fresh folder under the system's temporary folder, removed with its content at the end.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// Paths are UTF-8 texts, as everywhere in the program (also on Windows, where a plain
// std::string path would be read in the system's code page).
std::filesystem::path utf8_path(const std::string& path);
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes);
void write_text(const std::string& path, const std::string& text);
std::vector<uint8_t> read_bytes(const std::string& path);
bool file_exists(const std::string& path);

// Folder of the real homebrew ROM images, or "" when this checkout has none beside it.
// Tests that need it call GTEST_SKIP() with rom_skip_message() when it is "".
std::string roms_dir();
const char* rom_skip_message();

// Whether `text` is `message`, ": " and the system's reason for a failure: on POSIX systems
// exactly `posix_reason` (strerror's words); on Windows any reason, which the system words
// itself (and differently from one version, or wine, to the next).
bool has_reason(const std::string& text, const std::string& message, const std::string& posix_reason);

// An image whose pixel (x, y) is color(x, y) as 0xRRGGBBAA.
RgbaImage make_image(int32_t width, int32_t height, uint32_t (*color)(int32_t x, int32_t y));
RgbaImage image_from_rgba(int32_t width, int32_t height, const std::vector<uint8_t>& rgba);
std::vector<uint8_t> image_bytes(const RgbaImage& image);

// An on_drop list as the window layer delivers it: each path followed by a zero byte (the
// empty string that ends the list is the std::string's own terminator), so that
// drop_list(paths).c_str() can be handed to on_drop.
std::string drop_list(const std::vector<std::string>& paths);

// Writes `pixels` (width x height words whose low 24 bits are 0xRRGGBB, as the framebuffer
// stores them) to `path` as an opaque PNG; null, or why it was not written.
const char* save_frame_png(const std::string& path, const std::vector<uint32_t>& pixels, int32_t width, int32_t height);

// Writes `pixels` (as save_frame_png takes them) as NAME (a file name with its ".png") into the folder named by the environment
// variable GRAINPEEK_SCREENSHOTS, when it is set, for looking at a run. Nothing otherwise.
void save_screenshot_png(const std::string& name, const std::vector<uint32_t>& pixels, int32_t width, int32_t height);
// The bytes of the on_drop list at `paths`, zeros included, up to the empty string that ends
// it: what a recording handler keeps to compare with drop_list.
std::string drop_list_bytes(const char* paths);

// Records every message box shown while it lives, answering each with `answer` (or the box's
// default when answer is -1).
struct MessageRecorder {
    struct Box {
        int icon, buttons, default_choice;
        std::string caption, text;
    };
    std::vector<Box> boxes;
    int answer = -1;
    MessageRecorder();
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;
    // The texts of the boxes shown, in order.
    std::vector<std::string> texts() const;
};

#ifndef _WIN32
// Output and exit status of a shell command (for the tests that drive X tools).
struct CommandResult {
    int status = -1;  // exit status, -1 when the command could not run or was killed
    std::string out;  // its standard output
};
CommandResult run_command(const std::string& command);

// A shell command whose standard output is read line by line while it runs.
struct OutputLines {
    FILE* pipe = nullptr;
    std::string pending;   // what came after the last whole line
    explicit OutputLines(const std::string& command);
    OutputLines(const OutputLines&) = delete;
    OutputLines& operator=(const OutputLines&) = delete;
    ~OutputLines();   // waits for the command's end, as finish does
    // Reads lines until one equals `line` (those before it are passed over), calling
    // `meanwhile` about every 10 ms while none is there. False when the command's output ended
    // first, or after `timeout_ms`.
    bool wait_for_line(const std::string& line, int timeout_ms, const std::function<void()>& meanwhile = {});
    // Waits for the command's end (its output passed over, `meanwhile` called as above); its
    // exit status, -1 when it could not run or was killed.
    int finish(const std::function<void()>& meanwhile = {});
};

// `text` quoted for a POSIX shell.
std::string shell_quote(const std::string& text);

// User and system CPU time of process `pid` in clock ticks (sysconf(_SC_CLK_TCK) a second);
// 0 when it cannot be read.
long cpu_ticks(int pid);
#endif

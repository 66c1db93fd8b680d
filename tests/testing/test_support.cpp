#include "tests/testing/test_support.h"

#include <cstdio>
#include <cstdlib>
#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "sys/memory.h"
#include "sys/message.h"
#include "sys/png.h"

namespace fs = std::filesystem;

TempDir::TempDir() {
#ifdef _WIN32
    // No mkdtemp: try fresh names until create_directory makes a new folder. The folder's
    // path has the system's backslashes, as the dialogs and the shell give paths.
    static unsigned counter = 0;
    std::random_device seed;
    for (int attempt = 0; attempt < 100 && path.empty(); attempt++) {
        fs::path candidate = fs::temp_directory_path() / ("grainpeek-test-" + std::to_string(seed() % 1000000u) + "-" + std::to_string(++counter));
        std::error_code error;
        // create_directory returns false for a folder that already exists, so a taken name leads
        // to another attempt and is not shared.
        if (fs::create_directory(candidate, error)) path = candidate.string();
    }
    if (path.empty()) throw std::runtime_error("no temporary folder");
#else
    std::string pattern = (fs::temp_directory_path() / "grainpeek-test-XXXXXX").string();
    // mkdtemp replaces the X's inside the buffer, so pattern holds the real path afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path = pattern;
#endif
}

TempDir::~TempDir() {
    // Cleanup uses error codes throughout, because an exception leaving a destructor would end the
    // test program.
    std::error_code ignored;
    // Make read-only folders made by a test removable again.
    for (auto it = fs::recursive_directory_iterator(path, ignored); it != fs::recursive_directory_iterator(); it.increment(ignored))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path, ignored);
}

std::filesystem::path utf8_path(const std::string& path) {
    // Going through u8string marks the bytes as UTF-8; on Windows a plain std::string would be
    // read in the system's code page.
    return fs::path(std::u8string(path.begin(), path.end()));
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(utf8_path(path), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(utf8_path(path), std::ios::binary);
    out << text;
}

std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(utf8_path(path), std::ios::binary);
    // A file that cannot be opened gives an empty vector, the same as an empty file.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool file_exists(const std::string& path) { return fs::exists(utf8_path(path)); }

std::string roms_dir() {
    // The path is fixed at build time; an empty result tells the caller that the folder is not
    // there.
    std::string dir = GRAINPEEK_SHARED_ROMS;
    return fs::is_directory(dir) ? dir : std::string();
}

const char* rom_skip_message() { return "the real ROM images (../shared/roms beside the checkout) are not here"; }

RgbaImage make_image(int32_t width, int32_t height, uint32_t (*color)(int32_t x, int32_t y)) {
    RgbaImage image;
    image.width = width;
    image.height = height;
    // The sizes are widened before multiplying so that the product is not limited to 32 bits, and
    // the extra byte keeps the request above zero for an empty image.
    image.pixels.reset(static_cast<uint8_t*>(alloc_or_die(size_t(width) * size_t(height) * 4 + 1)));
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++) {
            // The callback packs a pixel as 0xRRGGBBAA, so 0x0000FF80 becomes the bytes 0, 0, 255,
            // 128.
            uint32_t c = color(x, y);
            uint8_t* p = image.data() + (size_t(y) * width + x) * 4;
            p[0] = uint8_t(c >> 24);
            p[1] = uint8_t(c >> 16);
            p[2] = uint8_t(c >> 8);
            p[3] = uint8_t(c);
        }
    return image;
}

RgbaImage image_from_rgba(int32_t width, int32_t height, const std::vector<uint8_t>& rgba) {
    RgbaImage image;
    image.width = width;
    image.height = height;
    // rgba must hold width x height x 4 bytes, since its own length alone decides how much is
    // allocated and copied.
    image.pixels.reset(static_cast<uint8_t*>(alloc_or_die(rgba.size() + 1)));
    std::memcpy(image.data(), rgba.data(), rgba.size());
    return image;
}

std::vector<uint8_t> image_bytes(const RgbaImage& image) {
    return std::vector<uint8_t>(image.data(), image.data() + image.byte_size());
}

// The backend is a plain function without a context argument, so record_box finds its recorder
// here. There is room for one, so recorders must not overlap.
static MessageRecorder* active_recorder = nullptr;
static MessageBoxBackend previous_backend = nullptr;

static int record_box(int icon, int buttons, int default_choice, const char* caption, const char* text) {
    active_recorder->boxes.push_back({icon, buttons, default_choice, caption, text});
    // An answer of -1 means that the box is answered with its default choice.
    return active_recorder->answer == -1 ? default_choice : active_recorder->answer;
}

bool has_reason(const std::string& text, const std::string& message, const std::string& posix_reason) {
#ifdef _WIN32
    (void)posix_reason;
    const std::string lead = message + ": ";
    return text.size() > lead.size() && text.compare(0, lead.size(), lead) == 0;
#else
    return text == message + ": " + posix_reason;
#endif
}

MessageRecorder::MessageRecorder() {
    // Set before the backend is installed, so record_box has a recorder from its first call; the
    // destructor undoes the two in reverse order.
    active_recorder = this;
    previous_backend = set_message_box_backend(record_box);
}

MessageRecorder::~MessageRecorder() {
    set_message_box_backend(previous_backend);
    active_recorder = nullptr;
}

std::vector<std::string> MessageRecorder::texts() const {
    std::vector<std::string> out;
    for (const Box& box : boxes) out.push_back(box.text);
    return out;
}

#ifndef _WIN32
// Collects standard output until it ends and then the exit status. Standard error is not captured
// unless the command redirects it.
CommandResult run_command(const std::string& command) {
    CommandResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
    int status = pclose(pipe);
    // A command that did not exit normally, for instance one killed by a signal, gives -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

OutputLines::OutputLines(const std::string& command) : pipe(popen(command.c_str(), "r")) {
    // Without blocking, a read that finds nothing returns at once, so the time limit in
    // wait_for_line holds.
    if (pipe) fcntl(fileno(pipe), F_SETFL, fcntl(fileno(pipe), F_GETFL) | O_NONBLOCK);
}

OutputLines::~OutputLines() { finish(); }

// Adds to `pending` what the command wrote, waiting up to 10 ms for it, then calls
// `meanwhile`; false once its output has ended.
static bool read_some(FILE* pipe, std::string& pending, const std::function<void()>& meanwhile) {
    pollfd ready{fileno(pipe), POLLIN, 0};
    if (::poll(&ready, 1, 10) > 0) {
        char buffer[4096];
        // Reads the descriptor directly: stdio could take data into its own buffer, where poll
        // would not see it.
        ssize_t n = read(fileno(pipe), buffer, sizeof buffer);
        // 0 means the writer closed its end. A negative result counts as nothing yet, and the
        // caller tries again.
        if (n == 0) return false;
        if (n > 0) pending.append(buffer, size_t(n));
    }
    if (meanwhile) meanwhile();
    return true;
}

// Lines are consumed in order. Those before the match are dropped, and those after it stay in
// pending for the next call.
bool OutputLines::wait_for_line(const std::string& line, int timeout_ms, const std::function<void()>& meanwhile) {
    if (!pipe) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            // The whole line has to match: waiting for "ready" does not accept "ready now".
            const bool found = end == line.size() && pending.compare(0, end, line) == 0;
            pending.erase(0, end + 1);
            if (found) return true;
        }
        // Tested only after the buffered lines are used up, so a line that has already arrived is
        // found even past the deadline.
        if (std::chrono::steady_clock::now() > deadline || !read_some(pipe, pending, meanwhile)) return false;
    }
}

// Discards the remaining output and waits for the command to end, with no time limit. It clears
// pipe, so a later call, such as the destructor's, returns -1 without closing twice.
int OutputLines::finish(const std::function<void()>& meanwhile) {
    if (!pipe) return -1;
    while (read_some(pipe, pending, meanwhile)) pending.clear();
    const int status = pclose(pipe);
    pipe = nullptr;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string shell_quote(const std::string& text) {
    std::string out = "'";
    // A quote cannot be escaped inside single quotes, so each one closes the string, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

long cpu_ticks(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string content((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The process name stands in parentheses and may itself contain spaces or parentheses, so the
    // fields are counted from the last one.
    size_t end = content.rfind(')');
    if (end == std::string::npos) return 0L;
    // After the name: state, then fields 4..; utime and stime are fields 14 and 15.
    std::vector<std::string> fields;
    size_t pos = end + 2;
    while (pos < content.size()) {
        size_t space = content.find(' ', pos);
        // For the last field space is npos, and substr then takes everything up to the end.
        fields.push_back(content.substr(pos, space - pos));
        if (space == std::string::npos) break;
        pos = space + 1;
    }
    // fields[0] is field 3, so fields 14 and 15 are at 11 and 12.
    return fields.size() > 12 ? std::stol(fields[11]) + std::stol(fields[12]) : 0L;
}
#endif

std::string drop_list(const std::vector<std::string>& paths) {
    std::string list;
    // Every path gets its own zero: "a" and "b" give 4 bytes, and the string's own terminator then
    // serves as the empty entry that ends the list.
    for (const std::string& path : paths) list.append(path).push_back('\0');
    return list;
}

std::string drop_list_bytes(const char* paths) {
    size_t n = 0;
    // Steps from string to string until an empty one, so the result has the same form as drop_list
    // and can be compared with it. Null gives an empty string.
    if (paths)
        while (paths[n]) n += std::strlen(paths + n) + 1;
    return std::string(paths ? paths : "", n);
}

const char* save_frame_png(const std::string& path, const std::vector<uint32_t>& pixels, int32_t width, int32_t height) {
    // The signs are checked first, because a negative size cast to size_t would become huge.
    if (width <= 0 || height <= 0 || pixels.size() != size_t(width) * size_t(height)) return "the frame is not width x height";
    std::vector<uint8_t> rgba(pixels.size() * 4);
    for (size_t i = 0; i < pixels.size(); i++) {
        // Frame pixels are 0xRRGGBB with the top byte ignored; alpha is written as 255 so that the
        // picture is opaque.
        rgba[4 * i] = uint8_t(pixels[i] >> 16);
        rgba[4 * i + 1] = uint8_t(pixels[i] >> 8);
        rgba[4 * i + 2] = uint8_t(pixels[i]);
        rgba[4 * i + 3] = 255;
    }
    return png_save(path.c_str(), rgba.data(), width, height);
}

void save_screenshot_png(const std::string& name, const std::vector<uint32_t>& pixels, int32_t width, int32_t height) {
    // Does nothing unless the variable names a folder. A failed save is ignored, so screenshots
    // cannot make a test fail.
    if (const char* folder = std::getenv("GRAINPEEK_SCREENSHOTS")) save_frame_png(std::string(folder) + "/" + name, pixels, width, height);
}

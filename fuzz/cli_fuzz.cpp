// The command-line tool's argument parsing: the input, split at zero bytes and newlines, is
// the argument list of grainpeek-cli. Every path is kept inside this process's scratch folder
// (the working folder; "/" and "\" become "_"), which holds a small file, a palette file, a
// PNG, an empty file and a folder for the arguments to name. The status must be one of the
// three the tool documents.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "cli/cli.h"
#include "fuzz/fuzz_support.h"
#include "sys/png.h"

namespace {

const char* const fixture_names[] = {"rom.bin", "pal.bin", "in.png", "empty.bin", "dir"};

void make_fixtures() {
    std::vector<uint8_t> rom(4096);
    for (size_t i = 0; i < rom.size(); i++) rom[i] = uint8_t(i * 37 + (i >> 7));
    fuzz_write_file("rom.bin", rom.data(), rom.size());
    fuzz_write_file("pal.bin", rom.data() + 1024, 512);
    fuzz_write_file("empty.bin", nullptr, 0);
    std::vector<uint8_t> pixels(4 * 4 * 4);
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = uint8_t(i * 16);
    png_save((fuzz_scratch_dir() + "/in.png").c_str(), pixels.data(), 4, 4);
    std::filesystem::create_directories(fuzz_scratch_dir() + "/dir");
}

// Removes whatever the runs wrote, then puts the fixtures back.
void reset_scratch() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(fuzz_scratch_dir(), ignored)) {
        bool fixture = false;
        for (const char* name : fixture_names) fixture |= entry.path().filename() == name;
        if (!fixture) std::filesystem::remove_all(entry.path(), ignored);
    }
    make_fixtures();
}

// True when an argument names a texture size ("WxH" anywhere in it) whose pixels would take
// long to decode and write: a slow input, not a fault.
bool huge_size(const std::string& arg) {
    for (size_t x = 1; x + 1 < arg.size(); x++) {
        if ((arg[x] != 'x' && arg[x] != 'X') || !std::isdigit(uint8_t(arg[x - 1])) || !std::isdigit(uint8_t(arg[x + 1])))
            continue;
        size_t a = x;
        while (a > 0 && std::isdigit(uint8_t(arg[a - 1]))) a--;
        uint64_t w = std::strtoull(arg.substr(a, std::min<size_t>(x - a, 12)).c_str(), nullptr, 10);
        uint64_t h = std::strtoull(arg.substr(x + 1, 12).c_str(), nullptr, 10);
        if (x - a > 12 || w * h > 512 * 512) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_quiet_messages();
    make_fixtures();
    if (chdir(fuzz_scratch_dir().c_str()) != 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static uint64_t runs = 0;
    if (++runs % 512 == 0) reset_scratch();

    std::vector<std::string> args = {"grainpeek-cli"};
    std::string current;
    for (size_t i = 0; i <= size; i++) {
        if (i == size || data[i] == 0 || data[i] == '\n') {
            args.push_back(current);
            current.clear();
            if (args.size() > 24) break;
            continue;
        }
        char c = char(data[i]);
        current += c == '/' || c == '\\' ? '_' : c;
    }
    for (const std::string& arg : args)
        if (huge_size(arg)) return 0;
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int status = cli_main(int(args.size()), argv.data());
    if (status != cli_ok && status != cli_not_found && status != cli_error) std::abort();
    return 0;
}
